// The engine's state as scripts find it: Lua's standard libraries, then the object
// modules, global tables and host functions. The one unit that sees every layer.
#include "core/zulscriptengine.h"
#include "host/hostlibrary.h"
#include "lauxlib.h"
#include "lualib.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// The engine exists before the entry point runs.
ZULScriptEngine& g_engineAtStartup = ZULScriptEngine::Instance();

void OpenLibrary(lua_State* L, const char* name, lua_CFunction opener) {
  luaL_requiref(L, name, opener, 1);
  lua_pop(L, 1);
}

// os.exit ends the run where the script says: an install that has not reached its
// commit is rolled back first. The library's own os.exit is the upvalue.
int ExitRollingBack(lua_State* L) {
  CInstallTransaction::Instance().RollbackBeforeExit(L"os.exit before the commit");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Every call the script makes, and every so many instructions of a loop, is a safe
// point for the user's cancel of the install.
void StopIfCancelled(lua_State*, lua_Debug*) { CInstallTransaction::Instance().StopIfCancelled(); }
constexpr int kInstructionsBetweenCancelPoints = 1000;

void WrapExit(lua_State* L) {
  lua_getglobal(L, LUA_OSLIBNAME);
  lua_getfield(L, -1, "exit");
  lua_pushcclosure(L, ExitRollingBack, 1);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}

}  // namespace

ZULScriptEngine& ZULScriptEngine::Instance() {
  static ZULScriptEngine engine;
  return engine;
}

ZULScriptEngine::ZULScriptEngine() {
  lua_State* L = lua_newstate(ScriptAllocate, nullptr);
  if (!L) throw CreationError{E_FAIL};
  lua_atpanic(L, OnScriptPanic);
  lua_sethook(L, StopIfCancelled, LUA_MASKCALL | LUA_MASKCOUNT, kInstructionsBetweenCancelPoints);
  // The standard set, in luaL_openlibs' order.
  OpenLibrary(L, "_G", luaopen_base);
  OpenLibrary(L, LUA_LOADLIBNAME, luaopen_package);
  OpenLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
  OpenLibrary(L, LUA_TABLIBNAME, luaopen_table);
  OpenLibrary(L, LUA_IOLIBNAME, luaopen_io);
  OpenLibrary(L, LUA_OSLIBNAME, luaopen_os);
  WrapExit(L);
  OpenLibrary(L, LUA_STRLIBNAME, luaopen_string);
  OpenLibrary(L, LUA_BITLIBNAME, luaopen_bit32);
  OpenLibrary(L, LUA_MATHLIBNAME, luaopen_math);
  OpenLibrary(L, LUA_DBLIBNAME, luaopen_debug);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_pop(L, 1);

  for (const HostModule& module : HostModules()) OpenLibrary(L, module.name, module.opener);
  for (const HostGlobal& global : HostGlobals()) global.create(L);
  for (const HostFunction& function : HostFunctions()) {
    lua_pushcfunction(L, function.function);
    lua_setglobal(L, function.name);
  }
  state = L;
}

