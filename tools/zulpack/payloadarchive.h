// A product's payload made as zul_add_payload makes it with 7zz, by the LZMA SDK's own
// encoder so that it needs no other program: a 7z archive with one solid folder, the x86
// filter and LZMA2 cut into independent blocks of 4 MiB (dictionary 4 MiB), which the
// engine decodes on several threads. The files are read in pieces, never whole.
#pragma once

#include <string>
#include <vector>

// A file that goes into the archive from elsewhere: `name` is its path in the archive
// ("Uninstall.exe"), `path` the file on disk.
struct ArchiveExtra {
  std::wstring name;
  std::wstring path;
};

// Writes `archive` from every file and folder below `folder` (their times and
// attributes kept), then the `extras`. Returns an empty text on success, else what went
// wrong, naming the file.
std::wstring WritePayloadArchive(const std::wstring& folder, const std::vector<ArchiveExtra>& extras,
                                 const std::wstring& archive);
