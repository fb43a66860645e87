// A skin folder zipped as the window toolkit reads skin packages: a plain ZIP archive,
// every file deflated, named by its path below the folder with forward slashes (UTF-8).
#pragma once

#include <string>
#include <vector>

// Paths below `folder` ("Layout\Layout.xml"), appended to `files`: each folder's
// sub-folders first by name, then its files by name; `prefix` is put before each.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files);

struct ZipEntry {
  std::wstring name;  // "Layout\Layout.xml" (a backslash, as ListFiles names it)
  std::vector<char> data;
};

// False with `error` set when a file cannot be read or compressed.
bool ZipFolder(const std::wstring& folder, std::vector<char>& zip, std::wstring& error);

// The entries zipped in their order; false when one cannot be compressed.
bool ZipEntries(const std::vector<ZipEntry>& entries, std::vector<char>& zip);
