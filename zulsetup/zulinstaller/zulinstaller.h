// Process-wide state of the installer application.
#pragma once

#include <windows.h>

// The window told of a successful installation (InstallListenWnd); 0 when nobody listens.
extern HWND listenWindow;
