// What the file and unpacking tests share: a scratch folder of each test's own, Lua
// globals for files held open, and a listing of a folder tree to compare trees by.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "testinstaller.h"

// A fresh folder "<temp>\files_<name>_<pid>_<n>" whose removal also takes read-only
// files and first closes the files that Hold opened.
class CScratchFolder : public zultest::CTempFolder {
 public:
  explicit CScratchFolder(const std::wstring& name) : CTempFolder(L"files_" + name) {}
  ~CScratchFolder();

  std::wstring operator/(const std::wstring& child) const { return File(child); }
};

// Sets up the engine's state for these tests (once) and the globals of a case:
//   T            the scratch folder (UTF-8), and P(name) for T .. '\\' .. name;
//   FIXTURES     the build's fixture folder;
//   DESKTOP, LOCALAPPDATA   the shell's folders 16 and 28;
//   Write(path, text), Read(path) -> text or nil, Exists(path);
//   Hold(path, shareFlags) opens a file for writing and keeps it open (shareFlags as
//   CreateFileW takes them), Release() closes every held file.
// It also defines the environment variable FILESTEST_DIR as T.
void PrepareFilesGlobals(const std::wstring& scratch);
// Closes the files that Hold opened.
void ReleaseHeldFiles();

bool PathExists(const std::wstring& path);

// One line per entry below `root`, sorted: its relative path, then for a folder "dir",
// its last-write time and its read-only and hidden flags, for a file its size, the same
// time and flags and a hash of its bytes.
std::vector<std::string> ListTree(const std::wstring& root);
// The full paths of the files (not folders) below `root`, sorted, as UTF-8.
std::vector<std::string> ListFiles(const std::wstring& root);

// The path of a fixture made by the build.
std::wstring Fixture(const std::wstring& name);
