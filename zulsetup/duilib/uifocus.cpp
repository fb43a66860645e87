// The keyboard focus among the controls of a window.
#include <windows.h>
#include <oleacc.h>

#include <algorithm>

#include "duilib/uiaccessible.h"
#include "duilib/uimanager.h"

namespace DuiLib {

// Focus changes before the old control hears of it, so its kill-focus handler already sees the new
// focus. If that handler or its notification moves focus elsewhere, the check below skips the
// set-focus event for `control`. The accessibility event and repaints then use whatever `focus_`
// ended up as.
void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (focus_ == control) return;
  CControlUI* old = focus_;
  focus_ = control;
  if (old) {
    TEventUI event = {UIEVENT_KILLFOCUS, {}, 0, 0};
    old->DoEvent(event);
    SendNotify(old, L"killfocus");
  }
  if (control && focus_ == control) {
    TEventUI event = {UIEVENT_SETFOCUS, {}, 0, 0};
    control->DoEvent(event);
    SendNotify(control, L"setfocus");
  }
  if (window_) NotifyWinEvent(EVENT_OBJECT_FOCUS, window_, OBJID_CLIENT, AccessibleChildId(*this, focus_));
  if (old) old->Invalidate();
  if (focus_) focus_->Invalidate();
}

void CPaintManagerUI::MoveFocus(bool forward) {
  std::vector<CControlUI*> all, order;
  if (root_) root_->Collect(all);
  for (CControlUI* c : all)
    if (c->WantsFocus() && c->IsTabStop() && c->IsEnabled() && c->IsShown()) order.push_back(c);
  if (order.empty()) return;
  auto at = std::find(order.begin(), order.end(), focus_);
  // With no focused control in the list, going forward starts before the first and backward starts
  // at the first. For example, with 3 controls, forward gives (-1+1)%3=0, the first, and backward
  // gives (0+2)%3=2, the last. From index 2 forward, (2+1)%3=0 wraps around.
  int index = at == order.end() ? (forward ? -1 : 0) : static_cast<int>(at - order.begin());
  const int count = static_cast<int>(order.size());
  index = (index + (forward ? 1 : count - 1)) % count;
  SetFocus(order[index]);
}

}  // namespace DuiLib
