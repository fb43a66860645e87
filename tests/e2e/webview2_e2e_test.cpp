// The WebView2 prerequisite in a silent run, with the stand-in bootstrapper doing
// what the real one would (or failing to).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2esupport.h"
#include "qvbase/base/textconv.h"

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Removes the subkey from both hives, HKLM through its 32-bit view (KEY_WOW64_32KEY, the engine's
// "view=32-bit") and HKCU through the default view. Return values are ignored, so a key that is
// already absent is not an error.
void ClearRegistrations() {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClientKey, KEY_WOW64_32KEY, 0);
  RegDeleteKeyExW(HKEY_CURRENT_USER, kClientKey, 0, 0);
}

void RegisterInUser(const std::wstring& version) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Each run gets a temporary folder of its own (TMP), so its bootstrapper files and
// log file can be checked; the registration starts empty and ends at the target.
class WebView2Run : public ::testing::Test {
 protected:
  // Each test starts with no registration in either hive. CreateDirectoryW's result is ignored, so
  // a leftover tmp folder is reused.
  void SetUp() override {
    ClearRegistrations();
    CreateDirectoryW(temp_.c_str(), nullptr);
  }
  // Whatever a test registered, it ends with only the target version present, in HKCU.
  void TearDown() override {
    ClearRegistrations();
    RegisterInUser(L"122.0.2365.46");
  }

  // Runs an installer whose bootstrapper follows `stubConfig` (nullptr: no bootstrapper).
  zultest::TracedRun Run(const char* stubConfig) {
    // The stub's configuration gets a record= line naming runs.txt appended. BootstrapperRuns
    // counts that file's lines. With nullptr no resource is packed at all.
    std::vector<PackedResource> extra;
    if (stubConfig) extra.push_back(e2e::StubBootstrapper(folder_, stubConfig + record()));
    return RunWith(extra);
  }
  // `config` is passed to ConfigScript. The empty default leaves the prerequisite setting unset.
  zultest::TracedRun RunWith(const std::vector<PackedResource>& extra, const std::string& config = "") {
    return RunExe(e2e::BuildTestInstallerWith(folder_, e2e::ConfigScript(folder_.File(L"app"), config),
                                              e2e::RecordingScript(report()), extra));
  }
  zultest::TracedRun RunExe(const std::wstring& exe) {
    // "/InstallSlience true" selects the silent run. TMP points at temp_, and the wait is capped
    // at 60000 ms.
    return e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", temp_, 60000);
  }

  std::wstring report() const { return folder_.File(L"report.txt"); }
  // The leading newline keeps record= on a line of its own even when the stub configuration does
  // not end in one.
  std::string record() const { return "\nrecord=" + WideToUtf8(folder_.File(L"runs.txt")) + "\n"; }
  int BootstrapperRuns() const { return static_cast<int>(e2e::ReportLines(folder_.File(L"runs.txt")).size()); }
  // True as soon as one file in temp_ matches the bootstrapper's name prefix. No match makes
  // FindFirstFileW return INVALID_HANDLE_VALUE, and there is no handle to close.
  bool BootstrapperFilesLeft() const {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((temp_ + L"\\SylvaneWebView2Setup_*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }
  // Reads the log file the installer writes under today's name in the run's own TMP folder.
  std::string Log() const { return zultest::ReadFileText(temp_ + L"\\" + zultest::TodaysLogName()); }

  // Declared before temp_, so it is constructed first, and temp_'s initializer can call
  // folder_.File.
  zultest::CTempFolder folder_{L"e2e_webview2"};
  const std::wstring temp_ = folder_.File(L"tmp");
};

// Matches the whole line, including its "\r\n", not a prefix.
bool HasLine(const zultest::TracedRun& run, const std::string& line) {
  return std::find(run.traceLines.begin(), run.traceLines.end(), line) != run.traceLines.end();
}

int CountStarting(const zultest::TracedRun& run, const std::string& prefix) {
  int count = 0;
  // rfind(prefix, 0) == 0 is a starts-with test, and the bool adds 0 or 1 to the count.
  for (const std::string& line : run.traceLines) count += line.rfind(prefix, 0) == 0;
  return count;
}

TEST_F(WebView2Run, InstallsAMissingRuntimeThenRunsTheEvents) {
  const zultest::TracedRun run = Run("version=130.0.0.0\nhive=HKCU\n");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(BootstrapperRuns(), 1);
  EXPECT_FALSE(BootstrapperFilesLeft());
  // Five events are recorded on success. The failing tests expect only ZULSE_BeforeInit.
  EXPECT_EQ(e2e::EventsRun(report()).size(), 5u);
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite is ready; starting client installation.\r\n"));

  // Every step of the decision, in order, in the debugger channel...
  std::vector<std::string> steps;
  // Keeps only the WebView2 lines, in their original order, for an exact comparison of the
  // sequence.
  for (const std::string& line : run.traceLines)
    if (line.rfind("qk [WebView2]", 0) == 0) steps.push_back(line);
  std::string pid;
  std::smatch found;
  // The process id is taken from the temporary file name. The last matching line wins, and the
  // expected lines below are rebuilt from it.
  for (const std::string& line : steps)
    if (std::regex_search(line, found, std::regex("SylvaneWebView2Setup_(\\d+)_1\\.exe"))) pid = found[1];
  ASSERT_FALSE(pid.empty());
  const std::string key = "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const std::string file = WideToUtf8(temp_) + "\\SylvaneWebView2Setup_" + pid + "_1.exe";
  // The HKLM miss and the HKCU check start appear twice: in the first look and again in the first
  // verification attempt.
  const std::string absent[] = {
      "qk [WebView2] Registry check begin: root=HKLM, view=32-bit, key=" + key + ", value=pv\r\n",
      "qk [WebView2] RegOpenKeyExW failed: root=HKLM, view=32-bit, status=2\r\n",
      "qk [WebView2] Registry check begin: root=HKCU, view=default, key=" + key + ", value=pv\r\n"};
  std::vector<std::string> expected = {"qk [WebView2] EnsureWebView2Runtime begin.\r\n",
                                       "qk [WebView2] IsWebView2RuntimeInstalled begin.\r\n"};
  expected.insert(expected.end(), std::begin(absent), std::end(absent));
  // "BYTES_AND_TEMP" stands for the resource-loaded line, which carries both a byte count and the
  // temp directory.
  expected.insert(expected.end(), {
      "qk [WebView2] RegOpenKeyExW failed: root=HKCU, view=default, status=2\r\n",
      "qk [WebView2] Runtime was not found in HKCU or HKLM.\r\n",
      "qk [WebView2] Required Runtime installation, detected=none, upgradeTarget=122.0.2365.46.\r\n",
      "qk [WebView2] Bootstrapper attempt 1/1 begins.\r\n",
      "qk [WebView2] Extract bootstrapper begin: resourceId=251, resourceType=RCDATA.\r\n",
      "BYTES_AND_TEMP",
      "qk [WebView2] Writing bootstrapper resource to temporary file: path=" + file + ", bytes=BYTES.\r\n",
      "qk [WebView2] Bootstrapper extraction completed: path=" + file + ", bytes=BYTES.\r\n",
      "qk [WebView2] Bootstrapper extraction succeeded: path=" + file + ".\r\n",
      "qk [WebView2] Launch bootstrapper begin: application=" + file + ", commandLine=\"" + file +
          "\" /silent /install.\r\n",
      "qk [WebView2] Bootstrapper process created: processId=CHILD; waiting for completion.\r\n",
      "qk [WebView2] Bootstrapper process exited: processId=CHILD, exitCode=0.\r\n",
      "qk [WebView2] Bootstrapper finished, exitCode=0; starting registration verification.\r\n",
      "qk [WebView2] Registration verification attempt 1/6.\r\n",
      "qk [WebView2] IsWebView2RuntimeInstalled begin.\r\n"});
  expected.insert(expected.end(), std::begin(absent), std::end(absent));
  expected.insert(expected.end(), {
      "qk [WebView2] RegOpenKeyExW succeeded: root=HKCU, view=default\r\n",
      "qk [WebView2] Version metadata: root=HKCU, type=REG_SZ, bytes=20\r\n",
      "qk [WebView2] Valid Runtime registration found: root=HKCU, version=130.0.0.0\r\n",
      "qk [WebView2] Runtime selected=130.0.0.0 (HKCU), HKLM=none, HKCU=130.0.0.0, upgradeTarget=122.0.2365.46.\r\n",
      "qk [WebView2] Runtime verification succeeded on attempt 1, version=130.0.0.0, upgraded=0.\r\n",
      "qk [WebView2] Deleting temporary bootstrapper: path=" + file + ".\r\n",
      "qk [WebView2] Temporary bootstrapper deleted immediately.\r\n",
      "qk [WebView2] EnsureWebView2Runtime completed successfully: version=130.0.0.0, exitCode=0.\r\n"});
  // The numbers that differ from run to run become words.
  std::vector<std::string> actual;
  // Normalizes run-dependent numbers. Version metadata keeps its byte count because the registered
  // string fixes it at 20.
  for (std::string line : steps) {
    if (line.find("Version metadata") == std::string::npos)
      line = std::regex_replace(line, std::regex("bytes=\\d+"), "bytes=BYTES");
    line = std::regex_replace(line, std::regex("processId=\\d+"), "processId=CHILD");
    // This match relies on bytes= having been replaced just above, since the prefix it tests
    // already contains "bytes=BYTES".
    if (line.rfind("qk [WebView2] Embedded bootstrapper resource loaded: bytes=BYTES, tempDirectory=" +
                       WideToUtf8(temp_) + "\\.\r\n", 0) == 0)
      line = "BYTES_AND_TEMP";
    actual.push_back(line);
  }
  // Comparing whole vectors means any added, dropped or reordered step fails the test.
  EXPECT_EQ(actual, expected);

  // ...and each install-manager step in the log file, under its operation's name.
  const std::string log = Log();
  // Each pair gives the operation name that must appear in the log line's installmgr tag, and the
  // text that must follow it.
  const struct {
    const char* function;
    const char* text;
  } logged[] = {
      {"EnsureWebView2Runtime", "[WebView2] EnsureWebView2Runtime begin."},
      {"IsWebView2RuntimeInstalled", "[WebView2] Runtime was not found in HKCU or HKLM."},
      {"EnsureWebView2Runtime", "[WebView2] Bootstrapper attempt 1/1 begins."},
      {"ExtractWebView2Bootstrapper", "[WebView2] Extract bootstrapper begin: resourceId=251, resourceType=RCDATA."},
      {"InstallWebView2RuntimeOnce", "[WebView2] Bootstrapper finished, exitCode=0; starting registration verification."},
      {"RunWebView2Bootstrapper", "[WebView2] Bootstrapper process exited: processId="},
      {"DeleteWebView2Bootstrapper", "[WebView2] Temporary bootstrapper deleted immediately."},
      {"InstallWebView2RuntimeOnce", "[WebView2] EnsureWebView2Runtime completed successfully: version=130.0.0.0, exitCode=0."},
  };
  for (const auto& line : logged) {
    // The pattern is "] [info] [digits] [installmgr <function>: digits] <text>". The regex_replace
    // puts a backslash before each dot, bracket and parenthesis in the text ("$&" is the matched
    // character), so "begins." matches only a literal period.
    const std::regex pattern(std::string(R"(\] \[info\] \[\d+\] \[installmgr )") + line.function +
                             R"(: \d+\] )" + std::regex_replace(line.text, std::regex(R"([.\[\]()])"), "\\$&"));
    EXPECT_TRUE(std::regex_search(log, pattern)) << line.function << ": " << line.text;
  }
  // The debugger-only steps reach the log as trace lines.
  EXPECT_NE(log.find("] [trace] [WebView2] Registry check begin: root=HKLM, view=32-bit, key=" + key + ", value=pv\r\n"),
            std::string::npos);
}

TEST_F(WebView2Run, ARunThatRegistersNothingFailsWithExitCode1) {
  // Unsigned DWORD subtraction stays correct across a GetTickCount wrap. Six checks one second
  // apart leave five gaps, hence at least 5000 ms.
  const DWORD start = GetTickCount();
  // The stub exits 0 without registering anything, so every verification attempt misses.
  const zultest::TracedRun run = Run("exit=0\n");
  EXPECT_GE(GetTickCount() - start, 5000u);  // six checks, a second apart
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(CountStarting(run, "qk [WebView2] Registration verification attempt "), 6);
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite failed: result=4, detailCode=1168.\r\n"));
  // Only the first event ran, so client installation never started.
  EXPECT_EQ(e2e::EventsRun(report()), std::vector<std::string>{"ZULSE_BeforeInit"});
  EXPECT_FALSE(BootstrapperFilesLeft());
}

TEST_F(WebView2Run, AnUpgradeThatNeverReachesTheTargetFailsAfterThreeAttempts) {
  RegisterInUser(L"120.0.0.0");
  const zultest::TracedRun run = Run("version=121.0.0.0\nexit=7\n");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(BootstrapperRuns(), 3);
  EXPECT_TRUE(HasLine(run, "qk [WebView2] Runtime prerequisite failed after 3 attempt(s): result=5, detailCode=7.\r\n"));
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite failed: result=5, detailCode=7.\r\n"));
  EXPECT_EQ(e2e::EventsRun(report()), std::vector<std::string>{"ZULSE_BeforeInit"});
  EXPECT_FALSE(BootstrapperFilesLeft());
}

TEST_F(WebView2Run, AnUpgradeThatReachesTheTargetGoesOn) {
  RegisterInUser(L"120.0.0.0");
  // The stub registers exactly the target, so a single launch ends the upgrade.
  const zultest::TracedRun run = Run("version=122.0.2365.46\n");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(BootstrapperRuns(), 1);
  EXPECT_TRUE(HasLine(run, "qk [WebView2] Required Runtime upgrade, detected=120.0.0.0, upgradeTarget=122.0.2365.46.\r\n"));
  EXPECT_EQ(e2e::EventsRun(report()).size(), 5u);
}

// A registration that shows only after an attempt has been judged, as a bootstrapper
// whose installation finishes after it has exited leaves it. The stand-in registers a
// version still below the target; the test registers the target while the debugger
// holds the installer at the attempt's failure line, so the engine's next look is the
// first to see it.
struct LateCase {
  const char* name;
  // Matched as a prefix, because the failure line continues with run-dependent detail.
  const char* judged;   // the start of the trace line after which the target is registered
  const char* reached;  // the line that says the target was reached
  // How many times the stub is expected to have launched for this case.
  int bootstrapperRuns;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class WebView2LateRegistration : public WebView2Run, public ::testing::WithParamInterface<LateCase> {};

TEST_P(WebView2LateRegistration, CountsAsReadyAndTheInstallGoesOn) {
  const LateCase& c = GetParam();
  RegisterInUser(L"120.0.0.0");
  // The stub alone never reaches the target. Only the callback's registration can make this run
  // succeed.
  const std::wstring exe = e2e::BuildTestInstallerWith(
      folder_, e2e::ConfigScript(folder_.File(L"app")), e2e::RecordingScript(report()),
      {e2e::StubBootstrapper(folder_, "version=121.0.0.0\nexit=7\n" + record())});
  zultest::TraceOptions options;
  options.timeoutMs = 100000;
  // Any message box the installer shows is answered with IDOK, so the run does not stall.
  options.answerBoxesWith = IDOK;
  // The callback is called for each trace line while the installer is held. It writes the target
  // whenever a line starts with `judged`. A repeated match only rewrites the same value. `c`
  // refers to GetParam's value, which lives for the whole test.
  options.onTrace = [&c](const std::string& line) {
    if (line.rfind(c.judged, 0) == 0) RegisterInUser(L"122.0.2365.46");
  };
  const zultest::TracedRun run = e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", temp_, options);
  EXPECT_EQ(run.exitCode, 0u);
  // BeforeTheSecondAttempt expects one launch, because the look before attempt 2 finds the target.
  // AfterTheFinalAttempt expects all three launches.
  EXPECT_EQ(BootstrapperRuns(), c.bootstrapperRuns);
  EXPECT_TRUE(HasLine(run, c.reached)) << ::testing::PrintToString(run.traceLines);
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite is ready; starting client installation.\r\n"));
  EXPECT_EQ(e2e::EventsRun(report()).size(), 5u);
  EXPECT_FALSE(BootstrapperFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, WebView2LateRegistration,
    ::testing::Values(LateCase{"BeforeTheSecondAttempt", "qk [WebView2] Bootstrapper attempt 1/3 failed:",
                               "qk [WebView2] Runtime reached target before attempt 2, version=122.0.2365.46.\r\n", 1},
                      LateCase{"AfterTheFinalAttempt", "qk [WebView2] Bootstrapper attempt 3/3 failed:",
                               "qk [WebView2] Runtime reached target after final attempt, version=122.0.2365.46.\r\n",
                               3}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

TEST_F(WebView2Run, AMissingBootstrapperFailsWithDetail1814) {
  // No resource is packed. The failure detail 1814 is the Win32 code for a resource name that was
  // not found.
  const zultest::TracedRun run = Run(nullptr);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite failed: result=2, detailCode=1814.\r\n"));
  EXPECT_EQ(e2e::EventsRun(report()), std::vector<std::string>{"ZULSE_BeforeInit"});
}

// The product's choice: with no runtime registered and no bootstrapper carried, only a
// configuration that turns the prerequisite off installs.
TEST_F(WebView2Run, TheConfigurationDecidesWhetherTheRuntimeIsRequired) {
  // For each case: the configuration text, the expected installer exit code, and the number of
  // events recorded.
  struct Case {
    const char* config;
    DWORD exitCode;
    size_t events;
  };
  for (const Case& c : {Case{"global_webview2_required = false\n", 0, 5},
                        Case{"global_webview2_required = true\n", 1, 1}, Case{"", 1, 1}}) {
    SCOPED_TRACE(c.config);
    const zultest::TracedRun run = RunWith({}, c.config);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(e2e::EventsRun(report()).size(), c.events);
    const bool skipped = c.exitCode == 0;
    EXPECT_EQ(HasLine(run, "qk [WebView2] Not required: global_webview2_required is false.\r\n"), skipped);
    // Turned off, the runtime is not even looked for.
    EXPECT_EQ(CountStarting(run, "qk [WebView2] Registry check begin:") > 0, !skipped);
    // The report is deleted between cases so each EventsRun count covers a single run.
    DeleteFileW(report().c_str());
  }
}

TEST_F(WebView2Run, ABootstrapperThatIsNoProgramFailsToLaunch) {
  // The resource has the id and type the engine extracts (RCDATA 251), but seven text bytes cannot
  // be launched. The file must still be cleaned up.
  const zultest::TracedRun run = RunWith({PackedResource{L"RCDATA", L"251", {'n', 'o', 't', ' ', 'e', 'x', 'e'}}});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(CountStarting(run, "qk [InstallFlow] WebView2 prerequisite failed: result=3, detailCode="), 1);
  EXPECT_FALSE(BootstrapperFilesLeft());
}

TEST_F(WebView2Run, ABootstrapperFileThatCannotBeWrittenFailsTheExtraction) {
  // Before the prerequisite runs, the script puts a folder where the file must go.
  const std::string blockPath =
      "function ZULSE_BeforeInit()\n"
      "  local pid = GLibTab.Kernel32:Get('GetCurrentProcessId', 'uint')()\n"
      "  assert(Lua_CreateDirectory(" + e2e::LuaPath(temp_) + " .. '\\\\SylvaneWebView2Setup_' .. pid .. '_1.exe'))\n"
      "end\n";
  const std::wstring exe = e2e::BuildTestInstallerWith(
      folder_, e2e::ConfigScript(folder_.File(L"app")), e2e::RecordingScript(report(), blockPath),
      {e2e::StubBootstrapper(folder_, "version=130.0.0.0\n" + record())});
  const zultest::TracedRun run = RunExe(exe);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(CountStarting(run, "qk [WebView2] CreateFileW for temporary bootstrapper failed: path="), 1);
  // Writing a file over a directory fails with Win32 error 5, access denied, and that error is
  // reported as the detail.
  EXPECT_TRUE(HasLine(run, "qk [InstallFlow] WebView2 prerequisite failed: result=2, detailCode=5.\r\n"));
  // Extraction fails before any launch, so the stub never records a run.
  EXPECT_EQ(BootstrapperRuns(), 0);
}

}  // namespace
