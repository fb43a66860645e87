/*
 * Reads a window's client-area accessibility object, turns each of its children into an
 * AccessibleControl, and drives controls with synthesized mouse and keyboard input.
 * ListAccessibleControls asks for the child count and reads children 1 through that count through
 * ReadChild, and FindAccessibleControl searches that list. CentreOf and ClickAt click the middle
 * of a control's screen rectangle, and TypeText types into whichever control has the keyboard
 * focus.
 */
#include "accessdriver.h"

#include <oleacc.h>

namespace zultest {

namespace {

IAccessible* ClientAccessible(HWND window) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))))
    return nullptr;
  return accessible;
}

std::wstring TakeText(HRESULT hr, BSTR text) {
  // Copies the BSTR by its stored length, so embedded NULs survive, then frees it whatever the
  // outcome; SysFreeString accepts null.
  std::wstring result = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

AccessibleControl ReadChild(IAccessible* accessible, LONG childId) {
  AccessibleControl control;
  control.childId = childId;
  VARIANT child;
  VariantInit(&child);
  // A VT_I4 child id selects that child element rather than the object itself, which is id 0.
  child.vt = VT_I4;
  child.lVal = childId;
  BSTR text = nullptr;
  HRESULT hr = accessible->get_accName(child, &text);
  control.name = TakeText(hr, text);
  // Reset before each getter, so a getter that fails and leaves the pointer alone never hands the
  // earlier, already freed text to TakeText.
  text = nullptr;
  hr = accessible->get_accHelp(child, &text);
  control.id = TakeText(hr, text);
  text = nullptr;
  hr = accessible->get_accValue(child, &text);
  control.value = TakeText(hr, text);
  text = nullptr;
  hr = accessible->get_accDefaultAction(child, &text);
  control.defaultAction = TakeText(hr, text);
  VARIANT out;
  VariantInit(&out);
  if (SUCCEEDED(accessible->get_accRole(child, &out)) && out.vt == VT_I4) control.role = out.lVal;
  // Reset before reuse; role and state are kept only when they come back as integers and otherwise
  // stay 0.
  VariantInit(&out);
  if (SUCCEEDED(accessible->get_accState(child, &out)) && out.vt == VT_I4) control.state = out.lVal;
  long left = 0, top = 0, width = 0, height = 0;
  if (SUCCEEDED(accessible->accLocation(&left, &top, &width, &height, child)))
    control.location = RECT{left, top, left + width, top + height};
  return control;
}

}  // namespace

std::vector<AccessibleControl> ListAccessibleControls(HWND window) {
  std::vector<AccessibleControl> controls;
  IAccessible* accessible = ClientAccessible(window);
  if (!accessible) return controls;
  long count = 0;
  // A failed count leaves 0 and an empty list; children are numbered from 1 because 0 is the
  // object itself.
  accessible->get_accChildCount(&count);
  for (LONG id = 1; id <= count; ++id) controls.push_back(ReadChild(accessible, id));
  accessible->Release();
  return controls;
}

bool FindAccessibleControl(HWND window, const std::wstring& name, AccessibleControl& found) {
  for (const AccessibleControl& control : ListAccessibleControls(window)) {
    // A match on either the skin id or the accessible name counts, and the first child in order
    // wins.
    if (control.id == name || control.name == name) {
      found = control;
      return true;
    }
  }
  return false;
}

POINT CentreOf(const AccessibleControl& control) {
  // Integer middle: left 100 and right 181 give x 140.
  return POINT{(control.location.left + control.location.right) / 2,
               (control.location.top + control.location.bottom) / 2};
}

bool ClickAt(POINT screen) {
  // The click lands wherever the cursor is, so the cursor is moved first; true needs both the
  // press and the release injected.
  if (!SetCursorPos(screen.x, screen.y)) return false;
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

bool TypeText(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    // KEYEVENTF_UNICODE sends each UTF-16 unit as a character of its own, with no keyboard-layout
    // mapping; a surrogate pair goes as two units.
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(input);
    input.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  // Empty text counts as success; otherwise every press and release must be injected.
  return inputs.empty() ||
         SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

 }  // namespace zultest
