/*
 * A worker thread walks the paths in order and creates each new file, staying fewer than kAhead
 * positions ahead of Take, and it records each handle and its progress in made_ under mutex_. Take
 * waits on changed_ until its position has been made. The destructor stops the thread and deletes
 * what was made but never taken.
 */
#include "filecreator.h"

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// Files open ahead at most.
constexpr size_t kAhead = 32;

}  // namespace

CFileCreator::CFileCreator(std::vector<const std::wstring*> paths)
    : paths_(std::move(paths)), handles_(paths_.size(), INVALID_HANDLE_VALUE) {}

CFileCreator::~CFileCreator() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  thread_.Join();
  for (size_t i = taken_; i < made_; ++i) {
    if (handles_[i] == INVALID_HANDLE_VALUE) continue;
    CloseHandle(handles_[i]);
    if (!Sys().deleteFile(paths_[i]->c_str()))
      DebugTrace(L"Unpacking: %s, made ahead, cannot be removed (error %lu).\r\n", paths_[i]->c_str(),
                 GetLastError());
  }
}

// With no paths there is no thread, so every Take then returns INVALID_HANDLE_VALUE.
void CFileCreator::Start() { threaded_ = !paths_.empty() && thread_.Start([this] { Loop(); }); }

HANDLE CFileCreator::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ >= paths_.size()) return INVALID_HANDLE_VALUE;
  if (threaded_) changed_.wait(lock, [this] { return made_ > taken_; });
  const HANDLE handle = threaded_ ? handles_[taken_] : INVALID_HANDLE_VALUE;
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  return handle;
}

void CFileCreator::Loop() {
  for (size_t i = 0; i < paths_.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With kAhead 32 and taken_ 3, positions up to 34 may be made; position 35 waits until a
      // Take raises taken_ to 4.
      changed_.wait(lock, [&] { return i < taken_ + kAhead || stopped_; });
      if (stopped_) return;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (CInstallTransaction::Instance().ClaimNewFile(*paths_[i]))
      handle = Sys().createFile(paths_[i]->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handles_[i] = handle;
      made_ = i + 1;
    }
    changed_.notify_all();
  }
}
