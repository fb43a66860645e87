/*
 * Adapts a stored payload to the LZMA SDK's ISeekInStream. glue_ is a C vtable whose Read and Seek
 * forward to the owning object, which tracks position and size and fetches bytes through
 * ReadStored. The payload's first two bytes are stored exchanged, and Read swaps them back.
 * CMemoryPayloadStream reads from memory. CResourceFileStream reads a resource's bytes from the
 * module's file on disk, after Open has found their file offset.
 */
#include "archivestream.h"

#include <algorithm>
#include <cstring>

#include "qvbase/base/syscalls.h"

CStoredPayloadStream::CStoredPayloadStream(UInt64 size) : size_(size) {
  glue_.vt.Read = ReadGlue;
  glue_.vt.Seek = SeekGlue;
  glue_.owner = this;
}

SRes CStoredPayloadStream::ReadGlue(ISeekInStreamPtr p, void* buffer, size_t* size) {
  // Z7_CONTAINER_FROM_VTBL recovers the Glue from the address of its vt member, and owner gives
  // the stream.
  CStoredPayloadStream* stream = Z7_CONTAINER_FROM_VTBL(const_cast<ISeekInStream*>(p), Glue, vt)->owner;
  return stream->Read(static_cast<Byte*>(buffer), size);
}

SRes CStoredPayloadStream::SeekGlue(ISeekInStreamPtr p, Int64* position, ESzSeek origin) {
  CStoredPayloadStream* stream = Z7_CONTAINER_FROM_VTBL(const_cast<ISeekInStream*>(p), Glue, vt)->owner;
  switch (origin) {
    case SZ_SEEK_SET:
      break;
    case SZ_SEEK_CUR:
      *position += stream->position_;
      break;
    case SZ_SEEK_END:
      *position += stream->size_;
      break;
    default:
      return SZ_ERROR_PARAM;
  }
  // E.g. SZ_SEEK_END with -3 on a 10-byte payload lands on 7. A result below 0 is refused. A
  // position past the end is accepted, and later reads then return 0 bytes.
  if (*position < 0) return SZ_ERROR_PARAM;
  stream->position_ = static_cast<UInt64>(*position);
  return SZ_OK;
}

// A read past the end (a truncated archive) delivers what is there: the decoder then
// meets the end of its input and reports it.
SRes CStoredPayloadStream::Read(Byte* dest, size_t* size) {
  const UInt64 available = position_ < size_ ? size_ - position_ : 0;
  *size = static_cast<size_t>(std::min<UInt64>(*size, available));
  if (*size == 0) return SZ_OK;
  // head_ is read once, on the first read that touches position 0 or 1, so reads that start at 1
  // still swap correctly.
  if (position_ < 2 && size_ >= 2 && !headRead_) {
    if (!ReadStored(0, head_, 2)) return SZ_ERROR_READ;
    headRead_ = true;
  }
  if (!ReadStored(position_, dest, *size)) return SZ_ERROR_READ;
  if (size_ >= 2)  // the packer exchanges nothing in a shorter payload
    for (UInt64 i = position_; i < 2 && i < position_ + *size; ++i) dest[i - position_] = head_[1 - i];
  position_ += *size;
  return SZ_OK;
}

bool CMemoryPayloadStream::ReadStored(UInt64 offset, Byte* dest, size_t count) {
  // The bounds rest on Read having clipped the count to size_.
  memcpy(dest, stored_ + offset, count);
  return true;
}

CResourceFileStream::CResourceFileStream(HMODULE module, const void* bytes, DWORD size)
    : CStoredPayloadStream(size), module_(module), bytes_(bytes) {}

CResourceFileStream::~CResourceFileStream() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool CResourceFileStream::Open(std::wstring* failure) {
  // The resource's file offset: its address in the image, through the section that
  // holds it, to the section's bytes in the file.
  const Byte* base = reinterpret_cast<const Byte*>(module_);
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const UInt64 rva = static_cast<const Byte*>(bytes_) - base;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const IMAGE_SECTION_HEADER* holder = nullptr;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections && !holder; ++i, ++section)
    if (rva >= section->VirtualAddress && rva + Size() <= UInt64(section->VirtualAddress) + section->SizeOfRawData)
      holder = section;
  if (!holder) {
    *failure = L"the resource lies outside the file's sections";
    return false;
  }
  // E.g. a section at virtual address 0x5000 with raw data at 0x4400 puts a resource at 0x5200 at
  // file offset 0x4600.
  fileOffset_ = rva - holder->VirtualAddress + holder->PointerToRawData;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module_, path, MAX_PATH);
  // A length of MAX_PATH means the path was truncated.
  if (length == 0 || length == MAX_PATH) {
    *failure = L"GetModuleFileNameW failed with error " + std::to_wstring(GetLastError());
    return false;
  }
  // All share modes are allowed, so the file opens while the module is loaded and used elsewhere.
  file_ = Sys().createFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file_ != INVALID_HANDLE_VALUE) return true;
  *failure = L"opening " + std::wstring(path) + L" failed with error " + std::to_wstring(GetLastError());
  return false;
}

bool CResourceFileStream::ReadStored(UInt64 offset, Byte* dest, size_t count) {
  while (count != 0) {
    OVERLAPPED at = {};
    const UInt64 position = fileOffset_ + offset;
    // The OVERLAPPED offset positions each read without relying on the file pointer.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD read = 0;
    // Chunks of at most 1 GiB fit the DWORD count. A read of 0 bytes, at end of file, fails
    // instead of looping.
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    if (!ReadFile(file_, dest, wanted, &read, &at) || read == 0) return false;
    dest += read;
    offset += read;
    count -= read;
  }
  return true;
}
