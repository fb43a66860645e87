// The scripts' way to bring resources to disk: unpacking a 7z archive and writing a
// resource of the executable to a file.
#pragma once

#include "lua.h"

int Lua_UnCompress7z(lua_State* L);
int Lua_ExtractResource(lua_State* L);
