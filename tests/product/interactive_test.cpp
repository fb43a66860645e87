// Orvanta's installer run as a person runs it: the real window under Xvfb, its controls
// found by their skin names through accessibility and pressed with real mouse and
// keyboard input, the question boxes read from the real boxes.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "childprocess.h"
#include "netshstandin.h"
#include "productfixture.h"
#include "skinnedwindow.h"
#include "testinstaller.h"
#include "windowpicture.h"

namespace product {
namespace {

using zultest::WaitFor;

class ProductDialog : public ProductInstall {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }  // accessibility is COM
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    ProductInstall::SetUp();
    temp_ = run_->Folder().File(L"tmp");
    CreateDirectoryW(temp_.c_str(), nullptr);
  }
  void TearDown() override {
    if (setup_ && setup_->ExitCode() == STILL_ACTIVE) setup_->Kill(1);
    setup_.reset();
    ProductInstall::TearDown();
  }

  // Starts the product's installer with a TMP of its own (its log goes there) and waits
  // for its first view.
  void Start() {
    const std::wstring exe = run_->CopyInstaller(L"OrvantaSetup.exe");
    wchar_t saved[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    setup_ = std::make_unique<zultest::CChildProcess>(L"\"" + exe + L"\"");
    SetEnvironmentVariableW(L"TMP", saved);
    ASSERT_TRUE(setup_->Started());
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = zultest::FindProcessWindow(setup_->Id(), L"CDlgInstall")) != nullptr; },
                        30000))
        << "no dialog";
    window_ = zultest::CSkinnedWindow(dialog);
    ASSERT_TRUE(WaitFor([&] { return window_.Has(L"BtnInstall"); }, 10000))
        << zultest::ListAccessibleControls(dialog).size() << " accessible controls";
  }

  // Types the target folder and presses the install button.
  void Install(const std::wstring& path) {
    ASSERT_TRUE(window_.TypeInto(L"EditInstallPath", path)) << ToUtf8(window_.Control(L"EditInstallPath").value);
    ASSERT_TRUE(window_.Click(L"BtnInstall"));
  }

  bool WaitForCompletionView() {
    return WaitFor([&] { return window_.Shown(L"BtnStart"); }, 180000);
  }

  DWORD WaitExit() {
    EXPECT_TRUE(setup_->Wait(30000)) << "the installer did not end";
    return setup_->ExitCode();
  }

  std::string Log() const { return zultest::ReadSharedFile(temp_ + L"\\" + zultest::TodaysLogName()); }

  std::wstring temp_;
  std::unique_ptr<zultest::CChildProcess> setup_;
  zultest::CSkinnedWindow window_;
};

// The whole road: the first view as the product's skin and table make it, the licence,
// the folder typed, install, progress, completion and the client started from it; then
// what the installation left, as the silent tests check it.
TEST_F(ProductDialog, InstallsFromTheFirstViewToTheStartedClient) {
  ASSERT_NO_FATAL_FAILURE(Start());
  wchar_t title[64] = {};
  GetWindowTextW(window_.Handle(), title, 64);
  EXPECT_STREQ(title, L"Orvanta安装");
  wchar_t defaultPath[MAX_PATH] = {};
  ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Programs\\Orvanta", defaultPath, MAX_PATH);
  EXPECT_EQ(window_.Control(L"EditInstallPath").value, defaultPath) << "no earlier installation";
  // A screen reader's walk of the first view: what a person sees there, each named; the
  // text field by its label.
  const std::vector<zultest::AccessibleControl> tree = zultest::ListAccessibleControls(window_.Handle());
  EXPECT_EQ(zultest::AccessibilityFaults(tree), std::vector<std::wstring>{});
  std::vector<std::wstring> shown;
  for (const zultest::AccessibleControl& node : tree)
    if (!(node.state & STATE_SYSTEM_INVISIBLE)) shown.push_back(node.name);
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"快速安装", L"我已阅读并同意", L"《安装许可协议》", L"安装目录",
                                              L"选择安装目录", L"最小化", L"关闭"}));
  EXPECT_TRUE(window_.Checked(L"CheckLicence"));
  EXPECT_TRUE(window_.Enabled(L"BtnInstall"));
  // The options' row is hidden: its two options hand over their selected state.
  for (const wchar_t* option : {L"ShouldStartWithWindowsChk", L"StartMenuShortcutChk"})
    EXPECT_FALSE(window_.Shown(option)) << ToUtf8(option);

  // The licence: unticked, the install button cannot be pressed; ticked again, it can.
  ASSERT_TRUE(window_.Click(L"CheckLicence"));
  EXPECT_TRUE(WaitFor([&] { return !window_.Enabled(L"BtnInstall"); }, 5000)) << "licence unticked";
  ASSERT_TRUE(window_.Click(L"CheckLicence"));
  EXPECT_TRUE(WaitFor([&] { return window_.Enabled(L"BtnInstall"); }, 5000)) << "licence ticked";

  const std::wstring path = run_->InstallFolder();
  ASSERT_NO_FATAL_FAILURE(Install(path));
  ASSERT_TRUE(WaitForCompletionView()) << "completion view";
  // The progress view may come and go faster than a look at the window: the toolkit's
  // record of the views it showed tells.
  EXPECT_EQ(zultest::FirstMissingInOrder(Log(), {"TabMain shows VertInstallView", "TabMain shows VertCompleteView"}),
            "");
  EXPECT_EQ(window_.Control(L"ProgressInstall").value, L"100%");
  EXPECT_TRUE(zultest::WaitForMessageBox(setup_->Id(), 0) == nullptr) << "no question on the way";

  ASSERT_TRUE(window_.Click(L"BtnStart"));
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_NE(WaitForClientWindow(20000), nullptr) << "the client started from the completion view";
  // The engine's backup run, then the start button's run (the table gives no parameter).
  EXPECT_TRUE(WaitFor([&] { return FileLines(path + L"\\launch-record.txt").size() == 2; }, 10000));
  EXPECT_EQ(FileLines(path + L"\\launch-record.txt"), (std::vector<std::string>{"--backup-ai-tool-configs", ""}));

  for (const wchar_t* name : {L"Orvanta.exe", L"Orvanta-host.exe", L"func_helper.dll", L"rystat.dll"})
    EXPECT_TRUE(FileExists(path + L"\\" + name)) << ToUtf8(name);
  EXPECT_FALSE(FileExists(path + L"\\http.cer"));
  EXPECT_EQ(ValueText(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation")), path);
  EXPECT_EQ(ValueText(ReadValue(HKEY_CURRENT_USER, kRegKey, L"AppPath")), path);
  // The hidden options, selected: Start-menu shortcuts and the Run value.
  EXPECT_EQ(ValueText(ReadValue(HKEY_CURRENT_USER, kRegKey, L"StartMenuShortcutChk")), L"1");
  EXPECT_EQ(ReadShellLink(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Orvanta\\Orvanta.lnk").target,
            path + L"\\Orvanta.exe");
  EXPECT_EQ(ValueText(ReadValue(HKEY_CURRENT_USER, kRunKey, L"Orvanta")), path + L"\\Orvanta.exe /auto");
  EXPECT_EQ(ReadShellLink(ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Orvanta.lnk").target, path + L"\\Orvanta.exe");
  // The install report through the payload's statistics library: a new installation.
  EXPECT_TRUE(HasLineStartingWith(run_->StatRecord(), "stat_install 1 "));
  const std::string log = Log();
  for (const char* line : {"log:ImportCert OK", "log:add_firewall_rules end result=true"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// An install that cannot be made undoable (a file of the user's stands where the install
// transaction's folder goes, beside the install folder) is refused when it would begin:
// the box says so with the Win32 error, OK closes the window with exit code 7, and
// nothing was changed.
TEST_F(ProductDialog, RefusesAnInstallThatCannotBeUndone) {
  const std::wstring targetParent = run_->Folder().File(L"target");
  const std::wstring path = run_->InstallFolder();
  ASSERT_TRUE(CreateDirectoryW(targetParent.c_str(), nullptr));
  ASSERT_TRUE(zultest::WriteFileText(path + L".zultransaction", "a file of the user's"));
  const zultest::FolderSnapshot before = ProductState(targetParent);

  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Install(path));
  HWND box = zultest::WaitForMessageBox(setup_->Id(), 60000);
  ASSERT_NE(box, nullptr) << "no box";
  const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
  EXPECT_EQ(seen.caption, L"提示");
  EXPECT_EQ(seen.text,
            L"安装无法安全进行：安装位置正被另一个安装程序使用、无法记录安装步骤，或上次撤销安装时有步骤未能完成。"
            L"安装已停止，未更改任何文件，请关闭正在使用该位置的程序后重新运行安装程序。\r\n\r\n错误码：3");
  ASSERT_TRUE(zultest::PressButton(box, IDOK));
  EXPECT_EQ(WaitExit(), 7u);
  EXPECT_EQ(ProductState(targetParent), before);
  const std::string log = Log();
  EXPECT_NE(log.find("The install is refused: its transaction cannot be begun in "), std::string::npos) << log;
  EXPECT_FALSE(HasLineStartingWith(run_->StatRecord(), "stat_install ")) << "a refused install was reported";
}

// A client that runs when the install is accepted: the script asks in its own box. OK
// ends the client and installs; Cancel ends the run before anything is written.
struct RunningClientCase {
  const char* name;
  int answer;
  bool installs;
};

void PrintTo(const RunningClientCase& c, std::ostream* out) { *out << c.name; }

class ProductRunningClient : public ProductDialog, public testing::WithParamInterface<RunningClientCase> {};

TEST_P(ProductRunningClient, IsAskedAbout) {
  const RunningClientCase& c = GetParam();
  // The client from a folder of the test's own (it records its starts beside itself).
  const std::wstring clientFolder = run_->Folder().File(L"running");
  CreateDirectoryW(clientFolder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(ZUL_ORVANTA_EXE, (clientFolder + L"\\Orvanta.exe").c_str(), FALSE));
  zultest::CChildProcess client(L"\"" + clientFolder + L"\\Orvanta.exe\"");
  ASSERT_TRUE(client.Started());
  ASSERT_NE(WaitForClientWindow(20000), nullptr);

  ASSERT_NO_FATAL_FAILURE(Start());
  const std::wstring path = run_->InstallFolder();
  ASSERT_NO_FATAL_FAILURE(Install(path));
  HWND box = zultest::WaitForMessageBox(setup_->Id(), 30000);
  ASSERT_NE(box, nullptr) << "no question";
  const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
  EXPECT_EQ(seen.caption, L"Orvanta - 安装");
  EXPECT_EQ(seen.text, L"检测到 Orvanta 正在运行\n选择[确定]强制关闭，[取消]取消安装");
  // OK and Cancel. (The script asks for a topmost box too; Wine does not mark its boxes
  // WS_EX_TOPMOST, so that is not checked here.)
  EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
  EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
  ASSERT_TRUE(zultest::PressButton(box, c.answer));

  if (c.installs) {
    ASSERT_TRUE(WaitForCompletionView()) << "completion view";
    EXPECT_TRUE(client.Wait(10000)) << "the running client was ended";
    EXPECT_TRUE(FileExists(path + L"\\Orvanta.exe"));
    EXPECT_EQ(ValueText(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation")), path);
    ASSERT_TRUE(window_.Click(L"BtnClose"));
    EXPECT_EQ(WaitExit(), 0u);
  } else {
    EXPECT_EQ(WaitExit(), 0u);
    EXPECT_EQ(client.ExitCode(), static_cast<DWORD>(STILL_ACTIVE)) << "the client keeps running";
    // The install's own folder went with its rollback; nothing was written to the registry.
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRegKey, L"AppPath").found);
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName").found);
    // The window's own statistics ran (start, options, close); the install report did not.
    EXPECT_FALSE(HasLineStartingWith(run_->StatRecord(), "stat_install ")) << "an install was reported";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ProductRunningClient,
                         testing::Values(RunningClientCase{"OK", IDOK, true},
                                         RunningClientCase{"Cancel", IDCANCEL, false}),
                         [](const testing::TestParamInfo<RunningClientCase>& info) {
                           return std::string(info.param.name);
                         });

// The progress view's cancel button (the product's skin has one) asks the window's close
// question. OK stops the install at its next safe point and rolls it back, undo steps
// included: exit code 2 and the machine as before (nothing but the log). Cancel goes on to
// the completion view. The install is held inside its firewall step by the netsh
// stand-in, so the progress view stays while the test looks.
struct CancelButtonCase {
  const char* name;
  int answer;
};

void PrintTo(const CancelButtonCase& c, std::ostream* out) { *out << c.name; }

class ProductCancelButton : public ProductDialog, public testing::WithParamInterface<CancelButtonCase> {};

TEST_P(ProductCancelButton, AsksThenRollsBackOrGoesOn) {
  const CancelButtonCase& c = GetParam();
  const std::wstring go = run_->Folder().File(L"go");
  CNetshStandIn netsh(run_->Folder().Path(), go);
  ASSERT_TRUE(netsh.Ready());
  const std::wstring targetParent = run_->Folder().File(L"target");
  const zultest::FolderSnapshot before = ProductState(targetParent);

  ASSERT_NO_FATAL_FAILURE(Start());
  const std::wstring path = run_->InstallFolder();
  ASSERT_NO_FATAL_FAILURE(Install(path));
  ASSERT_TRUE(WaitFor([&] { return !netsh.Lines().empty(); }, 120000)) << "the firewall step was not reached";
  ASSERT_TRUE(window_.Shown(L"BtnCancelInstall"));
  EXPECT_EQ(window_.Control(L"BtnCancelInstall").name, L"取消安装");
  zultest::TakeDocumentationPicture(window_.Handle(), L"progress-cancel-view");

  ASSERT_TRUE(window_.Click(L"BtnCancelInstall"));
  HWND box = zultest::WaitForMessageBox(setup_->Id(), 20000);
  ASSERT_NE(box, nullptr) << "no question";
  const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
  EXPECT_EQ(seen.caption, L"提醒");
  EXPECT_EQ(seen.text, L"您确定要退出安装程序？");
  ASSERT_TRUE(zultest::PressButton(box, c.answer));

  if (c.answer == IDOK) {
    // The window's record says when the rolling-back view is up.
    ASSERT_TRUE(WaitFor([&] { return Log().find("[Progress] rolling_back_shown") != std::string::npos; }, 20000));
    EXPECT_EQ(window_.Control(L"LabelInstallValue").name, L"正在撤销安装…");
    EXPECT_FALSE(window_.Enabled(L"BtnCancelInstall"));
    zultest::TakeDocumentationPicture(window_.Handle(), L"rolling-back-view");
    ASSERT_TRUE(zultest::WriteFileText(go, "go"));
    EXPECT_EQ(WaitExit(), 2u);
    const std::string log = Log();
    EXPECT_NE(log.find(" 0 not undone, 3 undo steps run (cancelled by the user)"), std::string::npos) << log;
    EXPECT_EQ(ProductState(targetParent), before);
    const std::vector<std::string> lines = netsh.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"advfirewall firewall delete rule name=\"Orvanta Main\"",
                                        "advfirewall firewall delete rule name=\"Orvanta Host\""}));
    EXPECT_FALSE(HasLineStartingWith(run_->StatRecord(), "stat_install ")) << "a cancelled install was reported";
    return;
  }
  ASSERT_TRUE(zultest::WriteFileText(go, "go"));
  ASSERT_TRUE(WaitForCompletionView()) << "completion view";
  EXPECT_EQ(Log().find("Rolled back"), std::string::npos);
  EXPECT_TRUE(FileExists(path + L"\\Orvanta.exe"));
  EXPECT_TRUE(HasImportedCertificate());
  EXPECT_EQ(netsh.Lines().back(), "advfirewall firewall add rule name=\"Orvanta Host\" dir=out program=\"" +
                                      ToUtf8(path) + "\\Orvanta-host.exe\" action=allow profile=public,private")
      << "no rule deleted again";
  ASSERT_TRUE(window_.Click(L"BtnClose"));
  EXPECT_EQ(WaitExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProductCancelButton,
                         testing::Values(CancelButtonCase{"OK", IDOK}, CancelButtonCase{"Cancel", IDCANCEL}),
                         [](const testing::TestParamInfo<CancelButtonCase>& info) {
                           return std::string(info.param.name);
                         });

// Esc during an update of the previous build, through the window: the install is held
// inside its firewall step (the netsh stand-in), Esc (real keyboard input) asks the
// window's question, and OK rolls the update back: exit code 2, the previous version as it
// was (files with their hashes, times and attributes, registry, shortcuts), its program
// starts, and a further run installs this build completely.
TEST_F(ProductDialog, EscDuringAnUpdateLeavesThePreviousVersion) {
  const std::wstring path = run_->InstallFolder();
  ASSERT_FALSE(run_->Run(L"OrvantaSetup.exe", L"/s /path:" + path, IDOK, ZUL_PRODUCT_SETUP_PREVIOUS).timedOut);
  EndRunningClients();
  ExpectFilesOf(path, ZUL_PRODUCT_PREVIOUS_PAYLOAD);
  ASSERT_EQ(ValueText(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion")), L"1.0.0.31");
  const zultest::FolderSnapshot previous = InstalledProductState(path);
  const bool certificate = HasImportedCertificate();

  {
    const std::wstring go = run_->Folder().File(L"go");
    CNetshStandIn netsh(run_->Folder().Path(), go);
    ASSERT_TRUE(netsh.Ready());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Install(path));
    ASSERT_TRUE(WaitFor([&] { return !netsh.Lines().empty(); }, 120000)) << "the firewall step was not reached";
    SetForegroundWindow(window_.Handle());
    zultest::PressKeys({VK_ESCAPE});
    HWND box = zultest::WaitForMessageBox(setup_->Id(), 20000);
    ASSERT_NE(box, nullptr) << "no question";
    const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
    EXPECT_EQ(seen.caption, L"提醒");
    EXPECT_EQ(seen.text, L"您确定要退出安装程序？");
    ASSERT_TRUE(zultest::PressButton(box, IDOK));
    ASSERT_TRUE(WaitFor([&] { return Log().find("[Progress] rolling_back_shown") != std::string::npos; }, 20000));
    ASSERT_TRUE(zultest::WriteFileText(go, "go"));
    EXPECT_EQ(WaitExit(), 2u);
  }
  const std::string log = Log();
  EXPECT_NE(log.find(" 0 not undone, "), std::string::npos) << log;
  EXPECT_NE(log.find("(cancelled by the user)"), std::string::npos) << log;
  EXPECT_EQ(InstalledProductState(path), previous);
  EXPECT_EQ(HasImportedCertificate(), certificate);
  EXPECT_FALSE(FileExists(path + L".zultransaction"));
  ASSERT_NO_FATAL_FAILURE(ExpectProgramStarts(path));
  ExpectFurtherRunInstalls(*run_, path, ZUL_PRODUCT_PAYLOAD, L"1.0.0.32");
}

}  // namespace
}  // namespace product
