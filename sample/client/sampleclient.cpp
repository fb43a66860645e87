// The sample product's client. Run by the installer with "--backup-ai-tool-configs"
// (and "--legacy-upgrade" when it replaces an earlier installation), it records the
// switches it got in "backup-run.txt" beside itself and exits 0.
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  if (!wcsstr(commandLine, L"--backup-ai-tool-configs")) {
    MessageBoxW(nullptr, L"The sample client runs here.", L"SampleApp", MB_OK);
    return 0;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record = self;
  record.erase(record.rfind(L'\\') + 1);
  record += L"backup-run.txt";
  HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::wstring line = std::wstring(commandLine) + L"\r\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size() - 1), &written, nullptr);
  CloseHandle(file);
  return 0;
}
