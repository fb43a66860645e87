/*
 * Prepares the process for skinned windows: it hands the program's embedded skin package to the
 * toolkit and switches the process to per-monitor DPI awareness, each step reporting or ignoring
 * its own failure.
 */
#include "skinnedrun.h"

#include "duilib/UIlib.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/resourcebytes.h"

bool LoadSkinResource() {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  const ResourceFailure failure =
      LoadResourceBytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSkinResourceId), L"ZIP", &bytes, &size);
  // Any failure kind leaves the toolkit without a skin and is traced by name.
  if (failure != ResourceFailure::kNone) {
    DebugTrace(L"Skin resource ZIP %d unusable (%s).\r\n", kSkinResourceId,
               failure == ResourceFailure::kNotLoaded  ? L"not loaded"
               : failure == ResourceFailure::kNotLocked ? L"not locked"
                                                        : L"empty");
    return false;
  }
  DuiLib::CPaintManagerUI::SetResourceZip(bytes, size, L"");
  return true;
}

// Shcore is not a protected system library, so it comes from System32 only.
void BecomePerMonitorDpiAware() {
  HMODULE shcore = LoadLibraryExW(L"Shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shcore) return;
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  const auto setAwareness = reinterpret_cast<SetProcessDpiAwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  // The returned HRESULT is ignored, so a refused setting leaves the process unchanged.
  if (setAwareness) setAwareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
  FreeLibrary(shcore);
}
