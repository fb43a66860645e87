// The single-instance mutex that marks a running installer.
#pragma once

#include <windows.h>

// Returns the handle of the mutex when another installer already holds it (after
// handing the focus to that installer's dialog); nullptr otherwise. A newly
// created mutex stays open until the process ends.
HANDLE CreateAppInstance(const wchar_t* name, int appId);
