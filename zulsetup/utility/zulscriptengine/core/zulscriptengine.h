// The process's single Lua 5.2 host: its state, chunk loading, protected calls and
// the fatal script-error handler.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

#include "lua.h"

class ZULScriptEngine {
 public:
  // A failure to create the interpreter state; carries E_FAIL.
  struct CreationError {
    HRESULT code;
  };

  static ZULScriptEngine& Instance();

  // Runs a chunk that the executable carries as a resource.
  bool DoResLua(const wchar_t* type, const wchar_t* name);
  // Loads a text or precompiled chunk from memory and runs it.
  bool DoBuffer(const char* data, size_t size, const char* chunkName);

  // lua_pcall of the function below the top argumentCount values, under OnScriptError.
  static int ProtectedCall(lua_State* L, int argumentCount, int resultCount);

  // Recursive delete of a folder, a file or a wildcard pattern; failures are ignored.
  static void DeleteDirectories(const wchar_t* path);
  // As DeleteDirectories; onFailure (may be empty) hears of each file that stays.
  static void DeleteDirectoriesEx(const wchar_t* path,
                                  const std::function<int(const wchar_t*, DWORD)>& onFailure);
  // Deletes a file or an empty folder; inside an install transaction it is moved aside
  // instead, for a rollback to put back. False with the system's error as the last error.
  static bool RemoveEntry(const std::wstring& path, bool folder);

  lua_State* state = nullptr;

 private:
  ZULScriptEngine();
  ~ZULScriptEngine();
  ZULScriptEngine(const ZULScriptEngine&) = delete;
  ZULScriptEngine& operator=(const ZULScriptEngine&) = delete;
};

// The state's allocator: realloc and free, as luaL_newstate's, with every request that
// creates or grows a block behind the script allocation site (qvbase/base/allocfault.h).
void* ScriptAllocate(void* unused, void* block, size_t oldSize, size_t newSize);
// The state's panic function: an error outside any protected call is traced.
int OnScriptPanic(lua_State* L);

// The message handler of every protected call: shows the error and ends the process.
int OnScriptError(lua_State* L);
// Appends the Lua call stack from `level` outwards to `text`.
void AppendCallStack(lua_State* L, int level, std::string& text);
