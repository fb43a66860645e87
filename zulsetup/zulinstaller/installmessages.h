// Window messages between the workers, the dialog and the listen window.
#pragma once

#include <windows.h>

constexpr UINT WM_INSTALL_OK = WM_USER + 1990;          // 3014, to the listen window
constexpr UINT WM_INSTALL_COMPLETE = WM_USER + 10008;   // 11032
constexpr UINT WM_INSTALL_ABORT = WM_USER + 10009;      // 11033
constexpr UINT WM_WEBVIEW2_PHASE = WM_USER + 10010;     // 11034
constexpr UINT WM_WEBVIEW2_READY = WM_USER + 10011;     // 11035
constexpr UINT WM_MAIN_INSTALL_DONE = WM_USER + 10014;  // 11038

// WM_INSTALL_ABORT's result when a worker thread could not be started.
constexpr WPARAM kAbortThreadStart = 3;
