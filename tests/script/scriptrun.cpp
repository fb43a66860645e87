/*
 * Runs a Lua chunk on the engine's shared state and turns its results into one line of text
 * through a Lua describing function built once and kept in the registry. RunScript puts that
 * function on the stack below the chunk's results, so the results become its arguments, and then
 * puts the stack back as it found it. PrepareScriptGlobals must run before any chunk that uses
 * TESTLIB, PID or BlockSize.
 */
#include "scriptrun.h"

#include "lauxlib.h"
#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace {

// Userdata is named by matching its metatable against those stored in the registry; any other
// userdata reads "pointer".
const char kDescribe[] = R"lua(
  local registry = debug.getregistry()
  local kinds = {
    [registry.AStringMetaTable] = "AString", [registry.WStringMetaTable] = "WString",
    [registry.RawBufferMetaTable] = "RawBuffer", [registry.DllManagerMetaTable] = "library",
  }
  local function describe(value)
    local t = type(value)
    if t == "string" then return '"' .. value .. '"' end
    if t == "userdata" then
      local mt = getmetatable(value)
      local kind = mt and kinds[mt]
      if kind == "AString" or kind == "WString" then return kind .. ":" .. tostring(value) end
      return kind or "pointer"
    end
    if t == "function" then return t end
    return tostring(value)
  end
  return function(...)
    local words = {}
    for i = 1, select("#", ...) do words[i] = describe((select(i, ...))) end
    return table.concat(words, ", ")
  end
)lua";

lua_State* State() { return ZULScriptEngine::Instance().state; }

// The describing function, made once and kept in the registry.
void PushDescribe(lua_State* L) {
  static int reference = LUA_NOREF;
  if (reference == LUA_NOREF) {
    if (luaL_loadstring(L, kDescribe) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      // A failed build is kept as LUA_REFNIL, so it is never retried; nil is pushed instead, and
      // RunScript's second call then yields an error text.
      reference = LUA_REFNIL;
    } else {
      reference = luaL_ref(L, LUA_REGISTRYINDEX);
    }
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
}

// BlockSize(u): the size in bytes of a full userdata's block.
int BlockSize(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  lua_pushunsigned(L, static_cast<lua_Unsigned>(lua_rawlen(L, 1)));
  return 1;
}

std::string ErrorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  return std::string("error: ") + (text ? text : "(not a string)");
}

}  // namespace

std::string RunScript(const std::string& chunk) {
  lua_State* L = State();
  const int top = lua_gettop(L);
  PushDescribe(L);
  std::string result;
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case") != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    result = ErrorText(L);
  } else if (lua_pcall(L, lua_gettop(L) - top - 1, 1, 0) != LUA_OK) {
    result = ErrorText(L);
  } else {
    result = lua_tostring(L, -1);
  }
  // Drops the describer, its answer or any error message, whichever path was taken.
  lua_settop(L, top);
  return result;
}

std::string PathBesideTests(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  // Keeps the trailing backslash; with no backslash at all, npos + 1 wraps to 0 and the folder is
  // empty.
  folder.resize(folder.find_last_of(L'\\') + 1);
  return WideToUtf8(folder + name);
}

void PrepareScriptGlobals() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  lua_State* L = State();
  lua_pushstring(L, PathBesideTests(L"nativetestlib.dll").c_str());
  lua_setglobal(L, "TESTLIB");
  lua_pushunsigned(L, GetCurrentProcessId());
  lua_setglobal(L, "PID");
  lua_pushcfunction(L, BlockSize);
  lua_setglobal(L, "BlockSize");
}
