/*
 * Sets up and tears down the toolkit around one skinned window. The constructor gives DuiLib this
 * module's instance and the skin ZIP from the program's resources, and only when that works makes
 * the process per-monitor DPI aware. Run creates the window and blocks in the message loop. The
 * destructor ends the paint manager whether or not a skin loaded.
 */
#include "skinnedrun.h"

#include <string>

#include "duilib/UIlib.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/resourcebytes.h"

namespace {

// Hands the skin package to the toolkit; false when the program carries none.
bool LoadSkinResource() {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  const ResourceFailure failure =
      LoadResourceBytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSkinResourceId), L"ZIP", &bytes, &size);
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

// Shcore is not a protected system library, so it comes from System32 only. Any failure
// leaves the process as it is.
void BecomePerMonitorDpiAware() {
  // The search flag keeps a copy in the installer's folder from being loaded.
  HMODULE shcore = LoadLibraryExW(L"Shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shcore) return;
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  const auto setAwareness = reinterpret_cast<SetProcessDpiAwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  if (setAwareness) setAwareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
  // DPI awareness is a setting of the process, so it stays after the library is released.
  FreeLibrary(shcore);
}

}  // namespace

CSkinnedRun::CSkinnedRun() {
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  skinLoaded_ = LoadSkinResource();
  if (!skinLoaded_) {
    DebugTraceFailure(L"No usable skin package: no window.");
    return;
  }
  BecomePerMonitorDpiAware();
}

// Term runs even when no skin loaded, after SetInstance in the constructor.
CSkinnedRun::~CSkinnedRun() { DuiLib::CPaintManagerUI::Term(); }

bool CSkinnedRun::Run(DuiLib::WindowImplBase& window, const wchar_t* name) {
  if (!skinLoaded_) return false;
  if (!window.Create(nullptr, L"", kDialogStyle, kDialogExStyle)) {
    DebugTraceFailure((L"Create " + std::wstring(name) + L" failed.").c_str());
    return false;
  }
  // Returns once WM_QUIT arrives, which the dialogs post on WM_DESTROY.
  DuiLib::CPaintManagerUI::MessageLoop();
  return true;
}
