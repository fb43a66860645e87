/*
 * Runs Lua chunks taken from the executable's resources or from memory, each as a protected call
 * whose message handler is OnScriptError. It also supplies the state's allocator, its panic
 * function and its teardown.
 */
#include "zulscriptengine.h"

#include <cstdlib>
#include <string>

#include "lauxlib.h"
#include "qvbase/base/allocfault.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/resourcebytes.h"
#include "qvbase/base/textconv.h"

void* ScriptAllocate(void*, void* block, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    free(block);
    return nullptr;
  }
  // Without a block, oldSize holds the kind of object; shrinking must not fail.
  if ((block == nullptr || newSize > oldSize) && !AllocationAllowed(AllocationSite::kScript)) return nullptr;
  return realloc(block, newSize);
}

int OnScriptPanic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  DebugTrace(L"PANIC: unprotected error in call to Lua API (%S)\r\n", message ? message : "?");
  // Lua aborts the process once the panic function returns.
  return 0;
}

ZULScriptEngine::~ZULScriptEngine() {
  if (state) {
    lua_close(state);
    state = nullptr;
  }
}

bool ZULScriptEngine::DoResLua(const wchar_t* type, const wchar_t* name) {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  switch (LoadResourceBytes(GetModuleHandleW(nullptr), name, type, &bytes, &size)) {
    case ResourceFailure::kNotLoaded:
      DebugTrace(L"LoadResource failed. Type : %s ID : %s\r\n", type, name);
      DebugTraceFailure(L"");
      return false;
    case ResourceFailure::kNotLocked:
      DebugTraceFailure(L"LockResource failed.");
      return false;
    case ResourceFailure::kEmpty:
      DebugTrace(L"ResSize == 0\r\n");
      return false;
    case ResourceFailure::kNone:
      break;
  }
  const std::string chunkName = WideToAnsi(name);
  // The resource name, as ANSI, becomes the source shown in the call stack.
  return DoBuffer(reinterpret_cast<const char*>(bytes), size, chunkName.c_str());
}

bool ZULScriptEngine::DoBuffer(const char* data, size_t size, const char* chunkName) {
  lua_State* L = state;
  if (luaL_loadbuffer(L, data, size, chunkName) != LUA_OK) {
    DebugTrace(L"%s\r\n", Utf8ToWide(lua_tostring(L, -1)).c_str());
    DebugTrace(L"luaL_loadbuffer failed!\r\n");
    lua_pop(L, 1);
    return false;
  }
  return ProtectedCall(L, 0, 0) == LUA_OK;
}

int ZULScriptEngine::ProtectedCall(lua_State* L, int argumentCount, int resultCount) {
  // Example: for the stack [a, f, x, y] with argumentCount 2, base is 2. The handler goes in at 2,
  // the call leaves [a, h, r] for one result, and the remove gives [a, r].
  const int base = lua_gettop(L) - argumentCount;
  lua_pushcfunction(L, OnScriptError);
  lua_insert(L, base);
  const int status = lua_pcall(L, argumentCount, resultCount, base);
  lua_remove(L, base);
  return status;
}
