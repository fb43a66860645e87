/*
 * Keeps a script function in the Lua registry and calls it back from native code through
 * ZULScriptEngine::ProtectedCall. FromTop must run before either Invoke, and Release after the
 * last one. A completed Invoke puts the stack back to its height on entry.
 */
#include "scriptcallback.h"

#include "hostfunction.h"
#include "lauxlib.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/textconv.h"
#include "zulscriptengine.h"

namespace {

// A status other than 0 is left only by errors the handler does not see (memory).
void TraceFailure(lua_State* L) {
  DebugTrace(L"%s\r\n", Utf8ToWide(lua_tostring(L, -1)).c_str());
  lua_pop(L, 1);
}

}  // namespace

ScriptCallback ScriptCallback::FromTop(lua_State* L) {
  ScriptCallback callback;
  callback.state = L;
  callback.reference = luaL_ref(L, LUA_REGISTRYINDEX);
  return callback;
}

int ScriptCallback::Invoke(const wchar_t* text, DWORD number) const {
  lua_State* L = state;
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  PushText(L, text);
  lua_pushunsigned(L, number);
  if (ZULScriptEngine::ProtectedCall(L, 2, 1) != LUA_OK) {
    TraceFailure(L);
    // A call that did not complete answers 2 to the native caller.
    return 2;
  }
  // A result that is not a number, or no result at all, reads as 0.
  const int result = lua_tointeger(L, -1);
  lua_settop(L, top);
  return result;
}

void ScriptCallback::Invoke(const wchar_t* text) const {
  lua_State* L = state;
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  PushText(L, text);
  if (ZULScriptEngine::ProtectedCall(L, 1, 1) != LUA_OK) {
    TraceFailure(L);
    return;
  }
  lua_settop(L, top);
}

void ScriptCallback::Release() {
  if (state && reference >= 0) luaL_unref(state, LUA_REGISTRYINDEX, reference);
  // Leaves a negative reference, so a second Release does nothing; a nil taken by FromTop (a
  // negative ref) is never unreferenced.
  reference = -2;
}
