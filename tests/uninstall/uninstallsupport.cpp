/*
 * Implements the helpers that the uninstaller tests share. These are a poll for the uninstaller's
 * named mutex, a silent install checked by gtest expectations, the RunOnce command built from the
 * system folder, and a function with MoveFileEx's signature that always fails with access denied.
 */
#include "uninstallsupport.h"

#include <gtest/gtest.h>

#include "productsupport.h"

namespace uninstall {

const wchar_t kMutex[] = L"Global\\ZulUninstall_Orvanta";

bool WaitForUninstallerEnd(DWORD timeoutMs) {
  // Polls every 200 ms. A timeout of 0 returns false without looking, and a timeout of 1000 gives
  // five tries.
  for (DWORD waited = 0; waited < timeoutMs; waited += 200) {
    // A null handle, whether the name is gone or the open failed for any other reason, is taken as
    // the uninstaller's end.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutex);
    if (!mutex) return true;
    // Closed before sleeping, so that this process's own handle does not keep the named mutex in
    // existence.
    CloseHandle(mutex);
    Sleep(200);
  }
  return false;
}

std::wstring InstallInto(product::CProductRun& run) {
  const std::wstring path = run.InstallFolder();
  const zultest::TracedRun install = run.Run(L"OrvantaSetup.exe", L"/s /path:" + path);
  EXPECT_EQ(install.exitCode, 0u);
  EXPECT_TRUE(product::FileExists(path + L"\\Uninstall.exe"));
  return path;
}

const wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::wstring RunOnceCommand(const std::wstring& folder) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return L"\"" + std::wstring(system) + L"\\cmd.exe\" /c rd /s /q \"" + folder + L"\"";
}

BOOL WINAPI DeniedMoveFileEx(LPCWSTR, LPCWSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace uninstall
