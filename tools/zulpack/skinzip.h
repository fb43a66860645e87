// A skin folder zipped as the window toolkit reads skin packages: a plain ZIP archive,
// every file deflated, named by its path below the folder with forward slashes (UTF-8).
#pragma once

#include <string>
#include <vector>

// Paths below `folder` ("Layout\Layout.xml"), appended to `files`: each folder's
// sub-folders first by name, then its files by name; `prefix` is put before each.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files);

// False with `error` set when a file cannot be read or compressed.
bool ZipFolder(const std::wstring& folder, std::vector<char>& zip, std::wstring& error);
