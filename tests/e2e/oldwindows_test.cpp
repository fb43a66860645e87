// Windows older than 10: the installer says so in its box and ends as an unsupported
// system (4) before any script event. The version is what Wine reports to the one
// installer file (see CReportedWindowsVersion); Windows 10 itself runs as usual.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2esupport.h"
#include "qvbase/base/exitcodes.h"

namespace {

struct VersionCase {
  const char* name;
  const wchar_t* reported;  // Wine's name of the Windows version
  bool refused;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class OlderWindows : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OlderWindows, ShowsTheBoxAndEndsAsUnsupported) {
  const VersionCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_oldwindows");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe =
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")), e2e::RecordingScript(report));
  e2e::CReportedWindowsVersion reported(exe, c.reported);
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");

  if (!c.refused) {
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(kExitInstalled));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(e2e::EventsRun(report).size(), 5u);
    return;
  }
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(kExitUnsupportedSystem));
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"提示");
  EXPECT_EQ(run.boxes[0].text, L"目前只支持WIN10和更新的Windows操作系统！");
  EXPECT_TRUE(run.boxes[0].pressed);
  EXPECT_TRUE(e2e::EventsRun(report).empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderWindows,
                         ::testing::Values(VersionCase{"WindowsXP", L"winxp", true},
                                           VersionCase{"Windows7", L"win7", true},
                                           VersionCase{"Windows81", L"win81", true},
                                           VersionCase{"Windows10", L"win10", false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
