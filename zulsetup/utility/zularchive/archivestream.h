// Where the archive bytes come from: a "_7Z" resource of the executable, stored with
// its first two bytes exchanged, read in place through a seekable memory stream.
#pragma once

#include <cstddef>

#include "7zTypes.h"

// Exchanges bytes 0 and 1 of a loaded "_7Z" resource in place, for good; the image
// is read-only, so each byte is made writable for its store. `size` guards short images.
void ExchangeLeadingBytes(Byte* image, size_t size);

// The LZMA SDK's seekable input over bytes held in memory (the resource image).
struct ArchiveMemoryStream {
  ISeekInStream vt;
  const Byte* data = nullptr;
  UInt32 size = 0;
  UInt32 position = 0;

  ArchiveMemoryStream(const Byte* bytes, UInt32 count);
};
