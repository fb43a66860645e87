// tracecatch [--timeout MS] PROGRAM [ARGUMENTS...]
// Runs PROGRAM as its debugger and prints every text it sends to the debug channel
// (OutputDebugString) on stdout: one line per text, UTF-8, with line breaks and other
// control characters escaped (\r \n \t \\ \xHH). PROGRAM's own output goes to
// stderr, so stdout holds the trace alone. Exits with PROGRAM's exit code;
// past the time-out PROGRAM is ended and the exit code is 124.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tracedrun.h"
#include "textrecord.h"

namespace {

int Usage() {
  fwprintf(stderr, L"usage: tracecatch [--timeout MS] PROGRAM [ARGUMENTS...]\n");
  return 2;
}

// The raw command-line text after the first `skip` arguments, as the shell wrote it.
const wchar_t* SkipArguments(const wchar_t* line, int skip) {
  for (int i = 0; i < skip; ++i) {
    while (*line == L' ' || *line == L'\t') ++line;
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
      if (*line == L'"') quoted = !quoted;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  zultest::UseBinaryStdout();
  int first = 1;
  zultest::TraceOptions options;
  options.timeoutMs = INFINITE;
  if (argc > 2 && wcscmp(argv[1], L"--timeout") == 0) {
    wchar_t* end = nullptr;
    options.timeoutMs = wcstoul(argv[2], &end, 10);
    if (*end) return Usage();
    first = 3;
  }
  if (first >= argc) return Usage();

  // The program's own command line stays as written: installers parse it themselves.
  const std::wstring commandLine = SkipArguments(GetCommandLineW(), first);
  options.childOutput = GetStdHandle(STD_ERROR_HANDLE);
  options.onTrace = [](const std::string& text) { zultest::PrintLine(zultest::EscapeRecord(text)); };
  const zultest::TracedRun run = zultest::RunTraced(commandLine, options);
  if (run.startError) {
    fwprintf(stderr, L"tracecatch: cannot start %ls (error %lu)\n", argv[first], run.startError);
    return 2;
  }
  if (run.timedOut) fwprintf(stderr, L"tracecatch: time-out, the program was ended\n");
  return static_cast<int>(run.exitCode);
}
