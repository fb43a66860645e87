// The system calls whose failures the engine handles, reached through one table so
// that a test can make any single call fail, and the calls that a test must never
// make for real (ending the session, opening a process to end it). Every call whose
// failure an installer must survive goes through here: files, registry writes,
// processes and services.
#pragma once

#include <windows.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>

struct ZulSystemCalls {
  decltype(&::_beginthreadex) beginThreadEx;
  decltype(&::FindResourceW) findResource;
  decltype(&::LoadResource) loadResource;
  decltype(&::LockResource) lockResource;
  decltype(&::SizeofResource) sizeofResource;
  decltype(&::CreateMutexW) createMutex;
  decltype(&::LoadLibraryW) loadLibrary;
  decltype(&::ExitWindowsEx) exitWindowsEx;
  decltype(&::OpenProcess) openProcess;
  // Files and folders.
  decltype(&::SHCreateDirectory) shCreateDirectory;
  decltype(&::CreateFileW) createFile;
  decltype(&::WriteFile) writeFile;
  decltype(&::MoveFileExW) moveFileEx;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::SHFileOperationW) shFileOperation;
  // Registry writes.
  decltype(&::RegCreateKeyExW) regCreateKeyEx;
  decltype(&::RegSetValueExW) regSetValueEx;
  decltype(&::RegDeleteValueW) regDeleteValue;
  decltype(&::RegDeleteKeyExW) regDeleteKeyEx;
  // Processes.
  decltype(&::CreateProcessW) createProcess;
  decltype(&::CreateProcessWithTokenW) createProcessWithToken;
  decltype(&::ShellExecuteExW) shellExecuteEx;
  decltype(&::TerminateProcess) terminateProcess;
  // Services.
  decltype(&::OpenSCManagerW) openSCManager;
  decltype(&::OpenServiceW) openService;
  decltype(&::StartServiceW) startService;
  decltype(&::ControlService) controlService;
  // Processes, by the shell.
  decltype(&::ShellExecuteW) shellExecute;
  // The uninstaller's copy of itself.
  decltype(&::CopyFileW) copyFile;
  // Attributes of unpacked files and folders.
  decltype(&::SetFileAttributesW) setFileAttributes;
  // The free space of the target folder's drive.
  decltype(&::GetDiskFreeSpaceExW) getDiskFreeSpaceEx;
  // The install journal: its records reach the disk before each change; folders.
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::CreateDirectoryW) createDirectory;
  decltype(&::RemoveDirectoryW) removeDirectory;
};

ZulSystemCalls& Sys();

// Replaces one entry of the table for the life of the object (a test's scope); the
// real call is back however the scope ends, by return, failed assertion or exception.
//   SysOverride denied(Sys().regSetValueEx, DeniedRegSetValue);
template <typename T>
struct SysCallOf {
  using type = T;
};

template <typename Call>
class SysOverride {
 public:
  // The entry alone decides the type: a replacement converts to it.
  SysOverride(Call& entry, typename SysCallOf<Call>::type replacement) : entry_(entry), saved_(entry) {
    entry = replacement;
  }
  ~SysOverride() { entry_ = saved_; }
  SysOverride(const SysOverride&) = delete;
  SysOverride& operator=(const SysOverride&) = delete;

  // The call that was in place before this override.
  Call Saved() const { return saved_; }

 private:
  Call& entry_;
  Call saved_;
};
