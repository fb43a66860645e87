// How the packer lays a payload into an installer: read from its file in pieces, it
// ends the resource section, the base relocations move behind it unchanged, and the
// image keeps the page alignment that lets the loader map it from the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "filestestsupport.h"
#include "qvbase/base/textconv.h"
#include "testinstaller.h"

namespace {

struct Image {
  std::string bytes;
  const IMAGE_NT_HEADERS32* nt = nullptr;
  const IMAGE_SECTION_HEADER* sections = nullptr;

  explicit Image(const std::wstring& path) : bytes(zultest::ReadFileText(path)) {
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    sections = IMAGE_FIRST_SECTION(nt);
  }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt->OptionalHeader.DataDirectory[index]; }
  // The section that holds `rva`.
  const IMAGE_SECTION_HEADER* Holder(DWORD rva) const {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
      if (rva >= sections[i].VirtualAddress && rva - sections[i].VirtualAddress < sections[i].SizeOfRawData)
        return &sections[i];
    return nullptr;
  }
  // The bytes of the directory `index`, read through the section table.
  std::string DirectoryBytes(int index) const {
    const IMAGE_DATA_DIRECTORY& directory = Directory(index);
    const IMAGE_SECTION_HEADER* section = Holder(directory.VirtualAddress);
    if (!section) return std::string();
    return bytes.substr(directory.VirtualAddress - section->VirtualAddress + section->PointerToRawData, directory.Size);
  }
};

TEST(PayloadPacking, EndsTheResourceSectionAndKeepsTheImageMappable) {
  zultest::CTempFolder folder(L"files_pack");
  const std::wstring archive = Fixture(L"bcj_lzma2.7z");
  PackedResource payload{L"_7Z", L"APP.7Z", {}};
  payload.file = archive;  // read from its file in pieces
  const zultest::BuiltInstaller built = zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, {payload});
  ASSERT_TRUE(built.error.empty()) << WideToUtf8(built.error);

  const Image engine(ZUL_ENGINE_EXE);
  const Image packed(built.path);
  ASSERT_TRUE(engine.nt && packed.nt);
  EXPECT_EQ(packed.nt->OptionalHeader.FileAlignment, 0x1000u);
  EXPECT_EQ(packed.nt->OptionalHeader.SectionAlignment, 0x1000u);

  // The resource as the loader finds it: the archive with its first two bytes exchanged.
  HMODULE module = LoadLibraryExW(built.path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC info = FindResourceW(module, L"APP.7Z", L"_7Z");
  ASSERT_NE(info, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
  std::string stored(bytes, SizeofResource(module, info));
  const DWORD rva = static_cast<DWORD>(bytes - reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(module) & ~3));
  FreeLibrary(module);
  std::string expected = zultest::ReadFileText(archive);
  ASSERT_GT(expected.size(), 2u);
  std::swap(expected[0], expected[1]);
  EXPECT_EQ(stored, expected);

  // It ends the resource section, which starts on a page of the file.
  const IMAGE_SECTION_HEADER* resources = packed.Holder(packed.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress);
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(packed.Holder(rva), resources);
  EXPECT_EQ(rva + stored.size(), resources->VirtualAddress + resources->Misc.VirtualSize);
  EXPECT_EQ(resources->PointerToRawData % 0x1000, 0u);
  EXPECT_EQ(resources->SizeOfRawData % 0x1000, 0u);

  // The base relocations are the engine's, wherever they now lie, and the image ends
  // where its last section does.
  const std::string relocations = engine.DirectoryBytes(IMAGE_DIRECTORY_ENTRY_BASERELOC);
  EXPECT_FALSE(relocations.empty());
  EXPECT_EQ(packed.DirectoryBytes(IMAGE_DIRECTORY_ENTRY_BASERELOC), relocations);
  DWORD imageEnd = 0;
  size_t fileEnd = 0;
  for (WORD i = 0; i < packed.nt->FileHeader.NumberOfSections; ++i) {
    const IMAGE_SECTION_HEADER& section = packed.sections[i];
    imageEnd = std::max<DWORD>(imageEnd, section.VirtualAddress + section.Misc.VirtualSize);
    fileEnd = std::max<size_t>(fileEnd, section.PointerToRawData + section.SizeOfRawData);
  }
  EXPECT_EQ(packed.nt->OptionalHeader.SizeOfImage, (imageEnd + 0xFFF) & ~0xFFFu);
  EXPECT_EQ(packed.bytes.size(), fileEnd);
}

}  // namespace
