// DllManager: scripts load libraries and take their exports as callable functions.
#pragma once

#include <windows.h>

#include "lua.h"

constexpr char kDllManagerMetaTable[] = "DllManagerMetaTable";

// Opener for luaL_requiref: the module table with Load; the library metatable with
// Get and UnLoad.
int OpenDllManager(lua_State* L);

struct LoadedLibrary {
  HMODULE module;
  DWORD error;  // GetLastError() of a failed load
};

// LoadLibraryW of the Lua string form (UTF-8) of the value at `index`, which stays as it is.
LoadedLibrary LoadLibraryOf(lua_State* L, int index);

// Pushes a new library object: a 4-byte block holding `module`.
void PushLibrary(lua_State* L, HMODULE module);
