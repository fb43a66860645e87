/* A stand-in for a system DLL, as an attacker would leave one beside a program: it
   exports the real DLL's names (from a .def file and stubs made at test time) and, when
   anything loads it, leaves "<its own path>.loaded" holding
   "static" when it was loaded with the program's imports (DllMain's reserved argument is
   non-null then) and "dynamic" when it was loaded later. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameW(self, marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  lstrcpyW(marker + length, L".loaded");
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  const char* kind = reserved ? "static" : "dynamic";
  DWORD written = 0;
  WriteFile(file, kind, lstrlenA(kind), &written, NULL);
  CloseHandle(file);
  return TRUE;
}
