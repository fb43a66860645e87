// A statistics library that records every call: the export, its arguments as the
// 32-bit words it received, and the calling thread. Built twice: with all twenty
// exports, and without "stat_mutilaction" (STATTEST_NO_MUTILACTION).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <set>
#include <string>

// Every export appends one line to a shared text log under an SRW lock: the export's name, its
// arguments as decimal words, then " @" and the calling thread's id. stattest_records hands out a
// copy of the log, and stattest_reset clears both the log and the set of action threads.
// stat_mutilaction, when compiled in, adds its thread to that set and notes whether the thread is
// in a single-threaded COM apartment. stat_offline and stat_close then append how many threads in
// that set are still running.
#define EXPORT extern "C" __declspec(dllexport)

namespace {

SRWLOCK lock = SRWLOCK_INIT;
std::string records;
// Holds the copy returned by stattest_records, so the caller reads a string that other threads'
// Record calls do not grow; the pointer lasts until the next stattest_records call reassigns it.
std::string snapshot;
std::set<DWORD> actionThreads;

// For example, stat_level(3) on thread 4120 appends "stat_level 3 @4120\n".
void Record(const std::string& call) {
  AcquireSRWLockExclusive(&lock);
  records += call + " @" + std::to_string(GetCurrentThreadId()) + "\n";
  ReleaseSRWLockExclusive(&lock);
}

// Each word gets a leading space, so {80, 2} gives " 80 2" and the result joins straight onto the
// export's name.
std::string Words(std::initializer_list<UINT> words) {
  std::string text;
  for (UINT word : words) text += " " + std::to_string(word);
  return text;
}

// How many threads that reported actions are still running.
std::string AliveActionThreads() {
  AcquireSRWLockShared(&lock);
  // The set is copied under the shared lock, so that other threads' Record calls are not held up
  // while threads are opened and polled.
  const std::set<DWORD> threads = actionThreads;
  ReleaseSRWLockShared(&lock);
  int alive = 0;
  for (DWORD id : threads) {
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    // A zero time-out wait on a thread handle times out only while the thread runs, and an id that
    // cannot be opened counts as not alive.
    if (thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) ++alive;
    if (thread) CloseHandle(thread);
  }
  return " alive=" + std::to_string(alive);
}

}  // namespace

EXPORT const char* WINAPI stattest_records() {
  AcquireSRWLockExclusive(&lock);
  snapshot = records;
  ReleaseSRWLockExclusive(&lock);
  return snapshot.c_str();
}

EXPORT void WINAPI stattest_reset() {
  AcquireSRWLockExclusive(&lock);
  records.clear();
  actionThreads.clear();
  ReleaseSRWLockExclusive(&lock);
}

EXPORT int WINAPI stat_init() {
  Record("stat_init");
  return 0x101;  // only the low byte counts: true
}
EXPORT void WINAPI stat_proxy(const char* host, UINT port) { Record(std::string("stat_proxy ") + host + Words({port})); }
EXPORT void WINAPI stat_dispatch_addr(const char* host, UINT port) {
  Record(std::string("stat_dispatch_addr ") + host + Words({port}));
}
EXPORT void WINAPI stat_online_addr(UINT a, UINT b) { Record("stat_online_addr" + Words({a, b})); }
EXPORT void WINAPI stat_action_addr(UINT a, UINT b) { Record("stat_action_addr" + Words({a, b})); }
EXPORT void WINAPI stat_install_addr(UINT a, UINT b) { Record("stat_install_addr" + Words({a, b})); }
EXPORT void WINAPI stat_loginout_addr(UINT a, UINT b) { Record("stat_loginout_addr" + Words({a, b})); }
EXPORT void WINAPI stat_unionid(UINT word) { Record("stat_unionid" + Words({word})); }
EXPORT void WINAPI stat_appid(UINT word) { Record("stat_appid" + Words({word})); }
EXPORT void WINAPI stat_level(UINT word) { Record("stat_level" + Words({word})); }
EXPORT void WINAPI stat_version(UINT word) { Record("stat_version" + Words({word})); }
EXPORT void WINAPI stat_version_ex(UINT major, UINT minor, UINT build, UINT revision) {
  Record("stat_version_ex" + Words({major, minor, build, revision}));
}
EXPORT void WINAPI stat_online() { Record("stat_online"); }
EXPORT void WINAPI stat_offline() { Record("stat_offline" + AliveActionThreads()); }
EXPORT void WINAPI stat_action(UINT word) { Record("stat_action" + Words({word})); }
#ifndef STATTEST_NO_MUTILACTION
EXPORT void WINAPI stat_mutilaction(const int* ids, UINT count, UINT options) {
  std::string list;
  // Ids are joined with commas: ids {4, 7} with count 2 give "[4,7]", and count 0 gives "[]".
  for (UINT i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(ids[i]);
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier;
  // If the query fails, for example on a thread without COM, com is false and the line says
  // "no-sta".
  const bool com = SUCCEEDED(CoGetApartmentType(&type, &qualifier));
  AcquireSRWLockExclusive(&lock);
  // The thread is added before its line is recorded, so any stat_offline or stat_close logged
  // after this line counts it.
  actionThreads.insert(GetCurrentThreadId());
  ReleaseSRWLockExclusive(&lock);
  Record("stat_mutilaction [" + list + "]" + Words({count, options}) + (com && (type == APTTYPE_STA || type == APTTYPE_MAINSTA) ? " sta" : " no-sta"));
}
#endif
EXPORT int WINAPI stat_install(UINT word) {
  Record("stat_install" + Words({word}));
  return 1;
}
EXPORT int WINAPI stat_close(UINT word) {
  Record("stat_close" + Words({word}) + AliveActionThreads());
  return 1;
}
EXPORT int WINAPI stat_app_install(UINT word) {
  Record("stat_app_install" + Words({word}));
  return 1;
}
EXPORT int WINAPI stat_http_post(UINT a, UINT b, UINT c, UINT d) {
  Record("stat_http_post" + Words({a, b, c, d}));
  return 1;
}
