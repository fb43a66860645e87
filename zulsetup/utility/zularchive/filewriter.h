// Writing the unpacked files on a thread of their own, so that decoding goes on while
// the system writes. The unpacking thread creates each file (it may have to ask the
// script), hands over its bytes in pieces and then its end (times, attributes) or its
// removal; the writer works through them in order, closes each file and reports it
// done. The bytes in flight are capped. Without a thread the same work is done at once.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "7zTypes.h"
#include "workerthread.h"

class CFileWriter {
 public:
  // A file being written: its handle and path, set by the unpacking thread.
  struct Output {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
  };

  // The bytes handed over at a time, at most; buffers of this size are reused.
  static constexpr size_t kPieceSize = 1 << 18;

  CFileWriter() = default;
  // Finishes the queued work first.
  ~CFileWriter();
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Starts the thread; when it cannot start, each call does its work at once.
  void Start();

  // An empty buffer for `size` bytes; waits while too many bytes are in flight.
  std::vector<Byte> TakeBuffer(size_t size);
  // Queues `piece` to be appended to `output`.
  void Write(const Output& output, std::vector<Byte> piece);
  // Queues the file's end: its times (null: left as they are), closing, its attributes
  // (INVALID_FILE_ATTRIBUTES: left as they are).
  void Finish(const Output& output, const FILETIME* created, const FILETIME* written, DWORD attributes);
  // Queues the removal of a file that must not stay half written.
  void Discard(const Output& output);

  // Waits until the queued work is done. False when a write or a close failed: that
  // file and every file queued after it are removed.
  bool Drain();
  // The paths of the files finished since the last call, in order.
  std::vector<std::wstring> TakeFinished();

  // Seconds the writing spent in the system's calls so far, and its buffers' peak.
  struct Times {
    double writeSeconds = 0;   // writing bytes
    double finishSeconds = 0;  // setting times, closing, setting attributes
    size_t peakBytes = 0;      // the buffers held at most (in flight and spare)
  };
  Times Spent();

 private:
  enum class Kind { kWrite, kFinish, kDiscard, kStop };
  struct Job {
    Kind kind = Kind::kWrite;
    Output output;
    std::vector<Byte> data;
    bool hasCreated = false;
    bool hasWritten = false;
    FILETIME created = {};
    FILETIME written = {};
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
  };

  static Job NewJob(Kind kind, const Output& output);
  void Queue(Job job);
  void Loop();
  // Does one job; false when it failed.
  bool Process(Job& job);
  // Process, its time added to the job kind's total.
  bool TimedProcess(Job& job);
  void Remove(const Output& output);

  CWorkerThread thread_;
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  size_t inFlight_ = 0;  // bytes of the buffers handed out and not yet written
  std::vector<std::vector<Byte>> spare_;
  std::vector<std::wstring> finished_;
  bool failed_ = false;
  LONGLONG writeTicks_ = 0;
  LONGLONG finishTicks_ = 0;
  size_t peakHeld_ = 0;
  std::wstring failedPath_;  // the file whose write or close failed, already removed
};
