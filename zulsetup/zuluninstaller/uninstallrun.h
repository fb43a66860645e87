// The uninstall script's run: its two chunks, the events in order, the user's answers
// and what the user is told.
//
// Events (globals of Uninst.dar1, called without arguments):
//   ZULSE_BeforeUninstall  checks that there is something to remove here; returns true,
//                          or false and the text telling why not (nothing is removed);
//   ZULSE_OnUninstall      removes the product (required: a chunk without it is broken);
//   ZULSE_AfterUninstall   reports the uninstall.
// While ZULSE_OnUninstall and ZULSE_AfterUninstall run, the script may call
// Lua_SetUninstallProgress(percent) after each of its steps: the window's bar follows it.
// Before the events the engine sets global_uninstall_path (the install folder, already
// checked by UnremovableFolderReason), global_uninstall_work_folder (the uninstaller's own
// temporary folder, removed after it) and global_uninstall_silent; a script that left
// files for the next restart sets global_uninstall_restart_needed.
#pragma once

#include <windows.h>

#include <string>

#include "uninstalldisplay.h"
#include "uninstallfeedback.h"

class CUninstallRun {
 public:
  // Interactive runs ask in `display` when there is one and the configuration wants it.
  explicit CUninstallRun(bool silent, IUninstallDisplay* display = nullptr) : silent_(silent), display_(display) {}

  // Runs Uninst.dar0 and Uninst.dar1 from `folder`; false when either is missing, does
  // not load, or defines no ZULSE_OnUninstall. Registers Lua_SetUninstallProgress for
  // this run.
  bool LoadChunks(const std::wstring& folder);

  // Whether another uninstaller of this product holds its mutex now.
  bool AnotherUninstallerRunning() const;
  // The product's uninstaller mutex, created here; null when another process holds it.
  HANDLE HoldInstanceMutex() const;

  // The confirmation and the three events; returns the exit code. Interactive runs ask in
  // the display when the configuration wants one (global_uninstall_useui) and it can be
  // shown, else in a message box.
  unsigned Uninstall(const std::wstring& installFolder, const std::wstring& workFolder);

  // The removal proper, once confirmed: the user's feedback posted (when there is any),
  // ZULSE_OnUninstall, ZULSE_AfterUninstall; returns the exit code.
  unsigned Remove(const UninstallFeedback& feedback);

  // Tells an interactive user how the uninstall ended (silent, or told by the window
  // already: nothing); returns `code`.
  unsigned Tell(unsigned code) const;

  std::wstring ProductName() const;
  // The title of the window and of the boxes ("<product> 卸载").
  std::wstring Caption() const;
  // "Are you sure", as the box and the window ask it.
  std::wstring Question() const;
  // What the user is told of an ending with `code`.
  std::wstring OutcomeText(unsigned code) const;
  // global_Uninstall_Suggesstion_url as configured (unchecked).
  std::wstring SuggestionAddress() const;

  // The script's progress (Lua_SetUninstallProgress), logged and handed to the display.
  void ReportProgress(int percent);

 private:
  std::wstring MutexName() const;
  // The question in a message box; true for yes.
  bool AskInBox() const;

  bool silent_;
  IUninstallDisplay* display_;
  bool told_ = false;
  std::wstring refusal_;
};
