#include "rawbuffer.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "hostfunction.h"
#include "hostmodule.h"
#include "hoststring.h"
#include "lauxlib.h"
#include "qvbase/base/textconv.h"

namespace {

// Operands are found from the top: a getter's object is second from the top, a
// setter's third. Missing trailing arguments count as nil.
constexpr int kGetterOperands = 2;
constexpr int kSetterOperands = 3;

// Where an access of `width` bytes at the offset lands, and how many bytes the block
// has from there. A full userdata is checked against its block; a light userdata is
// a native address the script vouches for, so it has no known end.
struct Access {
  uint8_t* address;
  size_t available;
};

Access Locate(lua_State* L, int operands, size_t width) {
  if (lua_gettop(L) < operands) lua_settop(L, operands);
  const int object = -operands;
  const int offsetIndex = 1 - operands;
  auto* base = static_cast<uint8_t*>(lua_touserdata(L, object));
  if (!base) luaL_error(L, "not a memory address");
  const lua_Integer offset = lua_tointeger(L, offsetIndex);
  if (lua_type(L, object) == LUA_TLIGHTUSERDATA) return {base + offset, SIZE_MAX};
  const size_t size = lua_rawlen(L, object);
  if (offset < 0 || static_cast<size_t>(offset) > size || width > size - offset) {
    luaL_error(L, "offset out of range");
  }
  return {base + offset, size - offset};
}

template <typename T>
int GetNumber(lua_State* L) {
  T value;
  memcpy(&value, Locate(L, kGetterOperands, sizeof(T)).address, sizeof(T));
  lua_pushnumber(L, static_cast<lua_Number>(value));
  return 1;
}

int GetBoolean(lua_State* L) {
  uint32_t value;
  memcpy(&value, Locate(L, kGetterOperands, sizeof(value)).address, sizeof(value));
  lua_pushboolean(L, value != 0);
  return 1;
}

int GetPointer(lua_State* L) {
  lua_pushlightuserdata(L, Locate(L, kGetterOperands, 0).address);
  return 1;
}

// Text from the offset up to its NUL, or up to the end of a block that has none.
template <typename Unit>
std::basic_string<Unit> TextAt(lua_State* L) {
  const Access access = Locate(L, kGetterOperands, 0);
  const auto* begin = reinterpret_cast<const Unit*>(access.address);
  size_t length = 0;
  while (length < access.available / sizeof(Unit) && begin[length] != 0) ++length;
  return std::basic_string<Unit>(begin, length);
}

int GetWString(lua_State* L) {
  PushText(L, TextAt<wchar_t>(L));
  return 1;
}

int GetAString(lua_State* L) {
  const std::string text = TextAt<char>(L);
  PushText(L, MultiByteToWide(text.data(), text.size(), CP_THREAD_ACP));
  return 1;
}

// Signed values go through lua_tointeger, unsigned ones through lua_tounsigned; both
// round to nearest, ties to even. The low bytes are stored little-endian.
template <typename T>
uint32_t WordOf(lua_State* L, int index) {
  if (static_cast<T>(-1) < 0) return static_cast<uint32_t>(lua_tointeger(L, index));
  return lua_tounsigned(L, index);
}

template <typename T>
int SetNumber(lua_State* L) {
  uint8_t* address = Locate(L, kSetterOperands, sizeof(T)).address;
  const T value = static_cast<T>(WordOf<T>(L, -1));
  memcpy(address, &value, sizeof(T));
  return 0;
}

int SetBoolean(lua_State* L) {
  uint8_t* address = Locate(L, kSetterOperands, sizeof(uint32_t)).address;
  const uint32_t value = lua_toboolean(L, -1) ? 1 : 0;
  memcpy(address, &value, sizeof(value));
  return 0;
}

int SetPointer(lua_State* L) {
  uint8_t* address = Locate(L, kSetterOperands, sizeof(void*)).address;
  const void* value = lua_touserdata(L, -1);
  memcpy(address, &value, sizeof(value));
  return 0;
}

bool IsHostObject(lua_State* L, int index) {
  return luaL_testudata(L, index, kAStringMetaTable) || luaL_testudata(L, index, kWStringMetaTable) ||
         luaL_testudata(L, index, kRawBufferMetaTable);
}

// Copies the whole block of a host object to the offset.
int SetBlock(lua_State* L) {
  if (lua_gettop(L) < kSetterOperands) lua_settop(L, kSetterOperands);
  if (!IsHostObject(L, -1)) luaL_error(L, "value is not an AString, WString or RawBuffer");
  const size_t size = lua_rawlen(L, -1);
  memmove(Locate(L, kSetterOperands, size).address, lua_touserdata(L, -1), size);
  return 0;
}

int New(lua_State* L) {
  const lua_Unsigned size = lua_tounsigned(L, 1);
  if (size == 0) {
    lua_pushnil(L);
    return 1;
  }
  memset(lua_newuserdata(L, size), 0, size);
  luaL_setmetatable(L, kRawBufferMetaTable);
  return 1;
}

}  // namespace

int OpenRawBuffer(lua_State* L) {
  static const luaL_Reg functions[] = {{"New", New}, {nullptr, nullptr}};
  static const luaL_Reg methods[] = {
      {"OffsetGetAsInt32", GetNumber<int32_t>},   {"OffsetGetAsUInt32", GetNumber<uint32_t>},
      {"OffsetGetAsInt16", GetNumber<int16_t>},   {"OffsetGetAsUInt16", GetNumber<uint16_t>},
      {"OffsetGetAsInt8", GetNumber<int8_t>},     {"OffsetGetAsUInt8", GetNumber<uint8_t>},
      {"OffsetGetAsBoolean", GetBoolean},         {"OffsetGetAsPointer", GetPointer},
      {"OffsetGetAsWString", HostEntry<GetWString>}, {"OffsetGetAsAString", HostEntry<GetAString>},
      {"OffsetSetAsInt32", SetNumber<int32_t>},   {"OffsetSetAsUInt32", SetNumber<uint32_t>},
      {"OffsetSetAsInt16", SetNumber<int16_t>},   {"OffsetSetAsUInt16", SetNumber<uint16_t>},
      {"OffsetSetAsInt8", SetNumber<int8_t>},     {"OffsetSetAsUInt8", SetNumber<uint8_t>},
      {"OffsetSetAsBoolean", SetBoolean},         {"OffsetSetAsPointer", SetPointer},
      {"OffsetSetAsWString", SetBlock},           {"OffsetSetAsAString", SetBlock},
      {nullptr, nullptr}};
  return OpenObjectModule(L, functions, kRawBufferMetaTable, methods);
}
