/*
 * Formats an install-manager trace once and sends it two ways: to the debugger, prefixed and as
 * written, and to the log in UTF-8 with function and line, after its trailing line breaks are
 * stripped.
 */
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "installmgr.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/textconv.h"

void TraceInstallMgr(const char* function, int line, const wchar_t* format, ...) {
  wchar_t text[4096] = {};
  va_list args;
  va_start(args, format);
  _vsnwprintf(text, 4095, format, args);
  va_end(args);

  std::wstring traced = L"qk ";
  traced += text;
  OutputDebugStringW(traced.c_str());

  std::wstring logged = text;
  while (!logged.empty() && (logged.back() == L'\r' || logged.back() == L'\n')) logged.pop_back();
  const std::string utf8 = WideToUtf8(logged);
  // A message that is empty after stripping is not logged.
  if (!utf8.empty()) LogInfoRaw("[installmgr {}: {}] {}", function, line, utf8);
}
