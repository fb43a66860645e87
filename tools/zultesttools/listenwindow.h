// A window that other programs can tell things by window messages; it records what
// it receives. It lives on a thread of its own.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zultest {

struct ReceivedMessage {
  unsigned order = 0;  // 1 for the first recorded message
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool sent = false;   // delivered by SendMessage (false: posted)
  DWORD threadId = 0;  // the thread that handled it
};

class CListenWindow {
 public:
  // Runs on the window's thread for each recorded message, before the sender goes on
  // when the message was sent.
  using Observer = std::function<void(const ReceivedMessage&)>;

  // Creates a hidden top-level window of `className` and returns once it exists.
  // Messages from WM_USER up are recorded; WM_CLOSE from anyone ends the window.
  explicit CListenWindow(const std::wstring& className = L"ZulListenWindow", Observer observer = nullptr);
  ~CListenWindow();
  CListenWindow(const CListenWindow&) = delete;
  CListenWindow& operator=(const CListenWindow&) = delete;

  HWND Handle() const { return window_; }
  std::vector<ReceivedMessage> Messages() const;
  void Clear();
  // Waits until the window was closed or timeoutMs passed; true when it was closed.
  bool WaitClosed(DWORD timeoutMs);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Run();
  void Record(UINT message, WPARAM wParam, LPARAM lParam);
  void MarkReady(HWND window);

  const std::wstring className_;
  const Observer observer_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool closed_ = false;
  HWND window_ = nullptr;
  unsigned nextOrder_ = 1;
  std::vector<ReceivedMessage> messages_;
  std::thread thread_;
};

}  // namespace zultest
