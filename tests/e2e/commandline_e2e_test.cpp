// How the command line and the configuration choose the run mode, and how the
// listen window is read, seen through real runs: which events ran and whether the
// listen window heard of the installation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2esupport.h"
#include "listenwindow.h"

namespace {

struct ModeCase {
  const char* name;
  // {L} is replaced with the listen window's handle in decimal, {X} in hexadecimal.
  const wchar_t* arguments;
  const char* config;  // configuration lines
  const char* script;  // install script lines after the recording events
  bool silent;         // all five events ran (else ZULSE_BeforeInit alone)
  bool told;           // the listen window received WM_INSTALL_OK
};

// Test lists show the case by its name.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

const char kEnabled[] = "global_enable_ss_install = true\n";

const ModeCase kCases[] = {
    // The mode table: the command line, global_enable_ss_install, global_ss_install.
    {"command line true", L"/InstallListenWnd {L} /InstallSlience true", "global_enable_ss_install = false\n", "",
     true, true},
    {"command line TRUE", L"/InstallListenWnd {L} /InstallSlience TRUE", "", "", false, false},
    {"enabled and configured", L"/InstallListenWnd {L}",
     "global_enable_ss_install = true\nglobal_ss_install = true\n", "", true, true},
    {"enabled, configured 0 (true to Lua)", L"/InstallListenWnd {L}",
     "global_enable_ss_install = true\nglobal_ss_install = 0\n", "", true, true},
    {"enabled, not configured", L"/InstallListenWnd {L}", kEnabled, "", false, false},
    {"configured but not enabled", L"/InstallListenWnd {L}", "global_ss_install = true\n", "", false, false},
    {"enabled, ZULSE_BeforeInit decides", L"/InstallListenWnd {L}", kEnabled,
     "local init = ZULSE_BeforeInit\nfunction ZULSE_BeforeInit() init() global_ss_install = true end\n", true,
     true},
    // Keys are case-sensitive.
    {"lower-case key", L"/InstallListenWnd {L} /installslience true", "", "", false, false},
    // Command-line forms.
    {"hexadecimal listen window", L"/InstallListenWnd 0x{X} /InstallSlience true", "", "", true, false},
    {"quoted values", L"/InstallListenWnd \"{L}\" /InstallSlience \"true\"", "", "", true, true},
    {"slash ends a value", L"/InstallSlience true/ignored /InstallListenWnd {L}", "", "", true, true},
    {"slash inside quotes", L"/InstallListenWnd {L} /InstallSlience \"tr/ue\"", "", "", false, false},
    {"repeated key, last true",
     L"/InstallSlience TRUE /InstallListenWnd 1 /InstallSlience true /InstallListenWnd {L}", "", "", true, true},
    {"repeated key, last TRUE", L"/InstallListenWnd {L} /InstallSlience true /InstallSlience TRUE", "", "", false,
     false},
};

std::wstring Arguments(const wchar_t* pattern, HWND listener) {
  wchar_t hex[16];
  _ultow(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(listener)), hex, 16);
  std::wstring arguments = pattern;
  for (size_t at; (at = arguments.find(L"{L}")) != std::wstring::npos;)
    arguments.replace(at, 3, std::to_wstring(reinterpret_cast<ULONG_PTR>(listener)));
  for (size_t at; (at = arguments.find(L"{X}")) != std::wstring::npos;) arguments.replace(at, 3, hex);
  return arguments;
}

class RunMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunMode, FollowsCommandLineAndConfiguration) {
  const ModeCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_mode");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app"), c.config),
                                                   e2e::RecordingScript(report, c.script));
  zultest::CListenWindow listener;
  const zultest::TracedRun run = e2e::RunInstaller(exe, Arguments(c.arguments, listener.Handle()));

  // These installers carry no skin: an interactive run ends in the box that says its
  // window cannot show (tests/e2e/nowindow_test.cpp).
  EXPECT_EQ(run.exitCode, c.silent ? 0u : 6u);
  EXPECT_EQ(run.boxes.size(), c.silent ? 0u : 1u);
  const std::vector<std::string> all(std::begin(e2e::kEvents), std::end(e2e::kEvents));
  EXPECT_EQ(e2e::EventsRun(report), c.silent ? all : std::vector<std::string>{all[0]});
  const std::vector<zultest::ReceivedMessage> told = listener.Messages();
  EXPECT_EQ(told.size(), c.told ? 1u : 0u);
  for (const zultest::ReceivedMessage& message : told) EXPECT_EQ(message.message, 3014u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunMode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
