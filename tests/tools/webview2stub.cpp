// A stand-in for the WebView2 bootstrapper. It accepts "/silent /install" and, as its
// own resource RCDATA "STUBCONFIG" says (lines of key=value), registers a runtime
// version under the EdgeUpdate client key and exits:
//   version=130.0.0.0   the "pv" value to write; absent: write nothing
//   hive=HKCU|HKLM      where to write (HKLM in the 32-bit view); default HKCU
//   delay=MS            wait before writing
//   exit=N              exit code; default 0
//   record=PATH         append "run" to this file on each start
// Without "/silent /install" it changes nothing and exits with 87.
#include <windows.h>

#include <map>
#include <sstream>
#include <string>

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::map<std::string, std::string> ReadConfig() {
  std::map<std::string, std::string> config;
  HRSRC resource = FindResourceW(nullptr, L"STUBCONFIG", RT_RCDATA);
  HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
  if (!loaded) return config;
  std::istringstream text(std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource)));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) config[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return config;
}

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() * 2 + 1, L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(units > 0 ? units - 1 : 0);
  return wide;
}

void Record(const std::string& path) {
  HANDLE file = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, "run\n", 4, &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int wmain() {
  std::map<std::string, std::string> config = ReadConfig();
  if (!config["record"].empty()) Record(config["record"]);
  if (!wcsstr(GetCommandLineW(), L" /silent /install")) return 87;
  if (!config["delay"].empty()) Sleep(strtoul(config["delay"].c_str(), nullptr, 10));
  const std::wstring version = Widen(config["version"]);
  if (!version.empty()) {
    const bool machine = config["hive"] == "HKLM";
    HKEY key = nullptr;
    if (RegCreateKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0,
                        KEY_SET_VALUE | (machine ? KEY_WOW64_32KEY : 0), nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  return static_cast<int>(strtoul(config["exit"].c_str(), nullptr, 10));
}
