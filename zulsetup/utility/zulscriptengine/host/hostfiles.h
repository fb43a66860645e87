// The scripts' file and folder vocabulary: copy, move, rename and delete, folders,
// existence, unique and temporary names, and environment references.
#pragma once

#include "lua.h"

// File operations (hostfiles.cpp).
int Lua_CopyFile(lua_State* L);
int Lua_MoveFile(lua_State* L);
int Lua_RenameFile(lua_State* L);
int Lua_DeleteFile(lua_State* L);
int Lua_DeleteFileEx(lua_State* L);
int Lua_DelFileRecursive(lua_State* L);
int Lua_DelFileRecursiveEx(lua_State* L);
int Lua_DeleteFileAfterReboot(lua_State* L);

// Folders, names and the environment (hostpaths.cpp).
int Lua_CreateDirectory(lua_State* L);
int Lua_PathFileExists(lua_State* L);
int Lua_PathYetAnotherMakeUniqueName(lua_State* L);
int Lua_GetTempFileName(lua_State* L);
int Lua_GetTempPath(lua_State* L);
int Lua_ExpandEnv(lua_State* L);
int Lua_RegVarByCSIDL(lua_State* L);
