// An interactive run whose window cannot show: no skin package, a package that is no ZIP
// archive, a layout that is not well-formed. The user reads why in a real message box,
// the log file has the cause with its source file and line, and the exit code is 6; no
// install event runs. A silent run needs no window and installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2esupport.h"
#include "qvbase/base/textconv.h"

namespace {

enum class Skin { kNone, kNotAZip, kBrokenLayout };

struct NoWindowCase {
  const char* name;
  Skin skin;
  std::vector<std::string> logged;  // parts of the log file, in this order
};

void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.name; }

const NoWindowCase kCases[] = {
    {"NoSkin", Skin::kNone,
     {"[trace] Skin resource ZIP 249 unusable (not loaded).",
      "[trace] No usable skin package: no window. (file ", "skinnedrun.cpp, line "}},
    {"NotAZip", Skin::kNotAZip,
     {"[trace] skin: not a readable ZIP archive (", "[trace] Create CDlgInstall failed. (file ",
      "skinnedrun.cpp, line "}},
    {"BrokenLayout", Skin::kBrokenLayout,
     {"[trace] skin: Layout/Layout.xml:5:", ": not well-formed XML (byte ", "[trace] Create CDlgInstall failed. (file ",
      "skinnedrun.cpp, line "}},
};

// The case's skin package, and the stand-in WebView2 bootstrapper for the silent run.
std::vector<PackedResource> Resources(const zultest::CTempFolder& folder, Skin skin) {
  std::vector<PackedResource> resources = {e2e::StubBootstrapper(folder, "version=122.0.2365.46")};
  std::string bytes;
  if (skin == Skin::kNotAZip) bytes = "not a zip...";
  if (skin == Skin::kBrokenLayout) bytes = zultest::ReadFileText(ZUL_BROKEN_SKIN_ZIP);
  if (skin != Skin::kNone) resources.push_back(PackedResource{L"ZIP", L"249", {bytes.begin(), bytes.end()}});
  return resources;
}

class NoWindow : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(NoWindow, IsToldInABoxLoggedWithItsPlaceAndEndsWithCode6) {
  const NoWindowCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_nowindow");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  const std::wstring report = folder.File(L"report.txt");
  const std::vector<PackedResource> resources = Resources(folder, c.skin);
  ASSERT_TRUE(c.skin == Skin::kNone || !resources.back().data.empty());
  const std::wstring exe = e2e::BuildTestInstallerWith(folder, e2e::ConfigScript(folder.File(L"app")),
                                                       e2e::RecordingScript(report), resources);

  const zultest::TracedRun run = e2e::RunInstallerWithTemp(exe, L"", temp);
  EXPECT_EQ(run.exitCode, 6u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text, L"安装程序的界面无法显示，请重新下载后再安装。");
  EXPECT_EQ(e2e::EventsRun(report), std::vector<std::string>{"ZULSE_BeforeInit"});

  const std::string log = e2e::TodaysLog(temp);
  EXPECT_TRUE(e2e::ContainsInOrder(log, c.logged)) << log;

  // Silently the same installer installs: it shows no window.
  const zultest::TracedRun silent = e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", temp);
  EXPECT_EQ(silent.exitCode, 0u);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_EQ(e2e::EventsRun(report).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoWindow, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NoWindowCase>& info) { return info.param.name; });

}  // namespace
