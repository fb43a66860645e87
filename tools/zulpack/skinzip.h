// A skin folder zipped as the window toolkit reads skin packages: a plain ZIP archive,
// every file deflated, named by its path below the folder with forward slashes (UTF-8).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Paths below `folder` ("Layout\Layout.xml"), appended to `files`: each folder's
// sub-folders first by name, then its files by name; `prefix` is put before each.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files);

struct ZipEntry {
  std::wstring name;  // "Layout\Layout.xml" (a backslash, as ListFiles names it)
  std::vector<char> data;
};

// Turns one file of a folder (`name` below it, its bytes) into the entries it stands for;
// false with `error` set when it cannot.
using ZipEntryMaker =
    std::function<bool(const std::wstring& name, std::vector<char> bytes, std::vector<ZipEntry>& entries,
                       std::wstring& error)>;

// False with `error` set when a file cannot be read or compressed. Each file goes in as it
// is, or as `make` turns it.
bool ZipFolder(const std::wstring& folder, std::vector<char>& zip, std::wstring& error,
               const ZipEntryMaker& make = nullptr);
