// listenwnd [--class NAME] [--timeout MS] [--out FILE]
// Creates a hidden window, prints its handle in decimal on the first line of stdout
// and records the messages from WM_USER up that it receives. It ends when it is
// closed (WM_CLOSE) or after the time-out (default 30000 ms) and then writes one line
// per message, "order=N message=M wParam=W lParam=L sent=0|1 thread=T", to FILE or
// stdout. Exit code 0 when closed, 1 after the time-out, 2 on errors.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "listenwindow.h"
#include "textrecord.h"

namespace {

int Usage() {
  fwprintf(stderr, L"usage: listenwnd [--class NAME] [--timeout MS] [--out FILE]\n");
  return 2;
}

std::string Describe(const zultest::ReceivedMessage& received) {
  char line[160];
  snprintf(line, sizeof line, "order=%u message=%u wParam=%lu lParam=%ld sent=%d thread=%lu", received.order,
           received.message, static_cast<unsigned long>(received.wParam), static_cast<long>(received.lParam),
           received.sent ? 1 : 0, received.threadId);
  return line;
}

bool WriteRecords(const std::vector<zultest::ReceivedMessage>& messages, const std::wstring& path) {
  FILE* out = path.empty() ? stdout : _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  for (const zultest::ReceivedMessage& received : messages) fprintf(out, "%s\n", Describe(received).c_str());
  return path.empty() ? fflush(out) == 0 : fclose(out) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  zultest::UseBinaryStdout();
  std::wstring className = L"ZulListenWindow", outPath;
  DWORD timeoutMs = 30000;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::wstring option = argv[i];
    if (option == L"--class") {
      className = argv[i + 1];
    } else if (option == L"--timeout") {
      timeoutMs = wcstoul(argv[i + 1], nullptr, 10);
    } else if (option == L"--out") {
      outPath = argv[i + 1];
    } else {
      return Usage();
    }
  }

  zultest::CListenWindow window(className);
  if (!window.Handle()) {
    fwprintf(stderr, L"listenwnd: cannot create the window\n");
    return 2;
  }
  zultest::PrintLine(std::to_string(reinterpret_cast<ULONG_PTR>(window.Handle())));
  const bool closed = window.WaitClosed(timeoutMs);
  if (!WriteRecords(window.Messages(), outPath)) return 2;
  return closed ? 0 : 1;
}
