// windriver [--pid PID] [--timeout MS] [--button NAME|ID]
// Waits for a message box (of process PID when given), prints its caption and text
// as two lines "caption=..." and "text=..." (UTF-8, control characters escaped) and
// presses the button when one is named. Exit codes: 0 done, 1 no box within the
// time-out, 2 no such button or the box stayed open, 3 bad arguments.
//
// windriver --window CLASS --control NAME [--timeout MS] [--do press|click|type TEXT]
// Waits for a visible window of class CLASS, finds its drawn control NAME (its skin name
// or accessible name) through accessibility, prints "name=", "id=", "role=", "state=",
// "value=" and "location=l,t,r,b", then does its default action (press), a real mouse
// click at its centre (click), or clicks it and types TEXT (type). Exit codes as above;
// 2 when the control is not found or the action fails.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "textrecord.h"
#include "qvbase/base/textconv.h"
#include "windowdriver.h"

namespace {

int Usage() {
  fwprintf(stderr, L"usage: windriver [--pid PID] [--timeout MS] [--button NAME|ID]\n"
                   L"       windriver --window CLASS --control NAME [--timeout MS] [--do press|click|type TEXT]\n");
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

// The accessible control mode; `action` is empty, "press", "click" or "type".
int DriveControl(const std::wstring& windowClass, const std::wstring& name, const std::wstring& action,
                 const std::wstring& text, DWORD timeoutMs) {
  HWND window = nullptr;
  for (DWORD waited = 0; !(window = FindWindowW(windowClass.c_str(), nullptr)) || !IsWindowVisible(window);
       waited += 50) {
    if (waited >= timeoutMs) {
      fwprintf(stderr, L"windriver: no window of class %ls\n", windowClass.c_str());
      return 1;
    }
    Sleep(50);
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  zultest::AccessibleControl control;
  if (!zultest::FindAccessibleControl(window, name, control)) {
    fwprintf(stderr, L"windriver: no control %ls\n", name.c_str());
    return 2;
  }
  PrintField("name", control.name);
  PrintField("id", control.id);
  PrintField("role", std::to_wstring(control.role));
  PrintField("state", std::to_wstring(control.state));
  PrintField("value", control.value);
  const RECT& r = control.location;
  PrintField("location", std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
                             std::to_wstring(r.right) + L"," + std::to_wstring(r.bottom));
  bool done = true;
  if (action == L"press") done = zultest::DoAccessibleDefaultAction(window, control.childId);
  if (action == L"click" || action == L"type") {
    SetForegroundWindow(window);
    done = zultest::ClickAt(zultest::CentreOf(control));
  }
  if (done && action == L"type") {
    Sleep(200);  // the click gives the control the focus first
    done = zultest::TypeText(text);
  }
  return done ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  zultest::UseBinaryStdout();
  DWORD processId = 0, timeoutMs = 30000;
  int buttonId = 0;
  std::wstring windowClass, controlName, action, text;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::wstring option = argv[i];
    if (option == L"--pid") {
      if (!ReadNumber(argv[i + 1], processId)) return Usage();
    } else if (option == L"--timeout") {
      if (!ReadNumber(argv[i + 1], timeoutMs)) return Usage();
    } else if (option == L"--window") {
      windowClass = argv[i + 1];
    } else if (option == L"--control") {
      controlName = argv[i + 1];
    } else if (option == L"--do") {
      action = argv[i + 1];
      if (action == L"type") {
        if (i + 2 >= argc) return Usage();
        text = argv[++i + 1];
      } else if (action != L"press" && action != L"click") {
        return Usage();
      }
    } else if (option == L"--button") {
      buttonId = zultest::ButtonIdFromName(argv[i + 1]);
      if (!buttonId) return Usage();
    } else {
      return Usage();
    }
  }

  if (!windowClass.empty() || !controlName.empty()) {
    if (windowClass.empty() || controlName.empty() || buttonId) return Usage();
    return DriveControl(windowClass, controlName, action, text, timeoutMs);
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
