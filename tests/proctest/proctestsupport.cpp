/*
 * Helpers shared by the process tests: string globals set on the engine's one Lua state, programs
 * copied and started under names unique to this test process, polling for a visible window or a
 * probe record line in 50 ms steps, and a Windows service registered for one test. ProbeValue and
 * WaitForProbeLine reread the record file on each call through ProbeRecord, so they see lines
 * written after the wait began. CTestService's constructor and destructor both go through
 * RemoveService: a stop request, up to about five seconds of polling, termination of a process
 * still running, then deletion.
 */
#include "proctestsupport.h"

#include <sstream>

#include "lua.h"
#include "testinstaller.h"
#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

void SetScriptGlobal(const char* name, const std::wstring& value) {
  lua_State* L = ZULScriptEngine::Instance().state;
  const std::string utf8 = WideToUtf8(value);
  // The string is pushed with its length, so the UTF-8 bytes go in whole, embedded zeros included.
  lua_pushlstring(L, utf8.data(), utf8.size());
  lua_setglobal(L, name);
}

std::wstring CopyProgram(const zultest::CTempFolder& folder, const std::wstring& source, const std::wstring& name) {
  const std::wstring path = folder.File(name);
  CopyFileW(source.c_str(), path.c_str(), FALSE);
  return path;
}

std::wstring UniqueExeName(const std::wstring& stem) {
  return L"proctest_" + stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
}

std::unique_ptr<zultest::CChildProcess> StartProgram(const std::wstring& exe, const std::wstring& arguments) {
  return std::make_unique<zultest::CChildProcess>(L"\"" + exe + L"\" " + arguments);
}

bool WaitForWindowOf(DWORD pid, DWORD timeoutMs) {
  // With the default 10000 ms this makes at most 200 scans of the top-level windows, each followed
  // by a 50 ms sleep.
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      // Not a hidden helper window that may come before the program's own.
      if (owner == pid && IsWindowVisible(window)) return true;
    }
    Sleep(50);
  }
  return false;
}

std::vector<std::wstring> ProbeRecord(const std::wstring& exe) {
  std::vector<std::wstring> lines;
  std::istringstream text(zultest::ReadSharedFile(exe + L".record"));
  for (std::string line; std::getline(text, line);) lines.push_back(Utf8ToWide(line.c_str()));
  return lines;
}

std::wstring ProbeValue(const std::wstring& exe, const std::wstring& key) {
  for (const std::wstring& line : ProbeRecord(exe))
    if (line.compare(0, key.size() + 1, key + L"=") == 0) return line.substr(key.size() + 1);
  return std::wstring();
}

bool WaitForProbeLine(const std::wstring& exe, const std::wstring& line, DWORD timeoutMs) {
  // The record is read once more after waited reaches timeoutMs, so a timeout of 0 still looks
  // once before returning false.
  for (DWORD waited = 0;; waited += 50) {
    for (const std::wstring& recorded : ProbeRecord(exe))
      if (recorded == line) return true;
    if (waited >= timeoutMs) return false;
    Sleep(50);
  }
}

// Unsigned subtraction keeps the result right when GetTickCount wraps between start and now.
DWORD ElapsedSince(DWORD start) { return GetTickCount() - start; }

namespace {

// Ends the service's process if it still runs, then deletes the service.
void RemoveService(SC_HANDLE service) {
  SERVICE_STATUS status = {};
  // A failed stop request is not checked here; the status loop below decides what to do next.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  SERVICE_STATUS_PROCESS process = {};
  DWORD needed = 0;
  // Waits at most 50 × 100 ms; a failed status query ends the wait early.
  for (int i = 0; i < 50; ++i) {
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process), sizeof process,
                              &needed) ||
        process.dwCurrentState == SERVICE_STOPPED)
      break;
    Sleep(100);
  }
  // A process id of 0 means there is no process left to end.
  if (process.dwCurrentState != SERVICE_STOPPED && process.dwProcessId != 0) {
    if (HANDLE running = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.dwProcessId)) {
      TerminateProcess(running, 1);
      WaitForSingleObject(running, 5000);
      CloseHandle(running);
    }
  }
  DeleteService(service);
}

}  // namespace

CTestService::CTestService(const std::wstring& name, const std::wstring& arguments) {
  manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager_) return;
  // A service of the same name left from an earlier run is removed first, so CreateServiceW does
  // not find the name taken.
  if (SC_HANDLE stale = OpenServiceW(manager_, name.c_str(), SERVICE_ALL_ACCESS)) {
    RemoveService(stale);
    CloseServiceHandle(stale);
  }
  const std::wstring command = L"\"" + std::wstring(PROCTEST_SERVICE_EXE) + L"\" " + arguments;
  // When creation fails, service_ stays null, Created() returns false and the destructor closes
  // only the manager.
  service_ = CreateServiceW(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr, nullptr,
                            nullptr, nullptr);
}

CTestService::~CTestService() {
  if (service_) {
    RemoveService(service_);
    CloseServiceHandle(service_);
  }
  if (manager_) CloseServiceHandle(manager_);
}

DWORD CTestService::State() const {
  SERVICE_STATUS status = {};
  // Returns 0 both when there is no service and when the query fails.
  return service_ && QueryServiceStatus(service_, &status) ? status.dwCurrentState : 0;
}
