// The system as the scripts see it: version, bitness, module and command line, a
// suggested install folder on a data drive, privileges and the end of the session.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "hostfunction.h"
#include "hostsystem.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/base/zulprocesstoolhelp.h"

namespace {

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);

bool IsWow64() {
  const auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// Roots ("C:") of the fixed drives, in letter order.
std::vector<std::wstring> FixedDrives() {
  std::vector<std::wstring> drives;
  const DWORD present = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (!(present & (1u << letter))) continue;
    const std::wstring root = {static_cast<wchar_t>(L'A' + letter), L':'};
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) drives.push_back(root);
  }
  return drives;
}

}  // namespace

// What the system reports to this process: without a compatibility declaration for
// newer systems, Windows 8.1 and later say 6.
int Lua_GetOSVersion(lua_State* L) {
  lua_pushinteger(L, LOBYTE(LOWORD(GetVersion())));
  return 1;
}

int Lua_IsWow64(lua_State* L) {
  lua_pushboolean(L, IsWow64());
  return 1;
}

// A module that is not loaded selects the executable, as no argument does.
int Lua_GetModuleFileName(lua_State* L) {
  HMODULE module = nullptr;
  if (lua_gettop(L) >= 1) module = GetModuleHandleW(ArgText(L, 1).c_str());
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  PushText(L, path);
  return 1;
}

int Lua_GetCommandLineArgv(lua_State* L) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return 0;
  ScopeGuard freeArguments([arguments] { LocalFree(arguments); });
  if (count <= 0) return 0;
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    PushText(L, arguments[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

// %ProgramFiles%\ moved to the first data drive (a fixed drive after the first) that
// already has that folder; unchanged when none has.
int Lua_GetDriverInstallPath(lua_State* L) {
  const std::vector<std::wstring> drives = FixedDrives();
  std::wstring result = ExpandPath(L"%ProgramFiles%\\");
  for (size_t i = 1; i < drives.size() && result.size() >= 2; ++i) {
    const std::wstring candidate = drives[i] + result.substr(2);
    if (PathFileExistsW(candidate.c_str())) {
      result = candidate;
      break;
    }
  }
  PushText(L, result);
  return 1;
}

// The name is the second-to-last argument and the flag the last.
int Lua_EnablePrivilege(lua_State* L) {
  const int top = lua_gettop(L);
  const std::wstring name = top >= 2 ? ArgText(L, top - 1) : std::wstring();
  const bool enable = top >= 1 && lua_toboolean(L, top);
  lua_pushboolean(L, EnablePrivilege(name.c_str(), enable));
  return 1;
}

int Lua_ExitWindows(lua_State* L) {
  EnablePrivilege(L"SeShutdownPrivilege", true);
  const UINT flags = static_cast<UINT>(lua_tointeger(L, 1));
  const DWORD reason = static_cast<DWORD>(lua_tointeger(L, 2));
  lua_pushboolean(L, Sys().exitWindowsEx(flags, reason));
  return 1;
}
