/*
 * Provides the shared helpers for the file tests. Host functions registered as Lua globals let
 * scripts write, read, test and hold files. A directory walk turns a folder tree into sorted text
 * lines that tests compare. Files opened by Hold stay in a process-wide list until
 * ReleaseHeldFiles closes them. The scratch folder's destructor calls it before deleting the
 * folder. PrepareFilesGlobals must run before each script case, while its one-time engine setup
 * happens only on the first call.
 */
#include "filestestsupport.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "lauxlib.h"
#include "scriptrun.h"
#include "testinstaller.h"
#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace {

// A function-local static, so LuaHold and ReleaseHeldFiles share one list that exists before the
// first Hold.
std::vector<HANDLE>& HeldFiles() {
  static std::vector<HANDLE> files;
  return files;
}

std::wstring ArgPath(lua_State* L, int index) { return Utf8ToWide(luaL_checkstring(L, index)); }

int LuaWrite(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 2, &length);
  zultest::WriteFileText(ArgPath(L, 1), std::string(text, length));
  return 0;
}

// Returns no value, so nil to the script, when the path is missing, so a missing file reads
// differently from an empty one.
int LuaRead(lua_State* L) {
  const std::wstring path = ArgPath(L, 1);
  if (!PathExists(path)) return 0;
  const std::string bytes = zultest::ReadSharedFile(path);
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int LuaExists(lua_State* L) {
  lua_pushboolean(L, PathExists(ArgPath(L, 1)));
  return 1;
}

// The second argument goes straight into CreateFileW's share mode; for example 1 (FILE_SHARE_READ)
// lets others read the file but not delete it. OPEN_ALWAYS creates a missing file, and only valid
// handles are kept.
int LuaHold(lua_State* L) {
  const DWORD share = static_cast<DWORD>(luaL_checkinteger(L, 2));
  HANDLE file = CreateFileW(ArgPath(L, 1).c_str(), GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  lua_pushboolean(L, file != INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) HeldFiles().push_back(file);
  return 1;
}

int LuaRelease(lua_State*) {
  ReleaseHeldFiles();
  return 0;
}

void SetGlobalText(lua_State* L, const char* name, const std::wstring& value) {
  lua_pushstring(L, WideToUtf8(value).c_str());
  lua_setglobal(L, name);
}

std::wstring ShellFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE);
  return folder;
}

// Empty input leaves the starting value unchanged; the result is always 16 hex digits,
// zero-padded.
std::string Hash(const std::string& bytes) {
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  char text[17];
  snprintf(text, sizeof text, "%016llx", hash);
  return text;
}

// Depth-first and pre-order: each entry is appended before its children, and found and names grow
// in step, so index i names the same entry in both. Names are relative with a leading backslash,
// such as "\sub\f.txt", so root + name is the full path. A folder that cannot be searched adds
// nothing.
void Walk(const std::wstring& root, const std::wstring& relative, std::vector<WIN32_FIND_DATAW>& found,
          std::vector<std::wstring>& names) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((root + relative + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    found.push_back(entry);
    names.push_back(relative + L"\\" + name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Walk(root, relative + L"\\" + name, found, names);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

// Held handles are closed first, since an open file would keep the folder from being deleted.
CScratchFolder::~CScratchFolder() {
  ReleaseHeldFiles();
  ZULScriptEngine::DeleteDirectories(Path().c_str());
}

void PrepareFilesGlobals(const std::wstring& scratch) {
  // The comma expression runs PrepareScriptGlobals once per process; later calls only reset the
  // per-case globals below.
  static const bool prepared = (PrepareScriptGlobals(), true);
  (void)prepared;
  lua_State* L = ZULScriptEngine::Instance().state;
  // The Lua source reads '\\', a single backslash, so P('a') yields T .. '\a'.
  luaL_dostring(L, "function P(name) return T .. '\\\\' .. name end");
  SetGlobalText(L, "T", scratch);
  SetGlobalText(L, "FIXTURES", FILES_FIXTURES);
  SetGlobalText(L, "DESKTOP", ShellFolder(CSIDL_DESKTOPDIRECTORY));
  SetGlobalText(L, "LOCALAPPDATA", ShellFolder(CSIDL_LOCAL_APPDATA));
  const luaL_Reg functions[] = {{"Write", LuaWrite}, {"Read", LuaRead},       {"Exists", LuaExists},
                                {"Hold", LuaHold},   {"Release", LuaRelease}, {nullptr, nullptr}};
  for (const luaL_Reg* function = functions; function->name; ++function) {
    lua_pushcfunction(L, function->func);
    lua_setglobal(L, function->name);
  }
  // Lets scripts reach the scratch folder through %FILESTEST_DIR% references.
  SetEnvironmentVariableW(L"FILESTEST_DIR", scratch.c_str());
}

void ReleaseHeldFiles() {
  for (HANDLE file : HeldFiles()) CloseHandle(file);
  HeldFiles().clear();
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListTree(const std::wstring& root) {
  std::vector<WIN32_FIND_DATAW> found;
  std::vector<std::wstring> names;
  Walk(root, L"", found, names);
  std::vector<std::string> lines;
  for (size_t i = 0; i < found.size(); ++i) {
    const WIN32_FIND_DATAW& entry = found[i];
    std::string line = WideToUtf8(names[i]);
    const FILETIME& written = entry.ftLastWriteTime;
    // The raw 64-bit FILETIME count joined from its two halves.
    const std::string time = " time=" + std::to_string((ULONGLONG(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    const std::string flags = std::string((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? " read-only" : "") +
                              ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) ? " hidden" : "");
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      line += " dir" + time + flags;
    } else {
      const ULONGLONG size = (ULONGLONG(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
      line += " size=" + std::to_string(size) + time + flags + " hash=" + Hash(zultest::ReadSharedFile(root + names[i]));
    }
    lines.push_back(line);
  }
  // Sorting makes the listing independent of the order in which FindNextFileW returns entries.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ListFiles(const std::wstring& root) {
  std::vector<WIN32_FIND_DATAW> found;
  std::vector<std::wstring> names;
  Walk(root, L"", found, names);
  std::vector<std::string> files;
  for (size_t i = 0; i < found.size(); ++i)
    if (!(found[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(WideToUtf8(root + names[i]));
  std::sort(files.begin(), files.end());
  return files;
}

std::wstring Fixture(const std::wstring& name) { return std::wstring(FILES_FIXTURES) + L"\\" + name; }
