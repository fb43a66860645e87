// Stands in for netsh.exe in the firewall tests: "-f <file>" appends the script file's
// content, and any other command line the line itself, to the file that the
// environment variable product_NETSH_RECORD names. Exits 0, as netsh does.
// When product_NETSH_HOLD names a file, a "-f" run waits after its record until that
// file exists (at most two minutes): the install is held inside its firewall step.
#include <windows.h>

#include <string>

namespace {

bool AppendRecord(const wchar_t* record, const std::string& text) {
  HANDLE out = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
  CloseHandle(out);
  return ok;
}

void HoldWhileMissing(const wchar_t* go) {
  for (int waited = 0; waited < 120000 && GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES; waited += 100) Sleep(100);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t record[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"product_NETSH_RECORD", record, MAX_PATH)) return 1;
  std::string text;
  const bool script = argc == 3 && std::wstring(argv[1]) == L"-f";
  if (script) {
    HANDLE file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) text.append(buffer, read);
    CloseHandle(file);
  } else {
    const std::wstring line = GetCommandLineW();
    text.assign(line.begin(), line.end());
    text += "\n";
  }
  if (!AppendRecord(record, text)) return 1;
  wchar_t go[MAX_PATH] = {};
  if (script && GetEnvironmentVariableW(L"product_NETSH_HOLD", go, MAX_PATH)) HoldWhileMissing(go);
  return 0;
}
