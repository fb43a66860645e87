// GLibTab: the global table that loads a library the first time a script reads it
// by name and keeps the library object under that name.
#pragma once

#include "lua.h"

void CreateGLibTab(lua_State* L);
