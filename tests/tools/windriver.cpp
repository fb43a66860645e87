// windriver [--pid PID] [--timeout MS] [--button NAME|ID]
// Waits for a message box (of process PID when given), prints its caption and text
// as two lines "caption=..." and "text=..." (UTF-8, control characters escaped) and
// presses the button when one is named. Exit codes: 0 done, 1 no box within the
// time-out, 2 no such button or the box stayed open, 3 bad arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "textrecord.h"
#include "qvbase/base/textconv.h"
#include "windowdriver.h"

namespace {

int Usage() {
  fwprintf(stderr, L"usage: windriver [--pid PID] [--timeout MS] [--button NAME|ID]\n");
  return 3;
}

bool ReadNumber(const wchar_t* text, DWORD& value) {
  wchar_t* end = nullptr;
  value = wcstoul(text, &end, 10);
  return *text && !*end;
}

void PrintField(const char* name, const std::wstring& value) {
  zultest::PrintLine(std::string(name) + "=" + zultest::EscapeRecord(WideToUtf8(value)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  zultest::UseBinaryStdout();
  DWORD processId = 0, timeoutMs = 30000;
  int buttonId = 0;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::wstring option = argv[i];
    if (option == L"--pid") {
      if (!ReadNumber(argv[i + 1], processId)) return Usage();
    } else if (option == L"--timeout") {
      if (!ReadNumber(argv[i + 1], timeoutMs)) return Usage();
    } else if (option == L"--button") {
      buttonId = zultest::ButtonIdFromName(argv[i + 1]);
      if (!buttonId) return Usage();
    } else {
      return Usage();
    }
  }

  HWND box = zultest::WaitForMessageBox(processId, timeoutMs);
  if (!box) {
    fwprintf(stderr, L"windriver: no message box within %lu ms\n", timeoutMs);
    return 1;
  }
  const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
  PrintField("caption", seen.caption);
  PrintField("text", seen.text);
  if (buttonId && !zultest::PressButton(box, buttonId)) {
    fwprintf(stderr, L"windriver: button %d missing or the box stayed open\n", buttonId);
    return 2;
  }
  return 0;
}
