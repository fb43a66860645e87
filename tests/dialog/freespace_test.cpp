// The free-space check of the install button, on a faked GetDiskFreeSpaceExW: a drive
// whose free space cannot be read is traced and refuses nothing (it used to show "disk
// full" for every size asked).
#include <gtest/gtest.h>

#include <string>

#include "logcapture.h"
#include "qvbase/base/syscalls.h"
#include "zulinstaller/freespace.h"

namespace {

// One row of the table: whether the faked drive query succeeds, the free bytes it reports, the
// size asked as text, and the refusal text expected back.
struct FreeSpaceCase {
  const char* name;
  BOOL succeeds;
  unsigned long long freeBytes;
  const wchar_t* need;
  const wchar_t* refusal;  // the box's text; empty for none
};

void PrintTo(const FreeSpaceCase& c, std::ostream* out) { *out << c.name; }

// Shared with FakeFreeSpace, which takes no case argument: the test points current at its case
// before installing the fake, and the fake records the drive it was asked about.
const FreeSpaceCase* current = nullptr;
std::wstring askedDrive;

// Stands in for GetDiskFreeSpaceExW: failure sets ERROR_NOT_READY, which is 21, the "error 21" the
// trace must show; success reports freeBytes as both available and free.
BOOL WINAPI FakeFreeSpace(LPCWSTR drive, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free) {
  askedDrive = drive;
  if (!current->succeeds) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  available->QuadPart = free->QuadPart = current->freeBytes;
  total->QuadPart = current->freeBytes * 2;
  return TRUE;
}

// 1073741824 bytes is 1024 × 1024 × 1024, so the need shows as 1024.00MB.
const wchar_t kNoRoom[] = L"磁盘剩余可用空间不足,安装程序需要1024.00MB的空间来完成安装！";

// TooLittle and Exactly differ by one byte: free space equal to the need passes. An unreadable
// drive refuses nothing, whatever the need.
const FreeSpaceCase kCases[] = {
    {"Unreadable", FALSE, 0, L"1073741824", L""},
    {"UnreadableAndNothingNeeded", FALSE, 0, L"0", L""},
    {"TooLittle", TRUE, 1073741823ull, L"1073741824", kNoRoom},
    {"Exactly", TRUE, 1073741824ull, L"1073741824", L""},
    {"Plenty", TRUE, 1ull << 40, L"1073741824", L""},
};

class FreeSpace : public ::testing::TestWithParam<FreeSpaceCase> {};

TEST_P(FreeSpace, RefusesOnlyWhenTheDriveIsKnownToBeTooFull) {
  const FreeSpaceCase& c = GetParam();
  current = &c;
  askedDrive.clear();
  CLogCapture log;
  // The override lasts while fake is in scope, so the call below reaches FakeFreeSpace; askedDrive
  // then shows that only the drive part of the path is queried.
  SysOverride fake(Sys().getDiskFreeSpaceEx, FakeFreeSpace);
  EXPECT_EQ(FreeSpaceRefusal(L"D:\\Apps\\Product", c.need), c.refusal);
  EXPECT_EQ(askedDrive, L"D:");
  const std::vector<std::string> lines = log.Lines();
  // A readable drive logs nothing; an unreadable one logs exactly one trace line carrying the
  // source file, line and error code.
  if (c.succeeds) {
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
  } else {
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("[trace] GetDiskFreeSpaceExW D: failed: the free space is not checked. (file "),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("freespace.cpp, line "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", error 21)"), std::string::npos) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSpace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FreeSpaceCase>& info) { return info.param.name; });

}  // namespace
