// What the file and unpacking tests share: a scratch folder of each test's own, Lua
// globals for files held open, and a listing of a folder tree to compare trees by.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A fresh folder "<temp>\files_<name>_<pid>_<n>", removed with everything in it (read-only
// files too) when the object goes.
class CScratchFolder {
 public:
  explicit CScratchFolder(const std::wstring& name);
  ~CScratchFolder();
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& child) const { return path_ + L"\\" + child; }

 private:
  std::wstring path_;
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

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool PathExists(const std::wstring& path);

// One line per entry below `root`, sorted: its relative path, then for a folder "dir",
// for a file its size, last-write time, read-only flag and a hash of its bytes.
std::vector<std::string> ListTree(const std::wstring& root);
// The full paths of the files (not folders) below `root`, sorted, as UTF-8.
std::vector<std::string> ListFiles(const std::wstring& root);

// The path of a fixture made by the build.
std::wstring Fixture(const std::wstring& name);
