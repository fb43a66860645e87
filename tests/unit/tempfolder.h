// A fresh folder under the temporary folder, removed again after the test.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW's result ends in a backslash, so the name is appended directly.
    path_ = std::wstring(temp) + L"unit_" + name;
    Remove();
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { Remove(); }

  const std::wstring& path() const { return path_; }
  // folder / L"a.txt" gives the folder path, a backslash, then a.txt.
  std::wstring operator/(const std::wstring& child) const { return path_ + L"\\" + child; }

 private:
  void Remove() {
    // pFrom must end in two NULs: the explicit L'\0' plus the terminator of c_str.
    std::wstring from = path_ + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No confirmation or progress UI is shown. The result is ignored, so removing a folder that is
    // not there is not an error.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  std::wstring path_;
};

inline void WriteTestFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  DWORD written = 0;
  WriteFile(file, "x", 1, &written, nullptr);
  CloseHandle(file);
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
