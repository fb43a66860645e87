#include "windowdriver.h"

#include <cwctype>

namespace zultest {

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kCloseWaitMs = 5000;
constexpr int kMessageTextId = 0xFFFF;

struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM parameter) {
  BoxSearch& search = *reinterpret_cast<BoxSearch*>(parameter);
  wchar_t className[16] = {};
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
  text.resize(GetWindowTextW(window, &text[0], length + 1));
  return text;
}

bool WaitClosed(HWND window, DWORD timeoutMs) {
  for (DWORD waited = 0; IsWindow(window); waited += kPollMs) {
    if (waited >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

}  // namespace

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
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
  if (name.empty() || name.size() > 5) return 0;
  for (const wchar_t c : name)
    if (!iswdigit(c)) return 0;
  return _wtoi(name.c_str());
}

CBoxAnswerer::CBoxAnswerer(DWORD processId, int buttonId)
    : processId_(processId), buttonId_(buttonId), thread_([this] { Run(); }) {}

CBoxAnswerer::~CBoxAnswerer() { Stop(); }

std::vector<MessageBoxSeen> CBoxAnswerer::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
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

}  // namespace zultest
