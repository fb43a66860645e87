// zulpack build: a product folder and its manifest (zulpack.ini) made into the installer in
// one step. The engine's kit is taken from zulpack's own folder: zulinstaller.exe,
// product\Uninstall.exe and rystat.dll (as the build leaves them in build\bin).
#pragma once

#include <string>
#include <vector>

#include "productcheck.h"

// zulpack's exit codes (docs/authoring.md lists them from here).
enum PackExit {
  kPackDone = 0,            // the installer is written, or the check found nothing but warnings
  kPackProductProblem = 1,  // the product folder or its manifest has a problem (each one named); the older resource form: any failure
  kPackUsage = 2,           // the command line is not one zulpack knows
  kPackNotWritten = 3,      // the installer could not be made: the kit, the output's folder or a write failed
};

// What zulpack.ini says, with the paths made whole.
struct ProductManifest {
  std::wstring version;     // a.b.c.d: the installer's product version (required)
  std::wstring icon;        // an .ico file whose sizes replace the engine's icon; empty: none
  std::wstring statistics;  // the statistics library carried as RYSTAT.DLL; empty: none
  bool uninstaller = true;  // the skinned Uninstall.exe goes into the payload's root
};

// Reads `path` ("key = value" lines; "#" or ";" starts a comment line). Keys are
// relative to `folder`; `kit` is zulpack's folder (the default statistics library).
// Every problem is added to `problems`, named as `name` with its line and column.
ProductManifest ReadManifest(const std::wstring& path, const std::wstring& name, const std::wstring& folder,
                             const std::wstring& kit, std::vector<PackProblem>& problems);

// Checks the folder and the manifest, then writes `output` (its folder made when missing).
// Prints every problem and error on stderr and returns a PackExit.
int BuildProduct(const std::wstring& folder, const std::wstring& output, const std::wstring& manifest);

// zulpack skin: the skin folder `skin` zipped as "build" carries it, written to `output`.
// Prints an error on stderr and returns a PackExit.
int PackSkin(const std::wstring& skin, const std::wstring& output);
