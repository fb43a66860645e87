// What the scripts may know and ask of the system and the user: version, bitness,
// module and command line, a suggested install folder, privileges, the end of the
// session, a message box and a line in the log.
#pragma once

#include "lua.h"

// Queries and system actions (hostsystem.cpp).
int Lua_GetOSVersion(lua_State* L);
int Lua_IsWow64(lua_State* L);
int Lua_GetModuleFileName(lua_State* L);
int Lua_GetCommandLineArgv(lua_State* L);
int Lua_GetDriverInstallPath(lua_State* L);
int Lua_EnablePrivilege(lua_State* L);
int Lua_ExitWindows(lua_State* L);

// The user and the log (hostuser.cpp).
int Lua_MsgBox(lua_State* L);
int Lua_Logout(lua_State* L);
