// Orvanta's uninstaller as a person runs it: the product's own Uninstall.exe (the product's
// skin inside it), its window under Xvfb, controls found by their skin names through
// accessibility and pressed with real clicks and keys. Run beside the local collector
// (tools/statcollector: UDP 8100, HTTP 18080, the product's report addresses in this
// tree): the user's feedback post, the uninstall report and rystat.dll's uninstall event
// arrive there.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "childprocess.h"
#include "foldersnapshot.h"
#include "localhttpserver.h"
#include "productsupport.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/log/qvbaselog.h"
#include "skinnedwindow.h"
#include "snapshot.h"
#include "standinshell.h"
#include "testinstaller.h"
#include "uninstallsupport.h"

namespace uninstall {
namespace {

using product::FileExists;
using product::ReadValue;
using product::ToUtf8;
using zultest::WaitFor;

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  GetEnvironmentVariableW(name, value, MAX_PATH);
  return value;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What reached the collector so far, one message a line ("udp PORT TEXT", "http PATH TEXT").
std::vector<std::string> Collected() { return Lines(zultest::ReadSharedFile(Env(L"STATCOLLECTOR_LOG"))); }

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(start, 0) == 0;
  return count;
}

// The daily log in the temporary folder, which the uninstallers share with every run before.
std::string TodaysLog() {
  const std::wstring base = LogPath();
  return zultest::ReadSharedFile(base.substr(0, base.find_last_of(L'\\')) + L"\\" + zultest::TodaysLogName());
}

// The window's record of its views: the toolkit logs each one it shows, so a view that
// comes and goes before a test could look at it is still seen.
const char kProgressShown[] = "TabUninstall shows VertProgressView";
const char kDoneShown[] = "TabUninstall shows VertDoneView";

const char kFeedbackPath[] = "http /useraction/api/v1/feedback/add ";
const char kUninstallEvent[] = "udp 8100 {\"event\":\"uninstall\",";

class UninstallDialog : public testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }  // accessibility is COM
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    ASSERT_FALSE(Env(L"STATCOLLECTOR_LOG").empty()) << "run me through tools/statcollector/statcollector.py --log FILE";
    shell_ = std::make_unique<zultest::CStandInShell>(ZUL_WINDOWHOST_EXE);
    ASSERT_TRUE(shell_->Ready());
    run_ = std::make_unique<product::CProductRun>();
    logStart_ = TodaysLog().size();
  }
  void TearDown() override {
    if (uninstaller_ && uninstaller_->ExitCode() == STILL_ACTIVE) uninstaller_->Kill(3);
    // A window left open belongs to the temporary copy.
    if (HWND window = FindWindowW(L"CDlgUninstall", nullptr)) {
      DWORD copy = 0;
      GetWindowThreadProcessId(window, &copy);
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, copy)) {
        TerminateProcess(process, 3);
        CloseHandle(process);
      }
    }
    uninstaller_.reset();
    WaitForUninstallerEnd(30000);
    run_.reset();
    shell_.reset();
  }

  // Starts the installed Uninstall.exe without switches, as the Start menu's link does,
  // and waits for its window's first view.
  void Start(const std::wstring& folder) {
    uninstaller_ = std::make_unique<zultest::CChildProcess>(L"\"" + folder + L"\\Uninstall.exe\"");
    ASSERT_TRUE(uninstaller_->Started());
    // The window is the temporary copy's, the process the installed one hands over to.
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(L"CDlgUninstall", nullptr)) != nullptr; }, 90000))
        << "no window";
    window_ = zultest::CSkinnedWindow(window);
    ASSERT_TRUE(WaitFor([&] { return window_.Has(L"BtnUninstall"); }, 20000))
        << zultest::ListAccessibleControls(window).size() << " accessible controls";
  }

  // The installed uninstaller's exit code, which is the copy's; both have ended.
  DWORD WaitExit() {
    EXPECT_TRUE(uninstaller_->Wait(60000)) << "the uninstaller did not end";
    EXPECT_TRUE(WaitForUninstallerEnd(60000)) << "the temporary copy did not end";
    return uninstaller_->ExitCode();
  }

  // What the uninstallers logged since this test began.
  std::string NewLog() const {
    const std::string log = TodaysLog();
    return log.substr(std::min(logStart_, log.size()));
  }

  void ExpectInstalled(const std::wstring& folder) {
    for (const wchar_t* name : {L"Orvanta.exe", L"Uninstall.exe", L"Uninst.dar0", L"Uninst.dar1"})
      EXPECT_TRUE(FileExists(folder + L"\\" + name)) << ToUtf8(name);
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, product::kRunKey, L"Orvanta").found);
  }

  std::unique_ptr<zultest::CStandInShell> shell_;
  std::unique_ptr<product::CProductRun> run_;
  std::unique_ptr<zultest::CChildProcess> uninstaller_;
  zultest::CSkinnedWindow window_;
  size_t logStart_ = 0;
};

// The whole road: a silent install, the question with a reason ticked and a comment typed,
// the uninstall click, progress and done, closed; then the machine against its snapshot
// from before the install, as in the silent round trip, and the reports at the collector.
TEST_F(UninstallDialog, ConfirmedWithReasonsRemovesEverythingReportsAndSaysDone) {
  const std::wstring setupName = L"OrvantaSetup@st.exe";
  CopyFileW(ZUL_PRODUCT_SETUP, run_->Folder().File(setupName).c_str(), FALSE);
  const MachineSnapshot before = TakeSnapshot(run_->Folder().Path());
  const zultest::TracedRun install = run_->Run(setupName, L"");
  ASSERT_EQ(install.exitCode, 0u);
  const std::wstring folder = product::ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Orvanta";
  ASSERT_TRUE(FileExists(folder + L"\\Uninstall.exe"));

  ASSERT_NO_FATAL_FAILURE(Start(folder));
  wchar_t title[64] = {};
  GetWindowTextW(window_.Handle(), title, 64);
  EXPECT_STREQ(title, L"Orvanta 卸载");
  EXPECT_EQ(window_.Control(L"LabelQuestion").name, L"确定要完全卸载 Orvanta 及其所有组件吗？");
  // A screen reader's walk finds every control named; the comment field by its label.
  EXPECT_EQ(zultest::AccessibilityFaults(zultest::ListAccessibleControls(window_.Handle())),
            std::vector<std::wstring>{});
  EXPECT_EQ(window_.Control(L"EditReason").name, L"其他原因或建议");
  EXPECT_FALSE(window_.Checked(L"CheckReasonUnstable"));
  ASSERT_TRUE(window_.Click(L"CheckReasonUnstable"));
  EXPECT_TRUE(WaitFor([&] { return window_.Checked(L"CheckReasonUnstable"); }, 5000)) << "reason ticked";
  const std::wstring comment = L"启动太慢 \"v1\"";
  ASSERT_TRUE(window_.TypeInto(L"EditReason", comment)) << ToUtf8(window_.Control(L"EditReason").value);
  EXPECT_EQ(window_.Control(L"EditReason").name, L"其他原因或建议") << "the label, not the typed text";

  ASSERT_TRUE(window_.Click(L"BtnUninstall"));
  // The progress view shows while the script works, which may be well under a second:
  // the log tells that it came; the bar ends full.
  ASSERT_TRUE(WaitFor([&] { return window_.Shown(L"BtnDone"); }, 240000)) << "done view";
  EXPECT_EQ(window_.Control(L"ProgressUninstall").value, L"100%");
  EXPECT_EQ(window_.Control(L"LabelDoneText").name, L"Orvanta 已成功卸载。");
  // The product's suggestion page is a web address: its link shows (not clicked: that
  // would start a browser).
  EXPECT_TRUE(window_.Shown(L"BtnSuggestion"));
  EXPECT_EQ(window_.Control(L"BtnSuggestion").name, L"告诉我们您的建议");
  EXPECT_EQ(zultest::WaitForMessageBox(0, 0), nullptr) << "no message box on the way";
  ASSERT_TRUE(window_.Click(L"BtnDone"));
  EXPECT_EQ(WaitExit(), 0u);

  EXPECT_FALSE(FileExists(folder));
  ExpectOnlyNamedDifferences(before, TakeSnapshot(run_->Folder().Path()));

  // The progress view, the script's steps driving the bar, then the done view, in order.
  EXPECT_EQ(zultest::FirstMissingInOrder(NewLog(), {kProgressShown, "uninstall progress 5", "uninstall progress 15",
                                                    "uninstall progress 60", "uninstall progress 85",
                                                    "uninstall progress 95", kDoneShown}),
            "");
  // The feedback, the uninstall report and the statistics library's uninstall event.
  std::vector<std::string> collected;
  WaitFor([&] { return CountStartingWith(collected = Collected(), kUninstallEvent) > 0; }, 10000);
  const std::string feedback = std::string(kFeedbackPath) +
                               R"({"appid":50,"product":"Orvanta","version":"1.0.0.32",)"
                               R"("reasons":[{"key":"unstable","text":"运行不稳定"}],"comment":"启动太慢 \"v1\""})";
  EXPECT_EQ(std::count(collected.begin(), collected.end(), feedback), 1) << ::testing::PrintToString(collected);
  EXPECT_EQ(CountStartingWith(collected, kUninstallEvent + std::string("\"appid\":50,")), 1u);
  EXPECT_EQ(CountStartingWith(collected, "http /api/UnInstallStat "), 1u);
  EXPECT_TRUE(product::HasLineStartingWith(run_->StatRecord(), "stat_uninstall"));
}

// The first view's two ways out, the close button and "keep": the cancelled code, nothing
// removed, nothing sent though a reason was ticked.
TEST_F(UninstallDialog, LeavingTheFirstViewKeepsEverything) {
  const std::wstring path = InstallInto(*run_);
  const std::vector<std::string> collectedBefore = Collected();
  for (const wchar_t* button : {L"BtnClose", L"BtnKeep"}) {
    ASSERT_NO_FATAL_FAILURE(Start(path));
    ASSERT_TRUE(window_.Click(L"CheckReasonNotNeeded"));
    EXPECT_TRUE(WaitFor([&] { return window_.Checked(L"CheckReasonNotNeeded"); }, 5000));
    ASSERT_TRUE(window_.Click(button)) << ToUtf8(button);
    EXPECT_EQ(WaitExit(), 2u) << ToUtf8(button);
    ExpectInstalled(path);
  }
  const std::vector<std::string> collected = Collected();
  EXPECT_EQ(CountStartingWith(collected, kFeedbackPath), CountStartingWith(collectedBefore, kFeedbackPath));
  EXPECT_EQ(CountStartingWith(collected, kUninstallEvent), CountStartingWith(collectedBefore, kUninstallEvent));
  EXPECT_FALSE(product::HasLineStartingWith(run_->StatRecord(), "stat_uninstall"));
  EXPECT_EQ(NewLog().find(kProgressShown), std::string::npos) << "a removal began";
}

// A file of the install folder held open through the uninstall, as a program of another
// user would hold it: the rest goes, the file waits for the restart, and the done view and
// the exit code say so.
TEST_F(UninstallDialog, LockedFileWaitsForTheRestartAndTheDoneViewSaysSo) {
  const std::wstring path = InstallInto(*run_);
  const std::wstring held = path + L"\\Orvanta-host.exe";
  HANDLE locked = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  ScopeGuard unlock([locked] { CloseHandle(locked); });
  ASSERT_NO_FATAL_FAILURE(Start(path));
  ASSERT_TRUE(window_.Click(L"BtnUninstall"));
  ASSERT_TRUE(WaitFor([&] { return window_.Shown(L"BtnDone"); }, 240000)) << "done view";
  EXPECT_EQ(window_.Control(L"LabelDoneText").name, L"Orvanta 已卸载。部分文件正在使用，将在重新启动计算机后删除。");
  ASSERT_TRUE(window_.Click(L"BtnDone"));
  EXPECT_EQ(WaitExit(), 1u);
  EXPECT_TRUE(zultest::IsDeletionPending(held));
  EXPECT_EQ(zultest::FirstMissingInOrder(NewLog(), {kProgressShown, ToUtf8(held) + " is in use", kDoneShown}), "");
  for (const wchar_t* name : {L"Orvanta.exe", L"Uninstall.exe", L"Uninst.dar1"})
    EXPECT_FALSE(FileExists(path + L"\\" + name)) << ToUtf8(name);
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
}

// The feedback server takes the post and never answers, and the suggestion address is no
// web address: the post is given up on the worker while the window stays responsive, the
// product is removed, and done shows without the link.
TEST_F(UninstallDialog, FeedbackServerThatNeverAnswersDoesNotHoldTheUninstall) {
  LocalHttpReply never;
  never.silent = true;
  LocalHttpServer server(never);
  const std::string url = server.Url("/useraction/api/v1/feedback/add");
  const std::wstring path = InstallInto(*run_);
  const std::string configuration = zultest::ReadSharedFile(ZUL_PRODUCT_CONFIG_SOURCE);
  ASSERT_FALSE(configuration.empty());
  zultest::WriteFileText(path + L"\\Uninst.dar0",
                         configuration + "\nglobal_Uninstall_ReasonURL = \"" + url +
                             "\"\nglobal_Uninstall_Suggesstion_url = \"file:///C:/windows/system32/calc.exe\"\n");

  ASSERT_NO_FATAL_FAILURE(Start(path));
  ASSERT_TRUE(window_.Click(L"CheckReasonHeavy"));
  EXPECT_TRUE(WaitFor([&] { return window_.Checked(L"CheckReasonHeavy"); }, 5000)) << "reason ticked";
  ASSERT_TRUE(window_.Click(L"BtnUninstall"));
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }, 20000)) << "the feedback post";
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutW(window_.Handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer), 0)
      << "the window answers while the post waits";
  ASSERT_TRUE(WaitFor([&] { return window_.Shown(L"BtnDone"); }, 240000)) << "done view";
  EXPECT_EQ(window_.Control(L"LabelDoneText").name, L"Orvanta 已成功卸载。");
  EXPECT_TRUE(window_.Has(L"BtnSuggestion"));
  EXPECT_FALSE(window_.Shown(L"BtnSuggestion"));
  ASSERT_TRUE(window_.Click(L"BtnDone"));
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_FALSE(FileExists(path + L"\\Orvanta.exe"));
  // curl's 28: the 8 s bound of the whole transfer ran out, on the progress view.
  const std::string log = NewLog();
  EXPECT_EQ(zultest::FirstMissingInOrder(
                log, {kProgressShown, "uninstall feedback to " + url + " failed: curl result 28", kDoneShown}),
            "");
  EXPECT_NE(log.find("global_Uninstall_Suggesstion_url file:///C:/windows/system32/calc.exe is not an http or https "
                     "address: no suggestion link"),
            std::string::npos);
}

}  // namespace
}  // namespace uninstall
