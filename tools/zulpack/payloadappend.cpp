#include "payloadappend.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qvbase/base/scopeguard.h"

namespace {

// ReadAt, WriteAt and CopyPayload move at most this many bytes per call, so the DWORD count never
// overflows and a payload is never held whole in memory.
constexpr size_t kPieceSize = 1 << 20;     // bytes copied at a time
// Each payload's section offset is rounded up to this, e.g. a section whose raw size is 0x1234
// puts its first payload at 0x1240.
constexpr UInt32 kPayloadAlignment = 16;   // where each payload starts in the section
constexpr UInt64 kImageLimit = 0x7FFF0000;  // a 32-bit process's half of the address space, less its top

// Rounds up to a multiple of a nonzero `alignment`, e.g. AlignUp(0x1234, 0x200) gives 0x1400.
UInt64 AlignUp(UInt64 value, UInt64 alignment) { return (value + alignment - 1) / alignment * alignment; }

// Reads GetLastError itself, so it must be called before anything else can change the thread's
// last error.
std::wstring LastErrorText(const wchar_t* what) {
  return std::wstring(what) + L" failed with error " + std::to_wstring(GetLastError());
}

// Reads exactly `count` bytes at `offset` through an OVERLAPPED position, so the file pointer is
// neither used nor moved; a short read continues at the next offset, and a zero-byte read (end of
// file) fails.
bool ReadAt(HANDLE file, UInt64 offset, void* dest, size_t count) {
  Byte* bytes = static_cast<Byte*>(dest);
  while (count != 0) {
    OVERLAPPED at = {};
    // The 64-bit offset is split into the low and high DWORDs that OVERLAPPED takes.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, bytes, static_cast<DWORD>(std::min<size_t>(count, kPieceSize)), &read, &at) || read == 0)
      return false;
    bytes += read;
    offset += read;
    count -= read;
  }
  return true;
}

// Writes exactly `count` bytes at `offset`, in pieces of at most kPieceSize, and fails on an error
// or on a write that makes no progress.
bool WriteAt(HANDLE file, UInt64 offset, const void* data, size_t count) {
  const Byte* bytes = static_cast<const Byte*>(data);
  while (count != 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(file, bytes, static_cast<DWORD>(std::min<size_t>(count, kPieceSize)), &written, &at) ||
        written == 0)
      return false;
    bytes += written;
    offset += written;
    count -= written;
  }
  return true;
}

// The resource section's bytes, read whole (it holds the engine's own resources and
// the small ones of the product; the payloads are one-byte stand-ins there).
class CResourceSection {
 public:
  CResourceSection(std::vector<Byte> bytes, UInt32 directory) : bytes_(std::move(bytes)), directory_(directory) {}

  // The data entry of the resource type/name (first language); null when absent.
  IMAGE_RESOURCE_DATA_ENTRY* DataEntry(const std::wstring& type, const std::wstring& name) {
    // Walks the three levels of a resource tree: type, then name, then the first language entry.
    // Each nested directory lies at the root offset plus the parent entry's OffsetToDirectory.
    const IMAGE_RESOURCE_DIRECTORY_ENTRY* entry = Find(directory_, type);
    if (!entry || !entry->DataIsDirectory) return nullptr;
    entry = Find(directory_ + entry->OffsetToDirectory, name);
    if (!entry || !entry->DataIsDirectory) return nullptr;
    entry = Find(directory_ + entry->OffsetToDirectory, std::wstring());
    // The language level must hold data rather than another directory, and the data entry must lie
    // whole inside the section before it is handed out for editing.
    if (!entry || entry->DataIsDirectory || !Fits(directory_ + entry->OffsetToData, sizeof(IMAGE_RESOURCE_DATA_ENTRY)))
      return nullptr;
    // The pointer aims into bytes_, so edits through it reach Bytes(), which AppendPayloads writes
    // back. It stays valid only while bytes_ is not resized.
    return reinterpret_cast<IMAGE_RESOURCE_DATA_ENTRY*>(&bytes_[directory_ + entry->OffsetToData]);
  }

  const std::vector<Byte>& Bytes() const { return bytes_; }

 private:
  // Checks offset first and then compares size with what remains, so offset + size is never formed
  // and cannot overflow.
  bool Fits(UInt64 offset, UInt64 size) const { return offset <= bytes_.size() && size <= bytes_.size() - offset; }

  // The entry of the directory at `offset` that `key` names ("#n" for a number); an
  // empty key takes the first entry.
  const IMAGE_RESOURCE_DIRECTORY_ENTRY* Find(UInt64 offset, const std::wstring& key) const {
    if (!Fits(offset, sizeof(IMAGE_RESOURCE_DIRECTORY))) return nullptr;
    const auto directory = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(&bytes_[offset]);
    // Named entries and ID entries share one array right after the directory header; their count
    // is summed in 64 bits before the bounds check.
    const UInt64 count = UInt64(directory->NumberOfNamedEntries) + directory->NumberOfIdEntries;
    if (!Fits(offset + sizeof *directory, count * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY))) return nullptr;
    const auto entries = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(directory + 1);
    for (UInt64 i = 0; i < count; ++i) {
      // Returns the first match, so an empty key yields the first entry, which at the language
      // level is the first language.
      if (key.empty() || Names(entries[i], key)) return &entries[i];
    }
    return nullptr;
  }

  bool Names(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const std::wstring& key) const {
    // An ID entry matches only a key of the form "#n" with n its decimal ID, e.g. ID 10 matches
    // "#10". The key is nonempty here because Find handles the empty key before calling.
    if (!entry.NameIsString) return key[0] == L'#' && std::to_wstring(entry.Id) == key.substr(1);
    // A string name lies at NameOffset from the root directory: a 16-bit little-endian length
    // followed by that many UTF-16 code units.
    const UInt64 at = directory_ + entry.NameOffset;
    if (!Fits(at, 2)) return false;
    const WORD length = static_cast<WORD>(bytes_[at] | (bytes_[at + 1] << 8));
    if (!Fits(at + 2, UInt64(length) * 2)) return false;
    std::wstring name(length, L'\0');
    memcpy(&name[0], &bytes_[at + 2], UInt64(length) * 2);
    // Compared without regard to case.
    return _wcsicmp(name.c_str(), key.c_str()) == 0;
  }

  std::vector<Byte> bytes_;
  const UInt32 directory_;  // the root directory's offset in the section
};

// Copies the payload's stored bytes to `file` at `offset`, in pieces.
bool CopyPayload(CPackedPayload& payload, HANDLE file, UInt64 offset) {
  // The buffer holds one piece or the whole payload, whichever is smaller.
  std::vector<Byte> piece(static_cast<size_t>(std::min<UInt64>(payload.Size(), kPieceSize)));
  for (UInt64 done = 0; done < payload.Size();) {
    const size_t count = static_cast<size_t>(std::min<UInt64>(payload.Size() - done, piece.size()));
    // Stored applies the two-byte exchange, so the file receives the stored form, not the plain
    // archive.
    if (!payload.Stored(done, piece.data(), count) || !WriteAt(file, offset + done, piece.data(), count)) return false;
    done += count;
  }
  return true;
}

}  // namespace

CPackedPayload::CPackedPayload(UInt64 size, HANDLE file, std::vector<char> archive)
    : CStoredPayloadStream(size), file_(file), archive_(std::move(archive)) {}

CPackedPayload::~CPackedPayload() {
  // Payloads made from memory carry INVALID_HANDLE_VALUE, so only file payloads close a handle.
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

std::unique_ptr<CPackedPayload> CPackedPayload::FromFile(const std::wstring& path, std::wstring* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  LARGE_INTEGER size = {};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
    *error = LastErrorText((L"reading " + path).c_str());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return nullptr;
  }
  // The handle now belongs to the payload, whose destructor closes it, also on the error return
  // below.
  std::unique_ptr<CPackedPayload> payload(new CPackedPayload(static_cast<UInt64>(size.QuadPart), file, {}));
  // The archive's first two bytes are kept in head_ so ReadStored can exchange them on every later
  // read. A payload shorter than two bytes keeps none.
  if (payload->Size() >= 2 && !payload->ReadArchive(0, payload->head_, 2)) {
    *error = LastErrorText((L"reading " + path).c_str());
    return nullptr;
  }
  return payload;
}

std::unique_ptr<CPackedPayload> CPackedPayload::FromMemory(std::vector<char> archive) {
  const UInt64 size = archive.size();
  std::unique_ptr<CPackedPayload> payload(new CPackedPayload(size, INVALID_HANDLE_VALUE, std::move(archive)));
  if (size >= 2) payload->ReadArchive(0, payload->head_, 2);
  return payload;
}

// Returns the plain archive bytes, read from the file or copied from the in-memory archive.
bool CPackedPayload::ReadArchive(UInt64 offset, Byte* dest, size_t count) {
  if (file_ != INVALID_HANDLE_VALUE) return ReadAt(file_, offset, dest, count);
  memcpy(dest, archive_.data() + offset, count);
  return true;
}

bool CPackedPayload::ReadStored(UInt64 offset, Byte* dest, size_t count) {
  if (!ReadArchive(offset, dest, count)) return false;
  if (Size() >= 2)  // nothing is exchanged in a shorter payload
    for (UInt64 i = offset; i < 2 && i < offset + count; ++i) dest[i - offset] = head_[1 - i];
  return true;
}

std::wstring AppendPayloads(const std::wstring& output, const std::vector<AppendedPayload>& payloads) {
  // With nothing to append, the file is left untouched and success is reported.
  if (payloads.empty()) return std::wstring();
  // Opened without sharing, so no other handle can touch the image while its section and headers
  // are rewritten.
  HANDLE file = CreateFileW(output.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorText((L"opening " + output).c_str());
  ScopeGuard close([file] { CloseHandle(file); });
  const std::wstring unreadable = output + L" is no PE32 image with a resource section";

  IMAGE_DOS_HEADER dos = {};
  IMAGE_NT_HEADERS32 nt = {};
  // Only a 32-bit optional header passes. `nt` is read whole at e_lfanew, edited below, and
  // written back at the same offset.
  if (!ReadAt(file, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      !ReadAt(file, dos.e_lfanew, &nt, sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return unreadable;
  // The section table follows the optional header, whose length comes from SizeOfOptionalHeader
  // rather than from sizeof.
  const UInt64 sectionTable = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                              nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  if (sections.empty() ||
      !ReadAt(file, sectionTable, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER)))
    return unreadable;
  IMAGE_DATA_DIRECTORY& resources = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  // The resource section is the one whose raw data covers the resource directory's RVA.
  auto holder = std::find_if(sections.begin(), sections.end(), [&](const IMAGE_SECTION_HEADER& s) {
    return resources.VirtualAddress >= s.VirtualAddress && resources.VirtualAddress - s.VirtualAddress < s.SizeOfRawData;
  });
  if (holder == sections.end()) return unreadable;
  IMAGE_SECTION_HEADER& section = *holder;
  // The payloads grow the section. Only the base relocations may follow it: they move
  // behind the payloads, since nothing refers to where they lie but their directory entry.
  IMAGE_DATA_DIRECTORY& relocations = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  IMAGE_SECTION_HEADER* moved = nullptr;
  UInt64 fileEnd = 0;
  // fileEnd collects the largest raw end of any section, to be compared with the file's size.
  for (IMAGE_SECTION_HEADER& other : sections) {
    fileEnd = std::max<UInt64>(fileEnd, UInt64(other.PointerToRawData) + other.SizeOfRawData);
    // Sections placed before the resource section both in memory and in the file are left as they
    // are.
    if (&other == &section ||
        (other.VirtualAddress < section.VirtualAddress && other.PointerToRawData < section.PointerToRawData))
      continue;
    // A data directory lies in `other` when its RVA falls within the larger of the section's
    // virtual size and raw size.
    const auto inOther = [&other](const IMAGE_DATA_DIRECTORY& d) {
      return d.VirtualAddress >= other.VirtualAddress &&
             d.VirtualAddress < other.VirtualAddress + std::max(other.Misc.VirtualSize, other.SizeOfRawData);
    };
    // The section qualifies only when the relocation directory lies in it and no other directory
    // does, so count_if over all directories must find exactly one.
    const bool onlyRelocations =
        inOther(relocations) && std::count_if(std::begin(nt.OptionalHeader.DataDirectory),
                                              std::end(nt.OptionalHeader.DataDirectory), inOther) == 1;
    // A second such section is refused, and so is one that comes after the resource section in
    // memory but before it in the file, or the reverse.
    if (moved || !onlyRelocations || other.VirtualAddress < section.VirtualAddress ||
        other.PointerToRawData < section.PointerToRawData)
      return output + L": a section other than the base relocations follows the resource section; payloads "
                      L"cannot be appended";
    moved = &other;
  }
  LARGE_INTEGER fileSize = {};
  // Bytes behind the last section's raw data would be overwritten or displaced, so the file must
  // end exactly at fileEnd.
  if (!GetFileSizeEx(file, &fileSize) || static_cast<UInt64>(fileSize.QuadPart) != fileEnd)
    return output + L": data follows the last section; payloads cannot be appended";
  // The relocations are read now, because the payload writes below overwrite their old place in
  // the file.
  std::vector<Byte> movedBytes(moved ? moved->SizeOfRawData : 0);
  if (moved && !ReadAt(file, moved->PointerToRawData, movedBytes.data(), movedBytes.size()))
    return LastErrorText(L"reading the base relocations");

  // The whole resource section is held in memory. Data entries are edited there, and the section
  // is written back after the payloads.
  std::vector<Byte> bytes(section.SizeOfRawData);
  if (!ReadAt(file, section.PointerToRawData, bytes.data(), bytes.size())) return LastErrorText(L"reading .rsrc");
  CResourceSection directory(std::move(bytes), resources.VirtualAddress - section.VirtualAddress);

  // Each payload where the section ended, one after the other.
  UInt64 end = section.SizeOfRawData;
  // Payload offsets are section-relative and start at the old raw size, so the section's existing
  // bytes stay where they are.
  for (const AppendedPayload& appended : payloads) {
    IMAGE_RESOURCE_DATA_ENTRY* entry = directory.DataEntry(appended.type, appended.name);
    if (!entry) return L"the stand-in of payload " + appended.name + L" is missing from " + output;
    end = AlignUp(end, kPayloadAlignment);
    // The payload's end RVA is checked, e.g. a section at RVA 0x5000 with end at 0x100 takes a
    // payload of at most 0x7FFF0000 - 0x5100 bytes.
    if (section.VirtualAddress + end + appended.payload->Size() > kImageLimit)
      return L"the payloads do not fit a 32-bit image (2 GiB at most)";
    // OffsetToData is an RVA, so the section's VirtualAddress is added to the section offset.
    entry->OffsetToData = static_cast<DWORD>(section.VirtualAddress + end);
    entry->Size = static_cast<DWORD>(appended.payload->Size());
    // The file offset is the section's raw start plus the same section-relative end, so the
    // payload's file layout matches its memory layout.
    if (!CopyPayload(*appended.payload, file, section.PointerToRawData + end))
      return LastErrorText((L"appending payload " + appended.name).c_str());
    end += appended.payload->Size();
  }
  // The section ends on a file-alignment boundary, as the loader maps it.
  const UInt64 rawSize = AlignUp(end, nt.OptionalHeader.FileAlignment);
  // Zero bytes fill the gap to the boundary, e.g. end 0x12345 with FileAlignment 0x200 gives
  // rawSize 0x12400 and 0xBB bytes of padding.
  const std::vector<Byte> padding(static_cast<size_t>(rawSize - end));
  if (!WriteAt(file, section.PointerToRawData + end, padding.data(), padding.size()))
    return LastErrorText(L"padding .rsrc");

  // SizeOfInitializedData grows by the raw bytes added, padding included.
  const DWORD grown = static_cast<DWORD>(rawSize - section.SizeOfRawData);
  section.SizeOfRawData = static_cast<DWORD>(rawSize);
  // VirtualSize is the exact end without padding. The resource directory's size runs from the
  // directory's own start to that end.
  section.Misc.VirtualSize = static_cast<DWORD>(end);
  resources.Size = static_cast<DWORD>(end - (resources.VirtualAddress - section.VirtualAddress));
  nt.OptionalHeader.SizeOfInitializedData += grown;
  // imageEnd tracks the highest RVA in use: first the resource section's end, then the
  // relocations' end once they move.
  UInt64 imageEnd = UInt64(section.VirtualAddress) + end;
  if (moved) {
    // The relocations move to the next section-aligned RVA after the grown section, and their
    // directory keeps its offset inside the section, e.g. a directory 0x10 into a section moved to
    // 0x80000 becomes 0x80010.
    const DWORD address = static_cast<DWORD>(AlignUp(imageEnd, nt.OptionalHeader.SectionAlignment));
    relocations.VirtualAddress = relocations.VirtualAddress - moved->VirtualAddress + address;
    moved->VirtualAddress = address;
    // In the file they land right after the padded resource section, at an offset that stays
    // file-aligned.
    moved->PointerToRawData = static_cast<DWORD>(section.PointerToRawData + rawSize);
    if (!WriteAt(file, moved->PointerToRawData, movedBytes.data(), movedBytes.size()))
      return LastErrorText(L"writing the base relocations");
    imageEnd = UInt64(address) + moved->Misc.VirtualSize;
  }
  // SizeOfImage covers everything up to the last section's end, rounded to the section alignment.
  nt.OptionalHeader.SizeOfImage = static_cast<DWORD>(AlignUp(imageEnd, nt.OptionalHeader.SectionAlignment));
  nt.OptionalHeader.CheckSum = 0;  // not kept up to date here; loaders check it for drivers only
  // The section bytes, section table and NT headers go last, so any earlier failure leaves those
  // headers as they were.
  if (!WriteAt(file, section.PointerToRawData, directory.Bytes().data(), directory.Bytes().size()) ||
      !WriteAt(file, sectionTable, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER)) ||
      !WriteAt(file, dos.e_lfanew, &nt, sizeof nt))
    return LastErrorText((L"writing " + output).c_str());
  return std::wstring();
}
