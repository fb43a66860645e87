// The scripts' process and service vocabulary: starting programs (hidden, waited for
// or with the desktop shell's rights), ending and finding processes, and starting or
// stopping Windows services.
#pragma once

#include "lua.h"

// Starting programs (hostexec.cpp).
int Lua_Exec(lua_State* L);
int Lua_ShellExec(lua_State* L);
int Lua_ExplorerExec(lua_State* L);
// Lua_AddUndoStep(program, arguments): a program that the install transaction's rollback
// runs (hidden, waited for) to undo what the engine cannot; true when journaled, false
// outside an install.
int Lua_AddUndoStep(lua_State* L);

// Ending and finding processes (hostprocess.cpp).
int Lua_TaskKill(lua_State* L);
int Lua_KillAllTaskByName(lua_State* L);
int Lua_KillExplorerByShellTray(lua_State* L);
int Lua_GetProcessId(lua_State* L);
int Lua_GetImagePathByPid(lua_State* L);

// Service control (hostservice.cpp).
int Lua_SCM(lua_State* L);
