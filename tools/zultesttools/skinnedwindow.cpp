/*
 * Drives another process's window with real input. WaitFor polls a condition, PressKeys sends
 * chords through SendInput, and FindProcessWindow picks a visible top-level window by process and
 * class. CSkinnedWindow finds controls by name through FindAccessibleControl, then reads their
 * state or clicks their centre. Every query searches afresh.
 */
#include "skinnedwindow.h"

#include <oleacc.h>

#include <vector>

namespace zultest {

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  // The condition is tested before the deadline, so with a timeout of 0 it is still tried once.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  // Walking backwards means {VK_CONTROL, 'A'} gives Ctrl down, A down, A up, Ctrl up.
  for (auto key = keys.end(); key != keys.begin();) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *--key;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  // A single call keeps other input from falling between these events.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

namespace {

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // Returning TRUE continues the enumeration, and FALSE stops it at the first match. Class names
  // longer than 63 characters are cut and so never match.
  if (owner != search->processId || wcscmp(name, search->className) != 0 || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const wchar_t* className) {
  WindowSearch search = {processId, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool CSkinnedWindow::Has(const std::wstring& name) const {
  AccessibleControl control;
  return FindAccessibleControl(window_, name, control);
}

AccessibleControl CSkinnedWindow::Control(const std::wstring& name) const {
  AccessibleControl control;
  // A failed search returns a default control, not a partly filled one.
  if (!FindAccessibleControl(window_, name, control)) return AccessibleControl();
  return control;
}

bool CSkinnedWindow::Shown(const std::wstring& name) const {
  AccessibleControl control;
  return FindAccessibleControl(window_, name, control) && !(control.state & STATE_SYSTEM_INVISIBLE);
}

bool CSkinnedWindow::Enabled(const std::wstring& name) const {
  AccessibleControl control;
  return FindAccessibleControl(window_, name, control) && !(control.state & STATE_SYSTEM_UNAVAILABLE);
}

bool CSkinnedWindow::Checked(const std::wstring& name) const {
  AccessibleControl control;
  return FindAccessibleControl(window_, name, control) && (control.state & STATE_SYSTEM_CHECKED);
}

bool CSkinnedWindow::Click(const std::wstring& name) const {
  AccessibleControl control;
  if (!FindAccessibleControl(window_, name, control)) return false;
  // The window is brought forward first, so the click lands on it rather than on one covering it.
  SetForegroundWindow(window_);
  return ClickAt(CentreOf(control));
}

bool CSkinnedWindow::TypeInto(const std::wstring& name, const std::wstring& text) const {
  if (!Click(name)) return false;
  // The pauses give the target time to take focus and to handle the keys before Tab.
  Sleep(300);
  PressKeys({VK_CONTROL, 'A'});
  TypeText(text);
  Sleep(300);
  // Moving the focus away hands the typed text to the control.
  PressKeys({VK_TAB});
  return WaitFor([&] { return Control(name).value == text; }, 5000);
}

}  // namespace zultest
