/*
 * Owns a started process's handles: a failed CreateProcessW leaves info_ zeroed, so every method
 * does nothing, and the destructor ends a child that is still running with exit code 1 before
 * closing both handles.
 */
#include "childprocess.h"

namespace zultest {

CChildProcess::CChildProcess(const std::wstring& commandLine) {
  // CreateProcessW may modify its command-line buffer, so it is given a copy.
  std::wstring mutableLine = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
    info_ = {};
}

CChildProcess::~CChildProcess() {
  if (!Started()) return;
  if (!Wait(0)) Kill(1);
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool CChildProcess::Wait(DWORD timeoutMs) const {
  return Started() && WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD CChildProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (Started()) GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

void CChildProcess::Kill(DWORD exitCode) const {
  if (!Started()) return;
  TerminateProcess(info_.hProcess, exitCode);
  // TerminateProcess is asynchronous; waiting up to 10 seconds lets ExitCode report the given code
  // afterwards.
  WaitForSingleObject(info_.hProcess, 10000);
}

}  // namespace zultest
