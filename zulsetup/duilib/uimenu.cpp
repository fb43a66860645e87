#include "duilib/uimenu.h"

#include <algorithm>
#include <memory>

namespace DuiLib {

CMenuWnd* CMenuWnd::Show(CPaintManagerUI& owner, const std::wstring& skinFile, POINT screen) {
  std::unique_ptr<CMenuWnd> owned(new CMenuWnd(owner, skinFile));
  // Without a window (none made, or it refused its layout) the menu goes here; with one,
  // it goes with its window (OnFinalMessage).
  if (!owned->Create(owner.GetPaintWindow(), L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) return nullptr;
  CMenuWnd* menu = owned.release();
  menu->shown_ = true;
  // On the work area of the monitor of `screen`; the shadow margin lies outside.
  RECT window = {};
  GetWindowRect(menu->GetHWND(), &window);
  const RECT root = menu->m_pm.GetRootRect();
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), &info);
  const LONG width = root.right - root.left, height = root.bottom - root.top;
  const LONG x = std::max(info.rcWork.left, std::min<LONG>(screen.x, info.rcWork.right - width));
  const LONG y = std::max(info.rcWork.top, std::min<LONG>(screen.y, info.rcWork.bottom - height));
  SetWindowPos(menu->GetHWND(), HWND_TOPMOST, x - root.left, y - root.top, 0, 0, SWP_NOSIZE);
  menu->ShowWindow(true, true);
  return menu;
}

void CMenuWnd::InitWindow() {
  // The keys move through the rows from the start.
  if (auto* rows = dynamic_cast<CMenuUI*>(m_pm.GetRoot())) rows->SetFocus();
}

void CMenuWnd::Notify(TNotifyUI& msg) {
  auto* rows = dynamic_cast<CMenuUI*>(msg.pSender);
  if (msg.sType != L"itemactivate" || !rows) return;
  if (CControlUI* row = rows->GetItemAt(static_cast<int>(msg.wParam))) {
    ShowWindow(false);
    owner_.SendNotify(row, L"menuselect", msg.wParam);
  }
  Close(IDOK);
}

LRESULT CMenuWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM, bool& handled) {
  // A click elsewhere takes the activation away: the menu goes without a choice.
  if (msg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && shown_) Close(IDCANCEL);
  handled = false;
  return 0;
}

void CMenuWnd::OnFinalMessage(HWND) {
  if (shown_) delete this;
}

}  // namespace DuiLib
