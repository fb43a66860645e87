// An .ico file as the resources an executable carries: one RT_GROUP_ICON directory
// and one RT_ICON per image, replacing a group of the same name already there.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct IconImage {
  BYTE width, height, colors;
  WORD planes, bitCount;
  std::vector<char> bytes;
};

// The images of an .ico file, all sizes, in file order; false when it is not one.
bool ParseIconFile(const std::vector<char>& file, std::vector<IconImage>& images);

// What the executable already holds: the languages of group `group` with the RT_ICON ids
// it names, and every RT_ICON id present.
struct ExistingIcons {
  std::vector<std::pair<WORD, std::vector<WORD>>> groupLanguages;  // language, icon ids
  std::vector<WORD> iconIds;
};
ExistingIcons ReadExistingIcons(const std::wstring& executable, LPCWSTR group);

// Queues, on an open resource update, the new group (language neutral) with its images
// in place of the existing group and its icons.
std::wstring UpdateIconGroup(HANDLE update, LPCWSTR group, const ExistingIcons& existing,
                             const std::vector<IconImage>& images);
