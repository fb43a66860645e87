#include "archivestream.h"

#include <windows.h>

#include <cstring>

namespace {

ArchiveMemoryStream* StreamOf(ISeekInStreamPtr p) {
  return Z7_CONTAINER_FROM_VTBL(const_cast<ISeekInStream*>(p), ArchiveMemoryStream, vt);
}

// A read past the end (a truncated archive) delivers what is there: the decoder
// then meets the end of its input and reports it.
SRes ReadMemory(ISeekInStreamPtr p, void* buffer, size_t* size) {
  ArchiveMemoryStream* stream = StreamOf(p);
  const size_t available = stream->position < stream->size ? stream->size - stream->position : 0;
  if (*size > available) *size = available;
  CopyStoredPayload(stream->data, stream->size, stream->position, static_cast<Byte*>(buffer), *size);
  stream->position += static_cast<UInt32>(*size);
  return SZ_OK;
}

SRes SeekMemory(ISeekInStreamPtr p, Int64* position, ESzSeek origin) {
  ArchiveMemoryStream* stream = StreamOf(p);
  switch (origin) {
    case SZ_SEEK_SET:
      break;
    case SZ_SEEK_CUR:
      *position += stream->position;
      break;
    case SZ_SEEK_END:
      *position += stream->size;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  stream->position = static_cast<UInt32>(*position);
  return SZ_OK;
}

}  // namespace

void CopyStoredPayload(const Byte* stored, size_t size, size_t offset, Byte* dest, size_t count) {
  if (count) memcpy(dest, stored + offset, count);
  if (size < 2) return;  // the packer exchanges nothing in a shorter payload
  for (size_t i = offset; i < 2 && i < offset + count; ++i) dest[i - offset] = stored[1 - i];
}

ArchiveMemoryStream::ArchiveMemoryStream(const Byte* bytes, UInt32 count) : data(bytes), size(count) {
  vt.Read = ReadMemory;
  vt.Seek = SeekMemory;
}
