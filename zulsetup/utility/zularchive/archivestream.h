// Where the archive bytes come from: a "_7Z" resource of the executable, stored with
// its first two bytes exchanged, read in place through a seekable memory stream that
// exchanges them back on the way out. The loaded image is never written.
#pragma once

#include <cstddef>

#include "7zTypes.h"

// Copies `count` bytes from `offset` of a stored payload of `size` bytes as the archive
// has them: bytes 0 and 1 exchanged back.
void CopyStoredPayload(const Byte* stored, size_t size, size_t offset, Byte* dest, size_t count);

// The LZMA SDK's seekable input over a stored payload held in memory (the resource image).
struct ArchiveMemoryStream {
  ISeekInStream vt;
  const Byte* data = nullptr;
  UInt32 size = 0;
  UInt32 position = 0;

  ArchiveMemoryStream(const Byte* bytes, UInt32 count);
};
