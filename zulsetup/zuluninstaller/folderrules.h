// Which folders the uninstaller may remove as a whole.
#pragma once

#include <string>

// Empty when `folder` may be removed with everything in it; otherwise why not ("empty",
// "relative", "a drive root", or the name of the system folder it is or contains).
std::wstring UnremovableFolderReason(const std::wstring& folder);
