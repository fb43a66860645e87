#include "debugtrace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kTraceUnits = 1024;

void SendTrace(const wchar_t* format, va_list args) {
  wchar_t buffer[kTraceUnits] = L"qk ";
  // Leaves room for the terminator: a longer text is cut at the buffer's size.
  _vsnwprintf(buffer + 3, kTraceUnits - 4, format, args);
  OutputDebugStringW(buffer);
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
  SendTrace(format, args);
  va_end(args);
}

void DebugTraceFailureAt(const wchar_t* message, const wchar_t* file, int line) {
  // Taken first: the two lines before the error line may change the thread's last error.
  const DWORD error = GetLastError();
  const std::wstring text = message ? message : L"";
  TraceWithTail(text, L"qk file:%s\r\n", file);
  TraceWithTail(text, L"qk line:%d\r\n", line);
  TraceWithTail(text, L"qk err:%d\r\n", static_cast<int>(error));
  SetLastError(error);
}
