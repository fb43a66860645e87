// Payloads of any size, packed without holding them in memory: the resource compiler
// stores a one-byte stand-in for each "_7Z" payload, and this step then appends the
// payload's bytes, read in pieces, to the resource section (the base relocations, if
// they follow it, move behind) and points the stand-in's data entry at them. The section
// stays page-aligned, so the loader maps the payload from the file like the rest of the
// image.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "utility/zularchive/archivestream.h"

// A "_7Z" payload as it is stored: the regular archive, from a file read in pieces or
// from memory, with its first two bytes exchanged.
class CPackedPayload final : public CStoredPayloadStream {
 public:
  // Null with *error set when the file cannot be read.
  static std::unique_ptr<CPackedPayload> FromFile(const std::wstring& path, std::wstring* error);
  static std::unique_ptr<CPackedPayload> FromMemory(std::vector<char> archive);
  ~CPackedPayload() override;

  // `count` stored bytes at `offset`, exactly.
  bool Stored(UInt64 offset, Byte* dest, size_t count) { return ReadStored(offset, dest, count); }

 private:
  CPackedPayload(UInt64 size, HANDLE file, std::vector<char> archive);
  bool ReadStored(UInt64 offset, Byte* dest, size_t count) override;
  bool ReadArchive(UInt64 offset, Byte* dest, size_t count);

  HANDLE file_;
  std::vector<char> archive_;  // when not read from a file
  Byte head_[2] = {};          // the archive's first two bytes
};

struct AppendedPayload {
  std::wstring type;  // as the resource directory keys it: a name in upper case, or "#n"
  std::wstring name;
  CPackedPayload* payload;
};

// Appends each payload to `output`'s resource section, where its stand-in was stored.
// Returns an empty text on success, else what went wrong.
std::wstring AppendPayloads(const std::wstring& output, const std::vector<AppendedPayload>& payloads);
