// The paint manager of one window: its control tree, notifications and display scale.
#include <windows.h>
#include <shellscalingapi.h>

#include <algorithm>

#include "duilib/uiaccessible.h"
#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"
#include "duilib/uirender.h"

namespace DuiLib {

// GDI+ start-up is counted, so each manager can start it.
CPaintManagerUI::CPaintManagerUI() : impl_(std::make_unique<Impl>()) { StartGdiplus(); }

CPaintManagerUI::~CPaintManagerUI() {
  // The accessible object is cut off from the manager before its reference is dropped.
  if (impl_->accessible) {
    DisconnectAccessible(impl_->accessible);
    impl_->accessible->Release();
  }
  impl_->tooltip.reset();
  // root_ is declared before impl_, so it would otherwise be destroyed after impl_; resetting it
  // here removes the tree while impl_ still exists.
  root_.reset();
  impl_->fonts.clear();
  impl_->FreeSurface();
}

void CPaintManagerUI::Init(HWND window) { window_ = window; }

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  return FindSubControlByName(root_.get(), name);
}

CControlUI* CPaintManagerUI::FindControl(POINT point) const {
  return root_ ? root_->FindControlAt(point) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::wstring& name) const {
  // An empty name never matches; otherwise the first match in Collect order is returned.
  if (!parent || name.empty()) return nullptr;
  std::vector<CControlUI*> all;
  parent->Collect(all);
  for (CControlUI* control : all)
    if (control->GetName() == name) return control;
  return nullptr;
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* parent,
                                                                 const std::wstring& className) const {
  std::vector<CControlUI*> all, found;
  if (parent) parent->Collect(all);
  for (CControlUI* control : all)
    if (_wcsicmp(control->GetClass(), className.c_str()) == 0) found.push_back(control);
  return found;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) { notifiers_.push_back(notifier); }
void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) { filters_.push_back(filter); }

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.sSenderName = control ? control->GetName() : std::wstring();
  msg.dwTimestamp = GetTickCount();
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (window_) {
    GetCursorPos(&msg.ptMouse);
    ScreenToClient(window_, &msg.ptMouse);
  }
  // Iterates over a copy, so a Notify that adds a notifier cannot invalidate the loop; a notifier
  // added this way misses the current message.
  const std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

// Clears every raw pointer the manager keeps to the control, so that focus, hot, capture and
// tooltip never refer to a removed control.
void CPaintManagerUI::OnControlRemoved(CControlUI* control) {
  KillTimers(control);
  if (focus_ == control) focus_ = nullptr;
  if (hot_ == control) hot_ = nullptr;
  if (captured_ == control) captured_ = nullptr;
  if (impl_->tooltipFor == control) impl_->tooltipFor = nullptr;
}

void CPaintManagerUI::SetDPI(int dpi) {
  // Values outside 48..960 (50 % to 1000 %) are ignored.
  if (dpi < 48 || dpi > 960) return;
  // The same DPI is applied again until a tree exists.
  if (dpi == dpi_ && root_) return;
  dpi_ = dpi;
  // Fonts, drawn texts and measured sizes are dropped because they belong to the old scale.
  impl_->fonts.clear();
  impl_->layers.clear();
  impl_->measured.clear();
  NeedUpdate();
  if (window_) {
    const SIZE size = GetSurfaceSize();
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    if (focus_) {
      // The focused control is sent UIEVENT_SETFOCUS again after the rescale.
      TEventUI event = {UIEVENT_SETFOCUS, {}, 0, 0};
      focus_->DoEvent(event);
    }
  }
}

int CPaintManagerUI::GetMonitorDpi(HWND window) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  // The export is looked up once per process, from System32 only; when it is missing, the system
  // DPI of the screen DC is used.
  static GetDpiForMonitorFn getDpi = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  // A zero x counts as failure, just like a failing HRESULT.
  if (getDpi && SUCCEEDED(getDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &x, &y)) && x)
    return static_cast<int>(x);
  const CWindowDc screen(nullptr);
  return GetDeviceCaps(screen.Get(), LOGPIXELSX);
}

void CPaintManagerUI::PrepareFirstFrame() {
  std::vector<CControlUI*> all;
  if (root_) root_->Collect(all);
  std::vector<std::wstring> descriptors;
  // Only the images of shown controls are prefetched.
  for (const CControlUI* control : all)
    if (control->IsShown()) control->CollectImages(descriptors);
  PrefetchImages(descriptors, GetScale());
  std::vector<std::wstring> faces;
  // Each face is kept once, in the order of its first font.
  for (const auto& font : fonts_)
    if (std::find(faces.begin(), faces.end(), font.second.face) == faces.end()) faces.push_back(font.second.face);
  impl_->faces.LookUpAhead(std::move(faces));
}

void CPaintManagerUI::ApplyMonitorDpi() {
  // This does nothing before Init or unless the layout asks for autodpi.
  if (window_ && attributes_.autoDpi) SetDPI(GetMonitorDpi(window_));
}

}  // namespace DuiLib
