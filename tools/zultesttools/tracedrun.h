// Runs a program as its debugger and collects what it sends to the debug channel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "windowdriver.h"

namespace zultest {

// The exit code given to a child that the time-out ended.
constexpr DWORD kTimedOutExitCode = 124;
// The exit code given to a child that endWhen ended.
constexpr DWORD kKilledExitCode = 137;

struct TraceOptions {
  DWORD timeoutMs = 30000;
  // When not 0, every message box of the child is answered with this button id.
  int answerBoxesWith = 0;
  // When set, the child's stdout and stderr go to this handle (else it inherits ours).
  HANDLE childOutput = nullptr;
  // Hears each trace string as it arrives (UTF-8), on the calling thread.
  std::function<void(const std::string&)> onTrace;
  // The child is ended (TerminateProcess, kKilledExitCode) at the first trace string for
  // which this returns true, before the call that sent it returns: a kill at a known point.
  std::function<bool(const std::string&)> endWhen;
};

struct TracedRun {
  DWORD startError = 0;  // CreateProcessW's error when the program did not start
  DWORD exitCode = 0;
  bool timedOut = false;
  DWORD mainThreadId = 0;
  // Every debug string, as sent (CR/LF kept), converted to UTF-8.
  std::vector<std::string> traceLines;
  // The thread that sent each of traceLines.
  std::vector<DWORD> traceThreads;
  // The message boxes answered while the child ran.
  std::vector<MessageBoxSeen> boxes;
};

// Starts `commandLine` under a debugger loop (this thread is the debugger) and runs it
// to its end; past timeoutMs the child is ended with kTimedOutExitCode.
TracedRun RunTraced(const std::wstring& commandLine, const TraceOptions& options = {});

}  // namespace zultest
