// The free-space check before the install starts.
#pragma once

#include <string>

// The text of the box that refuses the install because the drive of `folder` has less
// free space than `needText` bytes (global_need_disk_space, a decimal number); empty when
// there is room, and when the free space cannot be read (the failure is traced: nothing is
// refused on a guess).
std::wstring FreeSpaceRefusal(const std::wstring& folder, const std::wstring& needText);
