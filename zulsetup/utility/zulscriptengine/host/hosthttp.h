// The host function that posts a script's JSON report to an address.
#pragma once

#include "lua.h"

// Lua_HttpPost(url, body): true when the transfer succeeded, whatever the HTTP status.
int Lua_HttpPost(lua_State* L);
