#include "syscalls.h"

ZulSystemCalls& Sys() {
  // A function-local static, built on the first call and returned by reference so that SysOverride
  // can swap an entry. The initialisers fill the fields in declaration order, so each must sit at
  // its field's position.
  static ZulSystemCalls calls = {
      &::_beginthreadex,
      &::FindResourceW,
      &::LoadResource,
      &::LockResource,
      &::SizeofResource,
      &::CreateMutexW,
      &::LoadLibraryW,
      &::ExitWindowsEx,
      &::OpenProcess,
      &::SHCreateDirectory,
      &::CreateFileW,
      &::WriteFile,
      &::MoveFileExW,
      &::DeleteFileW,
      &::SHFileOperationW,
      &::RegCreateKeyExW,
      &::RegSetValueExW,
      &::RegDeleteValueW,
      &::RegDeleteKeyExW,
      &::CreateProcessW,
      &::CreateProcessWithTokenW,
      &::ShellExecuteExW,
      &::TerminateProcess,
      &::OpenSCManagerW,
      &::OpenServiceW,
      &::StartServiceW,
      &::ControlService,
      &::ShellExecuteW,
      &::CopyFileW,
      &::SetFileAttributesW,
      &::GetDiskFreeSpaceExW,
  };
  return calls;
}
