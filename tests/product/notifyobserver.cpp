// Loaded into a running installer by a test: hears the process's calls of shell32's
// SHChangeNotify and appends one line per call, "SHChangeNotify <event> <flags> <item1>
// <item2>", to the file that the environment variable product_NOTIFY_RECORD names, then
// passes the call on. On loading it writes "observing" (or "not observing" when shell32
// could not be patched), so a test knows the calls after that line are all of them.
//
// The install script reaches SHChangeNotify through GetProcAddress (the native-call
// table), so the observer changes shell32's export table: every lookup made after it
// loads gets the observer, and no instruction of shell32 is touched. Calls bound earlier
// (static imports, shell32's own calls) are not heard.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "qvbase/base/scopeguard.h"

namespace {

// shell32's own SHChangeNotify, bound through this library's import before the export
// table changes (the import also has shell32 loaded and initialised before DllMain).
void(WINAPI* const g_shell32Notify)(LONG, UINT, LPCVOID, LPCVOID) = &SHChangeNotify;

void Record(const char* line) {
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"product_NOTIFY_RECORD", path, MAX_PATH)) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  ScopeGuard close([file] { CloseHandle(file); });
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
}

void WINAPI ObservedNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2) {
  char line[96];
  snprintf(line, sizeof(line), "SHChangeNotify 0x%08lx 0x%x %p %p\n", static_cast<unsigned long>(event), flags, item1,
           item2);
  Record(line);
  g_shell32Notify(event, flags, item1, item2);
}

// Points shell32's export of SHChangeNotify at ObservedNotify. Export entries are offsets
// from the module's base; on a 32-bit system the offset of a function below the base
// wraps round and still lands on it.
bool ObserveShell32() {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(L"shell32.dll"));
  if (!base) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!directory.VirtualAddress) return false;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (strcmp(reinterpret_cast<const char*>(base + names[i]), "SHChangeNotify") != 0) continue;
    DWORD* entry = &functions[ordinals[i]];
    DWORD protection = 0;
    if (!VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection)) return false;
    *entry = static_cast<DWORD>(reinterpret_cast<BYTE*>(&ObservedNotify) - base);
    VirtualProtect(entry, sizeof(*entry), protection, &protection);
    return true;
  }
  return false;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record(ObserveShell32() ? "observing\n" : "not observing\n");
  return TRUE;
}

