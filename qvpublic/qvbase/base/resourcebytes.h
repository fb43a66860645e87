// The one way to read a resource of a loaded image: find, load, lock and size it
// through the system-call table. The bytes stay in place and need no release.
#pragma once

#include <windows.h>

enum class ResourceFailure {
  kNone,
  kNotLoaded,  // not found, or LoadResource failed
  kNotLocked,  // LockResource gave no address
  kEmpty,      // the resource holds no bytes
};

ResourceFailure LoadResourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type, const BYTE** data,
                                  DWORD* size);
