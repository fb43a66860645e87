// The fatal path of every script error: a message box with the call stack, then exit.
#include <windows.h>

#include <cstdio>
#include <string>

#include "enginetexts.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/textconv.h"
#include "utility/zultransaction/installtransaction.h"
#include "zulscriptengine.h"

namespace {

// A frame's source may be a whole text chunk: size the line to fit.
void AppendFormat(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string line(length + 1, '\0');
    vsnprintf(&line[0], line.size(), format, args);
    line.resize(length);
    text += line;
  }
  va_end(args);
}

}  // namespace

void AppendCallStack(lua_State* L, int level, std::string& text) {
  lua_Debug ar;
  for (; lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "nSlu", &ar);
    const char* prefix = "--  | ";
    if (level == 0) {
      text += "      <call stack>\n";
      prefix = "-> | ";
    }
    if (ar.name)
      AppendFormat(text, "%s%s() : line %d [%s : line %d]\n", prefix, ar.name, ar.currentline,
                   ar.source, ar.linedefined);
    else
      AppendFormat(text, "%sunknown : line %d [%s : line %d]\n", prefix, ar.currentline,
                   ar.source, ar.linedefined);
  }
}

int OnScriptError(lua_State* L) {
  // The machine is as it was before the install by the time the user reads the error.
  CInstallTransaction::Instance().RollbackBeforeExit(L"a script error");
  const char* message = lua_tostring(L, -1);
  std::string text = message ? message : "(null)";
  text += "\n";
  AppendCallStack(L, 0, text);
  std::wstring shown = AnsiToWide(text.c_str());
  const CEngineTexts& texts = CEngineTexts::Instance();
  shown += texts.Text(TextId::kScriptErrorFooter);
  MessageBoxW(nullptr, shown.c_str(), texts.Text(TextId::kScriptErrorCaption).c_str(), MB_ICONERROR);
  ExitProcess(kExitScriptError);
}
