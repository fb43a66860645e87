// Host functions that read, write and delete registry values and keys.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "lua.h"

// "HKCR", "HKCU", "HKLM", "HKU", "HKCC" (exact case); anything else gives null.
HKEY RootKeyFromName(const std::wstring& name);
// Two hexadecimal digits per byte; an odd last digit makes a byte of its own.
std::vector<BYTE> HexToBytes(const std::wstring& text);

// Lua_RegQuery(root, subkey, name): a string, a number or nil.
int Lua_RegQuery(lua_State* L);
// Lua_RegAdd(root, subkey, name, datatype, data, overwrite): true when written or kept
// (overwrite false), false when an error wrote nothing (traced).
int Lua_RegAdd(lua_State* L);
// Lua_RegDel(root, subkey[, name]): a value with three arguments, else the key tree;
// true when deleted or already absent, false when refused or failed (traced).
int Lua_RegDel(lua_State* L);
