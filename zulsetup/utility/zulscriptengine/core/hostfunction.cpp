#include "hostfunction.h"

#include <windows.h>

#include "qvbase/base/textconv.h"

std::wstring ArgText(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return MultiByteToWide(text, length, CP_UTF8);
}

std::wstring ExpandPath(const std::wstring& text) {
  wchar_t expanded[MAX_PATH] = {};
  // The count includes the terminator; 0 is a failure, more than the buffer a path
  // that was not written (or, on some systems, written cut and unterminated).
  const DWORD units = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
  if (units == 0 || units > MAX_PATH) {
    DebugTrace(L"path refused, %lu units after expansion: %.200s...\r\n", units, text.c_str());
    throw PathRefused();
  }
  return expanded;
}

std::wstring ExpandPathArgument(lua_State* L, int index) { return ExpandPath(ArgText(L, index)); }

void PushText(lua_State* L, const wchar_t* text) {
  const std::string utf8 = WideToUtf8(text);
  lua_pushlstring(L, utf8.data(), utf8.size());
}

void TraceMissingInput(const wchar_t* function, const std::wstring& path) {
  DebugTrace(L"Fun:%s, Description:%s it's not exists!\r\n", function, path.c_str());
}
