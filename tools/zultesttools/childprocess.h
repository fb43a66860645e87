// A program started by a test or tool, ended when the object goes if still running.
#pragma once

#include <windows.h>

#include <string>

namespace zultest {

class CChildProcess {
 public:
  // Starts `commandLine`; Started() tells whether that worked.
  explicit CChildProcess(const std::wstring& commandLine);
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Id() const { return info_.dwProcessId; }
  // True when the process has ended within timeoutMs.
  bool Wait(DWORD timeoutMs) const;
  // The exit code, or STILL_ACTIVE (259) while it runs.
  DWORD ExitCode() const;
  void Kill(DWORD exitCode) const;

 private:
  PROCESS_INFORMATION info_ = {};
};

}  // namespace zultest
