#include "nativefunction.h"

#include <windows.h>

#include <cstdint>

#include "hostfunction.h"
#include "lauxlib.h"
#include "nativecall.h"
#include "qvbase/base/textconv.h"

namespace {

// Far above any export's parameter list; bounds the native stack a call takes.
constexpr int kMaxArguments = 256;

uint32_t WordOf(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return 0;
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? 1 : 0;
    case LUA_TNUMBER:
      return static_cast<uint32_t>(lua_tointeger(L, index));
    case LUA_TSTRING:
      // The string stays on the stack, so its bytes outlive the call.
      return reinterpret_cast<uintptr_t>(lua_tostring(L, index));
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
      return reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
    default:
      lua_pushstring(L, "unknow argument type");
      return static_cast<uint32_t>(lua_error(L));
  }
}

struct ReturnType {
  const char* name;
  void (*push)(lua_State* L, uint32_t result);
};

const ReturnType kReturnTypes[] = {
    {"int", [](lua_State* L, uint32_t r) { lua_pushinteger(L, static_cast<int32_t>(r)); }},
    {"uint", [](lua_State* L, uint32_t r) { lua_pushunsigned(L, r); }},
    {"bool", [](lua_State* L, uint32_t r) { lua_pushboolean(L, r != 0); }},
    {"astr", [](lua_State* L, uint32_t r) { PushText(L, AnsiToWide(reinterpret_cast<const char*>(r))); }},
    {"wstr", [](lua_State* L, uint32_t r) { PushText(L, reinterpret_cast<const wchar_t*>(r)); }},
    {"ptr", [](lua_State* L, uint32_t r) { lua_pushlightuserdata(L, reinterpret_cast<void*>(r)); }},
};

// An unknown name, or none, gives nil ("void").
void PushResult(lua_State* L, const char* returnType, uint32_t result) {
  if (returnType) {
    for (const ReturnType& type : kReturnTypes) {
      if (lstrcmpA(returnType, type.name) == 0) return type.push(L, result);
    }
  }
  lua_pushnil(L);
}

int Call(lua_State* L) {
  const void* address = lua_touserdata(L, lua_upvalueindex(3));
  if (!address) {
    lua_pushinteger(L, 0);
    return 1;
  }
  const int count = lua_gettop(L);
  if (count > kMaxArguments) return luaL_error(L, "too many arguments");
  uint32_t words[kMaxArguments];
  for (int i = count; i >= 1; --i) words[i - 1] = WordOf(L, i);
  // The convention flag (upvalue 2) needs no handling here: the call restores the
  // stack pointer itself, whether the callee removed its arguments or not.
  const uint32_t result = CallWithWords(address, words, static_cast<uint32_t>(count));
  const DWORD lastError = GetLastError();
  PushResult(L, lua_tostring(L, lua_upvalueindex(1)), result);
  lua_pushunsigned(L, lastError);
  return 2;
}

}  // namespace

int NativeFunction(lua_State* L) { return HostEntry<Call>(L); }
