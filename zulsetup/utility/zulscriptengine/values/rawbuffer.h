// RawBuffer: a zeroed block of bytes for native calls to fill, read and written at
// byte offsets by twenty typed methods.
#pragma once

#include "lua.h"

constexpr char kRawBufferMetaTable[] = "RawBufferMetaTable";

// Opener for luaL_requiref: the module table with New; the metatable with the methods.
int OpenRawBuffer(lua_State* L);
