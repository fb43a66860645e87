// The closure that Get returns: calls one export with the call's Lua arguments as
// 32-bit words. Upvalues: 1 return-type name, 2 convention flag, 3 address.
#pragma once

#include "lua.h"

// Two results: the return value converted by the return-type name, and the
// GetLastError() value read right after the call.
int NativeFunction(lua_State* L);
