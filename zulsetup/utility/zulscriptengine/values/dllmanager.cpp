#include "dllmanager.h"

#include <string>

#include "hostfunction.h"
#include "hostmodule.h"
#include "lauxlib.h"
#include "nativefunction.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"

namespace {

HMODULE* TestLibrary(lua_State* L, int index) {
  return static_cast<HMODULE*>(luaL_testudata(L, index, kDllManagerMetaTable));
}

// DllManager.Load(name): the library object, or nil and the last error.
int Load(lua_State* L) {
  // The name is the last argument; a call without one loads nothing by that name.
  if (lua_gettop(L) == 0) lua_pushnil(L);
  const LoadedLibrary loaded = LoadLibraryOf(L, -1);
  if (!loaded.module) {
    lua_pushnil(L);
    lua_pushunsigned(L, loaded.error);
    return 2;
  }
  PushLibrary(L, loaded.module);
  return 1;
}

// lib:UnLoad(): frees the library; the object keeps its (now stale) handle.
int UnLoad(lua_State* L) {
  if (lua_gettop(L) > 0) {
    if (HMODULE* module = TestLibrary(L, -1)) FreeLibrary(*module);
  }
  lua_pushnil(L);
  return 1;
}

// The return-type name and the convention flag: the arguments after the export name,
// or the last two of a longer call.
void PushSignature(lua_State* L, int argumentCount) {
  if (argumentCount <= 2) {
    lua_pushnil(L);
    lua_pushnil(L);
  } else if (argumentCount == 3) {
    lua_pushvalue(L, 3);
    lua_pushnil(L);
  } else {
    lua_pushvalue(L, argumentCount - 1);
    lua_pushvalue(L, argumentCount);
  }
}

// lib:Get(exportName [, returnType [, callerCleans]]): a NativeFunction and 0, or nil
// and the reason.
int Get(lua_State* L) {
  const int argumentCount = lua_gettop(L);
  HMODULE* module = TestLibrary(L, 1);
  if (!module) {
    DebugTrace(L"if (nullptr == phMod)");
    lua_pushnil(L);
    lua_pushstring(L, "hModule is nil");
    return 2;
  }
  FARPROC address = GetProcAddress(*module, lua_tostring(L, 2));
  if (!address) {
    const DWORD error = GetLastError();
    OutputDebugStringW(L"if (nullptr == pfn)");
    lua_pushnil(L);
    lua_pushunsigned(L, error);
    return 2;
  }
  PushSignature(L, argumentCount);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(address));
  lua_pushcclosure(L, NativeFunction, 3);
  lua_pushinteger(L, 0);
  return 2;
}

}  // namespace

LoadedLibrary LoadLibraryOf(lua_State* L, int index) {
  // lua_tostring turns a number into a string in place: convert a copy.
  lua_pushvalue(L, index);
  const std::wstring name = Utf8ToWide(lua_tostring(L, -1));
  lua_pop(L, 1);
  const HMODULE module = Sys().loadLibrary(name.c_str());
  return {module, module ? ERROR_SUCCESS : GetLastError()};
}

void PushLibrary(lua_State* L, HMODULE module) {
  *static_cast<HMODULE*>(lua_newuserdata(L, sizeof(HMODULE))) = module;
  luaL_setmetatable(L, kDllManagerMetaTable);
}

int OpenDllManager(lua_State* L) {
  static const luaL_Reg functions[] = {{"Load", HostEntry<Load>}, {nullptr, nullptr}};
  static const luaL_Reg methods[] = {{"UnLoad", UnLoad}, {"Get", Get}, {nullptr, nullptr}};
  return OpenObjectModule(L, functions, kDllManagerMetaTable, methods);
}
