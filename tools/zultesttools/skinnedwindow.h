// Drives another program's skinned window as a person does: controls found by their skin
// name through accessibility, pressed with real clicks, text typed with real keys.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "windowdriver.h"

namespace zultest {

// Polls `condition` every 50 ms; false when it is still false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);

// Presses the keys down in order and lets them go in reverse order (a chord such as
// Ctrl+A), as real keyboard input.
void PressKeys(std::initializer_list<WORD> keys);

// The first visible top-level window of class `className` that belongs to `processId`.
HWND FindProcessWindow(DWORD processId, const wchar_t* className);

class CSkinnedWindow {
 public:
  explicit CSkinnedWindow(HWND window = nullptr) : window_(window) {}
  HWND Handle() const { return window_; }

  bool Has(const std::wstring& name) const;
  // The control, or one with an empty id when there is none of that name.
  AccessibleControl Control(const std::wstring& name) const;
  bool Shown(const std::wstring& name) const;
  bool Enabled(const std::wstring& name) const;
  bool Checked(const std::wstring& name) const;
  // Brings the window forward and clicks the control's centre.
  bool Click(const std::wstring& name) const;
  // Replaces the text of the edit control `name` by typing (Ctrl+A, the text, Tab to hand
  // it over); true when the control then shows `text`.
  bool TypeInto(const std::wstring& name, const std::wstring& text) const;

 private:
  HWND window_;
};

}  // namespace zultest
