// Orvanta's real uninstall script run in this process (the engine's state is the
// process's one, so this is a program of its own), so that the restart queue can be
// denied as Windows denies it to a standard user.
#include <gtest/gtest.h>

#include <windows.h>

#include "foldersnapshot.h"
#include "handover.h"
#include "productsupport.h"
#include "qvbase/base/syscalls.h"
#include "standinshell.h"
#include "testinstaller.h"
#include "uninstallexitcodes.h"
#include "uninstallrun.h"
#include "uninstallsupport.h"

namespace uninstall {
namespace {

using product::FileExists;
using product::ReadValue;
using product::ToUtf8;

TEST(PerUserScript, LockedFileWithoutTheRestartQueueIsLeftToTheNextLogon) {
  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());
  product::CProductRun install;
  const std::wstring path = install.InstallFolder();
  ASSERT_EQ(install.Run(L"OrvantaSetup.exe", L"/s /path:" + path).exitCode, 0u);
  zultest::CTempFolder work(L"zuluninstwork");
  const std::wstring held = path + L"\\Orvanta-host.exe";
  HANDLE locked = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);

  CUninstallRun run(true);
  ASSERT_TRUE(run.LoadChunks(path));
  unsigned code = kUninstallFailed;
  bool queued = true;
  {
    SysOverride denied(Sys().moveFileEx, DeniedMoveFileEx);
    code = run.Uninstall(path, work.Path());
    // The engine's last step (no installed uninstaller runs here to wait for).
    queued = RemoveInstalledCopy(path);
  }
  CloseHandle(locked);

  EXPECT_EQ(code, kUninstallRemovedAtRestart);
  EXPECT_FALSE(queued);
  // Nothing in the restart queue: the locked file stays, the next logon removes the folder.
  EXPECT_TRUE(FileExists(held));
  EXPECT_FALSE(zultest::IsDeletionPending(held));
  EXPECT_FALSE(zultest::IsDeletionPending(path));
  const std::wstring name = L"ZulUninstall Orvanta";
  EXPECT_EQ(product::ValueText(ReadValue(HKEY_CURRENT_USER, kRunOnceKey, name)), RunOnceCommand(path));
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str());
  // Everything else is gone.
  for (const wchar_t* file : {L"Orvanta.exe", L"func_helper.dll", L"Uninstall.exe", L"Uninst.dar0", L"Uninst.dar1"})
    EXPECT_FALSE(FileExists(path + L"\\" + file)) << ToUtf8(file);
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, product::kRegKey, L"AppPath").found);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, product::kRunKey, L"Orvanta").found);
}

}  // namespace
}  // namespace uninstall
