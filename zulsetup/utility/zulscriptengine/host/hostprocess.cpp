// Ending and finding processes for the scripts: by executable name or id, the shell
// that owns the taskbar, every process of a name, and a process's image path.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>

#include "hostfunction.h"
#include "hostprocess.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/base/zulprocesstoolhelp.h"

namespace {

constexpr DWORD kNoProcess = 0xFFFFFFFF;

// A number or numeric string is a process id; any other text an executable name,
// looked up in a fresh snapshot (kNoProcess when nothing of that name runs).
DWORD ResolveTarget(lua_State* L, int index) {
  if (lua_isnumber(L, index)) return static_cast<DWORD>(lua_tounsigned(L, index));
  const std::wstring name = ArgText(L, index);
  ZULProcessToolHelp tool;
  tool.snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ScopeGuard closeSnapshot([&tool] {
    if (tool.snapshot != INVALID_HANDLE_VALUE) CloseHandle(tool.snapshot);
  });
  return tool.FindProcessIdByName(name.c_str());
}

// The optional window message of Lua_TaskKill: SC_CLOSE unless the script names its own.
void PostToWindowClass(lua_State* L) {
  if (lua_isnoneornil(L, 2)) return;
  const std::wstring windowClass = ArgText(L, 2);
  // Without a window the post would land in this thread's own queue.
  HWND window = FindWindowW(windowClass.c_str(), nullptr);
  if (!window) return;
  if (lua_isnoneornil(L, 3)) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  PostMessageW(window, static_cast<UINT>(lua_tounsigned(L, 3)), static_cast<WPARAM>(lua_tounsigned(L, 4)),
               static_cast<LPARAM>(lua_tounsigned(L, 5)));
}

// Hands every process named `name` (ignoring case) to `found` until it returns false.
template <typename Found>
void ForEachProcessNamed(const std::wstring& name, Found found) {
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    return _wcsicmp(entry.szExeFile, name.c_str()) != 0 || found(entry.th32ProcessID);
  });
}

}  // namespace

int Lua_TaskKill(lua_State* L) {
  PostToWindowClass(L);
  const DWORD pid = ResolveTarget(L, 1);
  // A program that is not running counts as ended.
  lua_pushboolean(L, pid == kNoProcess || TerminateProcessByPid(pid));
  return 1;
}

int Lua_KillAllTaskByName(lua_State* L) {
  const DWORD pid = ResolveTarget(L, 1);
  if (pid == kNoProcess) {
    OutputDebugStringW(L"Failed to resolve PID, returning FALSE\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, TerminateProcessByPid(pid));
  return 1;
}

int Lua_KillExplorerByShellTray(lua_State* L) {
  DWORD pid = 0;
  if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr)) GetWindowThreadProcessId(tray, &pid);
  bool ended = false;
  if (pid != 0) {
    if (HANDLE shell = Sys().openProcess(PROCESS_TERMINATE, FALSE, pid)) {
      ScopeGuard closeShell([shell] { CloseHandle(shell); });
      ended = Sys().terminateProcess(shell, 0);
    }
  }
  lua_pushboolean(L, ended);
  return 1;
}

int Lua_GetProcessId(lua_State* L) {
  const std::wstring name = ArgText(L, std::max(lua_gettop(L), 1));
  int pushed = 0;
  ForEachProcessNamed(name, [L, &pushed](DWORD pid) {
    if (!lua_checkstack(L, 1)) return false;
    lua_pushunsigned(L, pid);
    ++pushed;
    return true;
  });
  if (pushed == 0) {
    lua_pushinteger(L, -1);
    return 1;
  }
  return pushed;
}

int Lua_GetImagePathByPid(lua_State* L) {
  const DWORD pid = static_cast<DWORD>(lua_tointeger(L, std::max(lua_gettop(L), 1)));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return 0;
  wchar_t image[MAX_PATH] = {};
  const DWORD length = GetProcessImageFileNameW(process, image, MAX_PATH);
  CloseHandle(process);
  if (length == 0) return 0;
  // The device map needs no snapshot.
  ZULProcessToolHelp tool;
  std::wstring path = image;
  if (!tool.ConvertDevicePath(path)) return 0;
  PushText(L, path);
  return 1;
}
