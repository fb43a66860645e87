// Small files for tests that need something on disk.
#pragma once

#include <windows.h>

#include <string>

// Creates or truncates the file to the single byte "x" with the given attributes, such as
// FILE_ATTRIBUTE_READONLY.
inline void WriteTestFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  DWORD written = 0;
  WriteFile(file, "x", 1, &written, nullptr);
  CloseHandle(file);
}

// True for folders as well as files.
inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
