// Shared helpers of the registry, shortcut, registration and HTTP tests: script globals,
// raw registry reads and unique names under the "regtest" prefix.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "scriptrun.h"

// Sets a string global of the engine's state (UTF-16 in, UTF-8 in Lua).
void SetScriptGlobal(const char* name, const std::wstring& value);

// A name unique to the running test: "regtest_" + suite + "_" + test.
std::wstring UniqueTestName();

struct RawValue {
  bool found = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Reads a value with the native API; `view` may add KEY_WOW64_32KEY or KEY_WOW64_64KEY.
RawValue ReadRawValue(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view = 0);
bool KeyExists(HKEY root, const std::wstring& subkey, REGSAM view = 0);
// Writes a value with the native API, creating the key.
void WriteRawValue(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                   const std::vector<BYTE>& data);
// The UTF-16 bytes of `text` with its terminating NUL, as REG_SZ stores them.
std::vector<BYTE> TextBytes(const std::wstring& text);

// A key under HKCU\Software named after the running test, removed before and after.
class ScratchKey {
 public:
  explicit ScratchKey(HKEY root = HKEY_CURRENT_USER, const std::wstring& parent = L"Software",
                      REGSAM view = 0);
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  const std::wstring& path() const { return path_; }

 private:
  void Remove() const;

  HKEY root_;
  REGSAM view_;
  std::wstring path_;
};

// A fresh folder "%TMP%\<UniqueTestName()><suffix>", removed before and after.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& suffix = L"");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& child) const { return path_ + L"\\" + child; }

 private:
  void Remove() const;
  std::wstring path_;
};

std::wstring TempFolder();  // with its trailing backslash
std::wstring EnvironmentValue(const wchar_t* name);
bool PathExists(const std::wstring& path);
void WriteTestFile(const std::wstring& path, const std::string& content = "x");
