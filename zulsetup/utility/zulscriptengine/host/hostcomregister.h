// Host functions that register and unregister the COM servers of a DLL.
#pragma once

#include "lua.h"

// Lua_RegSvr32(path, register): calls the DLL's own (un)registration entry in-process.
int Lua_RegSvr32(lua_State* L);
// Lua_RegistDll(path, switches): starts the system's regsvr32 hidden, without waiting.
int Lua_RegistDll(lua_State* L);
