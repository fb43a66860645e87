/*
 * Test helpers: temporary folders named by process id and a counter, installers packed into a copy
 * of the engine, and small file reads and writes. CTempFolder removes any leftover folder of its
 * name before creating it, and removes it again on destruction. Removal goes through the "\\?\"
 * prefix so long paths are reached.
 */
#include "testinstaller.h"

#include <windows.h>

#include <atomic>
#include <filesystem>

#include "qvbase/base/scopeguard.h"

namespace zultest {

namespace {

std::wstring UniqueSuffix() {
  // The counter is atomic and also used for installer names; the third call in process 42 gives
  // "42_3".
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH] = {};
  // The trailing backslash is dropped so that joining paths adds exactly one.
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = folder;
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// Deletes what `folder` holds; links to folders go, not what they point at.
void RemoveTreeBelow(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    ScopeGuard close([search] { FindClose(search); });
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // Attributes are cleared first so that the delete below can remove read-only entries.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A folder link has both bits set, so it is removed without descending into its target. A
      // file link is deleted as a file.
      const DWORD kind = entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
      if (kind == FILE_ATTRIBUTE_DIRECTORY) RemoveTreeBelow(path);
      // This runs after the recursion, so the folder is empty by now.
      if (kind & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
  }
}

// Wine's process ids repeat from one run to the next, so a folder that a run could not
// remove is met again under the same name: read-only files (an unpacked payload keeps
// them) must not stop the removal, nor paths longer than MAX_PATH (tests of deep folders
// make them; std::filesystem fails on those here even through the "\\?\" prefix).
void RemoveTree(const std::wstring& path) {
  // The prefix turns off path parsing, so path must be a full path that uses only backslashes.
  const std::wstring folder = L"\\\\?\\" + path;
  RemoveTreeBelow(folder);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

CTempFolder::CTempFolder(const std::wstring& prefix)
    : path_(TempFolder() + L"\\" + prefix + L"_" + UniqueSuffix()) {
  RemoveTree(path_);
  // A folder that cannot be created is not reported here.
  std::error_code ignored;
  std::filesystem::create_directories(path_, ignored);
}

CTempFolder::~CTempFolder() { RemoveTree(path_); }

std::wstring CTempFolder::File(const std::wstring& name) const { return path_ + L"\\" + name; }

PackedResource LuaChunk(const std::wstring& name, const std::string& text) {
  return PackedResource{L"LUA", name, std::vector<char>(text.begin(), text.end())};
}

BuiltInstaller BuildInstaller(const std::wstring& engine, const CTempFolder& folder,
                              const std::vector<PackedResource>& resources) {
  BuiltInstaller built;
  // Each build gets a new name, so several installers can share one folder.
  const std::wstring path = folder.File(L"setup_" + UniqueSuffix() + L".exe");
  built.error = PackInstaller(engine, path, resources);
  // path stays empty unless PackInstaller returned empty error text.
  if (built.error.empty()) built.path = path;
  return built;
}

std::string ReadFileText(const std::wstring& path) {
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L"..")) names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

std::string ReadSharedFile(const std::wstring& path) {
  // Full sharing lets the read go ahead while a writer keeps the file open or deletes it.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string content;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) content.append(chunk, read);
  CloseHandle(file);
  return content;
}

std::wstring TodaysLogName() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t name[64];
  // _snwprintf adds no NUL when the text fills the count, so the last slot is set by hand.
  _snwprintf(name, 63, L"Install_%04d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
  name[63] = L'\0';
  return name;
}

std::string FirstMissingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    // Each search starts after the previous match. For example, text "b a" with parts {"a","b"}
    // returns "b".
    at = text.find(part, at);
    if (at == std::string::npos) return part;
    at += part.size();
  }
  return std::string();
}

bool WriteFileText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write also counts as a failure.
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok;
}

}  // namespace zultest
