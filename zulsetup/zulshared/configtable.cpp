/*
 * Reads and writes globals of the engine's one Lua state. Each read pushes the global, converts it
 * with the matching lua_to* call and pops it, so the stack ends as it began. Each write pushes the
 * value and sets the global, which pops it. Texts cross in UTF-8 both ways.
 */
#include "configtable.h"

#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace ConfigTable {
namespace {

lua_State* State() { return ZULScriptEngine::Instance().state; }

}  // namespace

std::wstring ReadText(const char* name) {
  lua_State* L = State();
  lua_getglobal(L, name);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::wstring value = MultiByteToWide(text, length, CP_UTF8);
  lua_pop(L, 1);
  return value;
}

bool ReadFlag(const char* name) {
  lua_State* L = State();
  lua_getglobal(L, name);
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return value;
}

int ReadInteger(const char* name) {
  lua_State* L = State();
  lua_getglobal(L, name);
  const int value = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return value;
}

std::map<std::wstring, std::map<std::string, std::wstring>> ReadTextTables(const char* name) {
  lua_State* L = State();
  std::map<std::wstring, std::map<std::string, std::wstring>> tables;
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) {
    // lua_next leaves the key at -2 and the value at -1. The pop in the loop's step removes only
    // the value and keeps the key for the next call, and it runs after each continue as well.
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
      // lua_tolstring on a key would change it under lua_next: only real strings are read.
      if (lua_type(L, -2) != LUA_TSTRING || !lua_istable(L, -1)) continue;
      // Lua keys are unique, so each inner table fills its own entry.
      auto& texts = tables[Utf8ToWide(lua_tostring(L, -2))];
      // After lua_pushnil, the inner table sits at -2, one slot above the outer key.
      for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
        if (lua_type(L, -2) != LUA_TSTRING || !lua_isstring(L, -1)) continue;
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        texts[lua_tostring(L, -2)] = MultiByteToWide(text, length, CP_UTF8);
      }
    }
  }
  // This pops the global whether or not it was a table, because lua_getglobal always pushes one
  // value.
  lua_pop(L, 1);
  return tables;
}

bool IsSet(const char* name) {
  lua_State* L = State();
  lua_getglobal(L, name);
  const bool set = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return set;
}

void WriteText(const char* name, const std::wstring& value) {
  lua_State* L = State();
  lua_pushstring(L, WideToUtf8(value).c_str());
  lua_setglobal(L, name);
}

void WriteFlag(const char* name, bool value) {
  lua_State* L = State();
  lua_pushboolean(L, value);
  lua_setglobal(L, name);
}

}  // namespace ConfigTable
