#include "hostfunction.h"

#include <windows.h>

#include "qvbase/base/textconv.h"

std::wstring ArgText(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return MultiByteToWide(text, length, CP_UTF8);
}

std::wstring ExpandPathArgument(lua_State* L, int index) {
  const std::wstring text = ArgText(L, index);
  wchar_t expanded[MAX_PATH] = {};
  ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
  return expanded;
}

void PushText(lua_State* L, const wchar_t* text) {
  const std::string utf8 = WideToUtf8(text);
  lua_pushlstring(L, utf8.data(), utf8.size());
}

void TraceMissingInput(const wchar_t* function, const std::wstring& path) {
  DebugTrace(L"Fun:%s, Description:%s it's not exists!\r\n", function, path.c_str());
}
