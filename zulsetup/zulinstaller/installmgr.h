// Runs the install script's events, one at a time, with the engine's own steps
// around the install event.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

class CInstallMgr {
 public:
  static CInstallMgr& Instance();
  virtual ~CInstallMgr() = default;

  void InstallInitBefore();
  enum InstallFolderChoice { kScriptMakesInstallFolder, kMakeInstallFolder };
  // Begins the install transaction, then runs ZULSE_BeforeInstall. With
  // kMakeInstallFolder the install folder is made first, inside the transaction (the
  // window's install click only checks that it can be made). When the install folder is
  // known but its transaction cannot be begun (the journal cannot be written, or another
  // installer holds it), nothing is run or changed and the result is the Win32 error;
  // ERROR_SUCCESS otherwise.
  DWORD InstallBefore(InstallFolderChoice folder = kScriptMakesInstallFolder);
  // ZULSE_OnInstall and the configuration backup run, then the commit point: the
  // install transaction commits before ZULSE_BeforeComplete.
  void InstallOn();
  void InstallCompleteBefore();
  void InstallCompleteAfter();

  // Ends the programs that an earlier installation keeps in its Tools sub-folders.
  void KillAllToolProcess();
  // Runs the new client once, with the shell's rights, to back up its configuration.
  void BackupAiToolProviderConfigs();

  bool legacyUpgrade = false;

 private:
  CInstallMgr() = default;
  void RunEvent(const char* name);
  // Recovers what an earlier run left in `home`, then begins the transaction there:
  // ERROR_SUCCESS, or the Win32 error that refuses the install (traced and logged).
  DWORD BeginTransaction(const std::wstring& home);
  // The install folder, made with its missing parents, each journaled.
  void MakeInstallFolder();
  void DetectLegacyUpgrade();

  std::recursive_mutex eventLock;
};

// Terminates (exit code 10000) every process whose file name is one of `names`, ignoring case.
void TerminateProcessesByName(const std::vector<std::wstring>& names);

// Starts a worker thread (never joined); when it cannot start, WM_INSTALL_ABORT with
// result 3 and the error goes to `window`.
bool StartWorkerThread(unsigned(__stdcall* body)(void*), void* argument, HWND window);

// Starts the thread that runs the install and complete-before events for `dialog`;
// a failure to start is posted to `dialog` as WM_INSTALL_ABORT.
void StartInstallWorker(HWND dialog);

// The install folder that the run knows now (the dialog's or the silent run's choice,
// else the configuration's), expanded, without a trailing backslash; empty when there is
// none yet or it is relative.
std::wstring InstallFolderPath();
// The folder of the install transaction, beside the install folder that the run knows
// now (the dialog's or the silent run's choice, else the configuration's); empty when
// there is none yet.
std::wstring InstallTransactionHome();
// The box text of an install refused as unsafe, with the Win32 error of its cause.
std::wstring UnsafeInstallText(DWORD error);
// Rolls back what an earlier run left unfinished in the install transaction's folder.
// ERROR_SUCCESS, or (the install is refused) the Win32 error of a step that an earlier
// rollback could not undo and that still fails.
DWORD RecoverInstallTransaction();

// The install manager's trace to the debugger and the log file.
void TraceInstallMgr(const char* function, int line, const wchar_t* format, ...);
