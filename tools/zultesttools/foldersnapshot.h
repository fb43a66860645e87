// A folder or a registry key as the install transaction's tests compare it: each file
// with its content, attributes and creation and write times; each folder with its
// attributes (a folder's times change with every file written into it); each key, and
// each value with its type and data.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace zultest {

// Relative path → description; empty for a folder that does not exist.
using FolderSnapshot = std::map<std::wstring, std::string>;
FolderSnapshot SnapshotFolder(const std::wstring& folder);
// True when the system is asked to delete `path` at the next restart (an entry of the
// machine's pending-operations list, as MoveFileExW writes it).
bool IsDeletionPending(const std::wstring& path);
// The key `path` of `root` with everything in it; empty when the key does not exist.
FolderSnapshot SnapshotRegistry(HKEY root, const std::wstring& path);

// A file's bytes and times fixed to a value of their own, so that a file written anew
// differs from it.
void WriteOldFile(const std::wstring& path, const std::string& content, unsigned long attributes = 0x80);

}  // namespace zultest
