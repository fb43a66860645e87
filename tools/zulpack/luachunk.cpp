/*
 * Compiles Lua source to a binary chunk and finds the column of a compile error. Both paths read
 * the source through LuaText. Both name the chunk "@" plus the UTF-8 path, so Lua's messages show
 * the file name. CompileLuaChunk loads the text in a fresh state and dumps it with lua_dump.
 * LuaErrorColumn takes the line and token from such a message, then reloads growing prefixes of
 * the source to find where that token starts.
 */
#include "luachunk.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <regex>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "qvbase/base/scopeguard.h"

// The check ignores case. A path that is exactly ".lua" does not count.
bool IsLuaSource(const std::wstring& path) {
  return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lua") == 0;
}

namespace {

// Writer for lua_dump: appends each piece to the vector; returning 0 lets the dump go on.
int AppendToChunk(lua_State*, const void* bytes, size_t size, void* chunk) {
  const char* begin = static_cast<const char*>(bytes);
  static_cast<std::vector<char>*>(chunk)->insert(static_cast<std::vector<char>*>(chunk)->end(), begin, begin + size);
  return 0;
}

std::string Utf8(const std::wstring& text) {
  // The length reported for input -1 includes the NUL, so the string holds size - 1 bytes. A
  // failed conversion gives an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], size, nullptr, nullptr);
  return utf8;
}

// The source as luac reads a file: a UTF-8 byte-order mark is skipped and a first line
// starting with "#" is read as an empty line.
std::string LuaText(const std::vector<char>& source) {
  std::string text(source.begin(), source.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Only the text of the "#" line is erased and its newline stays, so line numbers in messages
  // match the file.
  if (!text.empty() && text[0] == '#') text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n'));
  return text;
}

// Lua's message when `text` does not compile; empty when it does.
std::string LoadError(lua_State* L, const std::string& text, const std::string& name) {
  const int top = lua_gettop(L);
  std::string error;
  if (luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) != LUA_OK) error = lua_tostring(L, -1);
  // Restores the stack whether the load pushed a function or an error message.
  lua_settop(L, top);
  return error;
}

}  // namespace

bool CompileLuaChunk(const std::wstring& path, const std::vector<char>& source, std::vector<char>& chunk,
                     std::string& error) {
  lua_State* L = luaL_newstate();
  if (!L) {
    error = "not enough memory";
    return false;
  }
  ScopeGuard close([L] { lua_close(L); });
  const std::string text = LuaText(source);
  const std::string name = "@" + Utf8(path);
  if (luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) != LUA_OK) {
    error = lua_tostring(L, -1);
    return false;
  }
  chunk.clear();
  lua_dump(L, AppendToChunk, &chunk);
  return true;
}

int LuaErrorColumn(const std::wstring& path, const std::vector<char>& source, const std::string& error) {
  std::smatch found;
  // Matches ":LINE: ... near 'TOKEN'" or "near <eof>"; for <eof>, group 3 is empty and the token
  // length is 0. Any other message gives column 0.
  if (!std::regex_search(error, found, std::regex(":(\\d+): [\\s\\S]* near ('([\\s\\S]*)'|<eof>)$"))) return 0;
  const int line = std::stoi(found[1]);
  const size_t tokenLength = found[3].length();
  const std::string text = LuaText(source);
  size_t lineStart = 0;
  for (int i = 1; i < line && lineStart != std::string::npos; ++i) {
    lineStart = text.find('\n', lineStart);
    if (lineStart != std::string::npos) ++lineStart;
  }
  if (lineStart == std::string::npos) return 0;
  const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
  lua_State* L = luaL_newstate();
  if (!L) return 0;
  ScopeGuard close([L] { lua_close(L); });
  const std::string name = "@" + Utf8(path);
  // The shortest start of the source that fails the same way ends with the token named.
  for (size_t end = lineStart + tokenLength; end <= lineEnd; ++end) {
    if (LoadError(L, text.substr(0, end), name) != error) continue;
    int column = 1;
    for (size_t i = lineStart; i < end - tokenLength; ++i)
      if ((text[i] & 0xC0) != 0x80) ++column;  // a character, not a continuation byte of one
    return column;
  }
  // 0 when no prefix ending on the error's line reproduces the message.
  return 0;
}
