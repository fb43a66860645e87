// What the uninstaller's tests share: the restart queue read back, the per-user RunOnce
// command, and the restart queue denied as Windows denies it to a standard user.
#pragma once

#include <windows.h>

#include <string>

namespace uninstall {

extern const wchar_t kRunOnceKey[];  // HKCU's Software\Microsoft\Windows\CurrentVersion\RunOnce

// Whether PendingFileRenameOperations holds a deletion of `path`.
bool HasPendingDeletionOf(const std::wstring& path);

// The RunOnce command that removes `folder` at the next logon.
std::wstring RunOnceCommand(const std::wstring& folder);

// MoveFileEx as a standard user meets it with MOVEFILE_DELAY_UNTIL_REBOOT (Wine lets
// everyone queue): access denied.
BOOL WINAPI DeniedMoveFileEx(LPCWSTR, LPCWSTR, DWORD);

}  // namespace uninstall
