/*
 * Appends one line, ended with CRLF and converted to UTF-8, to launch-record.txt in the program's
 * folder. OPEN_ALWAYS creates the file on first use, and FILE_APPEND_DATA puts each write at its
 * end.
 */
#include "launchrecord.h"

#include <windows.h>

void AppendLaunchRecord(const std::wstring& line) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  path = path.substr(0, path.rfind(L'\\') + 1) + L"launch-record.txt";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\r\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? bytes : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  // The -1 length made the converted size count the terminator; size - 1 leaves it out.
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size() - 1), &written, nullptr);
  CloseHandle(file);
}
