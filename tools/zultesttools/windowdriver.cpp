/*
 * Drives other processes' windows from outside. Dialogs of class "#32770" are found by polling the
 * top-level windows every 50 ms, read for caption and message text, and answered by posting
 * WM_COMMAND; CBoxAnswerer repeats this on its own thread until stopped. The Active Accessibility
 * part walks a window's client object depth first into a flat list of AccessibleControl records
 * linked by parent ids, checks that list and runs default actions. The last part sends synthetic
 * mouse and keyboard input through SendInput.
 */
#include "windowdriver.h"

#include <oleacc.h>

#include <cwctype>
#include <set>

namespace zultest {

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kCloseWaitMs = 5000;
constexpr int kMessageTextId = 0xFFFF;

struct BoxSearch {
  DWORD processId;
  HWND found;
};

// EnumWindows callback over top-level windows: returning FALSE stops at the first match, and TRUE
// goes on to the next window.
BOOL CALLBACK MatchBox(HWND window, LPARAM parameter) {
  BoxSearch& search = *reinterpret_cast<BoxSearch*>(parameter);
  wchar_t className[16] = {};
  // Longer class names are cut to 15 characters and so cannot equal "#32770".
  GetClassNameW(window, className, 16);
  if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search.processId != 0 && owner != search.processId) return TRUE;
  search.found = window;
  return FALSE;
}

HWND FindMessageBox(DWORD processId) {
  BoxSearch search = {processId, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring WindowText(HWND window) {
  if (!window) return std::wstring();
  const int length = GetWindowTextLengthW(window);
  std::wstring text(length + 1, L'\0');
  // Resized to the count actually copied, which may be shorter than the length asked for a moment
  // earlier.
  text.resize(GetWindowTextW(window, &text[0], length + 1));
  return text;
}

bool WaitClosed(HWND window, DWORD timeoutMs) {
  // Polls every 50 ms; with kCloseWaitMs this makes about 100 checks, and a window already gone
  // returns true at once.
  for (DWORD waited = 0; IsWindow(window); waited += kPollMs) {
    if (waited >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

}  // namespace

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
  // One search happens before any sleep, so a timeout of 0 still looks once; longer waits round up
  // to a multiple of 50 ms.
  for (DWORD waited = 0;; waited += kPollMs) {
    if (HWND box = FindMessageBox(processId)) return box;
    if (waited >= timeoutMs) return nullptr;
    Sleep(kPollMs);
  }
}

MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  seen.caption = WindowText(box);
  seen.text = WindowText(GetDlgItem(box, kMessageTextId));
  return seen;
}

bool PressButton(HWND box, int buttonId) {
  HWND button = GetDlgItem(box, buttonId);
  if (!button) return false;
  // The dialog's own command path: works without focus or a window manager.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // PostMessageW does not wait, so success is judged only by the box disappearing.
  return WaitClosed(box, kCloseWaitMs);
}

int ButtonIdFromName(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    int id;
  } kButtons[] = {{L"ok", IDOK},         {L"cancel", IDCANCEL}, {L"abort", IDABORT},
                  {L"retry", IDRETRY},   {L"ignore", IDIGNORE}, {L"yes", IDYES},
                  {L"no", IDNO},         {L"close", IDCLOSE},   {L"help", IDHELP},
                  {L"tryagain", IDTRYAGAIN}, {L"continue", IDCONTINUE}};
  for (const auto& button : kButtons)
    if (_wcsicmp(name.c_str(), button.name) == 0) return button.id;
  // Only 1 to 5 decimal digits are accepted, so _wtoi stays in range; "6" gives 6, while "0" gives
  // 0 and so counts as unknown.
  if (name.empty() || name.size() > 5) return 0;
  for (const wchar_t c : name)
    if (!iswdigit(c)) return 0;
  return _wtoi(name.c_str());
}

CBoxAnswerer::CBoxAnswerer(DWORD processId, int buttonId)
    : processId_(processId), buttonId_(buttonId), thread_([this] { Run(); }) {}

// Joins the thread before the members it uses are destroyed; a second Stop finds the thread not
// joinable and skips the join.
CBoxAnswerer::~CBoxAnswerer() { Stop(); }

std::vector<MessageBoxSeen> CBoxAnswerer::Stop() {
  // Run sees the flag only between searches, so Stop can wait one poll plus one PressButton of up
  // to 5 seconds.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy; the list itself is kept.
  return boxes_;
}

void CBoxAnswerer::Run() {
  while (!stopping_) {
    HWND box = FindMessageBox(processId_);
    if (!box) {
      Sleep(kPollMs);
      continue;
    }
    MessageBoxSeen seen = ReadMessageBox(box);
    seen.pressed = PressButton(box, buttonId_);
    std::lock_guard<std::mutex> hold(lock_);
    boxes_.push_back(seen);
    // A box that cannot be closed would be seen again and again.
    if (!seen.pressed) return;
  }
}

namespace {

// The returned interface is owned by the caller, which must Release it.
IAccessible* ClientAccessible(HWND window) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))))
    return nullptr;
  return accessible;
}

// The BSTR is freed on every path, also when the call failed or returned null.
std::wstring TakeText(HRESULT hr, BSTR text) {
  std::wstring result = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

AccessibleControl ReadChild(IAccessible* accessible, LONG childId) {
  AccessibleControl control;
  control.childId = childId;
  VARIANT child;
  VariantInit(&child);
  // A VT_I4 child id addresses one child of `accessible`; CHILDID_SELF addresses the object
  // itself.
  child.vt = VT_I4;
  child.lVal = childId;
  BSTR text = nullptr;
  HRESULT hr = accessible->get_accName(child, &text);
  control.name = TakeText(hr, text);
  // Reset before each call so a failing getter cannot hand the already freed string to TakeText
  // again.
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
  // Role and state are taken only when given as integers; any other form leaves them 0.
  if (SUCCEEDED(accessible->get_accRole(child, &out)) && out.vt == VT_I4) control.role = out.lVal;
  VariantInit(&out);
  if (SUCCEEDED(accessible->get_accState(child, &out)) && out.vt == VT_I4) control.state = out.lVal;
  long left = 0, top = 0, width = 0, height = 0;
  if (SUCCEEDED(accessible->accLocation(&left, &top, &width, &height, child)))
    control.location = RECT{left, top, left + width, top + height};
  return control;
}

// The children of `object` as child ids.
std::vector<LONG> ChildIds(IAccessible* object) {
  std::vector<LONG> ids;
  long count = 0;
  if (FAILED(object->get_accChildCount(&count)) || count <= 0) return ids;
  IEnumVARIANT* children = nullptr;
  if (FAILED(object->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&children)))) {
    // Without an enumerator, children are taken as ids 1 to count.
    for (LONG id = 1; id <= count; ++id) ids.push_back(id);
    return ids;
  }
  children->Reset();
  std::vector<VARIANT> got(count);
  ULONG fetched = 0;
  // Next may return fewer than count; entries that are not VT_I4 are skipped, and every fetched
  // VARIANT is cleared.
  children->Next(static_cast<ULONG>(count), got.data(), &fetched);
  for (ULONG i = 0; i < fetched; ++i) {
    if (got[i].vt == VT_I4) ids.push_back(got[i].lVal);
    VariantClear(&got[i]);
  }
  children->Release();
  return ids;
}

// Each node is appended before its descendants. parentId is the id under which the nested object
// sits in its parent, and 0 is the client object itself.
void Walk(IAccessible* object, LONG parentId, std::vector<AccessibleControl>& out) {
  for (LONG id : ChildIds(object)) {
    AccessibleControl control = ReadChild(object, id);
    control.parentId = parentId;
    out.push_back(control);
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = id;
    IDispatch* dispatch = nullptr;
    // Only S_OK with an object means the child is an object of its own with children to walk; a
    // plain element gives no object and is a leaf.
    if (object->get_accChild(child, &dispatch) != S_OK || !dispatch) continue;
    IAccessible* inner = nullptr;
    if (SUCCEEDED(dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&inner)))) {
      Walk(inner, id, out);
      inner->Release();
    }
    dispatch->Release();
  }
}

}  // namespace

std::vector<AccessibleControl> ListAccessibleControls(HWND window) {
  std::vector<AccessibleControl> controls;
  IAccessible* accessible = ClientAccessible(window);
  if (!accessible) return controls;
  Walk(accessible, 0, controls);
  accessible->Release();
  return controls;
}

AccessibleControl ReadAccessibleWindow(HWND window) {
  IAccessible* accessible = ClientAccessible(window);
  if (!accessible) return AccessibleControl();
  AccessibleControl self = ReadChild(accessible, CHILDID_SELF);
  accessible->Release();
  return self;
}

std::vector<std::wstring> AccessibilityFaults(const std::vector<AccessibleControl>& tree) {
  std::vector<std::wstring> faults;
  std::set<LONG> ids;
  for (const AccessibleControl& node : tree) {
    // The label carries the skin name from accHelp, so a fault can be traced back to the skin.
    const std::wstring what = L"child " + std::to_wstring(node.childId) + L" (" + node.id + L")";
    if (!node.role) faults.push_back(what + L" has no role");
    if (node.name.empty() && node.value.empty()) faults.push_back(what + L" has neither name nor value");
    if (node.name.empty() && (node.role == ROLE_SYSTEM_GROUPING || node.role == ROLE_SYSTEM_GRAPHIC))
      faults.push_back(what + L" is an unnamed grouping or graphic");
    // insert reports false for an id already in the set, which marks the repeat.
    if (!ids.insert(node.childId).second) faults.push_back(what + L" is seen twice");
  }
  return faults;
}

bool FindAccessibleControl(HWND window, const std::wstring& name, AccessibleControl& found) {
  for (const AccessibleControl& control : ListAccessibleControls(window)) {
    // Walks the whole tree on each call and returns the first match in walk order, checking the
    // skin name first and then the accessible name.
    if (control.id == name || control.name == name) {
      found = control;
      return true;
    }
  }
  return false;
}

bool DoAccessibleDefaultAction(HWND window, LONG childId) {
  IAccessible* accessible = ClientAccessible(window);
  if (!accessible) return false;
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = childId;
  const HRESULT hr = accessible->accDoDefaultAction(child);
  accessible->Release();
  return SUCCEEDED(hr);
}

POINT CentreOf(const AccessibleControl& control) {
  // Integer division rounds down: left 10 and right 41 give x 25.
  return POINT{(control.location.left + control.location.right) / 2,
               (control.location.top + control.location.bottom) / 2};
}

bool ClickAt(POINT screen) {
  // The click events carry no position and land where the cursor is, so the cursor is moved first.
  if (!SetCursorPos(screen.x, screen.y)) return false;
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

bool MoveTo(POINT screen) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 over the primary screen.
  input.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  // On a 1920-pixel-wide screen, x 959 maps to 959 * 65535 / 1919 = 32750, and x 1919 maps to
  // 65535.
  input.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return SendInput(1, &input, sizeof input) == 1;
}

bool TypeText(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE, the UTF-16 unit goes in wScan with no virtual key, so the keyboard
    // layout does not matter; each unit becomes a down event and an up event.
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(input);
    input.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  // Empty text succeeds without any input; otherwise every event must have been inserted.
  return inputs.empty() ||
         SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

}  // namespace zultest
