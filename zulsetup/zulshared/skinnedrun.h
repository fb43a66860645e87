// What every skinned window of the engine needs around it: the skin package the program
// carries, per-monitor DPI awareness, the window's styles and the message loop (the
// monitor's scale comes from the toolkit). The installer's dialog and the uninstaller's
// window share it.
#pragma once

#include <windows.h>

namespace DuiLib {
class WindowImplBase;
}

constexpr int kSkinResourceId = 249;        // the skin package, resource type "ZIP"
constexpr DWORD kDialogStyle = 0x96C80000;  // popup, visible, clipping, caption, system menu
constexpr DWORD kDialogExStyle = WS_EX_WINDOWEDGE;

// A skinned window's run on this thread. Made, it has given the toolkit this program's
// instance and skin package (ZIP 249) and made the process per-monitor DPI aware; gone,
// it has ended the toolkit. Each way it can fail is traced with its file and line (to the
// debugger and the log file); what the user is told is the program's choice.
class CSkinnedRun {
 public:
  CSkinnedRun();
  ~CSkinnedRun();
  CSkinnedRun(const CSkinnedRun&) = delete;
  CSkinnedRun& operator=(const CSkinnedRun&) = delete;

  // False when the program carries no usable skin package.
  bool SkinLoaded() const { return skinLoaded_; }

  // Creates `window` and runs the message loop until the window is gone; false, at once,
  // when there is no skin or the window could not be created (a layout that does not
  // load among the causes). `name` names the window in the trace.
  bool Run(DuiLib::WindowImplBase& window, const wchar_t* name);

 private:
  bool skinLoaded_ = false;
};
