// Creating the unpacking's new files ahead of it, in archive order, on a thread of their
// own, so that the system's file creation overlaps decoding and writing (a second such
// thread gained nothing under Wine, whose server makes one file at a time). Only a file that
// does not exist yet is created so (and only one the install journal has recorded as
// new): a file that cannot be created so is handed back, and the unpacking makes it at
// its turn the ordinary way (moving a file in the way aside, asking the script when
// that fails). Files created ahead and never taken are removed: they were new, so
// nothing is lost.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "workerthread.h"

class CFileCreator {
 public:
  // `paths`: the files to come, in the order they will be taken; they must outlive this.
  explicit CFileCreator(std::vector<const std::wstring*> paths);
  // Stops the thread and removes the files created and not taken.
  ~CFileCreator();
  CFileCreator(const CFileCreator&) = delete;
  CFileCreator& operator=(const CFileCreator&) = delete;

  // Starts the thread; without it every file is handed back.
  void Start();
  // The next file's handle, open for writing, or INVALID_HANDLE_VALUE: the caller makes
  // that file itself.
  HANDLE Take();

 private:
  void Loop();

  const std::vector<const std::wstring*> paths_;
  std::vector<HANDLE> handles_;  // by position; INVALID_HANDLE_VALUE: handed back
  CWorkerThread thread_;
  bool threaded_ = false;
  size_t made_ = 0;  // positions the thread has done
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t taken_ = 0;  // positions taken
  bool stopped_ = false;
};
