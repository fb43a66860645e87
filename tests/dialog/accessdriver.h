// Accessibility and real input for the dialog tests, until the window toolkit's test
// driver offers them (same names and behaviour as its windowdriver.h announces).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zultest {

struct AccessibleControl {
  LONG childId = 0;
  std::wstring name;
  std::wstring id;  // the skin's control name (accHelp)
  LONG role = 0;
  LONG state = 0;
  std::wstring value;
  std::wstring defaultAction;
  RECT location = {};  // screen pixels
};

bool FindAccessibleControl(HWND window, const std::wstring& name, AccessibleControl& found);
std::vector<AccessibleControl> ListAccessibleControls(HWND window);
bool ClickAt(POINT screen);
bool TypeText(const std::wstring& text);
POINT CentreOf(const AccessibleControl& control);

}  // namespace zultest
