/*
 * Reads a PE file into memory and extracts the machine, optional-header magic, subsystem,
 * delay-import size and the import directory's DLL names. CImageView checks each structure read
 * against the byte vector and maps relative virtual addresses to file offsets through the section
 * table. A failed step sets error and keeps the fields already filled.
 */
#include "peimage.h"

#include <cstring>

#include "zulpack/resourcepack.h"

namespace zultest {

namespace {

class CImageView {
 public:
  // The view keeps a reference, so the vector must outlive it.
  explicit CImageView(const std::vector<char>& bytes) : bytes_(bytes) {}

  // A structure at a file offset, or null when it does not fit.
  template <typename T>
  const T* At(size_t offset) const {
    // Subtracting rather than adding keeps a huge offset from wrapping around.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  // The file offset of a relative virtual address; 0 when no section holds it.
  size_t OffsetOf(DWORD rva, const IMAGE_SECTION_HEADER* sections, WORD count) const {
    for (WORD i = 0; i < count; ++i) {
      const IMAGE_SECTION_HEADER& section = sections[i];
      // Only raw bytes count. For example, rva 0x2010 in a section at 0x2000 whose raw data starts
      // at 0x400 maps to 0x410.
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
        return rva - section.VirtualAddress + section.PointerToRawData;
    }
    // Offset 0 is the DOS header, so it doubles as "not found".
    return 0;
  }

  // A NUL-terminated name at a file offset, cut at the file's end.
  std::string NameAt(size_t offset) const {
    if (offset >= bytes_.size()) return std::string();
    const char* name = bytes_.data() + offset;
    // strnlen stops at the file's end when no NUL comes first.
    return std::string(name, strnlen(name, bytes_.size() - offset));
  }

 private:
  const std::vector<char>& bytes_;
};

}  // namespace

PeSummary ReadPeSummary(const std::wstring& path) {
  PeSummary summary;
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) {
    summary.error = "cannot read the file";
    return summary;
  }
  const CImageView image(bytes);
  const auto* dos = image.At<IMAGE_DOS_HEADER>(0);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) {
    summary.error = "no MZ header";
    return summary;
  }
  const auto* nt = image.At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
  if (!nt || nt->Signature != IMAGE_NT_SIGNATURE) {
    summary.error = "no PE header";
    return summary;
  }
  summary.machine = nt->FileHeader.Machine;
  summary.magic = nt->OptionalHeader.Magic;
  // The 32-bit layout was read, so for any other magic only machine and magic are kept, with no
  // error.
  if (summary.magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return summary;
  summary.subsystem = nt->OptionalHeader.Subsystem;
  summary.delayImportSize = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size;

  const WORD sectionCount = nt->FileHeader.NumberOfSections;
  // The section table follows the optional header, whose size comes from the file header's field.
  const size_t sectionsAt = dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            nt->FileHeader.SizeOfOptionalHeader;
  const auto* sections = image.At<IMAGE_SECTION_HEADER>(sectionsAt);
  const size_t lastSectionAt = sectionsAt + (sectionCount - 1) * sizeof(IMAGE_SECTION_HEADER);
  // Checking both the first and the last header lets OffsetOf index the whole table.
  if (sectionCount == 0 || !sections || !image.At<IMAGE_SECTION_HEADER>(lastSectionAt)) {
    summary.error = "no complete section table";
    return summary;
  }
  const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  size_t at = importRva ? image.OffsetOf(importRva, sections, sectionCount) : 0;
  // Descriptors run until one has Name 0. An import RVA that lies in no section leaves at as 0,
  // and the loop is skipped.
  for (; at; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = image.At<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (!descriptor) {
      summary.error = "import directory cut off";
      break;
    }
    if (descriptor->Name == 0) break;
    summary.imports.push_back(image.NameAt(image.OffsetOf(descriptor->Name, sections, sectionCount)));
  }
  return summary;
}

}  // namespace zultest
