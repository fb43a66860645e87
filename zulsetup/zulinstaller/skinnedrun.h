// What every skinned window of the engine needs around it: the skin package the program
// carries, per-monitor DPI awareness and the window's styles (the monitor's scale comes
// from the toolkit). The installer's dialog and the uninstaller's window share it.
#pragma once

#include <windows.h>

constexpr int kSkinResourceId = 249;        // the skin package, resource type "ZIP"
constexpr DWORD kDialogStyle = 0x96C80000;  // popup, visible, clipping, caption, system menu
constexpr DWORD kDialogExStyle = WS_EX_WINDOWEDGE;

// Hands the skin package (ZIP 249 of this program) to the toolkit; false when the program
// carries none.
bool LoadSkinResource();

// Per-monitor DPI awareness; any failure leaves the process as it is.
void BecomePerMonitorDpiAware();

