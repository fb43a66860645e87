// The installer's process exit codes, one table for every way out (the README lists
// them for automation that runs silent installs). Interactive closes by the user end
// with kExitInstalled, as a finished installation does.
#pragma once

enum ZulExitCode : unsigned {
  kExitInstalled = 0,           // installed, or handed over to an installer already running
  kExitPrerequisiteFailed = 1,  // the WebView2 runtime could not be installed
  kExitCancelled = 2,           // the user cancelled: Abort at the locked-file prompt, or the window's close during the install
  kExitScriptError = 3,         // a script error, or a configuration or install chunk that fails
  kExitUnsupportedSystem = 4,   // a 32-bit Windows, or one older than Windows 10
  kExitDamagedInstaller = 5,    // its payload missing or cut short, or a digest record unreadable
  kExitNoWindow = 6,            // interactive, but its skin is missing or does not load, or no window
  kExitUnsafeInstall = 7,       // the install cannot be made undoable: its journal cannot be begun, another installer holds it, or an earlier rollback left steps that still fail
};
