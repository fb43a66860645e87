// windowhost [--shell] [--ignore-close] [--no-window] [--exit N] [--timeout MS]
// A stand-in program for process tests. It writes its command line to
// "<its own path>.cmdline", then, unless --no-window, shows a top-level window until
// the window is closed or the time-out passes, and exits with N (default 0).
//   --shell         makes its window the desktop's shell window, as Explorer's is
//   --ignore-close  swallows WM_CLOSE and SC_CLOSE, so only termination ends it
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool g_ignoreClose = false;
int g_exitCode = 0;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE && g_ignoreClose) return 0;
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && g_ignoreClose) return 0;
  // Asked to close: the process ends at once with its code. Tearing down the window and
  // the libraries takes longer the busier the machine is (once more than the three
  // seconds that closing by process id waits), and a test timing how soon a close
  // request is answered must not count it.
  if (message == WM_CLOSE) TerminateProcess(GetCurrentProcess(), g_exitCode);
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

void RecordCommandLine() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = std::wstring(self) + L".cmdline";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const wchar_t* text = GetCommandLineW();
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

// user32 exports it without a declaration in the headers.
void MakeShellWindow(HWND window) {
  using SetShellWindowFn = BOOL(WINAPI*)(HWND);
  auto setShell = reinterpret_cast<SetShellWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
  if (setShell) setShell(window);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  RecordCommandLine();
  bool shell = false, window = true;
  DWORD timeoutMs = 60000;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--shell") shell = true;
    else if (arg == L"--ignore-close") g_ignoreClose = true;
    else if (arg == L"--no-window") window = false;
    else if (arg == L"--exit" && i + 1 < argc) g_exitCode = _wtoi(argv[++i]);
    else if (arg == L"--timeout" && i + 1 < argc) timeoutMs = wcstoul(argv[++i], nullptr, 10);
  }
  if (!window) return g_exitCode;

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ZulWindowHost";
  RegisterClassW(&windowClass);
  HWND handle = CreateWindowW(L"ZulWindowHost", L"windowhost", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  if (!handle) return 2;
  if (shell) MakeShellWindow(handle);
  ShowWindow(handle, SW_SHOWNOACTIVATE);
  SetTimer(handle, 1, timeoutMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == handle) break;
    DispatchMessageW(&msg);
  }
  return g_exitCode;
}
