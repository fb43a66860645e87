// Uses three system DLLs that are no KnownDLLs: bcrypt and version through imports,
// uxtheme loaded by name. Built plain (imports, LoadLibraryW) it shows that the fake-DLL
// test sees such loads; built protected (delay-loaded, LoadLibraryExW from System32) it
// shows that the protection holds when the DLLs are used. Exits 0 when all three came
// from System32, 1 when one did not.
#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace {

bool FromSystem32(const wchar_t* name) {
  wchar_t system[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const HMODULE module = GetModuleHandleW(name);
  if (!module || !GetModuleFileNameW(module, path, MAX_PATH)) return false;
  return _wcsicmp(path, (std::wstring(system) + L"\\" + name).c_str()) == 0;
}

}  // namespace

int wmain() {
  unsigned char random[4];
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  GetFileVersionInfoSizeW(L"kernel32.dll", nullptr);
#ifdef ZUL_PROBE_PROTECTED
  LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
#else
  LoadLibraryW(L"uxtheme.dll");
#endif
  for (const wchar_t* name : {L"bcrypt.dll", L"version.dll", L"uxtheme.dll"})
    if (!FromSystem32(name)) return 1;
  return 0;
}
