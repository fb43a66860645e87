// Finds message boxes of other programs, reads them and presses their buttons.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zultest {

struct MessageBoxSeen {
  std::wstring caption;
  std::wstring text;  // the message text control (id 0xFFFF)
  bool pressed = false;
};

// The first visible dialog of class "#32770" that belongs to `processId` (to any
// process when 0), waiting up to timeoutMs for one to appear; null when none did.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs);

MessageBoxSeen ReadMessageBox(HWND box);

// Clicks the button `buttonId` of `box` and waits (bounded) for the box to close;
// false when the box has no such button or stays open.
bool PressButton(HWND box, int buttonId);

// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Close", "Help",
// "TryAgain", "Continue" (any case) or a decimal id; 0 when unknown.
int ButtonIdFromName(const std::wstring& name);

// Answers every message box of one process with one button, on a thread of its own,
// until Stop().
class CBoxAnswerer {
 public:
  CBoxAnswerer(DWORD processId, int buttonId);
  ~CBoxAnswerer();
  CBoxAnswerer(const CBoxAnswerer&) = delete;
  CBoxAnswerer& operator=(const CBoxAnswerer&) = delete;

  // Ends the thread; returns the boxes seen, in order.
  std::vector<MessageBoxSeen> Stop();

 private:
  void Run();

  const DWORD processId_;
  const int buttonId_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<MessageBoxSeen> boxes_;
  std::thread thread_;
};

// A drawn control of a skinned window as Microsoft Active Accessibility shows it.
struct AccessibleControl {
  LONG childId = 0;
  LONG parentId = 0;   // the child id of the object that holds it (0: the window)
  std::wstring name;   // the text (or tooltip) a screen reader reads
  std::wstring id;     // the skin's control name (accHelp)
  LONG role = 0;       // ROLE_SYSTEM_*
  LONG state = 0;      // STATE_SYSTEM_*
  std::wstring value;  // edit text, progress value
  std::wstring defaultAction;
  RECT location = {};  // screen pixels
};

// Looks through the accessible tree of `window` (AccessibleObjectFromWindow,
// OBJID_CLIENT) for a control whose skin name or accessible name is `name`.
bool FindAccessibleControl(HWND window, const std::wstring& name, AccessibleControl& found);
// The whole accessible tree of `window` as a screen reader walks it: every child of the
// client object and, depth first, of each child that is an object of its own (children
// enumerated through IEnumVARIANT, else as ids 1..count).
std::vector<AccessibleControl> ListAccessibleControls(HWND window);
// The client object of `window` itself (CHILDID_SELF): its title, role and skin name.
AccessibleControl ReadAccessibleWindow(HWND window);
// What a screen reader would announce badly in a walked tree, one line each: a node
// without a role, one with neither name nor value, an unnamed grouping or graphic, an
// id seen twice. Empty when the tree is clean.
std::vector<std::wstring> AccessibilityFaults(const std::vector<AccessibleControl>& tree);
bool DoAccessibleDefaultAction(HWND window, LONG childId);

// Real input (SendInput): a left click at a screen point, and typed Unicode text.
bool ClickAt(POINT screen);
// Moves the pointer to a screen point as a real mouse would (absolute SendInput).
bool MoveTo(POINT screen);
bool TypeText(const std::wstring& text);
// The centre of a control's location.
POINT CentreOf(const AccessibleControl& control);

}  // namespace zultest
