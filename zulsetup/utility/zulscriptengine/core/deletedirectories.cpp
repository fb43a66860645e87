// Recursive deletion of folders, files and wildcard patterns.
#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "qvbase/base/debugtrace.h"
#include "zulscriptengine.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

using FailureCallback = std::function<int(const wchar_t*, DWORD)>;

// A folder that is the current directory cannot be removed: step out of it first.
void ReleaseCurrentDirectory(const wchar_t* path) {
  wchar_t current[MAX_PATH] = {};
  if (GetCurrentDirectoryW(MAX_PATH, current) == 0 || wcscmp(current, path) != 0) return;
  PathRemoveFileSpecW(current);
  SetCurrentDirectoryW(current);
}

void DeleteFileEntry(const std::wstring& path, DWORD attributes, const FailureCallback* onFailure) {
  // A file moved aside keeps its attributes, for the rollback.
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !CInstallTransaction::Instance().Active())
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!ZULScriptEngine::RemoveEntry(path, false) && onFailure && *onFailure) {
    const DWORD error = GetLastError();
    (*onFailure)(path.c_str(), error);
  }
}

void DeleteTree(const wchar_t* path, const FailureCallback* onFailure) {
  const bool isDirectory = PathIsDirectoryW(path);
  // Inside an install transaction a folder goes aside whole when it can; one that holds
  // a file in use goes entry by entry.
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (isDirectory && transaction.Active() && transaction.RemoveAside(path)) return;
  wchar_t pattern[MAX_PATH] = {};
  if (isDirectory) {
    if (!PathCombineW(pattern, path, L"*.*")) return;
  } else {
    if (wcslen(path) >= MAX_PATH) return;
    wcscpy(pattern, path);
  }

  // The entries are deleted by full path: a folder that cannot be named in full would
  // become the root of the current drive.
  wchar_t full[MAX_PATH] = {};
  const DWORD units = GetFullPathNameW(pattern, MAX_PATH, full, nullptr);
  if (units == 0 || units >= MAX_PATH) {
    DebugTrace(L"GetFullPathName of %s gave %lu units, nothing deleted\r\n", pattern, units);
    return;
  }

  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;

  std::wstring folder = full;
  folder.erase(folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';

  do {
    const std::wstring entryPath = folder + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
      // Each level traces itself, as a call of its own.
      if (onFailure)
        ZULScriptEngine::DeleteDirectoriesEx(entryPath.c_str(), *onFailure);
      else
        ZULScriptEngine::DeleteDirectories(entryPath.c_str());
    } else {
      DeleteFileEntry(entryPath, entry.dwFileAttributes, onFailure);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);

  if (isDirectory) {
    ReleaseCurrentDirectory(path);
    ZULScriptEngine::RemoveEntry(path, true);
  }
}

}  // namespace

bool ZULScriptEngine::RemoveEntry(const std::wstring& path, bool folder) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (transaction.Active()) return transaction.RemoveAside(path);
  return (folder ? RemoveDirectoryW(path.c_str()) : Sys().deleteFile(path.c_str())) != FALSE;
}

void ZULScriptEngine::DeleteDirectories(const wchar_t* path) {
  DebugTrace(L"%s %s", L"ZULScriptEngine::DeleteDirectories", path);
  DeleteTree(path, nullptr);
}

void ZULScriptEngine::DeleteDirectoriesEx(const wchar_t* path, const FailureCallback& onFailure) {
  DebugTrace(L"%s %s", L"ZULScriptEngine::DeleteDirectoriesEx", path);
  DeleteTree(path, &onFailure);
}
