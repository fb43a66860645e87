/*
 * Runs a hidden window on its own thread. The constructor starts Run and blocks until MarkReady
 * reports the window or its failure. WindowProc hands messages from WM_USER up to Record, which
 * appends them and calls the observer. The destructor closes the window and joins the thread.
 * lock_ and changed_ guard all the state the two threads share.
 */
#include "listenwindow.h"

namespace zultest {

CListenWindow::CListenWindow(const std::wstring& className, Observer observer)
    : className_(className), observer_(std::move(observer)), thread_([this] { Run(); }) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return ready_; });
}

CListenWindow::~CListenWindow() {
  // WM_CLOSE is posted only while the loop still runs. It ends in PostQuitMessage, so join
  // returns.
  if (!WaitClosed(0)) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

std::vector<ReceivedMessage> CListenWindow::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

void CListenWindow::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.clear();
}

bool CListenWindow::WaitClosed(DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return closed_; });
}

void CListenWindow::MarkReady(HWND window) {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = window;
  ready_ = true;
  // A failed CreateWindowExW counts as closed, so nothing waits on a window that never existed.
  closed_ = window == nullptr;
  changed_.notify_all();
}

void CListenWindow::Run() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className_.c_str();
  // A second window of the same class in this process finds the class registered.
  RegisterClassExW(&windowClass);
  // Never shown: a window that was mapped on a display without a window manager
  // takes Wine seconds to close.
  HWND window = CreateWindowExW(0, className_.c_str(), className_.c_str(), WS_POPUP, 0, 0, 200, 100,
                                nullptr, nullptr, instance, this);
  MarkReady(window);
  if (!window) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  changed_.notify_all();
}

void CListenWindow::Record(UINT message, WPARAM wParam, LPARAM lParam) {
  ReceivedMessage received;
  received.message = message;
  received.wParam = wParam;
  received.lParam = lParam;
  received.sent = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
  received.threadId = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Numbers are taken under the lock, giving 1, 2, 3 in recording order.
    received.order = nextOrder_++;
    messages_.push_back(received);
  }
  // The observer is called outside the lock, so it may call Messages or Clear.
  if (observer_) observer_(received);
}

LRESULT CALLBACK CListenWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // Stores the this pointer given to CreateWindowExW. Messages that arrive before WM_NCCREATE
    // find null and go to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CListenWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Recorded messages are answered with 0.
  if (self && message >= WM_USER) {
    self->Record(message, wParam, lParam);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace zultest
