#include "glibtab.h"

#include "dllmanager.h"
#include "hostfunction.h"
#include "lauxlib.h"

namespace {

// __index(table, key): runs only for keys not yet in the table. A failed load stores
// nothing, so the next read tries again.
int LoadOnIndex(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const int keyType = lua_type(L, 2);
  const LoadedLibrary loaded =
      keyType == LUA_TSTRING || keyType == LUA_TNUMBER ? LoadLibraryOf(L, 2) : LoadedLibrary{};
  if (!loaded.module) {
    lua_pushnil(L);
    return 1;
  }
  PushLibrary(L, loaded.module);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);
  return 1;
}

}  // namespace

void CreateGLibTab(lua_State* L) {
  lua_newtable(L);
  luaL_newmetatable(L, "GlobalLibTableMetaTable");
  lua_pushcfunction(L, HostEntry<LoadOnIndex>);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "GLibTab");
}
