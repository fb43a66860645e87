// What the uninstaller's tests share: the mutex, a silent install, the restart queue read back, the per-user RunOnce
// command, and the restart queue denied as Windows denies it to a standard user.
#pragma once

#include <windows.h>

#include <string>

namespace product {
class CProductRun;
}

namespace uninstall {

extern const wchar_t kMutex[];  // the product's uninstaller mutex

// The temporary copy ends after the installed uninstaller: waits until its mutex is gone.
bool WaitForUninstallerEnd(DWORD timeoutMs);

// Installs the product silently into the test's folder (the client starts); the folder.
std::wstring InstallInto(product::CProductRun& run);

extern const wchar_t kRunOnceKey[];  // HKCU's Software\Microsoft\Windows\CurrentVersion\RunOnce

// The RunOnce command that removes `folder` at the next logon.
std::wstring RunOnceCommand(const std::wstring& folder);

// MoveFileEx as a standard user meets it with MOVEFILE_DELAY_UNTIL_REBOOT (Wine lets
// everyone queue): access denied.
BOOL WINAPI DeniedMoveFileEx(LPCWSTR, LPCWSTR, DWORD);

}  // namespace uninstall
