// Process-wide state of the installer application.
#pragma once

#include <windows.h>

// The window told of a successful installation (InstallListenWnd); 0 when nobody listens.
extern HWND listenWindow;

// The exit code of an installer that found its own payload missing or cut short (or its
// digest record unreadable) at start-up, silent or interactive.
constexpr int kExitDamagedInstaller = 6;
