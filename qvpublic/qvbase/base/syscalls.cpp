#include "syscalls.h"

ZulSystemCalls& Sys() {
  static ZulSystemCalls calls = {
      &::_beginthreadex, &::FindResourceW, &::LoadResource,
      &::LockResource,   &::SizeofResource, &::CreateMutexW,
      &::LoadLibraryW,   &::ExitWindowsEx,  &::OpenProcess,
      &::SHCreateDirectory,
  };
  return calls;
}
