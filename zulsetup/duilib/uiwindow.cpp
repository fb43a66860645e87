/*
 * CWindowWnd registers its window class once per class name. WindowProc sends every message to the
 * virtual HandleMessage, finding the object through the pointer stored at WM_NCCREATE.
 * WindowImplBase builds the skin at WM_CREATE. Each later message then goes to
 * HandleCustomMessage, then the paint manager, then DefWindowProcW, in that order. Control
 * notifications reach Notify, which tries the handlers registered with OnNotify before the OnClick
 * and OnTimer defaults.
 */
#include "duilib/uiwindow.h"

#include "qvbase/base/debugtrace.h"

namespace DuiLib {

HWND CWindowWnd::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy, HMENU menu) {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // An already registered class of this name is reused as it is. Only the first window of a class
  // registers it, with GetClassStyle and WindowProc.
  if (!GetClassInfoExW(instance, GetWindowClassName(), &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = GetClassStyle();
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = GetWindowClassName();
    if (!RegisterClassExW(&windowClass)) {
      DebugTraceFailure(L"RegisterClassExW failed.\r\n");
      return nullptr;
    }
  }
  // `this` travels as the creation parameter, which WindowProc stores at WM_NCCREATE. A WM_CREATE
  // handler that returns -1 makes this call return null.
  return CreateWindowExW(exStyle, GetWindowClassName(), title, style, x, y, cx, cy, parent, menu, instance, this);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  ::ShowWindow(window_, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::CenterWindow() {
  RECT window = {}, area = {};
  GetWindowRect(window_, &window);
  HWND owner = GetWindow(window_, GW_OWNER);
  // A hidden or minimised owner is ignored. The window then centres on its monitor's work area, or
  // on the primary monitor's when it lies on none.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info);
    area = info.rcWork;
  }
  // E.g. a work area from 0 to 1920 and a width of 800 put the left edge at (1920 - 800) / 2 =
  // 560. A window wider than the area gets a negative offset.
  const int width = window.right - window.left, height = window.bottom - window.top;
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resourceId) {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  // Shared icons belong to the system: nothing to free.
  HANDLE large = LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                            GetSystemMetrics(SM_CYICON), LR_SHARED);
  HANDLE small = LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                            GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  if (large) ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
  if (small) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void CWindowWnd::Close(UINT result) { PostMessage(WM_CLOSE, result, 0); }

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(window_, msg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(window_, msg, wParam, lParam) != FALSE;
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window_, msg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (msg == WM_NCCREATE) {
    // lpCreateParams holds the `this` that Create passed. Messages that arrive before WM_NCCREATE
    // find no pointer and fall to DefWindowProcW at the check below.
    self = static_cast<CWindowWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(window, msg, wParam, lParam);
  // WM_NCDESTROY is the window's last message. The pointer is detached and window_ cleared before
  // OnFinalMessage, so nothing here touches the object after that call.
  if (msg == WM_NCDESTROY) {
    const LRESULT result = self->HandleMessage(msg, wParam, lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    self->OnFinalMessage(window);
    return result;
  }
  return self->HandleMessage(msg, wParam, lParam);
}

void CNotifyPump::OnNotify(const std::wstring& type, const std::wstring& senderName, Handler handler) {
  entries_.push_back(Entry{type, senderName, std::move(handler)});
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  for (const Entry& entry : entries_) {
    // An empty registered name matches every sender, and only the first matching entry runs.
    if (entry.type != msg.sType || (!entry.name.empty() && entry.name != msg.sSenderName)) continue;
    // The copy keeps the handler alive if it calls OnNotify, because push_back may move entries_.
    // The loop returns right after, so it never continues over a moved vector.
    const Handler handler = entry.handler;  // a handler may register others
    handler(msg);
    return true;
  }
  return false;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  // Registered handlers take precedence: OnClick and OnTimer see only what none of them matched.
  if (LoopDispatch(msg)) return;
  if (msg.sType == L"click") OnClick(msg);
  else if (msg.sType == L"timer") OnTimer(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  // Leaves every message to the paint manager's own handling.
  handled = false;
  return 0;
}

CControlUI* WindowImplBase::CreateControl(const std::wstring&) { return nullptr; }

std::wstring WindowImplBase::QueryControlText(const std::wstring&, const std::wstring&) { return std::wstring(); }

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.sSenderName == L"minbtn") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (msg.sSenderName == L"maxbtn") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (msg.sSenderName == L"restorebtn") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  else if (msg.sSenderName == L"closebtn") Close(IDOK);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  const LRESULT custom = HandleCustomMessage(msg, wParam, lParam, handled);
  if (handled) return custom;
  if (msg == WM_CREATE) {
    // The paint manager gets the handle before any layout is built. AddNotifier makes control
    // notifications arrive at Notify.
    m_pm.Init(window_);
    m_pm.AddNotifier(this);
    // Returning -1 from WM_CREATE makes CreateWindowExW fail, so Create returns null.
    if (!m_pm.LoadLayout(GetSkinFile(), this)) return -1;  // no window without a skin
    // The toolkit draws the whole window: no system caption or frame.
    const LONG style = GetWindowLongW(window_, GWL_STYLE);
    // WS_MINIMIZEBOX is added so the captionless window can still be minimised by the system.
    SetWindowLongW(window_, GWL_STYLE, (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_MINIMIZEBOX);
    if (m_pm.IsLayered())
      SetWindowLongW(window_, GWL_EXSTYLE, GetWindowLongW(window_, GWL_EXSTYLE) | WS_EX_LAYERED);
    m_pm.ApplyMonitorDpi();
    m_pm.PrepareFirstFrame();  // while the window is made and the program sets it up
    const SIZE size = m_pm.GetSurfaceSize();
    // SWP_FRAMECHANGED makes the style change above take effect. The size is the skin's surface
    // after the monitor's DPI has been applied.
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    InitWindow();
    // InitWindow runs before controls receive "windowinit", and the first repaint is requested
    // last.
    m_pm.SendNotify(m_pm.GetRoot(), L"windowinit");
    m_pm.Invalidate();
    return 0;
  }
  LRESULT result = 0;
  // Anything the paint manager did not handle falls through to DefWindowProcW.
  if (m_pm.MessageHandler(msg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

}  // namespace DuiLib
