// The scripts' words to the user and to the log: a message box without owner and a
// line in the installer's log.
#include <windows.h>

#include <string>

#include "hostfunction.h"
#include "hostsystem.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/textconv.h"

// Text, caption and style by count: one to three arguments; none or more than three
// show an empty box.
int Lua_MsgBox(lua_State* L) {
  const int count = lua_gettop(L);
  const bool shown = count >= 1 && count <= 3;
  const std::wstring text = shown ? ArgText(L, 1) : std::wstring();
  const std::wstring caption = shown && count >= 2 ? ArgText(L, 2) : std::wstring();
  const UINT style = count == 3 ? static_cast<UINT>(lua_tounsigned(L, 3)) : MB_OK;
  lua_pushinteger(L, MessageBoxW(nullptr, text.c_str(), caption.c_str(), style));
  return 1;
}

// The log names the engine as the unit of every script line; the text goes there in
// the thread's ANSI code page.
int Lua_Logout(lua_State* L) {
  const std::wstring text = ArgText(L, 1);
  // The debugger's line alone (as DebugTrace sends it, at most 1024 units): the log has a
  // line of its own, in the ANSI code page.
  OutputDebugStringW((L"qk " + text.substr(0, 1020)).c_str());
  LogInfoRaw("[{} {}: {}] log:{}", "zulscriptengine", __func__, __LINE__, WideToAnsi(text.c_str()));
  return 0;
}
