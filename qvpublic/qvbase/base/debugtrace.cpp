#include "debugtrace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"

namespace {

constexpr size_t kTraceUnits = 1024;

std::wstring WithoutLineEnd(std::wstring text) {
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

// The debugger is only there while someone debugs: a user's machine keeps the trace in
// the log file, one line each, without the prefix and the line end. Writing the file
// leaves the caller's last error as it was.
void LogTrace(const std::wstring& text) {
  const DWORD error = GetLastError();
  const std::wstring line = WithoutLineEnd(text);
  if (!line.empty()) LogInfoRaw("[trace] {}", WideToUtf8(line));
  SetLastError(error);
}

// Returns the text sent, without the prefix.
std::wstring SendTrace(const wchar_t* format, va_list args) {
  wchar_t buffer[kTraceUnits] = L"qk ";
  // Leaves room for the terminator: a longer text is cut at the buffer's size.
  _vsnwprintf(buffer + 3, kTraceUnits - 4, format, args);
  OutputDebugStringW(buffer);
  return buffer + 3;
}

void TraceWithTail(const std::wstring& message, const wchar_t* tail, ...) {
  std::wstring format = message + tail;
  va_list args;
  va_start(args, tail);
  SendTrace(format.c_str(), args);
  va_end(args);
}

}  // namespace

void DebugTrace(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogTrace(SendTrace(format, args));
  va_end(args);
}

void DebugTraceFailureAt(const wchar_t* message, const wchar_t* file, int line) {
  // Taken first: the two lines before the error line may change the thread's last error.
  const DWORD error = GetLastError();
  const std::wstring text = message ? message : L"";
  TraceWithTail(text, L"qk file:%s\r\n", file);
  TraceWithTail(text, L"qk line:%d\r\n", line);
  TraceWithTail(text, L"qk err:%d\r\n", static_cast<int>(error));
  // The log has the three in one line.
  const std::wstring lead = WithoutLineEnd(text);
  LogTrace((lead.empty() ? lead : lead + L" ") + L"(file " + file + L", line " + std::to_wstring(line) +
           L", error " + std::to_wstring(error) + L")");
  SetLastError(error);
}
