// Diagnostics sent to an attached debugger with OutputDebugStringW and written to the log
// file (qvbaselog.h) as "[trace] " lines, once it is open.
#pragma once

#define ZUL_WIDEN2(x) L##x
#define ZUL_WIDEN(x) ZUL_WIDEN2(x)

// One "qk "-prefixed line of at most 1024 units; the printf-style format may end in "\r\n".
void DebugTrace(const wchar_t* format, ...);

// The three lines that trace a failed Win32 call: message + file, line and error tails.
void DebugTraceFailureAt(const wchar_t* message, const wchar_t* file, int line);
#define DebugTraceFailure(message) DebugTraceFailureAt(message, ZUL_WIDEN(__FILE__), __LINE__)
