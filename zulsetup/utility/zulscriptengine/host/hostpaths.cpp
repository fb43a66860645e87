// Folders, names and the environment for the scripts: folder creation, existence,
// unique and temporary names, and variables that name the shell's special folders.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "hostfiles.h"
#include "hostfunction.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// A shell function reached by the ordinal that shell32 has always exported it under
// (the import library does not name it).
constexpr WORD kMakeUniqueNameOrdinal = 75;  // PathYetAnotherMakeUniqueName
using MakeUniqueNameFunction = BOOL(WINAPI*)(PWSTR, PCWSTR, PCWSTR, PCWSTR);

template <typename Function>
Function ShellExport(WORD ordinal) {
  const FARPROC address = GetProcAddress(GetModuleHandleW(L"shell32.dll"), MAKEINTRESOURCEA(ordinal));
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

bool CreateFolder(const std::wstring& path) {
  if (PathFileExistsW(path.c_str())) return true;
  // Creates every missing parent as well, each journaled first inside a transaction.
  if (CInstallTransaction::Instance().BeforeCreateFolders(path)) Sys().shCreateDirectory(nullptr, path.c_str());
  if (!PathFileExistsW(path.c_str())) {
    TraceMissingInput(L"Lua_CreateDirectory", path);
    return false;
  }
  DebugTrace(L"Create Directory %s!\r\n", path.c_str());
  return true;
}

}  // namespace

int Lua_CreateDirectory(lua_State* L) {
  lua_pushboolean(L, CreateFolder(ExpandPathArgument(L, 1)));
  return 1;
}

int Lua_PathFileExists(lua_State* L) {
  lua_pushboolean(L, PathFileExistsW(ArgText(L, 1).c_str()));
  return 1;
}

// The shell takes the folder and the file name apart, as documented; given the whole
// path and no name, some shells lose the extension.
int Lua_PathYetAnotherMakeUniqueName(lua_State* L) {
  const std::wstring path = ArgText(L, 1);
  const std::wstring name = PathFindFileNameW(path.c_str());
  const std::wstring folder = path.substr(0, path.size() - name.size());
  wchar_t unique[MAX_PATH] = {};
  const auto makeUnique = ShellExport<MakeUniqueNameFunction>(kMakeUniqueNameOrdinal);
  const bool made = makeUnique && makeUnique(unique, folder.c_str(), nullptr, name.c_str());
  PushText(L, made ? unique : L"");
  return 1;
}

int Lua_GetTempFileName(lua_State* L) {
  const std::wstring folder = ExpandPathArgument(L, 1);
  const std::wstring prefix = ArgText(L, 2);
  wchar_t name[MAX_PATH] = {};
  if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) {
    lua_pushnil(L);
    return 1;
  }
  PushText(L, name);
  return 1;
}

// The local application-data folder, not the temporary folder: the scripts keep
// their temporary files there.
int Lua_GetTempPath(lua_State* L) {
  wchar_t folder[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH, folder) == 0) {
    DebugTrace(L"GetTempPath Failed!");
  } else if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_LOCAL_APPDATA, FALSE)) {
    DebugTrace(L"Get Local AppData Failed!");
  }
  PushText(L, folder);
  return 1;
}

int Lua_ExpandEnv(lua_State* L) {
  // The last argument; without any, argument 1 reads as the empty text.
  PushText(L, ExpandPathArgument(L, std::max(lua_gettop(L), 1)));
  return 1;
}

int Lua_RegVarByCSIDL(lua_State* L) {
  const int csidl = lua_tointeger(L, 2);
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
    DebugTrace(L"SHGetSpecialFolderPathW csidl=%d failed!\r\n", csidl);
    DebugTraceFailure(L"");
    lua_pushboolean(L, 0);
    return 1;
  }
  // The whole process sees the variable from now on, and so do the programs it starts.
  const std::wstring name = ArgText(L, 1);
  const bool set = SetEnvironmentVariableW(name.c_str(), folder) != FALSE;
  if (!set) DebugTraceFailure(L"SetEnvironmentVariableW failed!");
  lua_pushboolean(L, set);
  return 1;
}
