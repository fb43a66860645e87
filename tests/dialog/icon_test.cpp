// The window icon 128: the engine's own, and a product's written by zulpack with every
// size of its .ico file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvbase/base/scopeguard.h"
#include "testinstaller.h"
#include "zulpack/iconpack.h"
#include "zulpack/resourcepack.h"

namespace {

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON directory. Packing at 2 keeps it at 14 bytes, so it can be copied
// straight out of the resource. Its id is the name of the RT_ICON resource that holds that image.
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Copies the resource into a vector, so the bytes stay valid after the module is freed; a missing
// resource gives an empty vector.
std::vector<char> ResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::vector<char>(bytes, bytes + SizeofResource(module, found));
}

// Enumeration callback: the LONG_PTR carries an int* that is bumped once per name, and returning
// TRUE keeps the enumeration going.
BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// group[i] and images[i] describe the same image; images[i] is empty when the entry's id names no
// RT_ICON.
struct IconResources {
  std::vector<GroupEntry> group;          // group 128's directory
  std::vector<std::vector<char>> images;  // the RT_ICON each entry names
  int iconCount = 0;                      // every RT_ICON in the file
  bool loadsAt16 = false, loadsAt32 = false;
};

// Loads the executable as a data file, so none of its code runs. When loading fails, every field
// keeps its default, which the tests then see as zero images.
IconResources ReadIcons(const std::wstring& exe) {
  IconResources icons;
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return icons;
  ScopeGuard release([module] { FreeLibrary(module); });
  const std::vector<char> directory = ResourceBytes(module, RT_GROUP_ICON, MAKEINTRESOURCEW(128));
  // Skips the 6-byte directory header and reads whole 14-byte entries while they fit, so five
  // entries need 6 + 5 × 14 = 76 bytes. The header's own count is not consulted, and a missing
  // group gives no entries.
  for (size_t at = 6; at + sizeof(GroupEntry) <= directory.size(); at += sizeof(GroupEntry)) {
    GroupEntry entry;
    memcpy(&entry, directory.data() + at, sizeof entry);
    icons.group.push_back(entry);
    icons.images.push_back(ResourceBytes(module, RT_ICON, MAKEINTRESOURCEW(entry.id)));
  }
  // Counts every RT_ICON in the file, including images that no group refers to.
  EnumResourceNamesW(module, RT_ICON, CountName, reinterpret_cast<LONG_PTR>(&icons.iconCount));
  for (int size : {16, 32}) {
    // Asks the system to pick an image of group 128 at each size; a null handle means there is no
    // usable icon at that size.
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0);
    (size == 16 ? icons.loadsAt16 : icons.loadsAt32) = icon != nullptr;
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
  return icons;
}

bool RunningOnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowIcon, EngineCarriesItsIconInFiveSizes) {
  const IconResources icons = ReadIcons(ZUL_ENGINE_EXE);
  ASSERT_EQ(icons.group.size(), 5u);
  std::vector<int> widths;
  for (size_t i = 0; i < icons.group.size(); ++i) {
    // A width byte of 0 stands for 256 in an icon directory.
    widths.push_back(icons.group[i].width ? icons.group[i].width : 256);
    EXPECT_EQ(icons.images[i].size(), icons.group[i].bytes);
  }
  EXPECT_EQ(widths, (std::vector<int>{256, 48, 32, 24, 16}));
  EXPECT_TRUE(icons.loadsAt16);
  EXPECT_TRUE(icons.loadsAt32);
}

TEST(WindowIcon, ZulpackReplacesItWithEverySizeOfAnIcoFile) {
  std::vector<char> file;
  ASSERT_TRUE(ReadWholeFile(ZUL_PRODUCT_ICO, file));
  std::vector<IconImage> expected;
  ASSERT_TRUE(ParseIconFile(file, expected));
  ASSERT_EQ(expected.size(), 3u);

  zultest::CTempFolder folder(L"dialog_icon");
  const zultest::BuiltInstaller built = zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, {{L"ICON", L"128", file}});
  ASSERT_TRUE(built.error.empty()) << std::string(built.error.begin(), built.error.end());
  const IconResources icons = ReadIcons(built.path);
  ASSERT_EQ(icons.group.size(), 3u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(icons.group[i].width, expected[i].width);
    EXPECT_EQ(icons.group[i].bitCount, expected[i].bitCount);
    EXPECT_EQ(icons.images[i], expected[i].bytes) << i;
  }
  // The product's three images overwrite three of the engine's five; the other two are
  // removed on Windows, while Wine's resource update ignores removals and keeps them
  // (unreferenced).
  EXPECT_EQ(icons.iconCount, RunningOnWine() ? 5 : 3);
  EXPECT_TRUE(icons.loadsAt16);
  EXPECT_TRUE(icons.loadsAt32);
}

TEST(WindowIcon, ZulpackRefusesAFileThatIsNoIcon) {
  zultest::CTempFolder folder(L"dialog_icon");
  const std::string text = "not an icon";
  const zultest::BuiltInstaller built =
      zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, {{L"ICON", L"128", std::vector<char>(text.begin(), text.end())}});
  EXPECT_TRUE(built.path.empty());
  EXPECT_EQ(built.error, L"not an icon file: ICON 128");
}

}  // namespace
