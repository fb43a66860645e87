// Makes an installer: a copy of the engine with a product's resources written into it.
#pragma once

#include <string>
#include <vector>

struct PackedResource {
  std::wstring type;  // "LUA", "_7Z", "ZIP", "RCDATA", "ICON" (an .ico file) or a number
  std::wstring name;  // a name or a number
  std::vector<char> data;
  std::wstring file = {};  // for "_7Z": the archive's file, read in pieces instead of `data`
};

// Returns an empty text on success, else what went wrong. A "_7Z" resource is given
// as a regular 7z archive, stored with its first two bytes exchanged and accompanied by
// its digest record (utility/zularchive/payloaddigest.h); it is appended to the
// resource section in pieces, so that its size does not matter (tools/zulpack/payloadappend.h). An engine that carries a
// signature is refused: resources written into it would break the signature. An "ICON"
// resource is an .ico file: all its sizes replace the engine's icon group of that name.
std::wstring PackInstaller(const std::wstring& engine, const std::wstring& output,
                           std::vector<PackedResource> resources);

// Makes the folder that will hold `file`, with its parents; false (last error set) when it
// cannot be made.
bool MakeFolderOf(const std::wstring& file);

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::wstring& path, std::vector<char>& data);
