// Where the archive bytes come from: a "_7Z" resource of the executable, stored with
// its first two bytes exchanged. The engine reads it from the executable's file at the
// resource's file offset, in bounded pieces, so that the payload's pages of the image
// are never touched and memory stays flat whatever the payload's size; the packer
// reads it from memory. Both exchange the leading bytes back on the way out.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "7zTypes.h"

// The LZMA SDK's seekable input over a stored payload: the archive's bytes.
class CStoredPayloadStream {
 public:
  explicit CStoredPayloadStream(UInt64 size);
  virtual ~CStoredPayloadStream() = default;
  CStoredPayloadStream(const CStoredPayloadStream&) = delete;
  CStoredPayloadStream& operator=(const CStoredPayloadStream&) = delete;

  ISeekInStreamPtr Stream() const { return &glue_.vt; }
  UInt64 Size() const { return size_; }

 protected:
  // Reads `count` stored bytes at `offset` (within the size) exactly.
  virtual bool ReadStored(UInt64 offset, Byte* dest, size_t count) = 0;

 private:
  struct Glue {
    ISeekInStream vt;
    CStoredPayloadStream* owner;
  };
  static SRes ReadGlue(ISeekInStreamPtr p, void* buffer, size_t* size);
  static SRes SeekGlue(ISeekInStreamPtr p, Int64* position, ESzSeek origin);
  SRes Read(Byte* dest, size_t* size);

  Glue glue_;
  UInt64 size_;
  UInt64 position_ = 0;
  Byte head_[2] = {};  // the stored first two bytes, read once
  bool headRead_ = false;
};

// A stored payload held in memory.
class CMemoryPayloadStream final : public CStoredPayloadStream {
 public:
  CMemoryPayloadStream(const Byte* stored, size_t size) : CStoredPayloadStream(size), stored_(stored) {}

 private:
  bool ReadStored(UInt64 offset, Byte* dest, size_t count) override;
  const Byte* stored_;
};

// A resource of a loaded module, read from the module's file.
class CResourceFileStream final : public CStoredPayloadStream {
 public:
  // `bytes` and `size` are the resource as LockResource and SizeofResource give it.
  CResourceFileStream(HMODULE module, const void* bytes, DWORD size);
  ~CResourceFileStream() override;

  // False, with what failed in *failure, when the resource cannot be read from the file.
  bool Open(std::wstring* failure);

 private:
  bool ReadStored(UInt64 offset, Byte* dest, size_t count) override;

  HMODULE module_;
  const void* bytes_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  UInt64 fileOffset_ = 0;
};
