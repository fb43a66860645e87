// Window messages routed to the controls: hit testing, mouse and keyboard input, hover,
// tooltips, timers, display scale changes and accessibility requests.
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>
#include <oleacc.h>

#include "duilib/uiaccessible.h"
#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"

namespace DuiLib {

// The hot control is the enabled control under the point. On a change, the old one gets a leave
// event and the new one an enter event, in that order.
void CPaintManagerUI::UpdateHot(POINT point) {
  CControlUI* now = FindControl(point);
  // A disabled control counts as no control, so it never gets enter or leave events.
  if (now && !now->IsEnabled()) now = nullptr;
  // Hovering within the same control changes nothing, and a shown tooltip stays.
  if (now == hot_) return;
  if (hot_) {
    TEventUI event = {UIEVENT_MOUSELEAVE, point, 0, 0};
    hot_->DoEvent(event);
  }
  hot_ = now;
  if (hot_) {
    TEventUI event = {UIEVENT_MOUSEENTER, point, 0, 0};
    hot_->DoEvent(event);
  }
  // Any change of hot control hides the tip and forgets its owner, so ShowToolTip can show a tip
  // again for the next control.
  if (impl_->tooltip) SendMessageW(impl_->tooltip.get(), TTM_TRACKACTIVATE, FALSE, 0);
  impl_->tooltipFor = nullptr;
}

namespace {

// A control that takes the focus or has an accessible default action. The hit test keeps such
// controls clickable inside the caption band instead of letting them drag the window.
bool IsInteractive(CControlUI* control) {
  return control && (control->WantsFocus() || control->GetAccDefaultAction().size());
}

}  // namespace

void CPaintManagerUI::ShowToolTip(POINT point) {
  CControlUI* control = FindControl(point);
  // Nothing is shown for a control without a tip, and a control whose tip is already up keeps it
  // where it is.
  if (!control || control->GetToolTip().empty() || control == impl_->tooltipFor) return;
  // The tooltip window is made on first use, owned by this window. It has one tracking tool that
  // is positioned by hand, and its colours come from the layout.
  if (!impl_->tooltip) {
    impl_->tooltip.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, window_, nullptr,
                                         GetInstance(), nullptr));
    if (!impl_->tooltip) return;
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = window_;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(impl_->tooltip.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The layout colours are 0xAARRGGBB. The shifts take out R, G and B and drop alpha: 0xFFFFEECC
    // gives RGB(0xFF, 0xEE, 0xCC).
    SendMessageW(impl_->tooltip.get(), TTM_SETTIPBKCOLOR, RGB(attributes_.tooltipBkColor >> 16 & 0xFF, attributes_.tooltipBkColor >> 8 & 0xFF, attributes_.tooltipBkColor & 0xFF), 0);
    SendMessageW(impl_->tooltip.get(), TTM_SETTIPTEXTCOLOR, RGB(attributes_.tooltipTextColor >> 16 & 0xFF, attributes_.tooltipTextColor >> 8 & 0xFF, attributes_.tooltipTextColor & 0xFF), 0);
  }
  impl_->tooltipFor = control;
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.lpszText = const_cast<wchar_t*>(control->GetToolTip().c_str());
  SendMessageW(impl_->tooltip.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  POINT screen = point;
  ClientToScreen(window_, &screen);
  // The tip goes 12 pixels right of and 20 pixels below the cursor, in screen coordinates.
  SendMessageW(impl_->tooltip.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 20));
  SendMessageW(impl_->tooltip.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

// The filters go first, and the first that sets `handled` decides the result. A true return means
// the message is consumed and `result` holds its answer.
bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (IMessageFilterUI* filter : filters_) {
    bool handled = false;
    const LRESULT filtered = filter->MessageHandler(msg, wParam, lParam, handled);
    if (handled) {
      result = filtered;
      return true;
    }
  }
  if (!window_) return false;
  result = 0;
  // Input meets the tree as it will be drawn, even before the pending repaint.
  if (needLayout_ && root_ && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) Layout();
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_NCCALCSIZE:  // the whole window is drawn by the toolkit
      // With wParam TRUE and a result of 0, the client area is the whole window. The FALSE case
      // goes to the default handling.
      return wParam != 0;
    case WM_NCPAINT:
      return true;
    case WM_NCACTIVATE:
      // An lParam of -1 keeps DefWindowProc from repainting the non-client area while it still
      // answers the activation change.
      result = DefWindowProcW(window_, msg, wParam, -1);
      return true;
    case WM_ERASEBKGND:
      // Erasing is reported as done because the surface covers every pixel.
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      // BeginPaint and EndPaint validate the update region first. A layered window's pixels come
      // from UpdateLayeredWindow, so only a plain window needs the uncovered parts repainted.
      if (!IsLayered()) UnionRect(&impl_->dirty, &impl_->dirty, &paint.rcPaint);  // uncovered parts
      Present();
      return true;
    }
    case WM_DESTROY:  // the windows it owns are gone already
      // The tooltip is let go without being destroyed. Returning false lets the window's own
      // handling see the message.
      static_cast<void>(impl_->tooltip.release());
      return false;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        // Clearing the flag lets a layered window post a fresh paint request even if one is still
        // queued.
        impl_->paintPending = false;
        Invalidate();
      }
      return false;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The minimum sizes are logical units scaled to the display, and 0 leaves the system's
      // minimum.
      if (attributes_.minInfo.cx) info->ptMinTrackSize.x = ScaleValue(attributes_.minInfo.cx);
      if (attributes_.minInfo.cy) info->ptMinTrackSize.y = ScaleValue(attributes_.minInfo.cy);
      return true;
    }
    case WM_NCHITTEST: {
      // Hit-test coordinates are on the screen.
      POINT client = point;
      ScreenToClient(window_, &client);
      const RECT root = GetRootRect();
      // Clicks in the shadow margin fall through to whatever window lies beneath.
      if (!PtInRect(&root, client)) {
        result = HTTRANSPARENT;
        return true;
      }
      const RECT c = attributes_.caption;
      // Left, top and bottom are offsets from the root's top left, while right is measured in from
      // the root's right edge, with 0 meaning full width. For example, "0,0,0,32" at 150% is a
      // 48-pixel band across the top.
      RECT caption = {root.left + ScaleValue(c.left), root.top + ScaleValue(c.top),
                      c.right ? root.right - ScaleValue(c.right) : root.right,
                      root.top + ScaleValue(c.bottom)};
      result = PtInRect(&caption, client) && !IsInteractive(FindControl(client)) ? HTCAPTION : HTCLIENT;
      return true;
    }
    case WM_MOUSEMOVE: {
      // TME_HOVER and TME_LEAVE fire once each. Both handlers below clear the flag, so the next
      // move asks again.
      if (!impl_->trackingLeave) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE | TME_HOVER, window_, HOVER_DEFAULT};
        impl_->trackingLeave = TrackMouseEvent(&track) != FALSE;
      }
      UpdateHot(point);
      // The control pressed on gets the moves even when the mouse is outside it, because the
      // window holds the capture.
      if (captured_) {
        TEventUI event = {UIEVENT_MOUSEMOVE, point, wParam, lParam};
        captured_->DoEvent(event);
      }
      return true;
    }
    case WM_MOUSEHOVER:
      impl_->trackingLeave = false;
      ShowToolTip(point);
      return true;
    case WM_MOUSELEAVE:
      impl_->trackingLeave = false;
      UpdateHot(POINT{-1, -1});
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CControlUI* control = FindControl(point);
      // A press on a disabled control or on empty space is swallowed: no focus change and no
      // capture.
      if (!control || !control->IsEnabled()) return true;
      // The focus goes to the control or the nearest container that takes it (a list
      // for its rows), else nowhere.
      CControlUI* taker = control;
      while (taker && !taker->WantsFocus()) taker = taker->GetParent();
      SetFocus(taker);
      // Until the button comes up, moves and the release go to this control wherever the mouse is.
      captured_ = control;
      SetCapture(window_);
      TEventUI event = {msg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, point, wParam, lParam};
      control->DoEvent(event);
      return true;
    }
    case WM_LBUTTONUP: {
      // The capture is cleared before the event is delivered. An up without a preceding down on a
      // control is swallowed.
      CControlUI* control = captured_;
      captured_ = nullptr;
      if (GetCapture() == window_) ReleaseCapture();
      if (control) {
        TEventUI event = {UIEVENT_BUTTONUP, point, wParam, lParam};
        control->DoEvent(event);
      }
      return true;
    }
    case WM_SETCURSOR: {
      // Over the caption or the borders, the system picks the cursor.
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT cursor;
      GetCursorPos(&cursor);
      ScreenToClient(window_, &cursor);
      CControlUI* control = FindControl(cursor);
      const std::wstring name = control ? control->GetCursor() : std::wstring();
      // Any cursor name other than "hand" or "ibeam" gives the arrow.
      LPCWSTR shape = name == L"hand" ? IDC_HAND : name == L"ibeam" ? IDC_IBEAM : IDC_ARROW;
      ::SetCursor(LoadCursorW(nullptr, shape));
      result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        // GetKeyState is negative while Shift is held, so Tab moves forward and Shift+Tab moves
        // back.
        MoveFocus(GetKeyState(VK_SHIFT) >= 0);
        return true;
      }
      // Enter and Space activate the focused control and never reach it as key events.
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && focus_) {
        focus_->Activate();
        return true;
      }
      if (wParam == VK_ESCAPE) {  // a close request; the window decides
        PostMessageW(window_, WM_CLOSE, IDCANCEL, 0);
        return true;
      }
      if (focus_) {  // arrows and the like move inside the focused control
        TEventUI event = {UIEVENT_KEYDOWN, {}, wParam, lParam};
        focus_->DoEvent(event);
      }
      // False is returned even after delivery, so the window's default key handling still runs.
      return false;
    case WM_MOUSEWHEEL: {
      POINT client = point;  // the wheel's position is on the screen
      ScreenToClient(window_, &client);
      if (CControlUI* control = FindControl(client)) {
        TEventUI event = {UIEVENT_SCROLLWHEEL, client, wParam, lParam};
        control->DoEvent(event);
      }
      return true;
    }
    case WM_TIMER: {
      // The Win32 id is matched, and the notification carries the toolkit's own id. The loop ends
      // right after the notification, as the handler may change the timer list.
      for (const Impl::Timer& timer : impl_->timers) {
        if (timer.win32Id != wParam) continue;
        CControlUI* control = timer.control;
        const UINT id = timer.id;
        SendNotify(control, L"timer", id);
        return true;
      }
      // A timer this window does not know is left to others.
      return false;
    }
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
      if (focus_) focus_->SetPos(focus_->GetPos());  // an open editor follows the window
      return false;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // LOWORD(wParam) is the new horizontal DPI. The system's suggested rectangle is then
      // applied.
      SetDPI(LOWORD(wParam));
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case WM_GETOBJECT:
      // Only the client object is answered. The accessible object is made on the first such
      // request and kept.
      if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
        if (!impl_->accessible) impl_->accessible = CreateAccessible(*this);
        if (impl_->accessible) {
          result = AccessibleResult(impl_->accessible, wParam);
          // A zero result means no object was returned, so the message counts as unhandled.
          return result != 0;
        }
      }
      return false;
    default:
      // Layered windows paint through this message, which RequestPaint posts.
      if (msg == kPaintMessage) {
        Present();
        return true;
      }
      if (msg == kActivateMessage) {
        // wParam is an accessible child id, and the control it names gets its default action.
        if (CControlUI* control = AccessibleChild(*this, static_cast<LONG>(wParam))) control->Activate();
        return true;
      }
      return false;
  }
}

}  // namespace DuiLib
