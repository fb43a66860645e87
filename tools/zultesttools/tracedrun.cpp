/*
 * Runs a command line as a debugged child, with the calling thread pumping debug events until the
 * child exits. Each debug string is recorded with the thread that sent it, along with the main
 * thread id and the exit code, in a TracedRun. CDebugLoop holds references to the child's handles,
 * the options and the result while the loop runs. It also ends the child when the deadline passes
 * or when endWhen accepts a string. An optional CBoxAnswerer thread answers the child's message
 * boxes meanwhile, and its list is collected once the loop ends.
 */
#include "tracedrun.h"

#include <memory>

#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"

namespace zultest {

namespace {

constexpr DWORD kEventPollMs = 100;

// The debug string of an OUTPUT_DEBUG_STRING_EVENT. Wine sends ANSI text even for
// OutputDebugStringW (fUnicode 0), so both forms are read.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const size_t unitSize = info.fUnicode ? sizeof(wchar_t) : 1;
  // One extra wide character of zeros always follows the copied text, so the string is terminated
  // even when the read is short or fails.
  std::vector<char> bytes(static_cast<size_t>(info.nDebugStringLength) * unitSize + sizeof(wchar_t), 0);
  SIZE_T read = 0;
  ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size() - sizeof(wchar_t), &read);
  if (info.fUnicode) return WideToUtf8(reinterpret_cast<const wchar_t*>(bytes.data()));
  return WideToUtf8(MultiByteToWide(bytes.data(), CP_ACP));
}

void CloseIfSet(HANDLE handle) {
  if (handle) CloseHandle(handle);
}

class CDebugLoop {
 public:
  CDebugLoop(const PROCESS_INFORMATION& child, const TraceOptions& options, TracedRun& run)
      : child_(child), options_(options), run_(run), deadline_(GetTickCount64() + options.timeoutMs) {}

  void Run() {
    for (bool ended = false; !ended;) {
      DEBUG_EVENT event = {};
      // The wait is bounded so the deadline is still checked while the child sends no events.
      if (!WaitForDebugEvent(&event, kEventPollMs)) {
        KillWhenLate();
        continue;
      }
      const DWORD status = Handle(event, ended);
      // Every event is continued, since the child stays suspended until it is.
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
  }

 private:
  void KillWhenLate() {
    // Kills at most once; the exit code then arrives through the normal EXIT_PROCESS_DEBUG_EVENT.
    if (run_.timedOut || GetTickCount64() < deadline_) return;
    run_.timedOut = true;
    TerminateProcess(child_.hProcess, kTimedOutExitCode);
  }

  DWORD Handle(const DEBUG_EVENT& event, bool& ended) {
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        run_.mainThreadId = event.dwThreadId;
        // These file handles are given to the debugger, which must close them or they pile up with
        // every loaded DLL.
        CloseIfSet(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        CloseIfSet(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        Collect(event);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is ours; everything else is the child's to handle.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          return DBG_EXCEPTION_NOT_HANDLED;
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run_.exitCode = event.u.ExitProcess.dwExitCode;
        ended = true;
        break;
      default:
        break;
    }
    // Also checked after each event, so a child that sends events without pause cannot outlive the
    // deadline.
    KillWhenLate();
    return DBG_CONTINUE;
  }

  void Collect(const DEBUG_EVENT& event) {
    std::string text = ReadDebugString(child_.hProcess, event.u.DebugString);
    if (options_.onTrace) options_.onTrace(text);
    // The child is suspended inside its debug-string call here, so it is killed before that call
    // returns; the string is still recorded below.
    if (options_.endWhen && options_.endWhen(text)) TerminateProcess(child_.hProcess, kKilledExitCode);
    run_.traceLines.push_back(std::move(text));
    run_.traceThreads.push_back(event.dwThreadId);
  }

  const PROCESS_INFORMATION& child_;
  const TraceOptions& options_;
  TracedRun& run_;
  const ULONGLONG deadline_;
};

}  // namespace

TracedRun RunTraced(const std::wstring& commandLine, const TraceOptions& options) {
  TracedRun run;
  std::wstring mutableLine = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  const bool redirect = options.childOutput != nullptr;
  if (redirect) {
    // CreateProcessW passes on only inheritable handles, so the output handle is marked
    // inheritable first.
    SetHandleInformation(options.childOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = options.childOutput;
    startup.hStdError = options.childOutput;
  }
  PROCESS_INFORMATION child = {};
  // CreateProcessW may write into the command line, hence the copy in mutableLine.
  // DEBUG_ONLY_THIS_PROCESS leaves the child's own children untraced.
  if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, redirect, DEBUG_ONLY_THIS_PROCESS, nullptr,
                      nullptr, &startup, &child)) {
    run.startError = GetLastError();
    return run;
  }
  ScopeGuard closeChild([&child] {
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  });
  std::unique_ptr<CBoxAnswerer> answerer;
  // Started before the loop because a box blocks the child until it is answered.
  if (options.answerBoxesWith) answerer.reset(new CBoxAnswerer(child.dwProcessId, options.answerBoxesWith));

  CDebugLoop(child, options, run).Run();
  // Stop joins the answer thread only after the child has exited.
  if (answerer) run.boxes = answerer->Stop();
  return run;
}

}  // namespace zultest
