// Unpacking a 7z archive into a folder, file by file, with the script told of each
// file written and asked about each file that cannot be created.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "7zTypes.h"

// Hears the full output path of each file after it was written and closed.
using UnpackProgress = std::function<void(const wchar_t* path)>;
// Decides about a file that cannot be created (its path and the creation's error):
// 0 tries once more, 1 leaves the file out (the script's choice, not a failure),
// anything else aborts.
using UnpackFileError = std::function<int(const wchar_t* path, DWORD error)>;

// Unpacks every entry of the archive that `stream` delivers below `targetFolder`.
// Returns 0, an LZMA SDK result code (1 data error, also for an entry name that would
// leave the folder; 2 memory; 3 CRC; 4 unsupported method; 9 when the install journal
// cannot be written...) or 11 when an output file cannot be created, written or closed.
// Nothing written before a failure is undone here; inside an install transaction every
// folder and file it creates is journaled first, all in one write before the first
// (a file in the way moved aside as its turn comes), so that the transaction's rollback
// undoes it. New files are created ahead on a thread of their own (those made and not
// reached are removed again). Every folder is created once, before the first file;
// the folder entries get their times and attributes after the last file. The trace's
// last lines say where the time and the memory went.
SRes ExtractArchive(ISeekInStreamPtr stream, const std::wstring& targetFolder, const UnpackProgress& onProgress,
                    const UnpackFileError& onFileError);

// False for an entry name that would lead out of the target folder or away from the
// file system: absolute, with a drive or stream colon, with a component made only of
// dots and blanks (such as ".."), or naming a device (CON, NUL, COM1...). Both slashes
// count as separators, since the system reads either.
bool IsContainedEntryName(const std::wstring& name);
