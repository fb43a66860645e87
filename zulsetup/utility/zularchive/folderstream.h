// One folder (solid block) of an open 7z archive, decoded as a stream: its files'
// bytes come out in archive order, piece by piece, with the folder's CRC checked at
// its end.
#pragma once

#include <memory>

#include "7z.h"
#include "foldercoders.h"

class CFolderStream {
 public:
  // Starts decoding folder `folder` of `db`, whose bytes `input` delivers.
  SRes Open(const CSzArEx& db, UInt32 folder, ISeekInStreamPtr input);

  // Up to *size of the next bytes; fewer only at the folder's end.
  SRes Read(Byte* dest, size_t* size);
  // Decodes and drops `count` bytes (those of a file that is left out).
  SRes Skip(UInt64 count, Byte* scratch, size_t scratchSize);

  bool IsOpen(UInt32 folder) const { return source_ && folder_ == folder; }
  UInt64 Position() const { return position_; }

 private:
  std::unique_ptr<IByteSource> source_;
  UInt32 folder_ = 0;
  UInt64 position_ = 0;
  UInt64 size_ = 0;
  bool hasCrc_ = false;
  UInt32 expectedCrc_ = 0;
  UInt32 crc_ = 0;
};
