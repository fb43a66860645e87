/*
 * Runs a stored std::function on a thread created through Sys().beginThreadEx, and joins it by
 * waiting on its handle and closing it.
 */
#include "workerthread.h"

#include <windows.h>

#include <utility>

#include "qvbase/base/syscalls.h"

bool CWorkerThread::Start(std::function<void()> body) {
  // Stored before the thread starts, because Run calls body_ through the object.
  body_ = std::move(body);
  const uintptr_t thread = Sys().beginThreadEx(nullptr, 0, Run, this, 0, nullptr);
  handle_ = reinterpret_cast<void*>(thread);
  return handle_ != nullptr;
}

void CWorkerThread::Join() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

unsigned __stdcall CWorkerThread::Run(void* self) {
  static_cast<CWorkerThread*>(self)->body_();
  return 0;
}
