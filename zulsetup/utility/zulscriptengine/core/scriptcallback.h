// A script function handed to a host function, kept as a registry reference while
// that host function runs and called back from native code.
#pragma once

#include <windows.h>

#include "lua.h"

struct ScriptCallback {
  int reference = -2;  // LUA_NOREF once released
  lua_State* state = nullptr;

  // Takes the value on top of the stack into the registry (pops it).
  static ScriptCallback FromTop(lua_State* L);

  int Invoke(const wchar_t* text, DWORD number) const;
  void Invoke(const wchar_t* text) const;
  void Release();
};
