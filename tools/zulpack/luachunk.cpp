#include "luachunk.h"

#include <windows.h>

#include <cwctype>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "qvbase/base/scopeguard.h"

bool IsLuaSource(const std::wstring& path) {
  return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lua") == 0;
}

namespace {

int AppendToChunk(lua_State*, const void* bytes, size_t size, void* chunk) {
  const char* begin = static_cast<const char*>(bytes);
  static_cast<std::vector<char>*>(chunk)->insert(static_cast<std::vector<char>*>(chunk)->end(), begin, begin + size);
  return 0;
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], size, nullptr, nullptr);
  return utf8;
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
  // As luac reads a file: a UTF-8 byte-order mark is skipped and a first line starting
  // with "#" is read as an empty line.
  std::string text(source.begin(), source.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!text.empty() && text[0] == '#') text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n'));
  const std::string name = "@" + Utf8(path);
  if (luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) != LUA_OK) {
    error = lua_tostring(L, -1);
    return false;
  }
  chunk.clear();
  lua_dump(L, AppendToChunk, &chunk);
  return true;
}
