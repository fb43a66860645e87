/*
 * The interactive installer dialog behind the skin. The first view takes the licence, the folder
 * and the options. The install button checks the folder, the backup path and the free space,
 * writes the choices into the configuration table, shows the progress view and starts the WebView2
 * worker. WM_WEBVIEW2_READY then begins the transaction and starts the install worker. The
 * progress model turns the workers' messages into bar updates and ends in ShowCompleteView, while
 * an abort or a refused transaction closes the window. installing_ marks the span in which a close
 * becomes a cancel request.
 */
#include "dlginstall.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cwchar>

#include "zulshared/configtable.h"
#include "freespace.h"
#include "installmessages.h"
#include "installmgr.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/stat/qvstatmodule.h"
#include "zulshared/skinnedrun.h"
#include "utility/base/zulprocesstoolhelp.h"
#include "utility/zultransaction/installtransaction.h"
#include "webview2prerequisite.h"
#include "zulinstaller.h"

namespace {

// The progress bar's timer ticks every kProgressPeriodMs; OnProgressTimer acts only on ticks that
// carry this id and come from progress_.
constexpr UINT PROGRESS_TIMER_ID = 1990;
constexpr UINT kProgressPeriodMs = 100;
// global_app_id of the one product that offers the search server option.
constexpr int kSearchServerAppId = 50;

std::string GlobalName(const std::wstring& userData) { return WideToUtf8(userData); }

// A folder is usable when it names a drive and exists or could be made (with its parents).
bool CreateFolderWithDrive(const std::wstring& path) {
  // PathGetDriveNumberW gives -1 for a path without a drive letter, so UNC and relative paths are
  // refused before anything is created.
  if (PathGetDriveNumberW(path.c_str()) < 0) return false;
  const int result = SHCreateDirectory(nullptr, path.c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

// The install folder is checked as CreateFolderWithDrive checks, but what the check made is
// removed again: the install makes it inside its transaction, so that an install that is
// cancelled or fails leaves no empty folder behind.
bool InstallFolderUsable(const std::wstring& path) {
  // Trailing separators are cut, but a drive root keeps its own: "D:\Apps\" becomes "D:\Apps"
  // while "D:\" stays. The missing folders are listed before the check creates them.
  std::wstring folder = path;
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::vector<std::wstring> made = MissingFolders(folder);
  if (!CreateFolderWithDrive(path)) return false;
  // The listed folders are removed from the last entry back. RemoveDirectoryW removes only empty
  // folders, and a failed removal is traced without failing the check.
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    if (!RemoveDirectoryW(it->c_str()))
      DebugTrace(L"[dlginstall] RemoveDirectoryW %s failed (error %lu).\r\n", it->c_str(), GetLastError());
  return true;
}

// The folder the picker opens in: the edit's text, else its parent, else Program Files.
std::wstring PickerStartFolder(std::wstring start) {
  if (start.empty()) start = L"$global_install_path$";
  if (PathFileExistsW(start.c_str())) return start;
  wchar_t parent[MAX_PATH] = {};
  // The copy is cut to MAX_PATH - 1 so the buffer stays terminated. PathRemoveFileSpecW then drops
  // the last part, so a missing "D:\Apps\Tool" tries "D:\Apps".
  wcsncpy(parent, start.c_str(), MAX_PATH - 1);
  PathRemoveFileSpecW(parent);
  if (PathFileExistsW(parent)) return parent;
  wchar_t programFiles[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE);
  return programFiles;
}

// The picked folder with the product's folder name below it, unless it already ends so.
std::wstring WithBaseFolder(const std::wstring& chosen, const std::wstring& base) {
  // Compared by exact case: chosen "D:\Apps" with base "Tool" gives "D:\Apps\Tool", "D:\Apps\Tool"
  // stays as it is, and "D:\" gives "D:\Tool" without a second backslash.
  const size_t slash = chosen.find_last_of(L"\\/");
  const std::wstring last = slash == std::wstring::npos ? chosen : chosen.substr(slash + 1);
  if (last == base) return chosen;
  std::wstring path = chosen;
  if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
  return path + base;
}

// Shows the system folder picker owned by `owner`, opened at `start`; empty when cancelled.
std::wstring PickFolder(HWND owner, const std::wstring& start) {
  IFileDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(&dialog))))
    return std::wstring();
  ScopeGuard releaseDialog([dialog] { dialog->Release(); });

  PIDLIST_ABSOLUTE list = nullptr;
  // If the start folder cannot be parsed, the picker just opens at its own default location.
  if (SUCCEEDED(SHParseDisplayName(start.c_str(), nullptr, &list, 0, nullptr))) {
    ScopeGuard freeList([list] { CoTaskMemFree(list); });
    IShellItem* folder = nullptr;
    if (SUCCEEDED(SHCreateItemFromIDList(list, IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
      dialog->SetDefaultFolder(folder);
      // SetFolder makes the picker open here even when it would otherwise reopen the last folder
      // used.
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  dialog->SetOptions(FOS_PICKFOLDERS);
  if (FAILED(dialog->Show(owner))) return std::wstring();

  IShellItem* result = nullptr;
  if (FAILED(dialog->GetResult(&result))) return std::wstring();
  ScopeGuard releaseResult([result] { result->Release(); });
  PWSTR path = nullptr;
  // Items with no file-system path, such as virtual shell folders, cannot be returned and count as
  // a cancel.
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::wstring();
  const std::wstring chosen = path;
  CoTaskMemFree(path);
  return chosen;
}

}  // namespace

CDlgInstall::CDlgInstall() : progressModel_(*this) {}

// Each message falls through to handled = false, so the base window still processes it; the only
// exception is WM_CLOSE while installing_.
LRESULT CDlgInstall::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  switch (msg) {
    case WM_INSTALL_COMPLETE: progressModel_.OnWMInstallComplete(wParam); break;
    case WM_INSTALL_ABORT: OnWMInstallAbort(wParam, lParam); break;
    case WM_WEBVIEW2_PHASE: progressModel_.OnWMWebView2Phase(wParam); break;
    case WM_WEBVIEW2_READY: OnWMWebView2Ready(); break;
    case WM_MAIN_INSTALL_DONE: progressModel_.OnWMMainInstallDone(); break;
    // Esc, Alt+F4 and the system's close during the installation ask first.
    case WM_CLOSE:
      if (installing_) {
        handled = true;
        OnCancelRequest();
        return 0;
      }
      // Outside the installation, WM_CLOSE is left to the base class and closes the window.
      break;
    // The interactive run's message loop ends with the window.
    case WM_DESTROY: PostQuitMessage(0); break;
    default: break;
  }
  handled = false;
  return 0;
}

void CDlgInstall::InitDialog() {
  SetIcon(128);
  const std::wstring title =
      CEngineTexts::Instance().Text(TextId::kWindowTitle, {{L"product", ConfigTable::ReadText("global_product_name")}});
  SetWindowTextW(GetHWND(), title.c_str());
  FindControls();
  // The search server option is hidden for every product but kSearchServerAppId, when the skin has
  // it.
  if (ConfigTable::ReadInteger("global_app_id") != kSearchServerAppId && installSearchServer_)
    installSearchServer_->SetVisible(false);
  m_pm.SetDPI(DuiLib::CPaintManagerUI::GetMonitorDpi(GetHWND()));
  ApplyInitialOptions();
  CenterWindow();

  // Handlers are bound by control name, so the skin must use these names; a control that is
  // missing simply never fires.
  OnNotify(L"click", L"BtnClose", [this](DuiLib::TNotifyUI&) { OnCloseClick(); });
  OnNotify(L"click", L"BtnLicenceLink", [this](DuiLib::TNotifyUI&) { OnLicenceLinkClick(); });
  OnNotify(L"click", L"BtnInstall", [this](DuiLib::TNotifyUI&) { OnInstallClick(); });
  OnNotify(L"click", L"BtnSelectPath", [this](DuiLib::TNotifyUI&) { OnSelectPathClick(); });
  OnNotify(L"click", L"BtnStart", [this](DuiLib::TNotifyUI&) { OnStartClick(); });
  // A skin's cancel button in the progress view asks as a close request does.
  OnNotify(L"click", L"BtnCancelInstall", [this](DuiLib::TNotifyUI&) { OnCancelRequest(); });
  OnNotify(L"selectchanged", L"CheckLicence", [this](DuiLib::TNotifyUI&) { OnLicenceChanged(); });
}

void CDlgInstall::FindControls() {
  // The controls of each view are looked up inside that view; a missing view leaves all its
  // controls null.
  tab_ = m_pm.FindControlAs<DuiLib::CTabLayoutUI>(L"TabMain");
  initView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertInitView");
  installView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertInstallView");
  completeView_ = m_pm.FindControlAs<DuiLib::CVerticalLayoutUI>(L"VertCompleteView");
  captionButtons_ = m_pm.FindControlAs<DuiLib::CHorizontalLayoutUI>(L"HorizCaptionBtn");
  if (initView_) {
    btnInstall_ = m_pm.FindSubControlAs<DuiLib::CButtonUI>(initView_, L"BtnInstall");
    editPath_ = m_pm.FindSubControlAs<DuiLib::CRichEditUI>(initView_, L"EditInstallPath");
    checkLicence_ = m_pm.FindSubControlAs<DuiLib::COptionUI>(initView_, L"CheckLicence");
    checkAutoStartup_ = m_pm.FindSubControlAs<DuiLib::COptionUI>(initView_, L"CheckAutoStartup");
    installSearchServer_ = m_pm.FindSubControlAs<DuiLib::COptionUI>(initView_, L"InstallSearchServer");
  }
  if (installView_) {
    progress_ = m_pm.FindSubControlAs<DuiLib::CProgressUI>(installView_, L"ProgressInstall");
    labelValue_ = m_pm.FindSubControlAs<DuiLib::CLabelUI>(installView_, L"LabelInstallValue");
    btnCancel_ = m_pm.FindSubControlAs<DuiLib::CButtonUI>(installView_, L"BtnCancelInstall");
  }
  if (completeView_) {
    horizNumber_ = m_pm.FindSubControlAs<DuiLib::CHorizontalLayoutUI>(completeView_, L"HorizNumber");
    btnStart_ = m_pm.FindSubControlAs<DuiLib::CButtonUI>(completeView_, L"BtnStart");
  }
}

void CDlgInstall::ApplyInitialOptions() {
  if (!initView_) return;
  const bool visible = ConfigTable::ReadFlag("global_startup_check_visable");
  const bool checked = ConfigTable::ReadFlag("global_startup_check");
  if (checkAutoStartup_) {
    checkAutoStartup_->SetVisible(visible);
    checkAutoStartup_->Selected(checked, true);
  }
  if (!editPath_) return;

  // A "$name$" in the edit's text stands for the global of that name.
  std::wstring text = editPath_->GetText();
  // Only the first $...$ pair is read as a name; text without a closing $ is left unchanged.
  const size_t open = text.find(L'$');
  const size_t close = open == std::wstring::npos ? std::wstring::npos : text.find(L'$', open + 1);
  if (close == std::wstring::npos) return;
  const std::wstring name = text.substr(open + 1, close - open - 1);
  const std::wstring value = ConfigTable::ReadText(GlobalName(name).c_str());
  if (value.empty()) return;
  // Every occurrence of the placeholder is replaced. The search goes on after the inserted value,
  // so a value that contains the placeholder is not expanded again. For example,
  // "$global_install_path$\Tool" with "C:\Apps" gives "C:\Apps\Tool".
  const std::wstring placeholder = L"$" + name + L"$";
  for (size_t at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  editPath_->SetText(text);
}

void CDlgInstall::OnLicenceChanged() {
  // The install button is enabled only while the licence box is checked.
  if (checkLicence_ && btnInstall_) btnInstall_->SetEnabled(checkLicence_->IsSelected());
}

void CDlgInstall::OnLicenceLinkClick() {
  const std::wstring url = ConfigTable::ReadText("global_licence_url");
  ShellExecuteW(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

int CDlgInstall::ShowBox(const std::wstring& text, TextId caption, UINT flags) {
  return ::MessageBoxW(GetHWND(), text.c_str(), CEngineTexts::Instance().Text(caption).c_str(), flags);
}

void CDlgInstall::OnInstallClick() {
  if (!editPath_) return;
  // The length check comes first, so an overlong path is refused without InstallFolderUsable
  // creating anything.
  const std::wstring typed = editPath_->GetText();
  // A path longer than the path buffers could only arrive cut: refuse it like any
  // other unusable folder.
  if (typed.size() >= MAX_PATH || !InstallFolderUsable(typed)) {
    ShowBox(CEngineTexts::Instance().Text(TextId::kInstallPathInvalid), TextId::kCaptionError, MB_ICONWARNING);
    return;
  }
  wchar_t path[MAX_PATH] = {};
  wcsncpy(path, typed.c_str(), MAX_PATH - 1);
  // A trailing backslash is dropped except at a drive root: "D:\Apps\" is saved as "D:\Apps", and
  // "D:\" stays.
  PathRemoveBackslashW(path);

  // The edit's user data names the global that receives the path. Each Option control in the first
  // view writes its state to the global that its own user data names.
  ConfigTable::WriteText(GlobalName(editPath_->GetUserData()).c_str(), path);
  for (DuiLib::CControlUI* control : m_pm.FindSubControlsByClass(initView_, L"Option")) {
    const auto* option = static_cast<DuiLib::COptionUI*>(control);
    ConfigTable::WriteFlag(GlobalName(option->GetUserData()).c_str(), option->IsSelected());
  }

  const std::wstring backup = ConfigTable::ReadText("BackUpPath");
  if (!backup.empty()) {
    // Unlike the install folder, a backup folder that this check creates is kept.
    if (backup.size() >= MAX_PATH || !CreateFolderWithDrive(backup)) {
      ShowBox(CEngineTexts::Instance().Text(TextId::kBackupPathInvalid), TextId::kCaptionError, MB_ICONWARNING);
      return;
    }
  }

  const std::wstring noRoom = FreeSpaceRefusal(path, ConfigTable::ReadText("global_need_disk_space"));
  if (!noRoom.empty()) {
    ShowBox(noRoom, TextId::kCaptionNotice, MB_ICONINFORMATION);
    return;
  }

  // The progress view is shown and installing_ set before the WebView2 worker starts. From here
  // the dialog goes on only on WM_WEBVIEW2_READY or WM_INSTALL_ABORT.
  BeginInstallProgress();
  progressModel_.UpdateInstallStage(CInstallProgress::kPrerequisiteCheck);
  StartWebView2Worker(GetHWND());
  // Only statistics read the desktop option.
  const DuiLib::COptionUI* desktopLaunch =
      initView_ ? m_pm.FindSubControlAs<DuiLib::COptionUI>(initView_, L"CheckDesktopLaunch") : nullptr;
  ReportInstallOptions(desktopLaunch && desktopLaunch->IsSelected(),
                       checkAutoStartup_ && checkAutoStartup_->IsSelected());
}

void CDlgInstall::OnSelectPathClick() {
  if (!editPath_) return;
  const std::wstring start = PickerStartFolder(editPath_->GetText());
  const std::wstring chosen = PickFolder(GetHWND(), start);
  if (chosen.empty()) return;
  editPath_->SetText(WithBaseFolder(chosen, ConfigTable::ReadText("global_install_basepath")));
}

void CDlgInstall::OnStartClick() {
  wchar_t folder[MAX_PATH] = {};
  // global_install_path is expanded into a MAX_PATH buffer and joined with the main app name.
  ExpandEnvironmentStringsW(ConfigTable::ReadText("global_install_path").c_str(), folder, MAX_PATH);
  const std::wstring exe = std::wstring(folder) + L"\\" + ConfigTable::ReadText("global_main_app_name");
  const std::wstring arguments = ConfigTable::ReadText("global_start_parameter");
  if (ConfigTable::ReadFlag("global_startuseexplorer_level")) {
    ProcessLauncherExplorerLevel(exe.c_str(), arguments.c_str(), false, nullptr);
  } else {
    ShellExecuteW(nullptr, nullptr, exe.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
  }
  // ZULSE_AfterComplete runs after the launch. The posted WM_CLOSE is not intercepted, because
  // ShowCompleteView has already cleared installing_.
  CInstallMgr::Instance().InstallCompleteAfter();
  PostMessage(WM_CLOSE, 1);
}

void CDlgInstall::OnCloseClick() {
  if (completeView_ && completeView_->IsVisible()) {
    Close(1);
    return;
  }
  const std::wstring question = CEngineTexts::Instance().Text(TextId::kExitQuestion);
  // On OK the window is closed by a posted WM_CLOSE; Cancel keeps the dialog as it is.
  if (ShowBox(question, TextId::kCaptionReminder, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) PostMessage(WM_CLOSE, 2);
}

void CDlgInstall::OnCancelRequest() {
  // A close that arrives while the question is up is the same request.
  if (asking_) return;
  // MessageBoxW runs its own message loop, so Esc, Alt+F4 or the cancel button can reach this
  // method again while the box is open.
  asking_ = true;
  const int answer = ShowBox(CEngineTexts::Instance().Text(TextId::kExitQuestion), TextId::kCaptionReminder,
                             MB_OKCANCEL | MB_ICONQUESTION);
  asking_ = false;
  // installing_ is read again after the box, because the install may have finished or aborted
  // while the question was up.
  if (answer != IDOK) return;
  // After the commit the install is complete: it goes on to the completion view.
  if (!installing_ || !CInstallTransaction::Instance().RequestCancel()) return;
  // Reached only when the transaction took the request: the bar stops, the label shows the
  // rolling-back text and the cancel button is disabled.
  if (progress_) progress_->KillTimer(PROGRESS_TIMER_ID);
  if (labelValue_) labelValue_->SetText(CEngineTexts::Instance().Text(TextId::kRollingBack).c_str());
  if (btnCancel_) btnCancel_->SetEnabled(false);
  // What a watcher waits for before it looks at the rolling-back view.
  LogInfo("[Progress] rolling_back_shown");
}

void CDlgInstall::OnWMInstallAbort(WPARAM result, LPARAM detail) {
  // installing_ is cleared first so that the Close below is not turned into a cancel question.
  installing_ = false;
  progressModel_.Abort();
  DebugTrace(L"[WebView2] Installation UI received abort: result=%d, detailCode=%lu.\r\n", static_cast<int>(result),
             static_cast<unsigned long>(detail));
  if (progress_) progress_->KillTimer(PROGRESS_TIMER_ID);
  if (captionButtons_) captionButtons_->SetVisible(true);
  const CEngineTexts& texts = CEngineTexts::Instance();
  // WebView2UpgradeFailed selects the outdated text. Any other result, kAbortThreadStart included,
  // shows the general failure text; both carry the detail code.
  const std::wstring text =
      texts.Text(result == WebView2UpgradeFailed ? TextId::kWebView2Outdated : TextId::kWebView2Failed,
                 {{L"code", std::to_wstring(static_cast<unsigned long>(detail))}});
  ShowBox(text, TextId::kCaptionInstallFailed, MB_ICONERROR);
  Close(1);
}

void CDlgInstall::OnWMWebView2Ready() {
  progressModel_.OnWMWebView2Ready();
  // No worker runs a script event now: the WebView2 worker has ended and the install
  // worker starts only after this event.
  const DWORD refusal = CInstallMgr::Instance().InstallBefore(CInstallMgr::kMakeInstallFolder);
  // A refusal comes from recovering or beginning the transaction; the install worker is then never
  // started.
  if (refusal != ERROR_SUCCESS) {
    RefuseUnsafeInstall(refusal);
    return;
  }
  StartInstallWorker(GetHWND());
}

void CDlgInstall::RefuseUnsafeInstall(DWORD error) {
  installing_ = false;
  progressModel_.Abort();
  if (progress_) progress_->KillTimer(PROGRESS_TIMER_ID);
  ShowBox(UnsafeInstallText(error), TextId::kCaptionNotice, MB_ICONERROR);
  exitCode_ = kExitUnsafeInstall;
  Close(1);
}

void CDlgInstall::OnProgressTimer(const DuiLib::TNotifyUI& msg) {
  if (msg.pSender == progress_ && progress_ && msg.wParam == PROGRESS_TIMER_ID) progressModel_.OnTimerTick();
}

void CDlgInstall::BeginInstallProgress() {
  // Without all four controls the view stays as it is and installing_ stays false, so a close is
  // never taken as a cancel.
  if (!tab_ || !installView_ || !progress_ || !captionButtons_) return;
  tab_->SelectItem(installView_, true);
  installing_ = true;
  captionButtons_->SetVisible(false);
  progress_->SetValue(0);
  progress_->SetTimer(PROGRESS_TIMER_ID, kProgressPeriodMs);
  progressModel_.Begin();
}

void CDlgInstall::ShowCompleteView(int number) {
  if (!tab_ || !btnStart_ || !captionButtons_ || !installView_ || !progress_) return;
  LogInfoAt(934, "[Progress] show_complete_view_enter number={}", number);
  const ULONGLONG start = GetTickCount64();
  // installing_ is cleared first, so from here on a close request is no longer a cancel.
  installing_ = false;
  progress_->KillTimer(PROGRESS_TIMER_ID);
  progress_->SetValue(progress_->GetMaxValue());
  progressModel_.UpdateProgressLabel();
  UpdateWindow(GetHWND());  // the full bar is on screen before anything else happens
  LogInfoAt(948, "[Progress] show_complete_view after_updatewindow_ms={}", GetTickCount64() - start);
  // SendMessageW waits until the listen window has handled WM_INSTALL_OK; the logged times measure
  // that wait.
  captionButtons_->SetVisible(true);
  ::SendMessageW(listenWindow, WM_INSTALL_OK, 0, 0);
  LogInfoAt(956, "[Progress] show_complete_view after_wminstallok_ms={}", GetTickCount64() - start);
  BringWindowToForeground(GetHWND());
  LogInfoAt(961, "[Progress] show_complete_view after_foreground_ms={}", GetTickCount64() - start);
  // Without the completion view, the client is started at once and the window closes through
  // OnStartClick.
  if (!ConfigTable::ReadFlag("global_show_completewindow")) {
    OnStartClick();
    return;
  }
  if (completeView_) tab_->SelectItem(completeView_, false);
  btnStart_->SetFocus();
  LogInfoAt(981, "[Progress] show_complete_view after_selectitem_ms={}", GetTickCount64() - start);
  ShowCompleteNumber(number);
  LogInfoAt(985, "[Progress] show_complete_view_shown number={} total_ms={}", number, GetTickCount64() - start);
}

void CDlgInstall::ShowCompleteNumber(int number) {
  if (!horizNumber_) return;
  horizNumber_->RemoveAll();
  // Each decimal digit becomes one 28 by 36 tile and a minus sign is skipped; for example, 1024
  // gives four tiles.
  for (wchar_t digit : std::to_wstring(number)) {
    if (digit < L'0' || digit > L'9') continue;
    auto* tile = new DuiLib::CHorizontalLayoutUI;
    tile->SetFixedWidth(28);
    tile->SetFixedHeight(36);
    auto* label = new DuiLib::CLabelUI;
    label->SetFixedWidth(24);
    label->SetText(std::wstring(1, digit));
    label->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    label->SetFont(18);
    label->SetTextColor(0xFF1FC880);
    label->SetBorderRound({2, 2});
    label->SetBkColor(0xFFEAF9F2);
    tile->Add(label);
    horizNumber_->Add(tile);
  }
}
