// Shared shape of the object modules that scripts open: a module table of functions
// and a metatable, registered under its own key, that holds the objects' methods.
#pragma once

#include "lauxlib.h"
#include "lua.h"

// Pushes the module table with `functions`; the metatable `metatableName` indexes
// itself and holds `methods` (a method named "__index" replaces that self-index).
int OpenObjectModule(lua_State* L, const luaL_Reg* functions, const char* metatableName,
                     const luaL_Reg* methods);
