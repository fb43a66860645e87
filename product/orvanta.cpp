// Orvanta, the client that the installer puts in place. A small window of class
// "OrvantaWnd" that stays up until it is closed. Every start records its switches (see
// launchrecord.h), so that what the installer and the shortcuts ask of it can be read back:
//   --backup-ai-tool-configs [--legacy-upgrade]  the installer's backup run: record, exit 0
//   /auto                                          started with Windows (the Run value)
//   /menu                                          started from the Start menu
// A second start while the window is up brings that window forward and exits.
#include <windows.h>

#include <string>

#include "launchrecord.h"

namespace {

const wchar_t kWindowClass[] = L"OrvantaWnd";

// The command line without the program's own name.
std::wstring Switches() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring switches;
  for (int i = 1; argv && i < count; ++i) {
    if (!switches.empty()) switches += L' ';
    switches += argv[i];
  }
  LocalFree(argv);
  return switches;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, L"Orvanta", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::wstring switches = Switches();
  AppendLaunchRecord(switches);
  if (switches.find(L"--backup-ai-tool-configs") != std::wstring::npos) return 0;

  if (HWND running = FindWindowW(kWindowClass, nullptr)) {
    ShowWindow(running, SW_RESTORE);
    SetForegroundWindow(running);
    return 0;
  }
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kWindowClass, L"Orvanta", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                360, 240, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  // Started with Windows it waits minimised; otherwise it shows itself.
  ShowWindow(window, switches == L"/auto" ? SW_SHOWMINNOACTIVE : show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
