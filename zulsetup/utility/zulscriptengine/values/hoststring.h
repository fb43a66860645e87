// AString and WString: script-visible blocks of NUL-terminated ANSI and UTF-16 text
// whose block address native calls receive.
#pragma once

#include "lua.h"

constexpr char kAStringMetaTable[] = "AStringMetaTable";
constexpr char kWStringMetaTable[] = "WStringMetaTable";

// Openers for luaL_requiref: the module table with New; the metatable under its key.
int OpenAString(lua_State* L);
int OpenWString(lua_State* L);
