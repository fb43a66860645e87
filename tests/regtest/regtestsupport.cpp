/*
 * Implements the test helpers with direct Win32 registry, shell and environment calls, apart from
 * the Lua functions under test. Scratch keys and folders take their names from UniqueTestName, so
 * they can exist only while a gtest test runs. Each one is removed in its constructor, which
 * clears leftovers of an earlier run, and again in its destructor.
 */
#include "regtestsupport.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include "testinstaller.h"
#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

void SetScriptGlobal(const char* name, const std::wstring& value) {
  lua_State* L = ZULScriptEngine::Instance().state;
  const std::string utf8 = WideToUtf8(value);
  // Pushing with an explicit length keeps embedded NUL characters.
  lua_pushlstring(L, utf8.data(), utf8.size());
  lua_setglobal(L, name);
}

std::wstring UniqueTestName() {
  // Valid only while a test runs; outside one, current_test_info gives null.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("regtest_") + test->test_suite_name() + "_" + test->name();
  for (char& c : name) {
    // Parameterized test names contain '/', which would otherwise split a folder path.
    if (c == '/') c = '_';
  }
  return Utf8ToWide(name.c_str());
}

RawValue ReadRawValue(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view) {
  RawValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  // The first call asks only for the size and the second fills the buffer; a missing key or value
  // leaves found false.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    value.found = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size) ==
                  ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return value;
}

bool KeyExists(HKEY root, const std::wstring& subkey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void WriteRawValue(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                   const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  // On failure, the ASSERT returns from this void helper and the write is skipped.
  ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::vector<BYTE> TextBytes(const std::wstring& text) {
  const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
  // Includes the terminating NUL: L"ab" gives 6 bytes and L"" gives 2.
  return std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t));
}

ScratchKey::ScratchKey(HKEY root, const std::wstring& parent, REGSAM view)
    : root_(root), view_(view), path_(parent + L"\\" + UniqueTestName()) {
  // Clears whatever an interrupted earlier run left.
  Remove();
}

ScratchKey::~ScratchKey() { Remove(); }

void ScratchKey::Remove() const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_ALL_ACCESS | view_, &key) == ERROR_SUCCESS) {
    // A null subkey empties the opened key of its subkeys and values; the key itself then goes
    // with RegDeleteKeyExW, which takes the view.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
  }
  RegDeleteKeyExW(root_, path_.c_str(), view_, 0);
}

ScratchFolder::ScratchFolder(const std::wstring& suffix) : path_(TempFolder() + UniqueTestName() + suffix) {
  Remove();
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { Remove(); }

void ScratchFolder::Remove() const {
  // pFrom is a list ended by two NULs: the one appended here plus the string's own terminator.
  const std::wstring from = path_ + L'\0';
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return folder;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  wchar_t value[32768] = {};
  // 32768 characters is the largest environment value. A missing variable leaves the zeroed
  // buffer, giving "".
  GetEnvironmentVariableW(name, value, 32768);
  return value;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteTestFile(const std::wstring& path, const std::string& content) {
  zultest::WriteFileText(path, content);
}
