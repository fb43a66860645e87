// Delay-loaded DLLs come from System32 only. MinGW's delay-load helper would call
// LoadLibraryA, which searches the program's folder first until SetDefaultDllDirectories
// has run (and in every static initialiser before it): a program started from a
// download folder would load whatever DLL lies there under that name. The helper asks
// this hook first; a DLL missing from System32 fails the call, as a delay load does,
// instead of being looked for elsewhere.
#include <windows.h>
#include <delayimp.h>

namespace {

FARPROC WINAPI LoadFromSystem32(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  HMODULE module = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    info->dwLastError = GetLastError();
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystem32;
}
