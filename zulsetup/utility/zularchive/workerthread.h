// A thread of the unpacking (a decoder's, the file writer, the file creator),
// started through the system-call table so that a test can refuse it, and joined when
// the object ends.
#pragma once

#include <functional>

class CWorkerThread {
 public:
  CWorkerThread() = default;
  ~CWorkerThread() { Join(); }
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // False when the thread cannot be created; `body` then never runs.
  bool Start(std::function<void()> body);
  // Waits for the body to return; nothing when no thread runs.
  void Join();

 private:
  static unsigned __stdcall Run(void* self);

  std::function<void()> body_;
  void* handle_ = nullptr;
};
