// Timers of controls: each is a window timer of its own, delivered as a "timer"
// notification.
#include <windows.h>

#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"

namespace DuiLib {

// Killing the same id first keeps at most one entry per control and id. Win32 ids come from a
// running counter, so two controls using the same id never share a window timer. Returns false
// without a window or control, or when ::SetTimer fails; in both cases no entry is added.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapseMs) {
  if (!window_ || !control) return false;
  KillTimer(control, id);
  const UINT_PTR win32Id = impl_->nextTimerId++;
  if (!::SetTimer(window_, win32Id, elapseMs, nullptr)) return false;
  impl_->timers.push_back(Impl::Timer{control, id, win32Id});
  return true;
}

// Removes only the first entry matching control and id. Without a window, only the record is
// dropped.
void CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  auto& timers = impl_->timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->control == control && it->id == id) {
      if (window_) ::KillTimer(window_, it->win32Id);
      timers.erase(it);
      return;
    }
  }
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
  auto& timers = impl_->timers;
  // erase returns the next element, so the iterator advances only when nothing was removed.
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->control == control) {
      if (window_) ::KillTimer(window_, it->win32Id);
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace DuiLib
