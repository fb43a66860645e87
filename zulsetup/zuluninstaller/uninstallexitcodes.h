// The uninstaller's process exit codes (the README's uninstaller table). Script errors
// end the process through the engine's one error handler, with its code 3.
#pragma once

enum ZulUninstallExitCode : unsigned {
  kUninstallRemoved = 0,         // the product is removed
  kUninstallRemovedAtRestart = 1,  // removed; some locked files go at the next restart
  kUninstallCancelled = 2,       // the user said no at the confirmation
  kUninstallFailed = 3,          // a script error, Uninst.dar0/dar1 missing or broken, or no copy started
  kUninstallBusy = 6,            // another uninstaller of the product is running
  kUninstallRefused = 7,         // nothing installed here, a folder that must never be deleted, or rollback steps that still fail
};
