// Failing the N-th side-effecting system call: every file, folder and registry entry of
// the system-call table counts the calls made through it, and the N-th fails with
// ERROR_WRITE_FAULT and its call's failure value. For fault loops in the manner of
// SQLite's: run a change with N = 1, 2, ... until it gets through without a failure.
#pragma once

#include <windows.h>

#include <atomic>
#include <type_traits>

#include "qvbase/base/syscalls.h"

namespace zultest {

struct FaultCounter {
  static inline std::atomic<int> calls{0};  // the unpacking writes on a thread of its own
  static inline int failAt = 0;  // 0: none fails
  static inline void (*onFailure)() = nullptr;  // told when the call fails, before it returns
};

template <auto Entry, typename Call = std::remove_reference_t<decltype(Sys().*Entry)>>
struct Faulty;
template <auto Entry, typename R, typename... A>
struct Faulty<Entry, R(WINAPI*)(A...)> {
  static inline R(WINAPI* real)(A...) = nullptr;
  static inline R failure = R();
  static R WINAPI Call(A... args) {
    if (++FaultCounter::calls == FaultCounter::failAt) {
      if (FaultCounter::onFailure) FaultCounter::onFailure();
      SetLastError(ERROR_WRITE_FAULT);
      return failure;
    }
    return real(args...);
  }
};

// The entry fails with the value its call returns on failure.
template <auto Entry>
class FaultyEntry {
 public:
  template <typename R>
  explicit FaultyEntry(R failure) : override_(Sys().*Entry, &Faulty<Entry>::Call) {
    Faulty<Entry>::real = override_.Saved();
    Faulty<Entry>::failure = failure;
  }

 private:
  SysOverride<std::remove_reference_t<decltype(Sys().*Entry)>> override_;
};

// The calls that change files, folders and registry values, counted from the object's
// making; the `failAt`-th fails (0: none).
class FaultyFileCalls {
 public:
  explicit FaultyFileCalls(int failAt) {
    FaultCounter::calls = 0;
    FaultCounter::failAt = failAt;
  }
  ~FaultyFileCalls() { FaultCounter::failAt = 0; }
  FaultyFileCalls(const FaultyFileCalls&) = delete;
  FaultyFileCalls& operator=(const FaultyFileCalls&) = delete;

  // True when the call to fail was reached.
  bool Hit() const { return FaultCounter::failAt != 0 && FaultCounter::calls >= FaultCounter::failAt; }

 private:
  FaultyEntry<&ZulSystemCalls::createFile> createFile_{INVALID_HANDLE_VALUE};
  FaultyEntry<&ZulSystemCalls::writeFile> writeFile_{FALSE};
  FaultyEntry<&ZulSystemCalls::flushFileBuffers> flush_{FALSE};
  FaultyEntry<&ZulSystemCalls::moveFileEx> moveFile_{FALSE};
  FaultyEntry<&ZulSystemCalls::deleteFile> deleteFile_{FALSE};
  FaultyEntry<&ZulSystemCalls::setFileAttributes> setAttributes_{FALSE};
  FaultyEntry<&ZulSystemCalls::createDirectory> createDirectory_{FALSE};
  FaultyEntry<&ZulSystemCalls::removeDirectory> removeDirectory_{FALSE};
  FaultyEntry<&ZulSystemCalls::shCreateDirectory> shCreateDirectory_{static_cast<int>(ERROR_WRITE_FAULT)};
  FaultyEntry<&ZulSystemCalls::shFileOperation> shFileOperation_{static_cast<int>(ERROR_WRITE_FAULT)};
  FaultyEntry<&ZulSystemCalls::regCreateKeyEx> regCreateKey_{static_cast<LONG>(ERROR_WRITE_FAULT)};
  FaultyEntry<&ZulSystemCalls::regSetValueEx> regSetValue_{static_cast<LONG>(ERROR_WRITE_FAULT)};
  FaultyEntry<&ZulSystemCalls::regDeleteValue> regDeleteValue_{static_cast<LONG>(ERROR_WRITE_FAULT)};
  FaultyEntry<&ZulSystemCalls::regDeleteKeyEx> regDeleteKey_{static_cast<LONG>(ERROR_WRITE_FAULT)};
};

}  // namespace zultest
