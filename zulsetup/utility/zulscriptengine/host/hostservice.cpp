// Service control for the scripts: start or stop a Windows service and wait, within
// a bound, until it reports the state asked for.
#include <windows.h>

#include <algorithm>
#include <string>

#include "hostfunction.h"
#include "hostprocess.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"

namespace {

// A service that has not reached the state after this long is given up on: the
// service manager itself waits 30 s for a service to start.
constexpr DWORD kServiceWaitLimitMs = 30000;

enum class WaitResult { kReached, kQueryFailed, kTimedOut };

// Polls the service, sleeping its wait hint between queries, until it reports
// `target` or the limit has passed.
WaitResult ServiceWaitLoop(SC_HANDLE service, DWORD target) {
  const DWORD start = GetTickCount();
  for (;;) {
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status)) return WaitResult::kQueryFailed;
    const DWORD waited = GetTickCount() - start;
    const DWORD left = waited < kServiceWaitLimitMs ? kServiceWaitLimitMs - waited : 0;
    Sleep(std::min(status.dwWaitHint, left));
    if (status.dwCurrentState == target) return WaitResult::kReached;
    if (GetTickCount() - start >= kServiceWaitLimitMs) return WaitResult::kTimedOut;
  }
}

void TraceUnknownError() {
  const DWORD error = GetLastError();
  DebugTrace(L"Unknow Error in fun:%s\r\n", L"Lua_SCM");
  SetLastError(error);
  DebugTraceFailure(L"");
}

// Starts or stops the open service and waits for it; false on any failure.
bool Control(SC_HANDLE service, const std::wstring& action) {
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status)) {
    DebugTraceFailure(L"QueryServiceStatus failed!");
    return false;
  }
  DWORD target = 0;
  if (_wcsicmp(action.c_str(), L"start") == 0) {
    if (status.dwCurrentState == SERVICE_STOPPED && !Sys().startService(service, 0, nullptr)) {
      DebugTraceFailure(L"StartService failed!");
      return false;
    }
    target = SERVICE_RUNNING;
  } else if (_wcsicmp(action.c_str(), L"stop") == 0) {
    if (status.dwCurrentState == SERVICE_RUNNING && !Sys().controlService(service, SERVICE_CONTROL_STOP, &status)) {
      DebugTraceFailure(L"StopService failed!");
      return false;
    }
    target = SERVICE_STOPPED;
  } else {
    TraceUnknownError();
    return false;
  }
  switch (ServiceWaitLoop(service, target)) {
    case WaitResult::kReached:
      return true;
    case WaitResult::kTimedOut:
      DebugTrace(L"Lua_SCM: state %lu not reached within %lu ms\r\n", target, kServiceWaitLimitMs);
      return false;
    case WaitResult::kQueryFailed:
      break;
  }
  TraceUnknownError();
  return false;
}

}  // namespace

int Lua_SCM(lua_State* L) {
  SC_HANDLE manager = Sys().openSCManager(nullptr, nullptr, GENERIC_EXECUTE);
  if (!manager) {
    DebugTraceFailure(L"OpenSCManager failed!");
    lua_pushboolean(L, 0);
    return 1;
  }
  ScopeGuard closeManager([manager] { CloseServiceHandle(manager); });
  const std::wstring name = ArgText(L, 1);
  SC_HANDLE service = Sys().openService(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
  if (!service) {
    // A service that does not exist needs no control.
    const bool missing = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    if (!missing) DebugTraceFailure(L"OpenService failed!");
    lua_pushboolean(L, missing);
    return 1;
  }
  ScopeGuard closeService([service] { CloseServiceHandle(service); });
  lua_pushboolean(L, Control(service, ArgText(L, 2)));
  return 1;
}
