/*
 * Moves an .ico file into an executable's resources. ParseIconFile splits the file into IconImage
 * records. ReadExistingIcons opens the executable as a data file and lists, per language, the
 * RT_ICON ids the named group uses, plus every RT_ICON id present. UpdateIconGroup then queues on
 * an open update handle: removal of the old group in each language, reuse of the neutral group's
 * ids for the new images, fresh ids for the rest, and one language-neutral RT_GROUP_ICON
 * directory.
 */
#include "iconpack.h"

#include <algorithm>
#include <cstring>

#include "qvbase/base/scopeguard.h"

namespace {

#pragma pack(push, 2)
// With 2-byte packing these structs are 6, 16 and 14 bytes, matching the on-disk layouts byte for
// byte, so bytes are copied in and out with memcpy.
struct IconHeader {  // ICONDIR and GRPICONDIR
  WORD reserved, type, count;
};
struct IconFileEntry {  // ICONDIRENTRY
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes, offset;
};
// Same as the file entry except that the file offset is replaced by the WORD id of the RT_ICON
// resource.
struct IconGroupEntry {  // GRPICONDIRENTRY
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// list points to a std::vector<WORD>. Returning TRUE continues the enumeration.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

// Only integer ids are kept; named RT_ICON resources are skipped, since a group entry holds only a
// WORD id.
BOOL CALLBACK AddIconId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
  if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<WORD>*>(list)->push_back(LOWORD(name));
  return TRUE;
}

// Returns an empty list when the group is missing in that language or is shorter than its header.
std::vector<WORD> GroupIconIds(HMODULE module, LPCWSTR group, WORD language) {
  std::vector<WORD> ids;
  HRSRC found = FindResourceExW(module, RT_GROUP_ICON, group, language);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size < sizeof(IconHeader)) return ids;
  IconHeader header;
  memcpy(&header, bytes, sizeof header);
  // Stops at header.count or at the last whole entry inside the resource. With size 34 and count
  // 3, only two entries are read (6 + 2×14 = 34).
  for (WORD i = 0; i < header.count && sizeof header + (i + 1) * sizeof(IconGroupEntry) <= size; ++i) {
    IconGroupEntry entry;
    memcpy(&entry, bytes + sizeof header + i * sizeof entry, sizeof entry);
    ids.push_back(entry.id);
  }
  return ids;
}

}  // namespace

bool ParseIconFile(const std::vector<char>& file, std::vector<IconImage>& images) {
  images.clear();
  IconHeader header;
  if (file.size() < sizeof header) return false;
  memcpy(&header, file.data(), sizeof header);
  // Type 1 marks an icon file; a file with no images is refused.
  if (header.reserved != 0 || header.type != 1 || header.count == 0) return false;
  if (file.size() < sizeof header + header.count * sizeof(IconFileEntry)) return false;
  for (WORD i = 0; i < header.count; ++i) {
    IconFileEntry entry;
    memcpy(&entry, file.data() + sizeof header + i * sizeof entry, sizeof entry);
    // Each image must lie wholly inside the file. Checking the offset first and then comparing
    // bytes against size - offset keeps the sum from overflowing.
    if (entry.bytes == 0 || entry.offset > file.size() || entry.bytes > file.size() - entry.offset) return false;
    const char* start = file.data() + entry.offset;
    images.push_back({entry.width, entry.height, entry.colors, entry.planes, entry.bitCount,
                      std::vector<char>(start, start + entry.bytes)});
  }
  return true;
}

ExistingIcons ReadExistingIcons(const std::wstring& executable, LPCWSTR group) {
  ExistingIcons existing;
  // The executable is mapped only to read its resources; none of its code runs.
  HMODULE module =
      LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return existing;
  // Frees the module on every return path.
  ScopeGuard release([module] { FreeLibrary(module); });
  std::vector<WORD> languages;
  EnumResourceLanguagesW(module, RT_GROUP_ICON, group, AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
  for (WORD language : languages) existing.groupLanguages.push_back({language, GroupIconIds(module, group, language)});
  EnumResourceNamesW(module, RT_ICON, AddIconId, reinterpret_cast<LONG_PTR>(&existing.iconIds));
  return existing;
}

std::wstring UpdateIconGroup(HANDLE update, LPCWSTR group, const ExistingIcons& existing,
                             const std::vector<IconImage>& images) {
  // Language 0, under which every new resource is written.
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  // The new images take the old group's ids first: a removed resource is not always
  // removed (Wine keeps it), an overwritten one always is.
  std::vector<WORD> reusable, taken = existing.iconIds;
  // Every language of the old group is removed. Ids named by the neutral group become reusable on
  // first sight; ids from other languages are deleted.
  for (const auto& [language, ids] : existing.groupLanguages) {
    if (!UpdateResourceW(update, RT_GROUP_ICON, group, language, nullptr, 0))
      return L"removing the old icon group failed with error " + std::to_wstring(GetLastError());
    for (WORD id : ids) {
      if (language == neutral && std::find(reusable.begin(), reusable.end(), id) == reusable.end()) {
        reusable.push_back(id);
      } else {
        // An icon named by the group may be missing; removing it then fails harmlessly.
        UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(id), language, nullptr, 0);
      }
    }
  }
  // Reusable ids beyond the new image count are removed. For example, an old neutral group of five
  // icons and a new file of three removes the last two.
  for (size_t i = images.size(); i < reusable.size(); ++i)
    UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(reusable[i]), neutral, nullptr, 0);

  IconHeader header = {0, 1, static_cast<WORD>(images.size())};
  std::vector<char> directory(reinterpret_cast<const char*>(&header), reinterpret_cast<const char*>(&header + 1));
  // Fresh ids are found by counting up from the last id used. With taken {1,2,5}, reusable {1,2}
  // and four images, the ids are 1, 2, 3 and 4.
  WORD id = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    if (i < reusable.size()) {
      id = reusable[i];
    } else {
      do ++id;
      while (std::find(taken.begin(), taken.end(), id) != taken.end());
      taken.push_back(id);
    }
    const IconImage& image = images[i];
    // UpdateResourceW takes a non-const pointer.
    void* bytes = const_cast<char*>(image.bytes.data());
    if (!UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(id), neutral, bytes, static_cast<DWORD>(image.bytes.size())))
      return L"writing an icon image failed with error " + std::to_wstring(GetLastError());
    // The byte count and id tie this entry to the RT_ICON written just above. The reserved field
    // is 0.
    const IconGroupEntry entry = {image.width, image.height, image.colors, 0, image.planes, image.bitCount,
                                  static_cast<DWORD>(image.bytes.size()), id};
    directory.insert(directory.end(), reinterpret_cast<const char*>(&entry),
                     reinterpret_cast<const char*>(&entry + 1));
  }
  // Like the calls above, this only queues the change on the handle. An empty return string means
  // success.
  if (!UpdateResourceW(update, RT_GROUP_ICON, group, neutral, directory.data(), static_cast<DWORD>(directory.size())))
    return L"writing the icon group failed with error " + std::to_wstring(GetLastError());
  return std::wstring();
}
