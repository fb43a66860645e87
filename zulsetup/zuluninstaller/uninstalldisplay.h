// What the uninstall run shows the user besides message boxes: the skinned window
// implements it (dlguninstall.h), tests a fake. The run knows nothing of the window.
#pragma once

class CUninstallRun;

class IUninstallDisplay {
 public:
  virtual ~IUninstallDisplay() = default;

  // Asks the user and, once confirmed, has `run` remove the product (CUninstallRun::Remove)
  // while it shows the progress; returns when the user has left it, with the exit code
  // through `exitCode`. False when it cannot be shown: nothing was asked then.
  virtual bool Show(CUninstallRun& run, unsigned* exitCode) = 0;

  // The uninstall script's progress, 0 to 100, from the thread that removes; nothing
  // while the display does not show.
  virtual void ShowProgress(int percent) = 0;
};
