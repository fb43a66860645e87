/*
 * Builds snapshots that tests compare before and after a change. AddEntries walks a folder
 * recursively and AddKey walks a registry key, and each writes one map entry per item keyed by its
 * relative path, so two snapshots compare with map equality. IsDeletionPending reads the
 * restart-time rename list, and WriteOldFile makes a file with fixed times.
 */
#include "foldersnapshot.h"

#include <windows.h>

#include "testinstaller.h"

namespace zultest {

namespace {

// relative is empty at the top level and ends in a backslash below it, which gives keys like
// "sub\file.txt". A folder that cannot be searched adds nothing.
void AddEntries(const std::wstring& folder, const std::wstring& relative, FolderSnapshot* snapshot) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    // The entry is made before recursing, so an empty folder still appears.
    std::string& line = (*snapshot)[relative + name];
    line = "attributes " + std::to_string(entry.dwFileAttributes);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      AddEntries(folder + L'\\' + name, relative + name + L'\\', snapshot);
      continue;
    }
    // Both times are written as high.low parts, followed by the raw content, so any change in
    // bytes or times changes the string.
    line += " created " + std::to_string(entry.ftCreationTime.dwHighDateTime) + "." +
            std::to_string(entry.ftCreationTime.dwLowDateTime) + " written " +
            std::to_string(entry.ftLastWriteTime.dwHighDateTime) + "." +
            std::to_string(entry.ftLastWriteTime.dwLowDateTime) + " " + ReadFileText(folder + L'\\' + name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// A key maps to "key", and each value maps under "path|name" to its type number, a colon and its
// raw data. Subkeys are opened again from root with the longer path.
void AddKey(HKEY root, const std::wstring& path, FolderSnapshot* snapshot) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  (*snapshot)[path] = "key";
  wchar_t name[256];
  BYTE data[1024];
  for (DWORD index = 0;; ++index) {
    // These are reset each round because RegEnumValueW overwrites them with the lengths it
    // returned.
    DWORD units = 256, type = 0, size = sizeof data;
    if (RegEnumValueW(key, index, name, &units, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    (*snapshot)[path + L"|" + name] = std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
  }
  for (DWORD index = 0;; ++index) {
    DWORD units = 256;
    if (RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    AddKey(root, path + L"\\" + name, snapshot);
  }
  RegCloseKey(key);
}

}  // namespace

bool IsDeletionPending(const std::wstring& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD bytes = 0;
  // This first query only fetches the size in bytes. The extra character added below keeps the
  // buffer nonempty when that size is zero.
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes);
  std::wstring pending(bytes / sizeof(wchar_t) + 1, L'\0');
  const LONG status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&pending[0]), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  pending.resize(bytes / sizeof(wchar_t));
  // Pairs of strings, each ended by a zero: the source in NT form, then the target,
  // empty for a deletion.
  const std::wstring source = L"\\??\\" + path;
  for (size_t at = 0; at < pending.size() && pending[at] != L'\0';) {
    const size_t sourceEnd = pending.find(L'\0', at);
    // A source with no target after it ends the scan and counts as no match.
    if (sourceEnd == std::wstring::npos || sourceEnd + 1 >= pending.size()) break;
    const size_t targetEnd = pending.find(L'\0', sourceEnd + 1);
    if (targetEnd == std::wstring::npos) break;
    if (targetEnd == sourceEnd + 1 && _wcsicmp(pending.substr(at, sourceEnd - at).c_str(), source.c_str()) == 0)
      return true;
    at = targetEnd + 1;
  }
  return false;
}

FolderSnapshot SnapshotRegistry(HKEY root, const std::wstring& path) {
  FolderSnapshot snapshot;
  AddKey(root, path, &snapshot);
  return snapshot;
}

FolderSnapshot SnapshotFolder(const std::wstring& folder) {
  FolderSnapshot snapshot;
  AddEntries(folder, L"", &snapshot);
  return snapshot;
}

void WriteOldFile(const std::wstring& path, const std::string& content, unsigned long attributes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  // This sets the creation and write times; the access time is left alone.
  const FILETIME old = {0x12345678, 0x01d00000};
  SetFileTime(file, &old, nullptr, &old);
  CloseHandle(file);
}

}  // namespace zultest
