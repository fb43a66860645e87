/*
 * The unpacking thread passes jobs through Queue into jobs_, where Loop takes them in order and
 * Process does each; without a thread, Queue processes each job at once. TakeBuffer and each job's
 * completion keep inFlight_ within kMaxInFlight, and full-size buffers return as spare_ for reuse.
 * failed_ is sticky: once it is set, Process writes nothing more and removes each later file when
 * its Finish or Discard comes. Drain waits for an empty queue and an idle thread, and finished_
 * collects closed paths for TakeFinished.
 */
#include "filewriter.h"

#include <algorithm>
#include <utility>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"

namespace {

constexpr size_t kMaxInFlight = 1 << 20;

}  // namespace

CFileWriter::~CFileWriter() {
  if (!threaded_) return;
  // The stop job goes behind every job already queued, so the thread finishes them before it
  // returns.
  Queue(NewJob(Kind::kStop, Output()));
  thread_.Join();
}

void CFileWriter::Start() { threaded_ = thread_.Start([this] { Loop(); }); }

std::vector<Byte> CFileWriter::TakeBuffer(size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A request with nothing in flight never waits, even if it is larger than the cap. Otherwise,
  // with a 1 MiB cap and 256 KiB pieces, at most four pieces are in flight.
  changed_.wait(lock, [&] { return inFlight_ == 0 || inFlight_ + size <= kMaxInFlight; });
  inFlight_ += size;
  const bool reused = size == kPieceSize && !spare_.empty();
  // Spare buffers still held count beside those in flight; a reused buffer is taken off the spare
  // count so it is not counted twice.
  peakHeld_ = std::max(peakHeld_, inFlight_ + (spare_.size() - (reused ? 1 : 0)) * kPieceSize);
  if (reused) {
    std::vector<Byte> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  // A fresh buffer is allocated outside the lock.
  lock.unlock();
  return std::vector<Byte>(size);
}

void CFileWriter::Write(const Output& output, std::vector<Byte> piece) {
  Job job = NewJob(Kind::kWrite, output);
  job.data = std::move(piece);
  Queue(std::move(job));
}

void CFileWriter::Finish(const Output& output, const FILETIME* created, const FILETIME* written, DWORD attributes) {
  Job job = NewJob(Kind::kFinish, output);
  job.hasCreated = created != nullptr;
  if (created) job.created = *created;
  job.hasWritten = written != nullptr;
  if (written) job.written = *written;
  job.attributes = attributes;
  Queue(std::move(job));
}

void CFileWriter::Discard(const Output& output) { Queue(NewJob(Kind::kDiscard, output)); }

bool CFileWriter::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // busy_ covers the job the thread has popped but not yet finished, which jobs_ no longer shows.
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  return !failed_;
}

std::vector<std::wstring> CFileWriter::TakeFinished() {
  std::vector<std::wstring> finished;
  std::lock_guard<std::mutex> lock(mutex_);
  finished.swap(finished_);
  return finished;
}

CFileWriter::Times CFileWriter::Spent() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::lock_guard<std::mutex> lock(mutex_);
  Times times;
  times.writeSeconds = static_cast<double>(writeTicks_) / frequency.QuadPart;
  times.finishSeconds = static_cast<double>(finishTicks_) / frequency.QuadPart;
  times.peakBytes = peakHeld_;
  return times;
}

CFileWriter::Job CFileWriter::NewJob(Kind kind, const Output& output) {
  Job job;
  job.kind = kind;
  job.output = output;
  return job;
}

void CFileWriter::Queue(Job job) {
  if (!threaded_) {
    const bool done = TimedProcess(job);
    std::lock_guard<std::mutex> lock(mutex_);
    // Done inline, the piece's bytes leave flight at once, and its buffer is not kept as a spare.
    inFlight_ -= job.data.size();
    failed_ = failed_ || !done;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void CFileWriter::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      if (job.kind == Kind::kStop) return;
      busy_ = true;
    }
    const bool done = TimedProcess(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_ -= job.data.size();
      // Spare buffers and those in flight stay within the cap together.
      if (job.data.size() == kPieceSize && inFlight_ + (spare_.size() + 1) * kPieceSize <= kMaxInFlight)
        spare_.push_back(std::move(job.data));
      failed_ = failed_ || !done;
      busy_ = false;
    }
    changed_.notify_all();
  }
}

bool CFileWriter::TimedProcess(Job& job) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  const bool done = Process(job);
  QueryPerformanceCounter(&end);
  std::lock_guard<std::mutex> lock(mutex_);
  (job.kind == Kind::kWrite ? writeTicks_ : finishTicks_) += end.QuadPart - start.QuadPart;
  return done;
}

bool CFileWriter::Process(Job& job) {
  // After a failure nothing more is written: the files still open go away.
  if (failed_) {
    // Writes are dropped. Other jobs close and delete their file, except for the failed file,
    // which is already closed and removed.
    if (job.kind != Kind::kWrite && job.output.path != failedPath_) Remove(job.output);
    return false;
  }
  switch (job.kind) {
    case Kind::kWrite: {
      // A short write is followed by another for the rest, so that a disk that fills up
      // ends the file with its own error (Wine reports the first short write as success).
      const Byte* bytes = job.data.data();
      DWORD left = static_cast<DWORD>(job.data.size());
      DWORD written = 0;
      // A call that succeeds but writes 0 bytes ends the loop with bytes left, so the file fails
      // instead of looping forever.
      while (left != 0 && Sys().writeFile(job.output.handle, bytes, left, &written, nullptr) && written != 0) {
        bytes += written;
        left -= written;
      }
      if (left == 0) return true;
      DebugTrace(L"Unpacking: writing %s failed with error %lu.\r\n", job.output.path.c_str(), GetLastError());
      break;
    }
    case Kind::kFinish: {
      if (job.hasCreated || job.hasWritten)
        SetFileTime(job.output.handle, job.hasCreated ? &job.created : nullptr, nullptr,
                    job.hasWritten ? &job.written : nullptr);
      // A false return with last error 0 is taken as a successful close.
      if (!CloseHandle(job.output.handle) && GetLastError() != 0) {
        DebugTrace(L"Unpacking: closing %s failed with error %lu.\r\n", job.output.path.c_str(), GetLastError());
        Sys().deleteFile(job.output.path.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        failedPath_ = job.output.path;
        return false;
      }
      if (job.attributes != INVALID_FILE_ATTRIBUTES) Sys().setFileAttributes(job.output.path.c_str(), job.attributes);
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(job.output.path);
      return true;
    }
    case Kind::kDiscard:
      Remove(job.output);
      return true;
    case Kind::kStop:
      return true;
  }
  // Only a failed write gets here. The file is closed and deleted, and its path is noted so that
  // its later Finish or Discard does not remove it again.
  Remove(job.output);
  std::lock_guard<std::mutex> lock(mutex_);
  failedPath_ = job.output.path;
  return false;
}

void CFileWriter::Remove(const Output& output) {
  CloseHandle(output.handle);
  Sys().deleteFile(output.path.c_str());
}
