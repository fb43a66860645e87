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

}  // namespace zultest
