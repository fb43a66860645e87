// A COM server stand-in for the registration tests: registering writes
// HKCU\<%regtest_COMREG_KEY%> with the value "Registered", unregistering removes that
// key. With regtest_COMREG_FAIL set, both entries fail.
#include <windows.h>

namespace {

bool KeyName(wchar_t* name, DWORD units) {
  const DWORD length = GetEnvironmentVariableW(L"regtest_COMREG_KEY", name, units);
  return length > 0 && length < units && GetEnvironmentVariableW(L"regtest_COMREG_FAIL", nullptr, 0) == 0;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  wchar_t name[MAX_PATH];
  if (!KeyName(name, MAX_PATH)) return E_FAIL;
  const DWORD one = 1;
  return RegSetKeyValueW(HKEY_CURRENT_USER, name, L"Registered", REG_DWORD, &one, sizeof one) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  wchar_t name[MAX_PATH];
  if (!KeyName(name, MAX_PATH)) return E_FAIL;
  return RegDeleteKeyW(HKEY_CURRENT_USER, name) == ERROR_SUCCESS ? S_OK : E_FAIL;
}
