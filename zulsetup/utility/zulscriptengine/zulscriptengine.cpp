#include "zulscriptengine.h"

#include <string>

#include "hostlibrary.h"
#include "lauxlib.h"
#include "lualib.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"

namespace {

// The engine exists before the entry point runs.
ZULScriptEngine& g_engineAtStartup = ZULScriptEngine::Instance();

void OpenLibrary(lua_State* L, const char* name, lua_CFunction opener) {
  luaL_requiref(L, name, opener, 1);
  lua_pop(L, 1);
}

}  // namespace

ZULScriptEngine& ZULScriptEngine::Instance() {
  static ZULScriptEngine engine;
  return engine;
}

ZULScriptEngine::ZULScriptEngine() {
  lua_State* L = luaL_newstate();
  if (!L) throw CreationError{E_FAIL};
  // The standard set, in luaL_openlibs' order.
  OpenLibrary(L, "_G", luaopen_base);
  OpenLibrary(L, LUA_LOADLIBNAME, luaopen_package);
  OpenLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
  OpenLibrary(L, LUA_TABLIBNAME, luaopen_table);
  OpenLibrary(L, LUA_IOLIBNAME, luaopen_io);
  OpenLibrary(L, LUA_OSLIBNAME, luaopen_os);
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

ZULScriptEngine::~ZULScriptEngine() {
  if (state) {
    lua_close(state);
    state = nullptr;
  }
}

bool ZULScriptEngine::DoResLua(const wchar_t* type, const wchar_t* name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = Sys().findResource(module, name, type);
  HGLOBAL loaded = resource ? Sys().loadResource(module, resource) : nullptr;
  if (!loaded) {
    DebugTrace(L"LoadResource failed. Type : %s ID : %s\r\n", type, name);
    DebugTraceFailure(L"");
    return false;
  }
  const void* bytes = Sys().lockResource(loaded);
  if (!bytes) {
    DebugTraceFailure(L"LockResource failed.");
    return false;
  }
  const DWORD size = Sys().sizeofResource(module, resource);
  if (size == 0) {
    DebugTrace(L"ResSize == 0\r\n");
    return false;
  }
  const std::string chunkName = WideToAnsi(name);
  // Resources of the running image need no release.
  return DoBuffer(static_cast<const char*>(bytes), size, chunkName.c_str());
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
  const int base = lua_gettop(L) - argumentCount;
  lua_pushcfunction(L, OnScriptError);
  lua_insert(L, base);
  const int status = lua_pcall(L, argumentCount, resultCount, base);
  lua_remove(L, base);
  return status;
}
