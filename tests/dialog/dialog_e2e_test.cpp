// The interactive installation as a person goes through it: the real dialog under
// Xvfb, its controls found through accessibility and pressed with real mouse and
// keyboard input, message-box texts read from the real boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../e2e/e2esupport.h"
#include "childprocess.h"
#include "listenwindow.h"
#include "qvbase/base/textconv.h"
#include "skinnedwindow.h"
#include "standinshell.h"
#include "testinstaller.h"
#include "windowdriver.h"
#include "windowpicture.h"

namespace {

using zultest::AccessibleControl;

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr UINT WM_INSTALL_OK = WM_USER + 1990;

using zultest::FindProcessWindow;
using zultest::PressKeys;
using zultest::WaitFor;

BOOL CALLBACK FindEditChild(HWND child, LPARAM parameter) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (_wcsicmp(name, L"Edit") != 0 || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(parameter) = child;
  return FALSE;
}

// One interactive installer: built from test scripts with the dialog tests' skin and a
// stand-in WebView2 bootstrapper, started with a listen window and a TMP of its own.
class DialogRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }  // accessibility is COM
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    CreateDirectoryW(temp_.c_str(), nullptr);
    RegisterWebView2(L"122.0.2365.46");
  }
  void TearDown() override {
    if (process_ && process_->ExitCode() == STILL_ACTIVE) process_->Kill(1);
    RegisterWebView2(L"122.0.2365.46");
  }

  static void RegisterWebView2(const wchar_t* version) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClientKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, kClientKey, 0, 0);
    if (!version) return;
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
    RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  // The configuration: the product's globals, then `extra`.
  std::string Config(const std::string& extra = "") const {
    return e2e::ConfigScript(target(),
                             "global_product_name = '测试产品'\n"
                             "global_install_basepath = 'Orvanta'\n"
                             "global_main_app_name = 'client.exe'\n"
                             "global_start_parameter = '--from-installer'\n"
                             "global_show_completewindow = true\n"
                             "global_startup_check_visable = true\n"
                             "global_startup_check = true\n"
                             "global_startuseexplorer_level = true\n"
                             "global_need_disk_space = '1048576'\n" +
                                 extra);
  }

  // The recording script; the install event also copies the client probe into the
  // folder and runs `onInstall` (Lua), and the before-install event reports the options.
  std::string Script(const std::string& onInstall = "") const {
    return e2e::RecordingScript(
        report(),
        "local function Copy(from, to)\n"
        "  local input = assert(io.open(from, 'rb')); local bytes = input:read('*a'); input:close()\n"
        "  local output = assert(io.open(to, 'wb')); output:write(bytes); output:close()\n"
        "end\n"
        "local recordBefore, recordOn = ZULSE_BeforeInstall, ZULSE_OnInstall\n"
        "function ZULSE_BeforeInstall()\n"
        "  recordBefore()\n"
        "  Report('options', tostring(LicenceChk), tostring(DesktopLaunchChk), tostring(ShouldStartWithWindowsChk),\n"
        "         tostring(SearchServerChk), tostring(_G['']))\n"
        "end\n"
        "function ZULSE_OnInstall()\n"
        "  recordOn()\n"
        "  Copy(" + e2e::LuaPath(ZUL_CLIENT_PROBE_EXE) + ", InstallPath .. '\\\\client.exe')\n" +
            onInstall + "\nend\n");
  }

  // Lua that waits (up to two minutes) until the file `go` exists, so that the test sees
  // a view held rather than one that may come and go.
  static std::string HoldUntil(const std::wstring& go) {
    return "local t = os.clock()\n"
           "repeat\n"
           "  local pause = os.clock() repeat until os.clock() - pause > 0.1\n"
           "  local f = io.open(" + e2e::LuaPath(go) + ") if f then f:close() break end\n"
           "until os.clock() - t > 120";
  }

  std::wstring Build(const std::string& config, const std::string& script, const std::string& stub = "") {
    PackedResource skin{L"ZIP", L"249", {}};
    EXPECT_TRUE(ReadWholeFile(ZUL_DIALOG_SKIN_ZIP, skin.data));
    return e2e::BuildTestInstallerWith(folder_, config, script,
                                       {skin, e2e::StubBootstrapper(folder_, stub.empty() ? "version=122.0.2365.46" : stub)});
  }

  // Starts `exe` and waits for its dialog.
  void Start(const std::wstring& exe) {
    wchar_t saved[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    const std::wstring commandLine =
        L"\"" + exe + L"\" /InstallListenWnd " + std::to_wstring(reinterpret_cast<ULONG_PTR>(listen_.Handle()));
    process_ = std::make_unique<zultest::CChildProcess>(commandLine);
    SetEnvironmentVariableW(L"TMP", saved);
    ASSERT_TRUE(process_->Started());
    ASSERT_TRUE(WaitFor([&] { return (dialog_ = FindProcessWindow(process_->Id(), L"CDlgInstall")) != nullptr; }, 30000))
        << "no dialog";
    ASSERT_TRUE(WaitFor([&] { return Has(L"BtnInstall"); }, 10000))
        << zultest::ListAccessibleControls(dialog_).size() << " accessible controls";
  }

  bool Has(const std::wstring& name) {
    AccessibleControl control;
    return zultest::FindAccessibleControl(dialog_, name, control);
  }
  AccessibleControl Control(const std::wstring& name) {
    AccessibleControl control;
    EXPECT_TRUE(zultest::FindAccessibleControl(dialog_, name, control)) << WideToUtf8(name);
    return control;
  }
  bool Shown(const std::wstring& name) {
    AccessibleControl control;
    return zultest::FindAccessibleControl(dialog_, name, control) && !(control.state & STATE_SYSTEM_INVISIBLE);
  }
  bool Enabled(const std::wstring& name) { return !(Control(name).state & STATE_SYSTEM_UNAVAILABLE); }
  bool Checked(const std::wstring& name) { return (Control(name).state & STATE_SYSTEM_CHECKED) != 0; }
  void Click(const std::wstring& name) {
    const AccessibleControl control = Control(name);
    SetForegroundWindow(dialog_);
    ASSERT_TRUE(zultest::ClickAt(zultest::CentreOf(control))) << WideToUtf8(name);
  }
  // Replaces the folder in the edit box by typing, as a user would.
  void TypePath(const std::wstring& path) {
    Click(L"EditInstallPath");
    Sleep(300);
    PressKeys({VK_CONTROL, 'A'});
    zultest::TypeText(path);
    Sleep(300);
    // Moving the focus away hands the typed text to the control.
    PressKeys({VK_TAB});
    ASSERT_TRUE(WaitFor([&] { return Control(L"EditInstallPath").value == path; }, 5000)) << WideToUtf8(path);
  }

  zultest::MessageBoxSeen AnswerBox(int button) {
    HWND box = zultest::WaitForMessageBox(process_->Id(), 20000);
    EXPECT_NE(box, nullptr) << "no message box";
    if (!box) return {};
    zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
    EXPECT_TRUE(zultest::PressButton(box, button));
    return seen;
  }
  DWORD WaitExit() {
    EXPECT_TRUE(process_->Wait(30000)) << "the installer did not end";
    return process_->ExitCode();
  }

  std::wstring target() const { return folder_.File(L"app"); }
  std::wstring report() const { return folder_.File(L"report.txt"); }
  std::string Log() const { return zultest::ReadFileText(temp_ + L"\\" + zultest::TodaysLogName()); }
  int InstallOkCount() const {
    const auto messages = listen_.Messages();
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const zultest::ReceivedMessage& m) {
      return m.message == WM_INSTALL_OK && m.sent && m.wParam == 0 && m.lParam == 0;
    }));
  }
  void Picture(const wchar_t* view) { zultest::TakeDocumentationPicture(dialog_, view); }

  zultest::CTempFolder folder_{L"dialog_e2e"};
  const std::wstring temp_ = folder_.File(L"tmp");
  zultest::CListenWindow listen_;
  zultest::CStandInShell shell_{ZUL_WINDOWHOST_EXE};
  std::unique_ptr<zultest::CChildProcess> process_;
  HWND dialog_ = nullptr;
};

// The whole road: first view, folder by typing and through the picker, install,
// progress, completion, start.
TEST_F(DialogRun, InstallsFromTheFirstViewToTheStartedClient) {
  // The install event waits (up to two minutes) until the test has seen the progress
  // view and timed the window's answers.
  const std::wstring go = folder_.File(L"go");
  ASSERT_NO_FATAL_FAILURE(Start(Build(
      Config(), Script(HoldUntil(go)))));
  Picture(L"first-view");

  wchar_t title[64] = {};
  GetWindowTextW(dialog_, title, 64);
  EXPECT_STREQ(title, L"测试产品安装");
  EXPECT_EQ(Control(L"EditInstallPath").value, target()) << "the $global_install_path$ placeholder";
  EXPECT_FALSE(Shown(L"InstallSearchServer")) << "only app id 50 offers it";
  EXPECT_TRUE(Shown(L"CheckAutoStartup"));
  EXPECT_TRUE(Checked(L"CheckAutoStartup"));

  Click(L"CheckLicence");
  EXPECT_TRUE(WaitFor([&] { return !Enabled(L"BtnInstall"); }, 5000)) << "licence unchecked";
  Click(L"CheckLicence");
  EXPECT_TRUE(WaitFor([&] { return Enabled(L"BtnInstall"); }, 5000));

  // The folder picker, driven as a user would: D:\Apps typed into its name box. Wine's
  // picker opens a typed folder first; Enter on the empty name then picks it.
  CreateDirectoryW(L"D:\\Apps", nullptr);
  Click(L"BtnSelectPath");
  HWND picker = zultest::WaitForMessageBox(process_->Id(), 20000);
  ASSERT_NE(picker, nullptr) << "no folder picker";
  HWND name = nullptr;
  EnumChildWindows(picker, FindEditChild, reinterpret_cast<LPARAM>(&name));
  ASSERT_NE(name, nullptr);
  SetForegroundWindow(picker);
  RECT box;
  GetWindowRect(name, &box);
  zultest::ClickAt(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  zultest::TypeText(L"D:\\Apps");
  PressKeys({VK_RETURN});
  for (int i = 0; i < 3 && !WaitFor([&] { return !IsWindow(picker); }, 2000); ++i) PressKeys({VK_RETURN});
  ASSERT_FALSE(IsWindow(picker));
  EXPECT_TRUE(WaitFor([&] { return Control(L"EditInstallPath").value == L"D:\\Apps\\Orvanta"; }, 5000))
      << WideToUtf8(Control(L"EditInstallPath").value);

  ASSERT_NO_FATAL_FAILURE(TypePath(target() + L"\\"));
  Click(L"BtnInstall");
  ASSERT_TRUE(WaitFor([&] { return Shown(L"ProgressInstall"); }, 10000)) << "progress view";
  EXPECT_FALSE(Shown(L"BtnClose")) << "no caption buttons while installing";
  Picture(L"progress-view");

  // The window keeps answering while the script runs on the worker. The bound is loose:
  // under emulated 32-bit code on a loaded machine one repaint of the layered window
  // alone can take several hundred milliseconds; a UI thread held by the script would
  // not answer for the whole event.
  ASSERT_TRUE(WaitFor([&] { return e2e::EventsRun(report()).back() == "ZULSE_OnInstall"; }, 60000));
  DWORD slowest = 0;
  for (const ULONGLONG end = GetTickCount64() + 3000; GetTickCount64() < end;) {
    const ULONGLONG before = GetTickCount64();
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result), 0);
    slowest = std::max(slowest, static_cast<DWORD>(GetTickCount64() - before));
    Sleep(20);
  }
  EXPECT_EQ(e2e::EventsRun(report()).back(), "ZULSE_OnInstall") << "the install event still runs";
  ASSERT_TRUE(zultest::WriteFileText(go, "go"));
  RecordProperty("slowest_answer_ms", static_cast<int>(slowest));
  printf("slowest answer while installing: %lu ms\n", static_cast<unsigned long>(slowest));
  EXPECT_LT(slowest, 5000u);
  ASSERT_TRUE(WaitFor([&] { return Shown(L"BtnStart"); }, 120000)) << "completion view";
  EXPECT_TRUE(Shown(L"BtnClose"));
  EXPECT_EQ(Control(L"ProgressInstall").value, L"100%");
  EXPECT_TRUE(Has(L"0")) << "the completion number's tile";
  EXPECT_EQ(InstallOkCount(), 1);
  Picture(L"complete-view");

  Click(L"BtnStart");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(InstallOkCount(), 1);
  EXPECT_EQ(e2e::EventsRun(report()),
            (std::vector<std::string>{"ZULSE_BeforeInit", "ZULSE_BeforeInstall", "options", "ZULSE_OnInstall",
                                      "ZULSE_BeforeComplete", "ZULSE_AfterComplete"}));
  const std::vector<std::string> lines = e2e::ReportLines(report());
  EXPECT_EQ(lines[1], "ZULSE_BeforeInstall ss=nil InstallPath=" + WideToUtf8(target()) + " path=" + WideToUtf8(target()));
  EXPECT_EQ(lines[2], "options true true true false true");
  EXPECT_TRUE(WaitFor([&] { return zultest::ReadSharedFile(target() + L"\\client.exe.record").find("--from-installer") != std::string::npos; },
                      60000))
      << zultest::ReadSharedFile(target() + L"\\client.exe.record");
  const std::string log = Log();
  for (const char* line : {"[dlginstall UpdateInstallStage: 797] [Progress] stage=0 value=0",
                           "[dlginstall OnWMWebView2Ready: 1214] [Progress] webview2_ready base=",
                           "[dlginstall OnWMMainInstallDone: 1281] [Progress] main_install_done orvanta=100",
                           "[dlginstall OnWMInstallComplete: 1192] [Progress] install_complete_pending",
                           "[dlginstall ShowCompleteView: 934] [Progress] show_complete_view_enter number=0",
                           "[dlginstall ShowCompleteView: 985] [Progress] show_complete_view_shown number=0 total_ms="})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The three checks of the install click, each with its box, and what exists after it.
TEST_F(DialogRun, InstallClickRefusesBadFoldersAndTooLittleSpace) {
  ASSERT_NO_FATAL_FAILURE(Start(Build(Config("BackUpPath = [[\\\\server\\share\\backup]]\n"
                                             "global_need_disk_space = '99999999999999999'\n"),
                                      Script())));
  ASSERT_NO_FATAL_FAILURE(TypePath(L"relative\\folder"));
  Click(L"BtnInstall");
  zultest::MessageBoxSeen box = AnswerBox(IDOK);
  EXPECT_EQ(box.caption, L"错误");
  EXPECT_EQ(box.text, L"安装路径非法，请重新修改！");

  // A good folder: it could be made (the check leaves nothing: the install makes it inside
  // its transaction), then the backup folder without a drive fails.
  ASSERT_NO_FATAL_FAILURE(TypePath(target() + L"\\deep\\"));
  Click(L"BtnInstall");
  box = AnswerBox(IDOK);
  EXPECT_EQ(box.caption, L"错误");
  EXPECT_EQ(box.text, L"备份路径非法，请重新修改！");
  EXPECT_EQ(GetFileAttributesW(target().c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Shown(L"BtnInstall")) << "still the first view";
  process_->Kill(1);
  process_->Wait(10000);

  // The same with a usable backup folder: the space test refuses, in single precision.
  ASSERT_NO_FATAL_FAILURE(Start(Build(Config("BackUpPath = " + e2e::LuaPath(folder_.File(L"backup")) +
                                             "\nglobal_need_disk_space = '99999999999999999'\n"),
                                      Script())));
  Click(L"BtnInstall");
  box = AnswerBox(IDOK);
  EXPECT_EQ(box.caption, L"提示");
  EXPECT_EQ(box.text, L"磁盘剩余可用空间不足,安装程序需要95367430144.00MB的空间来完成安装！");
  EXPECT_EQ(GetFileAttributesW(target().c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(folder_.File(L"backup").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Shown(L"BtnInstall"));

  // Closing the first view asks: Cancel stays, OK closes.
  Click(L"BtnClose");
  box = AnswerBox(IDCANCEL);
  EXPECT_EQ(box.caption, L"提醒");
  EXPECT_EQ(box.text, L"您确定要退出安装程序？");
  Sleep(500);
  EXPECT_EQ(process_->ExitCode(), static_cast<DWORD>(STILL_ACTIVE));
  Click(L"BtnClose");
  AnswerBox(IDOK);
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(e2e::EventsRun(report()), (std::vector<std::string>{"ZULSE_BeforeInit", "ZULSE_BeforeInit"}));
  // A window closed by the user leaves its log to be removed at the next restart.
  EXPECT_TRUE(e2e::IsDeletionPending(temp_ + L"\\Install.log"));
}

struct AbortCase {
  const char* name;
  const wchar_t* registered;  // the runtime present before the run
  const char* stub;           // what the stand-in bootstrapper does
  const wchar_t* text;        // the box's text before the detail code
};

class DialogAbort : public DialogRun, public ::testing::WithParamInterface<AbortCase> {};

// A failed prerequisite shows its box, closes the window and ends with 0; the
// install event never runs.
TEST_P(DialogAbort, ShowsTheFailureAndCloses) {
  RegisterWebView2(GetParam().registered);
  ASSERT_NO_FATAL_FAILURE(Start(Build(Config(), Script(), GetParam().stub)));
  Click(L"BtnInstall");
  const zultest::MessageBoxSeen box = AnswerBox(IDOK);
  EXPECT_EQ(box.caption, L"安装失败");
  EXPECT_EQ(box.text.rfind(GetParam().text, 0), 0u) << WideToUtf8(box.text);
  EXPECT_TRUE(box.text.size() > wcslen(GetParam().text) &&
              std::all_of(box.text.begin() + wcslen(GetParam().text), box.text.end(), iswdigit))
      << "the detail code in decimal";
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(e2e::EventsRun(report()), (std::vector<std::string>{"ZULSE_BeforeInit"}));
  EXPECT_EQ(InstallOkCount(), 0);
}

const AbortCase kAbortCases[] = {
    {"BootstrapperFails", nullptr, "exit=1603",
     L"WebView2 运行环境安装失败，请检查网络连接后重新运行安装程序。\r\n\r\n错误码："},
    {"UpgradeStaysOld", L"100.0.0.0", "exit=0",
     L"WebView2 运行环境版本过旧，自动升级重试后仍未成功。请检查网络连接或系统更新策略后重新运行安装程序。\r\n\r\n错误码："},
};
INSTANTIATE_TEST_SUITE_P(Cases, DialogAbort, ::testing::ValuesIn(kAbortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A close request during the installation asks first. OK stops the install worker at its
// next safe point, rolls back what it did and ends with 2; Cancel lets it go on.
struct CancelCase {
  const char* name;
  std::function<void(HWND)> close;  // the request, as a user makes it
  int answer;
};

class DialogCancel : public DialogRun, public ::testing::WithParamInterface<CancelCase> {
 protected:
  // The entries of the install folder (none when it is missing).
  std::vector<std::wstring> Installed() const { return zultest::FolderEntries(target()); }

  // Starts an install whose install event is `onInstall` (Lua, with the recording event
  // as recordOn) and waits until the report's last line is `held`.
  void StartHeldInstall(const std::string& onInstall, const char* held) {
    const std::string script = e2e::RecordingScript(
        report(), "local recordOn = ZULSE_OnInstall\nfunction ZULSE_OnInstall()\n" + onInstall + "\nend\n");
    ASSERT_NO_FATAL_FAILURE(Start(Build(Config(), script)));
    ASSERT_NO_FATAL_FAILURE(TypePath(target()));
    Click(L"BtnInstall");
    ASSERT_TRUE(WaitFor([&] { return e2e::EventsRun(report()).back() == held; }, 90000))
        << held << " not reached: " << zultest::ReadFileText(report());
  }
};

TEST_P(DialogCancel, AsksThenRollsBackOrGoesOn) {
  // The install event makes journaled changes, reports, then holds until the go file.
  const std::wstring go = folder_.File(L"go");
  ASSERT_NO_FATAL_FAILURE(StartHeldInstall(
      "  Lua_CreateDirectory(InstallPath .. '\\\\bin')\n"
      "  assert(Lua_CopyFile(" + e2e::LuaPath(ZUL_CLIENT_PROBE_EXE) + ", InstallPath .. '\\\\client.exe'))\n"
      "  recordOn()\n" + HoldUntil(go),
      "ZULSE_OnInstall"));
  ASSERT_EQ(Installed(), (std::vector<std::wstring>{L"bin", L"client.exe"}));
  EXPECT_FALSE(Has(L"BtnCancelInstall")) << "this skin has no cancel button: the close request asks";

  SetForegroundWindow(dialog_);
  GetParam().close(dialog_);
  const zultest::MessageBoxSeen box = AnswerBox(GetParam().answer);
  EXPECT_EQ(box.caption, L"提醒");
  EXPECT_EQ(box.text, L"您确定要退出安装程序？");

  if (GetParam().answer == IDOK) {
    EXPECT_EQ(WaitExit(), 2u);
    EXPECT_EQ(GetFileAttributesW(target().c_str()), INVALID_FILE_ATTRIBUTES)
        << "a fresh install leaves nothing, not even its folder";
    EXPECT_EQ(GetFileAttributesW((target() + L".zultransaction").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Log().find("Rolled back: 3 removed, 0 restored, 0 not undone (cancelled by the user)"), std::string::npos)
        << Log();
    EXPECT_EQ(e2e::EventsRun(report()),
              (std::vector<std::string>{"ZULSE_BeforeInit", "ZULSE_BeforeInstall", "ZULSE_OnInstall"}));
    EXPECT_EQ(InstallOkCount(), 0);
    return;
  }
  EXPECT_EQ(process_->ExitCode(), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(e2e::EventsRun(report()).back(), "ZULSE_OnInstall") << "the install event still runs";
  ASSERT_TRUE(zultest::WriteFileText(go, "go"));
  ASSERT_TRUE(WaitFor([&] { return Shown(L"BtnStart"); }, 120000)) << "completion view";
  Click(L"BtnClose");
  EXPECT_EQ(WaitExit(), 0u);
  const std::vector<std::wstring> installed = Installed();
  for (const wchar_t* name : {L"bin", L"client.exe"})
    EXPECT_NE(std::find(installed.begin(), installed.end(), name), installed.end()) << WideToUtf8(name);
  EXPECT_EQ(Log().find("Rolled back"), std::string::npos);
  EXPECT_EQ(e2e::EventsRun(report()).back(), "ZULSE_BeforeComplete");
  EXPECT_EQ(InstallOkCount(), 1);
}

// An unpacking is no safe point while it holds files open: OK during its progress callback
// stops it after that file, and the run ends at the script's next call, rolled back.
TEST_F(DialogCancel, StopsAnUnpackingBetweenItsFiles) {
  const std::wstring go = folder_.File(L"go");
  ASSERT_NO_FATAL_FAILURE(StartHeldInstall(
      "  recordOn()\n"
      "  local held = false\n"
      "  local unpacked = Lua_UnCompress7z(" + e2e::LuaPath(std::wstring(ZUL_FILES_FIXTURES) + L"\\bcj_lzma2.7z") +
      ", InstallPath, true, function(path)\n"
      "    if held then return end\n"
      "    held = true\n"
      "    Report('unpacking')\n" + HoldUntil(go) + "\n"
      "  end)\n"
      "  Report('unpacked', tostring(unpacked))",
      "unpacking"));
  ASSERT_FALSE(Installed().empty());

  SetForegroundWindow(dialog_);
  PressKeys({VK_ESCAPE});
  EXPECT_EQ(AnswerBox(IDOK).text, L"您确定要退出安装程序？");
  // The callback still holds the run: the cancel has not ended it there.
  ASSERT_TRUE(WaitFor([&] { return Shown(L"LabelInstallValue") && Control(L"LabelInstallValue").name == L"正在撤销安装…"; },
                      10000));
  EXPECT_EQ(process_->ExitCode(), static_cast<DWORD>(STILL_ACTIVE));
  ASSERT_TRUE(zultest::WriteFileText(go, "go"));
  EXPECT_EQ(WaitExit(), 2u);
  EXPECT_EQ(GetFileAttributesW(target().c_str()), INVALID_FILE_ATTRIBUTES) << "every unpacked file and folder removed";
  EXPECT_NE(Log().find("(cancelled by the user)"), std::string::npos) << Log();
  EXPECT_NE(Log().find(", 0 not undone"), std::string::npos) << Log();
  // The archive holds the fixture tree's 15 files and folders; the unpacking stopped
  // after the held one's, so fewer were made and removed (with the install folder).
  const std::string log = Log();
  const size_t at = log.find("Rolled back: ");
  ASSERT_NE(at, std::string::npos);
  const int removed = std::stoi(log.substr(at + 13));
  EXPECT_GT(removed, 1);
  EXPECT_LT(removed, 1 + 15) << log.substr(at, 80);
  EXPECT_EQ(e2e::EventsRun(report()),
            (std::vector<std::string>{"ZULSE_BeforeInit", "ZULSE_BeforeInstall", "ZULSE_OnInstall", "unpacking"}))
      << "the script's next call after the unpacking is the stop";
}

const CancelCase kCancelCases[] = {
    {"EscapeThenOk", [](HWND) { PressKeys({VK_ESCAPE}); }, IDOK},
    {"AltF4ThenCancel", [](HWND) { PressKeys({VK_MENU, VK_F4}); }, IDCANCEL},
    {"SystemCloseThenOk", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDOK},
};
INSTANTIATE_TEST_SUITE_P(Cases, DialogCancel, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the completion view the client starts right after WM_INSTALL_OK; with it,
// its close button leaves at once without starting anything.
TEST_F(DialogRun, CompletionWithoutItsViewStartsTheClientAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(Build(Config("global_show_completewindow = false\n"), Script())));
  ASSERT_NO_FATAL_FAILURE(TypePath(target()));
  Click(L"BtnInstall");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(InstallOkCount(), 1);
  EXPECT_EQ(e2e::EventsRun(report()).back(), "ZULSE_AfterComplete");
  EXPECT_TRUE(WaitFor([&] { return zultest::ReadSharedFile(target() + L"\\client.exe.record").find("--from-installer") != std::string::npos; },
                      10000));
}

TEST_F(DialogRun, CloseOnTheCompletionViewAsksNothingAndStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(Build(Config(), Script())));
  ASSERT_NO_FATAL_FAILURE(TypePath(target()));
  Click(L"BtnInstall");
  ASSERT_TRUE(WaitFor([&] { return Shown(L"BtnStart"); }, 60000));
  Click(L"BtnClose");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(zultest::WaitForMessageBox(process_->Id(), 0), nullptr);
  EXPECT_EQ(e2e::EventsRun(report()).back(), "ZULSE_BeforeComplete");
  EXPECT_EQ(zultest::ReadSharedFile(target() + L"\\client.exe.record").find("--from-installer"), std::string::npos);
  EXPECT_TRUE(e2e::IsDeletionPending(temp_ + L"\\Install.log"));
}

// A second installer of the same product hands over to the dialog that is up.
TEST_F(DialogRun, SecondInstallerBringsTheDialogForward) {
  const std::wstring exe = Build(Config(), Script());
  ASSERT_NO_FATAL_FAILURE(Start(exe));
  ShowWindow(dialog_, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(dialog_) != FALSE; }, 5000));
  zultest::CChildProcess second(L"\"" + exe + L"\"");
  ASSERT_TRUE(second.Wait(30000));
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(dialog_); }, 5000)) << "the dialog stays minimised";
  EXPECT_EQ(FindProcessWindow(second.Id(), L"CDlgInstall"), nullptr);
}

}  // namespace
