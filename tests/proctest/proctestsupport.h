// What the process, service and system host-function tests share: copies of the
// stand-in programs under names of the test's own, their records, script globals
// and a Windows service registered for one test.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "scriptrun.h"
#include "testinstaller.h"

// Sets a string global of the engine's state (UTF-16 in, UTF-8 in Lua).
void SetScriptGlobal(const char* name, const std::wstring& value);

// Copies `source` into `folder` as `name`; returns the copy's path.
std::wstring CopyProgram(const zultest::CTempFolder& folder, const std::wstring& source, const std::wstring& name);

// A name of this test process's own: "proctest_<stem>_<pid>.exe".
std::wstring UniqueExeName(const std::wstring& stem);

// Starts `exe` with `arguments`.
std::unique_ptr<zultest::CChildProcess> StartProgram(const std::wstring& exe, const std::wstring& arguments);

// Waits until a visible top-level window of `pid` exists.
bool WaitForWindowOf(DWORD pid, DWORD timeoutMs = 10000);

// The lines that the probe copy at `exe` wrote to "<exe>.record" (empty: none).
std::vector<std::wstring> ProbeRecord(const std::wstring& exe);
// The value of the first "key=value" line of the record; empty when absent.
std::wstring ProbeValue(const std::wstring& exe, const std::wstring& key);
// Waits until the record holds `line`; false when it did not within timeoutMs.
bool WaitForProbeLine(const std::wstring& exe, const std::wstring& line, DWORD timeoutMs = 10000);

// Milliseconds since `start` (a GetTickCount value).
DWORD ElapsedSince(DWORD start);

// A service of the stand-in service program, registered under `name` (demand start,
// stopped) with `arguments` on its command line; stopped, ended and deleted again
// when the object goes, as is any service of that name left from an earlier run.
class CTestService {
 public:
  CTestService(const std::wstring& name, const std::wstring& arguments);
  ~CTestService();
  CTestService(const CTestService&) = delete;
  CTestService& operator=(const CTestService&) = delete;

  bool Created() const { return service_ != nullptr; }
  // The current state (SERVICE_*), 0 when it cannot be read.
  DWORD State() const;

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};
