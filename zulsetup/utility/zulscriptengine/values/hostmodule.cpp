/*
 * Builds the module table and registers the self-indexing metatable that the AString, WString and
 * DllManager openers share.
 */
#include "hostmodule.h"

namespace {

int CountOf(const luaL_Reg* entries) {
  int count = 0;
  while (entries[count].name) ++count;
  return count;
}

}  // namespace

int OpenObjectModule(lua_State* L, const luaL_Reg* functions, const char* metatableName,
                     const luaL_Reg* methods) {
  lua_createtable(L, 0, CountOf(functions));
  luaL_setfuncs(L, functions, 0);
  luaL_newmetatable(L, metatableName);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_setfuncs(L, methods, 0);
  // The metatable stays in the registry, so only the module table is left on the stack.
  lua_pop(L, 1);
  return 1;
}
