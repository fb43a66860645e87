// What every Lua_* host function shares: reading arguments by position, pushing
// results, the missing-input trace, and the barrier that keeps C++ exceptions out of Lua.
#pragma once

#include <exception>
#include <string>

#include "lua.h"
#include "qvbase/base/debugtrace.h"

// lua_tolstring of argument `index`, UTF-8 to UTF-16; no string form gives "".
std::wstring ArgText(lua_State* L, int index);
// A path that does not fit in MAX_PATH units once expanded: refused, never cut (a cut
// path names another file). HostEntry turns it into the result false.
struct PathRefused : std::exception {
  const char* what() const noexcept override { return "path does not fit"; }
};

// `text` passed through ExpandEnvironmentStringsW; throws PathRefused (traced) when
// the expansion needs MAX_PATH units or more with its terminator.
std::wstring ExpandPath(const std::wstring& text);
// ExpandPath of ArgText.
std::wstring ExpandPathArgument(lua_State* L, int index);

// Pushes UTF-16 text as a UTF-8 string (null pushes "").
void PushText(lua_State* L, const wchar_t* text);
inline void PushText(lua_State* L, const std::wstring& text) { PushText(L, text.c_str()); }

// "Fun:%s, Description:%s it's not exists!\r\n"
void TraceMissingInput(const wchar_t* function, const std::wstring& path);

// Registers F so that no C++ exception (an allocation failure, say) leaves it: the
// failure is traced and the script sees no results, or false for a refused path.
// Lua's own errors pass through.
template <lua_CFunction F>
int HostEntry(lua_State* L) {
  try {
    return F(L);
  } catch (const PathRefused&) {
    lua_pushboolean(L, 0);
    return 1;
  } catch (const std::exception& error) {
    DebugTrace(L"host function failed: %S\r\n", error.what());
    return 0;
  }
}
