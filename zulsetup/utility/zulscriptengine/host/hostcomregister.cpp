#include "hostcomregister.h"

#include <windows.h>
#include <ole2.h>
#include <shlwapi.h>

#include <string>

#include "hostfunction.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"

namespace {

using RegistrationEntry = HRESULT(STDAPICALLTYPE*)();

// OLE on this thread until the guard goes; balanced only when this call took it.
ScopeGuard InitializeOle() {
  const HRESULT ole = OleInitialize(nullptr);
  return ScopeGuard([ole] {
    if (SUCCEEDED(ole)) OleUninitialize();
  });
}

// The DLL path argument, expanded; empty (and traced) when no such file exists.
std::wstring ExistingDllPath(lua_State* L, const wchar_t* function) {
  const std::wstring path = ExpandPathArgument(L, 1);
  if (PathFileExistsW(path.c_str())) return path;
  TraceMissingInput(function, path);
  return std::wstring();
}

bool CallRegistrationEntry(HMODULE module, bool registering) {
  const auto entry = reinterpret_cast<RegistrationEntry>(
      GetProcAddress(module, registering ? "DllRegisterServer" : "DllUnregisterServer"));
  return entry && SUCCEEDED(entry());
}

// regsvr32 by its full path in the system folder, never found through the search path
// (which starts with the installer's own folder).
std::wstring RegSvr32Command(const std::wstring& switches, const std::wstring& path) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return L"\"" + std::wstring(system) + L"\\regsvr32.exe\" " + switches + L" \"" + path + L"\"";
}

// Starts the command hidden and lets it run on its own.
bool StartHidden(std::wstring command) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!Sys().createProcess(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int Lua_RegSvr32(lua_State* L) {
  const ScopeGuard ole = InitializeOle();
  const std::wstring path = ExistingDllPath(L, L"Lua_RegSvr32");
  if (path.empty()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  HMODULE module = Sys().loadLibrary(path.c_str());
  if (!module) {
    DebugTrace(L"Fun:%s, Description: LoadLibrary %s Failed!\r\n", L"Lua_RegSvr32", path.c_str());
    DebugTraceFailure(L"");
    lua_pushboolean(L, 0);
    return 1;
  }
  ScopeGuard unload([module] { FreeLibrary(module); });
  // The register flag counts as true unless it is nil, false or missing.
  lua_pushboolean(L, CallRegistrationEntry(module, lua_toboolean(L, 2)));
  return 1;
}

int Lua_RegistDll(lua_State* L) {
  const ScopeGuard ole = InitializeOle();
  const std::wstring path = ExistingDllPath(L, L"Lua_RegistDll");
  if (path.empty()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  const bool started = StartHidden(RegSvr32Command(ArgText(L, 2), path));
  if (!started) DebugTrace(L"reg failed!!! %d", static_cast<int>(GetLastError()));
  lua_pushboolean(L, started);
  return 1;
}
