// Shared shape of the object modules that scripts open: a module table of functions
// and a metatable, registered under its own key, that holds the objects' methods.
#pragma once

#include <new>
#include <string>

#include "lauxlib.h"
#include "lua.h"

// Pushes the module table with `functions`; the metatable `metatableName` indexes
// itself and holds `methods` (a method named "__index" replaces that self-index).
int OpenObjectModule(lua_State* L, const luaL_Reg* functions, const char* metatableName,
                     const luaL_Reg* methods);

// Pushes UTF-16 text as a UTF-8 Lua string.
void PushUtf8(lua_State* L, const std::wstring& text);

// Keeps C++ exceptions (std::bad_alloc of a text conversion) from crossing into Lua;
// Lua's own errors are not std::exception and pass through untouched.
template <lua_CFunction Function>
int NoThrow(lua_State* L) {
  try {
    return Function(L);
  } catch (const std::bad_alloc&) {
  }
  return luaL_error(L, "not enough memory");
}
