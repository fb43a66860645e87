#include "hoststring.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hostfunction.h"
#include "hostmodule.h"
#include "lauxlib.h"
#include "qvbase/base/textconv.h"

namespace {

// The 8-bit kind: text in the thread's ANSI code page.
struct AnsiText {
  using Unit = char;
  using Text = std::string;
  static constexpr const char* kMetaTable = kAStringMetaTable;
  static Text FromWide(const std::wstring& text) { return WideToAnsi(text.c_str()); }
  static Text FromAnsi(const std::string& text) { return text; }
  static std::wstring ToWide(const Text& text) {
    return MultiByteToWide(text.data(), text.size(), CP_THREAD_ACP);
  }
  // A byte widens with sign extension: 0x80-0xFF become U+FF80-U+FFFF.
  static wchar_t Widen(Unit unit) { return static_cast<wchar_t>(static_cast<signed char>(unit)); }
  static bool Equal(const Text& a, const Text& b) { return lstrcmpA(a.c_str(), b.c_str()) == 0; }
};

struct WideText {
  using Unit = wchar_t;
  using Text = std::wstring;
  static constexpr const char* kMetaTable = kWStringMetaTable;
  static Text FromWide(const std::wstring& text) { return text; }
  static Text FromAnsi(const std::string& text) { return AnsiToWide(text.c_str()); }
  static std::wstring ToWide(const Text& text) { return text; }
  static wchar_t Widen(Unit unit) { return unit; }
  static bool Equal(const Text& a, const Text& b) { return lstrcmpW(a.c_str(), b.c_str()) == 0; }
};

template <class Kind>
using Unit = typename Kind::Unit;

template <class Kind>
size_t Capacity(lua_State* L, int index) {
  return lua_rawlen(L, index) / sizeof(Unit<Kind>);
}

// The units before the first NUL; a block that a native call left unterminated
// ends at its last unit rather than past it.
template <class Kind>
typename Kind::Text BlockText(lua_State* L, int index) {
  const auto* units = static_cast<const Unit<Kind>*>(lua_touserdata(L, index));
  const auto* end = units + Capacity<Kind>(L, index);
  return typename Kind::Text(units, std::find(units, end, Unit<Kind>(0)));
}

template <class Kind>
typename Kind::Text FromUtf8(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return Kind::FromWide(MultiByteToWide(text, length, CP_UTF8));
}

// A Lua value as text of this kind (TextOfValue).
template <class Kind>
typename Kind::Text TextOfValue(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) return FromUtf8<Kind>(L, index);
  if (luaL_testudata(L, index, kWStringMetaTable)) return Kind::FromWide(BlockText<WideText>(L, index));
  if (luaL_testudata(L, index, kAStringMetaTable)) return Kind::FromAnsi(BlockText<AnsiText>(L, index));
  return typename Kind::Text();
}

// A new object of `capacity` units holding `text`; the rest of the block is zero.
template <class Kind>
void PushObject(lua_State* L, const typename Kind::Text& text, size_t capacity) {
  const size_t bytes = capacity * sizeof(Unit<Kind>);
  void* block = lua_newuserdata(L, bytes);
  memset(block, 0, bytes);
  memcpy(block, text.data(), text.size() * sizeof(Unit<Kind>));
  luaL_setmetatable(L, Kind::kMetaTable);
}

template <class Kind>
int New(lua_State* L) {
  const int argumentCount = lua_gettop(L);
  const lua_Integer requested = lua_tointeger(L, 1);
  if (argumentCount <= 1 && requested < 1) {
    lua_pushnil(L);
    return 1;
  }
  const auto text = argumentCount >= 2 ? TextOfValue<Kind>(L, 2) : typename Kind::Text();
  // The text is never cut: a smaller capacity grows to hold it and its NUL.
  const bool fits = static_cast<long long>(text.size()) < requested;
  PushObject<Kind>(L, text, fits ? static_cast<size_t>(requested) : text.size() + 1);
  return 1;
}

// o[i]: the unit at i as one character; nil before the block and past its end.
template <class Kind>
int Index(lua_State* L) {
  const auto* units = static_cast<const Unit<Kind>*>(luaL_checkudata(L, 1, Kind::kMetaTable));
  const lua_Integer position = lua_tointeger(L, 2);
  if (position < 0 || static_cast<size_t>(position) >= Capacity<Kind>(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  const wchar_t unit[2] = {Kind::Widen(units[position]), L'\0'};
  PushText(L, unit);
  return 1;
}

// o[i] = v: replaces one unit inside the current text; position 0 is never written.
template <class Kind>
int NewIndex(lua_State* L) {
  auto* units = static_cast<Unit<Kind>*>(luaL_checkudata(L, 1, Kind::kMetaTable));
  const lua_Integer position = lua_tointeger(L, 2);
  const auto value = FromUtf8<Kind>(L, 3);
  const auto length = static_cast<lua_Integer>(BlockText<Kind>(L, 1).size());
  if (position > 0 && position < length && !value.empty()) units[position] = value[0];
  return 0;
}

template <class Kind>
int Length(lua_State* L) {
  luaL_checkudata(L, 1, Kind::kMetaTable);
  lua_pushunsigned(L, static_cast<lua_Unsigned>(BlockText<Kind>(L, 1).size()));
  return 1;
}

template <class Kind>
int ToString(lua_State* L) {
  luaL_checkudata(L, 1, Kind::kMetaTable);
  PushText(L, Kind::ToWide(BlockText<Kind>(L, 1)));
  return 1;
}

template <class Kind>
int Concat(lua_State* L) {
  const auto joined = TextOfValue<Kind>(L, 1) + TextOfValue<Kind>(L, 2);
  PushObject<Kind>(L, joined, joined.size() + 1);
  return 1;
}

template <class Kind>
int Equal(lua_State* L) {
  const bool comparable =
      luaL_testudata(L, 1, Kind::kMetaTable) && luaL_testudata(L, 2, Kind::kMetaTable);
  lua_pushboolean(L, comparable && Kind::Equal(BlockText<Kind>(L, 1), BlockText<Kind>(L, 2)));
  return 1;
}

template <class Kind>
int Open(lua_State* L) {
  static const luaL_Reg functions[] = {{"New", HostEntry<New<Kind>>}, {nullptr, nullptr}};
  static const luaL_Reg methods[] = {
      {"__index", HostEntry<Index<Kind>>},   {"__newindex", HostEntry<NewIndex<Kind>>},
      {"__len", HostEntry<Length<Kind>>},    {"__tostring", HostEntry<ToString<Kind>>},
      {"__concat", HostEntry<Concat<Kind>>}, {"__eq", HostEntry<Equal<Kind>>},
      {nullptr, nullptr}};
  return OpenObjectModule(L, functions, Kind::kMetaTable, methods);
}

}  // namespace

int OpenAString(lua_State* L) { return Open<AnsiText>(L); }
int OpenWString(lua_State* L) { return Open<WideText>(L); }
