/*
 * The uninstaller's skinned window has three views: one that gathers the user's reasons and
 * comment, one that shows progress while a worker thread runs CUninstallRun::Remove, and one that
 * shows the outcome. The worker never touches controls. CUninstallWindow::ShowProgress posts
 * WM_UNINSTALL_PROGRESS to the HWND held in the shared atomic, and the worker posts
 * WM_UNINSTALL_DONE with its code, so every control changes on the window's thread.
 * CUninstallWindow::Show wraps the window in COM, GDI+, HTTP and the toolkit, and returns false
 * when no window could be made.
 */
#include "dlguninstall.h"

#include <gdiplus.h>

#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"
#include "qvbase/http/chttpclient.h"
#include "qvbase/log/qvbaselog.h"
#include "uninstallexitcodes.h"
#include "uninstallrun.h"
#include "utility/zulscriptengine/core/enginetexts.h"
#include "zulshared/skinnedrun.h"

namespace {

std::wstring ProgressText(int percent) {
  return CEngineTexts::Instance().Text(TextId::kUninstallProgress, {{L"percent", std::to_wstring(percent)}});
}

}  // namespace

// Starting at kUninstallCancelled means a close before any removal reports a cancellation.
CDlgUninstall::CDlgUninstall(CUninstallRun& run, std::atomic<HWND>& progressTarget)
    : run_(run), progressTarget_(progressTarget), exitCode_(kUninstallCancelled) {}

CDlgUninstall::~CDlgUninstall() {
  // Clearing the target first stops ShowProgress from posting to a window that is going away. The
  // join keeps the worker, which holds this, from outliving the dialog.
  progressTarget_ = nullptr;
  if (worker_.joinable()) worker_.join();
}

void CDlgUninstall::InitWindow() {
  SetIcon(128);
  const std::wstring title = run_.Caption();
  SetWindowTextW(GetHWND(), title.c_str());
  tab_ = m_pm.FindControlAs<DuiLib::CTabLayoutUI>(L"TabUninstall");
  confirmView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertConfirmView");
  progressView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertProgressView");
  doneView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertDoneView");
  captionButtons_ = m_pm.FindControlAs<DuiLib::CHorizontalLayoutUI>(L"HorizCaptionBtn");
  progress_ = m_pm.FindControlAs<DuiLib::CProgressUI>(L"ProgressUninstall");
  progressLabel_ = m_pm.FindControlAs<DuiLib::CLabelUI>(L"LabelProgressValue");
  if (auto* question = m_pm.FindControlAs<DuiLib::CLabelUI>(L"LabelQuestion")) question->SetText(run_.Question());
  m_pm.SetDPI(DuiLib::CPaintManagerUI::GetMonitorDpi(GetHWND()));
  CenterWindow();
  // The target is published only once the window exists, so progress reported earlier is dropped.
  progressTarget_ = GetHWND();

  OnNotify(L"click", L"BtnUninstall", [this](DuiLib::TNotifyUI&) { OnUninstallClick(); });
  // Keep always closes as cancelled. Close and Done pass exitCode_, which holds the removal's code
  // once OnDone has run.
  OnNotify(L"click", L"BtnKeep", [this](DuiLib::TNotifyUI&) { Close(kUninstallCancelled); });
  OnNotify(L"click", L"BtnClose", [this](DuiLib::TNotifyUI&) { Close(exitCode_); });
  OnNotify(L"click", L"BtnDone", [this](DuiLib::TNotifyUI&) { Close(exitCode_); });

  suggestion_ = run_.SuggestionAddress();
  const bool linked = IsWebAddress(suggestion_);
  // An empty address hides the link without a log line; any other address that is not http or
  // https is logged and hidden.
  if (!linked && !suggestion_.empty())
    LogInfo("global_Uninstall_Suggesstion_url {} is not an http or https address: no suggestion link", WideToUtf8(suggestion_));
  if (auto* link = m_pm.FindControlAs<DuiLib::CButtonUI>(L"BtnSuggestion")) link->SetVisible(linked);
  OnNotify(L"click", L"BtnSuggestion", [this](DuiLib::TNotifyUI&) { OpenWebAddress(GetHWND(), suggestion_); });
}

LRESULT CDlgUninstall::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM, bool& handled) {
  switch (msg) {
    case WM_UNINSTALL_PROGRESS: OnProgress(static_cast<int>(wParam)); break;
    case WM_UNINSTALL_DONE: OnDone(static_cast<unsigned>(wParam)); break;
    // A removal half done cannot be walked away from: the window stays until it ends.
    case WM_CLOSE: handled = removing_; break;
    // This ends CPaintManagerUI::MessageLoop inside CSkinnedRun::Run, which lets Show return.
    case WM_DESTROY: PostQuitMessage(0); break;
    default: break;
  }
  return 0;
}

UninstallFeedback CDlgUninstall::ReadFeedback() const {
  UninstallFeedback feedback;
  if (!confirmView_) return feedback;
  // The static_cast relies on the "Option" class filter. Each selected option becomes a reason
  // made of its user data and its text.
  for (DuiLib::CControlUI* control : m_pm.FindSubControlsByClass(confirmView_, L"Option")) {
    const auto* option = static_cast<DuiLib::COptionUI*>(control);
    if (option->IsSelected()) feedback.reasons.push_back({option->GetUserData(), option->GetText()});
  }
  if (const auto* comment = m_pm.FindSubControlAs<DuiLib::CRichEditUI>(confirmView_, L"EditReason"))
    feedback.comment = comment->GetText();
  return feedback;
}

void CDlgUninstall::OnUninstallClick() {
  // A second click while a worker exists or a removal runs does nothing, so Remove never runs
  // twice at once.
  if (removing_ || worker_.joinable()) return;
  const UninstallFeedback feedback = ReadFeedback();
  LogInfo("confirmed in the window: {} reasons, {} characters of comment", feedback.reasons.size(),
          feedback.comment.size());
  // This is set before OnProgress(0), because OnProgress ignores values while no removal runs.
  removing_ = true;
  if (captionButtons_) captionButtons_->SetVisible(false);
  if (tab_ && progressView_) tab_->SelectItem(progressView_, false);
  OnProgress(0);
  const HWND window = GetHWND();
  // From here until WM_UNINSTALL_DONE only the worker touches the script state.
  worker_ = std::thread([this, feedback, window] {
    const unsigned code = run_.Remove(feedback);
    ::PostMessageW(window, WM_UNINSTALL_DONE, code, 0);
  });
}

void CDlgUninstall::OnProgress(int percent) {
  if (!removing_) return;
  // Clamped to 0..100: 130 shows as 100, and -5 as 0.
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // The bar never runs backwards.
  if (progress_ && percent < progress_->GetValue()) return;
  if (progress_) progress_->SetValue(percent);
  if (progressLabel_) progressLabel_->SetText(ProgressText(percent));
}

void CDlgUninstall::OnDone(unsigned code) {
  // The worker posted this message as its last step, so the join returns promptly.
  if (worker_.joinable()) worker_.join();
  // This runs before removing_ is cleared, since OnProgress ignores values once it is false.
  OnProgress(100);
  removing_ = false;
  exitCode_ = code;
  if (auto* text = m_pm.FindControlAs<DuiLib::CLabelUI>(L"LabelDoneText")) text->SetText(run_.OutcomeText(code));
  if (captionButtons_) captionButtons_->SetVisible(true);
  if (tab_ && doneView_) tab_->SelectItem(doneView_, false);
  if (auto* done = m_pm.FindControlAs<DuiLib::CButtonUI>(L"BtnDone")) done->SetFocus();
}

void CUninstallWindow::ShowProgress(int percent) {
  const HWND window = window_.load();
  // The target is null before InitWindow and after the dialog is destroyed; the report is then
  // dropped. Posting lets any thread call this.
  if (window) PostMessageW(window, WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(percent), 0);
}

bool CUninstallWindow::Show(CUninstallRun& run, unsigned* exitCode) {
  CoInitialize(nullptr);
  ScopeGuard uninitialize([] { CoUninitialize(); });
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  ScopeGuard stopGdiplus([gdiplusToken] { Gdiplus::GdiplusShutdown(gdiplusToken); });
  // HTTP is set up by its first use, undone here.
  const CHttpScope http;

  // Locals end in reverse order: the dialog (joining its worker) goes first, then the toolkit,
  // HTTP, GDI+ and COM.
  CSkinnedRun skinned;
  CDlgUninstall dialog(run, window_);
  if (!skinned.Run(dialog, L"CDlgUninstall")) {
    LogInfo("the uninstaller's window could not be made: message boxes instead");
    return false;
  }
  *exitCode = dialog.ExitCode();
  return true;
}
