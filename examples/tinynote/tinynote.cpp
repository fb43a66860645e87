// TinyNote, the example product's program: one window with one note, kept in note.txt
// beside the program.
#include <windows.h>

#include <string>

namespace {

// Builds the note's path from the program's own full path: everything up to and including the last
// backslash, then note.txt; C:\Apps\tinynote.exe gives C:\Apps\note.txt.
std::wstring NotePath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.rfind(L'\\') + 1) + L"note.txt";
}

void LoadNote(HWND edit) {
  HANDLE file = CreateFileW(NotePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable note leaves the edit control empty.
  if (file == INVALID_HANDLE_VALUE) return;
  char bytes[65536];
  DWORD read = 0;
  // One byte fewer than the buffer is read, so the terminator at bytes[read] always fits; a longer
  // file shows only its first 65535 bytes.
  if (ReadFile(file, bytes, sizeof bytes - 1, &read, nullptr)) {
    bytes[read] = 0;
    SetWindowTextA(edit, bytes);
  }
  CloseHandle(file);
}

void SaveNote(HWND edit) {
  const int length = GetWindowTextLengthA(edit);
  // One extra char is reserved for the terminator that GetWindowTextA writes; only length bytes go
  // to the file.
  std::string text(length + 1, '\0');
  GetWindowTextA(edit, &text[0], length + 1);
  // CREATE_ALWAYS truncates the old note, so the file holds only the current text.
  HANDLE file = CreateFileW(NotePath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), length, &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Static, so the edit handle survives between messages.
  static HWND edit = nullptr;
  switch (message) {
    case WM_CREATE:
      // Created with zero size; the WM_SIZE case gives it the whole client area.
      edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0,
                             0, 0, window, nullptr, nullptr, nullptr);
      LoadNote(edit);
      return 0;
    case WM_SIZE:
      MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_SETFOCUS:
      SetFocus(edit);
      return 0;
    case WM_CLOSE:
      // Saved before DestroyWindow, while the edit control still exists.
      SaveNote(edit);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"TinyNoteWindow";
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, L"TinyNoteWindow", L"TinyNote", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                480, 360, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error; testing > 0 ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
