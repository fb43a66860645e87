#include "archivestream.h"

#include <windows.h>

#include <cstring>

namespace {

void StoreByte(Byte* address, Byte value) {
  DWORD oldProtection = 0;
  VirtualProtect(address, 1, PAGE_READWRITE, &oldProtection);
  *address = value;
  VirtualProtect(address, 1, oldProtection, &oldProtection);
}

ArchiveMemoryStream* StreamOf(ISeekInStreamPtr p) {
  return Z7_CONTAINER_FROM_VTBL(const_cast<ISeekInStream*>(p), ArchiveMemoryStream, vt);
}

// A read past the end (a truncated archive) delivers what is there: the decoder
// then meets the end of its input and reports it.
SRes ReadMemory(ISeekInStreamPtr p, void* buffer, size_t* size) {
  ArchiveMemoryStream* stream = StreamOf(p);
  const size_t available = stream->position < stream->size ? stream->size - stream->position : 0;
  if (*size > available) *size = available;
  if (*size) memcpy(buffer, stream->data + stream->position, *size);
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

void ExchangeLeadingBytes(Byte* image, size_t size) {
  if (!image || size < 2) return;
  const Byte first = image[0];
  StoreByte(image, image[1]);
  StoreByte(image + 1, first);
}

ArchiveMemoryStream::ArchiveMemoryStream(const Byte* bytes, UInt32 count) : data(bytes), size(count) {
  vt.Read = ReadMemory;
  vt.Seek = SeekMemory;
}
