// proctestprobe [--sleep MS] [--exit N] [--window CLASS]
// A stand-in program for the process host functions. It appends what it saw to
// "<its own path>.record", one "key=value" line each: at start its show command
// (show=-1 when the starter gave none), command line and current folder; with
// --window, every close request and every message from WM_USER up that its window of
// class CLASS receives (it ignores the close requests); and "end" just before it
// exits with N (default 0) after MS milliseconds (default 0; 30000 with a window).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void Record(const std::wstring& line) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = std::wstring(self) + L".record";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\n";
  char utf8[4096];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8,
                                         sizeof utf8, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

std::wstring Hex(WPARAM value) {
  wchar_t text[16];
  _snwprintf(text, 16, L"0x%x", static_cast<unsigned>(value));
  return text;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    Record(L"syscommand=" + Hex(wParam) + L" " + std::to_wstring(lParam));
    return 0;
  }
  if (message == WM_CLOSE) {
    Record(L"close");
    return 0;
  }
  if (message >= WM_USER && message < 0xC000) {
    Record(L"message=" + Hex(message) + L" " + std::to_wstring(wParam) + L" " + std::to_wstring(lParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RunWindow(const wchar_t* className, DWORD lifetimeMs) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(className, L"proctestprobe", WS_OVERLAPPEDWINDOW, 0, 0, 160, 80, nullptr, nullptr,
                              nullptr, nullptr);
  if (!window) return;
  Record(L"window");
  SetTimer(window, 1, lifetimeMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == window) break;
    DispatchMessageW(&msg);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  Record(L"show=" + std::to_wstring(show));
  Record(L"cmdline=" + std::wstring(GetCommandLineW()));
  Record(L"cwd=" + std::wstring(folder));

  const wchar_t* windowClass = nullptr;
  DWORD sleepMs = 0;
  bool sleepGiven = false;
  int exitCode = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--sleep") {
      sleepMs = wcstoul(argv[++i], nullptr, 10);
      sleepGiven = true;
    } else if (arg == L"--exit") {
      exitCode = _wtoi(argv[++i]);
    } else if (arg == L"--window") {
      windowClass = argv[++i];
    }
  }
  if (windowClass)
    RunWindow(windowClass, sleepGiven ? sleepMs : 30000);
  else
    Sleep(sleepMs);
  Record(L"end");
  return exitCode;
}
