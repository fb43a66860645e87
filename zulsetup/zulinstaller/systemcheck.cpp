/*
 * Answers the two platform questions from the native system: the processor architecture as
 * reported without WOW64 translation, and the NT major version from ntdll, which is cached after
 * the first successful query.
 */
#include "systemcheck.h"

#include <windows.h>

#include "qvbase/base/scopeguard.h"

bool IsSupportedProcessor() {
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsWindows10OrLater() {
  static int known = -1;  // -1 until an answer was obtained
  if (known >= 0) return known == 1;

  HMODULE ntdll = LoadLibraryExW(L"ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A failure to load ntdll or to find the export returns false without caching, so a later call
  // tries again.
  if (!ntdll) return false;
  ScopeGuard release([ntdll] { FreeLibrary(ntdll); });
  using VersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  auto query = reinterpret_cast<VersionNumbers>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
  if (!query) return false;
  DWORD major = 0, minor = 0, build = 0;
  query(&major, &minor, &build);
  known = major > 9 ? 1 : 0;
  return known == 1;
}
