// A skin folder zipped as the window toolkit reads skin packages: a plain ZIP archive,
// every file deflated, named by its path below the folder with forward slashes (UTF-8).
#pragma once

#include <string>
#include <vector>

// False with `error` set when a file cannot be read or compressed.
bool ZipFolder(const std::wstring& folder, std::vector<char>& zip, std::wstring& error);
