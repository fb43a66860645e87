// Stands in for netsh.exe in the firewall test: "-f <file>" appends the script file's
// content, and any other command line the line itself, to the file that the
// environment variable product_NETSH_RECORD names. Exits 0, as netsh does.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t record[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"product_NETSH_RECORD", record, MAX_PATH)) return 1;
  std::string text;
  if (argc == 3 && std::wstring(argv[1]) == L"-f") {
    HANDLE script = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (script == INVALID_HANDLE_VALUE) return 1;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(script, buffer, sizeof(buffer), &read, nullptr) && read) text.append(buffer, read);
    CloseHandle(script);
  } else {
    const std::wstring line = GetCommandLineW();
    text.assign(line.begin(), line.end());
    text += "\n";
  }
  HANDLE out = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return 0;
}
