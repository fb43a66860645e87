// The uninstaller leaves the folder it removes: the installed copy starts a copy of
// itself in a fresh temporary folder, hands over, and reports the copy's exit code; the
// copy removes what the installed one could not while it ran, and then itself.
#pragma once

#include <windows.h>

#include <string>

// The files that travel with the uninstaller, beside it.
extern const wchar_t* const kUninstallerFiles[3];  // Uninstall.exe's own name, Uninst.dar0, Uninst.dar1

// The switches that tell a copy it runs for an installed uninstaller.
extern const wchar_t kFromSwitch[];    // UninstallFrom <install folder>
extern const wchar_t kParentSwitch[];  // UninstallParent <process id>
extern const wchar_t kResultSwitch[];  // UninstallResult <pipe handle>

// Copies the uninstaller and its chunks from `installFolder` into a new folder under
// the temporary folder, starts the copy there with `arguments` (the command line after
// the program) and waits for its result, stored through `exitCode`. False when no copy
// could be made or started.
bool HandOverToTemporaryCopy(const std::wstring& installFolder, const std::wstring& arguments, unsigned* exitCode);

// The copy's side of the hand-over.
class CHandOver {
 public:
  // From the values of the three switches; the parent is opened at once, so that its
  // id cannot be reused before the copy waits for it.
  CHandOver(DWORD parentId, HANDLE resultPipe);
  ~CHandOver();
  CHandOver(const CHandOver&) = delete;
  CHandOver& operator=(const CHandOver&) = delete;

  // Gives the installed uninstaller its exit code (it then ends) and waits up to
  // `waitMs` for it to be gone; false when it is still running.
  bool ReportAndWaitForParent(unsigned exitCode, DWORD waitMs);

 private:
  HANDLE parent_ = nullptr;
  HANDLE resultPipe_ = nullptr;
};

// Deletes `path` now, else at the next restart; false when neither could be arranged.
bool DeleteNowOrAtRestart(const std::wstring& path, bool isFolder);

// Removes the installed uninstaller's files and `installFolder` once they are free; what
// stays is queued for the next restart, or, without that right (a standard user), left to
// a per-user RunOnce command. True when nothing was left to the RunOnce command.
bool RemoveInstalledCopy(const std::wstring& installFolder);

// The running copy's own folder: queued for deletion at the next restart, or, without
// that right, removed by a per-user RunOnce command at the next logon.
void ScheduleOwnRemoval(const std::wstring& ownFolder);

// "<HKCU RunOnce> ZulUninstall_<hash>" = cmd.exe /c rd /s /q "<folder>"; false when it
// could not be written.
bool RemoveFolderAtNextLogon(const std::wstring& folder);
