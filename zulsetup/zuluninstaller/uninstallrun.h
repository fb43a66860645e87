// The uninstall script's run: its two chunks, the events in order, the user's answers
// and what the user is told.
//
// Events (globals of Uninst.dar1, called without arguments):
//   ZULSE_BeforeUninstall  checks that there is something to remove here; returns true,
//                          or false and the text telling why not (nothing is removed);
//   ZULSE_OnUninstall      removes the product (required: a chunk without it is broken);
//   ZULSE_AfterUninstall   reports the uninstall.
// Before the events the engine sets global_uninstall_path (the install folder, already
// checked by UnremovableFolderReason), global_uninstall_work_folder (the uninstaller's own
// temporary folder, removed after it) and global_uninstall_silent; a script that left
// files for the next restart sets global_uninstall_restart_needed.
#pragma once

#include <windows.h>

#include <string>

class CUninstallRun {
 public:
  explicit CUninstallRun(bool silent) : silent_(silent) {}

  // Runs Uninst.dar0 and Uninst.dar1 from `folder`; false when either is missing, does
  // not load, or defines no ZULSE_OnUninstall.
  bool LoadChunks(const std::wstring& folder);

  // Whether another uninstaller of this product holds its mutex now.
  bool AnotherUninstallerRunning() const;
  // The product's uninstaller mutex, created here; null when another process holds it.
  HANDLE HoldInstanceMutex() const;

  // The confirmation and the three events; returns the exit code.
  unsigned Uninstall(const std::wstring& installFolder, const std::wstring& workFolder);

  // Tells an interactive user how the uninstall ended (silent: nothing); returns `code`.
  unsigned Tell(unsigned code) const;

 private:
  std::wstring MutexName() const;

  bool silent_;
  std::wstring refusal_;
};
