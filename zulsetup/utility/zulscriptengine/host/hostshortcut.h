// The host function that creates shell shortcuts and internet shortcuts.
#pragma once

#include "lua.h"

// Lua_CreateShortcut(target, link[, arguments, description]): true once the file is saved.
int Lua_CreateShortcut(lua_State* L);
