// Orvanta's uninstaller (Uninstall.exe and its script) under Wine: the silent round trip
// against snapshots of the machine, the running client, locked files, uninstalling twice,
// damaged chunks, a second uninstaller, and the folders that are never removed.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <iostream>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "foldersnapshot.h"
#include "folderrules.h"
#include "handover.h"
#include "localhttpserver.h"
#include "productsupport.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/log/qvbaselog.h"
#include "snapshot.h"
#include "uninstallsupport.h"
#include "standinshell.h"
#include "uninstallfeedback.h"
#include "testinstaller.h"
#include "tracedrun.h"
#include "windowdriver.h"

namespace uninstall {
namespace {

using product::FileExists;
using product::ReadValue;
using product::ShellFolder;
using product::ToUtf8;

std::wstring DefaultInstallFolder() { return ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Orvanta"; }

// The folder of the daily log, the temporary folder.
std::wstring LogFolder() {
  const std::wstring base = LogPath();
  return base.substr(0, base.find_last_of(L'\\'));
}

zultest::TracedRun RunUninstaller(const std::wstring& folder, const std::wstring& arguments, int answer = IDOK) {
  zultest::TraceOptions options;
  options.timeoutMs = 90000;
  options.answerBoxesWith = answer;
  zultest::TracedRun run = zultest::RunTraced(L"\"" + folder + L"\\Uninstall.exe\" " + arguments, options);
  EXPECT_TRUE(WaitForUninstallerEnd(60000));
  return run;
}

std::string TodaysLog() { return zultest::ReadSharedFile(LogFolder() + L"\\" + zultest::TodaysLogName()); }


bool ProcessRunning(const wchar_t* name) {
  bool running = false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    running = running || _wcsicmp(entry.szExeFile, name) == 0;
  CloseHandle(snapshot);
  return running;
}

void StartClientIfAbsent(const std::wstring& folder) {
  if (product::WaitForClientWindow(5000)) return;
  std::wstring commandLine = L"\"" + folder + L"\\Orvanta.exe\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

class UninstallRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_unique<zultest::CStandInShell>(ZUL_WINDOWHOST_EXE);
    ASSERT_TRUE(shell_->Ready());
    run_ = std::make_unique<product::CProductRun>();
  }
  void TearDown() override {
    run_.reset();
    shell_.reset();
  }

  std::unique_ptr<zultest::CStandInShell> shell_;
  std::unique_ptr<product::CProductRun> run_;
};

TEST_F(UninstallRoundTrip, SilentInstallThenUninstallLeavesOnlyNamedDifferences) {
  const std::wstring setupName = L"OrvantaSetup@st.exe";
  // The installer copy is the test's own; so are the folder's records.
  CopyFileW(ZUL_PRODUCT_SETUP, run_->Folder().File(setupName).c_str(), FALSE);
  const MachineSnapshot before = TakeSnapshot(run_->Folder().Path());

  const zultest::TracedRun install = run_->Run(setupName, L"");
  ASSERT_FALSE(install.timedOut);
  ASSERT_EQ(install.exitCode, 0u);
  const std::wstring folder = DefaultInstallFolder();
  ASSERT_TRUE(FileExists(folder + L"\\Uninstall.exe"));
  // The client runs ("@st" starts it through the shell; on a slow machine the test does):
  // the uninstaller must end it.
  StartClientIfAbsent(folder);
  ASSERT_NE(product::WaitForClientWindow(20000), nullptr);

  const zultest::TracedRun uninstall = RunUninstaller(folder, L"/S");
  ASSERT_FALSE(uninstall.timedOut);
  EXPECT_EQ(uninstall.exitCode, 0u) << TodaysLog();
  EXPECT_TRUE(uninstall.boxes.empty());
  EXPECT_EQ(FindWindowW(L"OrvantaWnd", nullptr), nullptr);
  EXPECT_FALSE(ProcessRunning(L"Orvanta.exe"));
  EXPECT_FALSE(FileExists(folder));
  // The uninstall report through the statistics library (RYSTAT_RECORD of this test).
  EXPECT_TRUE(product::HasLineStartingWith(run_->StatRecord(),
                                           "stat_http_post \"http://127.0.0.1:18080/api/UnInstallStat\" null 0 1"));

  ExpectOnlyNamedDifferences(before, TakeSnapshot(run_->Folder().Path()));
}

// ---------------------------------------------------------------------------------------
// Runs of the uninstaller beside the product's chunks, without an installation.

const wchar_t kDamagedText[] = L"卸载程序已损坏或无法启动，未删除任何文件。";

// A folder holding Uninstall.exe, the product's two chunks and a file of the user's.
class CUninstallerFolder {
 public:
  explicit CUninstallerFolder(const std::wstring& folder) : folder_(folder) {
    SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
    CopyFileW(ZUL_UNINSTALL_EXE, File(L"Uninstall.exe").c_str(), FALSE);
    CopyFileW((std::wstring(ZUL_PRODUCT_CHUNKS) + L"\\GLOBAL_VAR.LUAC").c_str(), File(L"Uninst.dar0").c_str(), FALSE);
    CopyFileW((std::wstring(ZUL_PRODUCT_CHUNKS) + L"\\UNINSTSCRIPT.LUAC").c_str(), File(L"Uninst.dar1").c_str(), FALSE);
    zultest::WriteFileText(File(L"notes.txt"), "the user's own file");
  }
  std::wstring File(const std::wstring& name) const { return folder_ + L"\\" + name; }
  // Nothing of it was deleted.
  void ExpectUntouched() const {
    for (const wchar_t* name : {L"Uninstall.exe", L"notes.txt"}) EXPECT_TRUE(FileExists(File(name))) << ToUtf8(name);
  }
  // Removes what this object put there.
  void Remove() const {
    for (const wchar_t* name : {L"Uninstall.exe", L"Uninst.dar0", L"Uninst.dar1", L"notes.txt"})
      DeleteFileW(File(name).c_str());
  }

 private:
  std::wstring folder_;
};

TEST_F(UninstallRoundTrip, LockedFileIsQueuedForTheRestartAndReported) {
  const std::wstring path = InstallInto(*run_);
  const std::wstring held = path + L"\\Orvanta-host.exe";
  // Held open without delete sharing, as a program of another user would hold it.
  HANDLE locked = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  const zultest::TracedRun uninstall = RunUninstaller(path, L"/S");
  CloseHandle(locked);
  EXPECT_EQ(uninstall.exitCode, 1u);
  EXPECT_TRUE(zultest::IsDeletionPending(held));
  EXPECT_NE(TodaysLog().find(ToUtf8(held) + " is in use"), std::string::npos);
  for (const wchar_t* name : {L"Orvanta.exe", L"func_helper.dll", L"Uninstall.exe", L"Uninst.dar1"})
    EXPECT_FALSE(FileExists(path + L"\\" + name)) << ToUtf8(name);
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, product::kRunKey, L"Orvanta").found);
}

// A journal beside the install folder `path` as an earlier run left it, its owner gone:
// `before` (records, one a line), then the new file `left`, which is made.
bool LeaveJournal(const std::wstring& path, const std::wstring& left, const std::string& before) {
  const std::wstring home = path + L".zultransaction";
  return CreateDirectoryW(home.c_str(), nullptr) && zultest::WriteFileText(left, "new") &&
         zultest::WriteFileText(home + L"\\journal",
                                "ZULTXN 1 4242 01d0000012345678\n" + before + "F\t" + ToUtf8(left) + "\n");
}

// A journal that a killed install left beside the install folder (here one new file) is
// rolled back by the uninstaller before it removes anything.
TEST_F(UninstallRoundTrip, UnfinishedInstallIsRolledBackFirst) {
  const std::wstring path = InstallInto(*run_);
  const std::wstring home = path + L".zultransaction";
  const std::wstring left = path + L"\\left-by-a-killed-update.txt";
  ASSERT_TRUE(LeaveJournal(path, left, ""));

  EXPECT_EQ(RunUninstaller(path, L"/S").exitCode, 0u);
  EXPECT_FALSE(FileExists(left));
  EXPECT_FALSE(FileExists(home));
  EXPECT_NE(TodaysLog().find("Rolled back: 1 removed, 0 restored, 0 not undone (recovered an install that ended "
                             "before its commit)"),
            std::string::npos);
}

// A step that an earlier rollback could not undo (the journal keeps it after its R
// record) and that still fails refuses the uninstall: nothing is deleted, and the journal
// stays for a later start, since removing the folder would lose what the step puts back.
// Once the step can be done, the uninstaller does it first, then uninstalls.
TEST_F(UninstallRoundTrip, StepNotUndoneThatStillFailsRefusesTheUninstall) {
  const std::wstring path = InstallInto(*run_);
  const std::wstring home = path + L".zultransaction";
  const std::wstring left = path + L"\\left-by-a-failed-rollback.txt";
  ASSERT_TRUE(LeaveJournal(path, left, "R\n"));
  HANDLE held = CreateFileW(left.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const zultest::TracedRun refused = RunUninstaller(path, L"/S");
  CloseHandle(held);

  EXPECT_EQ(refused.exitCode, 7u);
  EXPECT_TRUE(FileExists(path + L"\\Orvanta.exe"));
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
  EXPECT_TRUE(FileExists(home + L"\\journal"));
  const std::string log = TodaysLog();
  for (const std::string& line :
       {"retrying what an earlier rollback could not undo: remove " + ToUtf8(left),
        "1 not undone; cannot remove " + ToUtf8(left) + " (error 32) (retried what an earlier rollback could not undo)",
        std::string("refused: an earlier install's rollback left steps not undone")})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  EXPECT_EQ(RunUninstaller(path, L"/S").exitCode, 0u);
  EXPECT_FALSE(FileExists(left));
  EXPECT_FALSE(FileExists(home));
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
  EXPECT_NE(TodaysLog().find("Rolled back: 1 removed, 0 restored, 0 not undone (retried what an earlier rollback "
                             "could not undo)"),
            std::string::npos);
}

TEST_F(UninstallRoundTrip, SecondUninstallFindsNothingAndDeletesNothing) {
  const std::wstring path = InstallInto(*run_);
  EXPECT_EQ(RunUninstaller(path, L"/S").exitCode, 0u);
  EXPECT_FALSE(FileExists(path));
  // The same uninstaller and chunks again, beside a file of the user's.
  const CUninstallerFolder again(path);
  EXPECT_EQ(RunUninstaller(path, L"/S").exitCode, 7u);
  again.ExpectUntouched();
}

// An uninstaller without the skin (the build's own Uninstall.exe in place of the product's)
// asks in real message boxes: No keeps everything, Yes removes.
TEST_F(UninstallRoundTrip, InteractiveWithoutTheSkinAsksInMessageBoxes) {
  const std::wstring path = InstallInto(*run_);
  ASSERT_TRUE(CopyFileW(ZUL_UNINSTALL_EXE, (path + L"\\Uninstall.exe").c_str(), FALSE));
  const std::wstring question = L"确定要完全卸载 Orvanta 及其所有组件吗？";
  {
    zultest::CBoxAnswerer answer(0, IDNO);
    EXPECT_EQ(RunUninstaller(path, L"").exitCode, 2u);
    const std::vector<zultest::MessageBoxSeen> boxes = answer.Stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, question);
  }
  EXPECT_TRUE(FileExists(path + L"\\Orvanta.exe"));
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);

  zultest::TracedRun run;
  std::thread uninstaller([&] { run = RunUninstaller(path, L""); });
  std::vector<std::wstring> texts;
  for (int button : {IDYES, IDOK}) {
    HWND box = zultest::WaitForMessageBox(0, 60000);
    if (!box) break;
    texts.push_back(zultest::ReadMessageBox(box).text);
    EXPECT_TRUE(zultest::PressButton(box, button));
  }
  uninstaller.join();
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], question);
  EXPECT_EQ(texts[1], L"Orvanta 已成功卸载。");
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
}

// The prompt at start: a message box before any window, when the configuration asks for
// no window (global_uninstall_useui false) or for the prompt (global_uninstall_no_start_prompt
// false). No there ends the uninstall before a window could show (one that did would
// wait for a click the test never gives). The configuration chunk is the product's own
// source with the case's settings after it (a text chunk loads like a compiled one).
struct PromptCase {
  const char* name;
  const char* settings;
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

class StartPrompt : public UninstallRoundTrip, public testing::WithParamInterface<PromptCase> {};

TEST_P(StartPrompt, AsksInAMessageBoxBeforeAnyWindow) {
  const std::wstring path = InstallInto(*run_);
  const std::string configuration = zultest::ReadSharedFile(ZUL_PRODUCT_CONFIG_SOURCE);
  ASSERT_FALSE(configuration.empty());
  zultest::WriteFileText(path + L"\\Uninst.dar0", configuration + "\n" + GetParam().settings + "\n");
  zultest::CBoxAnswerer answer(0, IDNO);
  EXPECT_EQ(RunUninstaller(path, L"").exitCode, 2u);
  const std::vector<zultest::MessageBoxSeen> boxes = answer.Stop();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"确定要完全卸载 Orvanta 及其所有组件吗？");
  EXPECT_TRUE(FileExists(path + L"\\Orvanta.exe"));
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, product::kUninstallKey, L"DisplayName").found);
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, StartPrompt,
    testing::Values(PromptCase{"NoWindow", "global_uninstall_useui = false"},
                    PromptCase{"PromptBeforeTheWindow", "global_uninstall_no_start_prompt = false"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// The feedback body: reasons and comment as JSON strings, whatever the user typed.
struct FeedbackCase {
  const char* name;
  UninstallFeedback feedback;
  const char* json;
};

void PrintTo(const FeedbackCase& c, std::ostream* out) { *out << c.name; }

class FeedbackJsonBody : public testing::TestWithParam<FeedbackCase> {};

TEST_P(FeedbackJsonBody, IsValidJsonWithTheUsersText) {
  EXPECT_EQ(FeedbackJson(50, L"Orvanta", L"1.0.0.32", GetParam().feedback), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, FeedbackJsonBody,
    testing::Values(
        FeedbackCase{"CommentOnly", {{}, L"too slow"},
                     R"({"appid":50,"product":"Orvanta","version":"1.0.0.32","reasons":[],"comment":"too slow"})"},
        FeedbackCase{"TwoReasons",
                     {{{L"unstable", L"运行不稳定"}, {L"too_heavy", L"占用资源过多"}}, L""},
                     R"({"appid":50,"product":"Orvanta","version":"1.0.0.32","reasons":[{"key":"unstable",)"
                     R"("text":"运行不稳定"},{"key":"too_heavy","text":"占用资源过多"}],"comment":""})"},
        FeedbackCase{"QuotesBackslashesAndControls", {{}, L"say \"no\" to C:\\temp\r\n\ttab\x01"},
                     R"({"appid":50,"product":"Orvanta","version":"1.0.0.32","reasons":[],)"
                     R"("comment":"say \"no\" to C:\\temp\u000d\u000a\u0009tab\u0001"})"}),
    [](const testing::TestParamInfo<FeedbackCase>& info) { return std::string(info.param.name); });

// The feedback server that takes the post and never answers, and no server at all: the
// post is given up within its bound (8 s in all), and the caller goes on.
struct UnansweredCase {
  const char* name;
  bool listening;  // a server that reads the request and keeps silent; else a closed port
};

void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.name; }

class UnansweredFeedback : public testing::TestWithParam<UnansweredCase> {};

TEST_P(UnansweredFeedback, IsGivenUpWithinItsBound) {
  LocalHttpReply never;
  never.silent = true;
  std::unique_ptr<LocalHttpServer> server;
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/feedback";
  if (GetParam().listening) {
    server = std::make_unique<LocalHttpServer>(never);
    url = server->Url("/feedback");
  }
  const DWORD start = GetTickCount();
  EXPECT_FALSE(PostFeedback(url, R"({"appid":50})"));
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_LT(elapsed, 10000u);
  if (server) {
    EXPECT_EQ(server->Requests().size(), 1u);
    EXPECT_GE(elapsed, 7500u) << "the whole transfer's bound, not the connection's";
  }
}

INSTANTIATE_TEST_SUITE_P(Uninstall, UnansweredFeedback,
                         testing::Values(UnansweredCase{"ServerNeverAnswers", true},
                                         UnansweredCase{"NothingListens", false}),
                         [](const testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.name); });

// The done view's suggestion link opens the configured address through the shell only when
// it is a web page; no browser starts here, the shell's call is recorded.
std::vector<std::wstring> shellOpened;

HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
  shellOpened.push_back(std::wstring(verb ? verb : L"") + L" " + file + (parameters ? L" +parameters" : L""));
  return reinterpret_cast<HINSTANCE>(42);
}

struct AddressCase {
  const char* name;
  const wchar_t* url;
  bool web;
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class SuggestionLink : public testing::TestWithParam<AddressCase> {};

TEST_P(SuggestionLink, OpensOnlyWebAddressesThroughTheShell) {
  const AddressCase& address = GetParam();
  shellOpened.clear();
  SysOverride record(Sys().shellExecute, RecordShellExecute);
  EXPECT_EQ(IsWebAddress(address.url), address.web);
  EXPECT_EQ(OpenWebAddress(nullptr, address.url), address.web);
  if (address.web)
    EXPECT_EQ(shellOpened, std::vector<std::wstring>{L"open " + std::wstring(address.url)});
  else
    EXPECT_TRUE(shellOpened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, SuggestionLink,
    testing::Values(AddressCase{"Http", L"http://127.0.0.1:18080/feedback.html", true},
                    AddressCase{"HttpsAnyCase", L"HTTPS://orvanta.example/suggest?from=uninstall", true},
                    AddressCase{"Empty", L"", false},
                    AddressCase{"FileScheme", L"file:///C:/windows/system32/calc.exe", false},
                    AddressCase{"Program", L"C:\\Windows\\system32\\calc.exe", false},
                    AddressCase{"Share", L"\\\\server\\share\\run.exe", false},
                    AddressCase{"Script", L"javascript:alert(1)", false},
                    AddressCase{"OtherScheme", L"ms-settings:privacy", false},
                    AddressCase{"SchemeOnly", L"https://", false},
                    AddressCase{"NoHost", L"http:///C:/run.exe", false},
                    AddressCase{"SpaceAndQuote", L"http://orvanta.example/ \"C:\\run.exe\"", false},
                    AddressCase{"ControlCharacter", L"http://orvanta.example/\r\nx", false}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  const wchar_t* file;   // the chunk changed
  const char* content;   // its new content; null: the file is missing
};

class DamagedChunks : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedChunks, StopWithExitCodeOrMessageAndDeleteNothing) {
  zultest::CTempFolder temp(L"zuluninst");
  const CUninstallerFolder folder(temp.File(L"Orvanta"));
  const DamageCase& damage = GetParam();
  if (damage.content)
    zultest::WriteFileText(folder.File(damage.file), damage.content);
  else
    DeleteFileW(folder.File(damage.file).c_str());

  const zultest::TracedRun silent = RunUninstaller(temp.File(L"Orvanta"), L"/S");
  EXPECT_EQ(silent.exitCode, 3u);
  EXPECT_TRUE(silent.boxes.empty());
  folder.ExpectUntouched();

  const zultest::TracedRun shown = RunUninstaller(temp.File(L"Orvanta"), L"");
  EXPECT_EQ(shown.exitCode, 3u);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text, kDamagedText);
  folder.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, DamagedChunks,
    testing::Values(DamageCase{"ConfigurationMissing", L"Uninst.dar0", nullptr},
                    DamageCase{"ScriptMissing", L"Uninst.dar1", nullptr},
                    DamageCase{"ScriptNotAChunk", L"Uninst.dar1", "\x1bLua\x52\x00garbage"},
                    DamageCase{"ScriptEmpty", L"Uninst.dar1", ""},
                    DamageCase{"ScriptWithoutRemovalEvent", L"Uninst.dar1", "function ZULSE_BeforeUninstall() end"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(UninstallRefusal, SecondUninstallerWhileOneRunsIsRefused) {
  zultest::CTempFolder temp(L"zuluninst");
  const CUninstallerFolder folder(temp.File(L"Orvanta"));
  HANDLE running = CreateMutexW(nullptr, FALSE, kMutex);
  ASSERT_NE(running, nullptr);
  zultest::TraceOptions options;
  options.answerBoxesWith = IDOK;
  const zultest::TracedRun silent = zultest::RunTraced(L"\"" + folder.File(L"Uninstall.exe") + L"\" /S", options);
  const zultest::TracedRun shown = zultest::RunTraced(L"\"" + folder.File(L"Uninstall.exe") + L"\"", options);
  CloseHandle(running);
  EXPECT_EQ(silent.exitCode, 6u);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_EQ(shown.exitCode, 6u);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text, L"卸载程序已在运行。");
  folder.ExpectUntouched();
}

// Nothing recorded (uninstalled already), or recorded at another folder: the copy refuses
// before it deletes anything.
TEST(UninstallRefusal, NothingRecordedOrRecordedElsewhereIsRefused) {
  product::RemoveProductTraces();
  zultest::CTempFolder temp(L"zuluninst");
  const CUninstallerFolder folder(temp.File(L"Orvanta"));
  EXPECT_EQ(RunUninstaller(temp.File(L"Orvanta"), L"/S").exitCode, 7u);
  folder.ExpectUntouched();

  const CUninstallerFolder other(temp.File(L"Other"));
  const std::wstring elsewhere = temp.File(L"Other");
  RegSetKeyValueW(HKEY_CURRENT_USER, product::kUninstallKey, L"InstallLocation", REG_SZ, elsewhere.c_str(),
                  static_cast<DWORD>((elsewhere.size() + 1) * 2));
  EXPECT_EQ(RunUninstaller(temp.File(L"Orvanta"), L"/S").exitCode, 7u);
  product::RemoveProductTraces();
  folder.ExpectUntouched();
  other.ExpectUntouched();
}

// The folders an uninstaller must never remove, whatever a registry says.
struct FolderCase {
  const char* name;
  std::wstring folder;
  bool removable;
};

std::vector<FolderCase> FolderCases() {
  const std::wstring windows = ShellFolder(CSIDL_WINDOWS), profile = ShellFolder(CSIDL_PROFILE);
  const std::wstring programs = ShellFolder(CSIDL_PROGRAM_FILES), local = ShellFolder(CSIDL_LOCAL_APPDATA);
  return {
      {"Empty", L"", false},
      {"Relative", L"Orvanta", false},
      {"DriveRoot", L"C:\\", false},
      {"DriveWithoutSlash", L"C:", false},
      {"OtherDriveRoot", L"D:\\", false},
      {"WindowsFolder", windows, false},
      {"WindowsFolderWithSlash", windows + L"\\", false},
      {"InsideWindows", windows + L"\\Orvanta", false},
      {"SystemFolder", ShellFolder(CSIDL_SYSTEM), false},
      {"ProgramFiles", programs, false},
      {"ProgramFilesOtherCase", L"c:\\PROGRAM FILES", false},
      {"ProgramFilesX86", ShellFolder(CSIDL_PROGRAM_FILESX86), false},
      {"Profile", profile, false},
      {"ProfilesParent", profile.substr(0, profile.find_last_of(L'\\')), false},
      {"LocalAppData", local, false},
      {"LocalAppDataByDots", local + L"\\Programs\\..", false},
      {"Desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY), false},
      {"Documents", ShellFolder(CSIDL_PERSONAL), false},
      {"DefaultInstallFolder", local + L"\\Programs\\Orvanta", true},
      {"UnderProgramFiles", programs + L"\\Orvanta", true},
      {"OwnFolderOnAnotherDrive", L"D:\\Apps\\Orvanta", true},
  };
}

class FolderRules : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderRules, RefuseSystemAndProfileFolders) {
  const std::wstring reason = UnremovableFolderReason(GetParam().folder);
  EXPECT_EQ(reason.empty(), GetParam().removable) << ToUtf8(GetParam().folder) << ": " << ToUtf8(reason);
}

INSTANTIATE_TEST_SUITE_P(Uninstall, FolderRules, testing::ValuesIn(FolderCases()),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The uninstaller itself placed in a folder that must not be removed.
TEST(UninstallRefusal, UninstallerInAProtectedFolderDeletesNothing) {
  product::RemoveProductTraces();
  for (const std::wstring& place : {ShellFolder(CSIDL_LOCAL_APPDATA), std::wstring(L"C:")}) {
    const CUninstallerFolder folder(place);
    // Even a registry that records the folder does not make it removable.
    RegSetKeyValueW(HKEY_CURRENT_USER, product::kUninstallKey, L"InstallLocation", REG_SZ, place.c_str(),
                    static_cast<DWORD>((place.size() + 1) * 2));
    const zultest::TracedRun run = RunUninstaller(place, L"/S");
    EXPECT_EQ(run.exitCode, 7u) << ToUtf8(place);
    folder.ExpectUntouched();
    folder.Remove();
  }
  product::RemoveProductTraces();
}

// ---------------------------------------------------------------------------------------
// A standard user cannot queue deletions for the next restart (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT needs an administrator); Wine lets everyone, so the call is
// made to fail here as Windows fails it.

// A file held open in the install folder: the user's own, or the uninstaller itself, the
// first of the files the copy deletes. Every other uninstaller file still goes, and the
// folder is left to the next logon.
struct LockedCase {
  const char* name;
  const wchar_t* file;
};

void PrintTo(const LockedCase& c, std::ostream* out) { *out << c.name; }

class PerUserLockedRemoval : public testing::TestWithParam<LockedCase> {};

TEST_P(PerUserLockedRemoval, OtherFilesGoAndTheFolderWaitsForTheNextLogon) {
  zultest::CTempFolder temp(L"zuluninst");
  const CUninstallerFolder folder(temp.File(L"Orvanta"));
  const wchar_t* held = GetParam().file;
  HANDLE locked = CreateFileW(folder.File(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  bool queued = true;
  {
    SysOverride denied(Sys().moveFileEx, DeniedMoveFileEx);
    queued = RemoveInstalledCopy(temp.File(L"Orvanta"));
  }
  CloseHandle(locked);
  EXPECT_FALSE(queued);
  for (const wchar_t* name : kUninstallerFiles) {
    if (wcscmp(name, held) != 0) EXPECT_FALSE(FileExists(folder.File(name))) << ToUtf8(name);
  }
  EXPECT_TRUE(FileExists(folder.File(held)));
  EXPECT_FALSE(zultest::IsDeletionPending(temp.File(L"Orvanta")));
  const std::wstring name = L"ZulUninstall Orvanta";
  EXPECT_EQ(product::ValueText(ReadValue(HKEY_CURRENT_USER, kRunOnceKey, name)), RunOnceCommand(temp.File(L"Orvanta")));
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str());
}

INSTANTIATE_TEST_SUITE_P(PerUserRemoval, PerUserLockedRemoval,
                         testing::Values(LockedCase{"UsersFile", L"notes.txt"}, LockedCase{"Uninstaller", L"Uninstall.exe"}),
                         [](const testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

TEST(PerUserRemoval, TemporaryCopyGoesAtRestartOrElseAtNextLogon) {
  zultest::CTempFolder temp(L"zuluninst");
  const CUninstallerFolder copy(temp.File(L"ZulUninstall_1_0"));
  const std::wstring name = L"ZulUninstall ZulUninstall_1_0";
  {
    SysOverride denied(Sys().moveFileEx, DeniedMoveFileEx);
    ScheduleOwnRemoval(temp.File(L"ZulUninstall_1_0"));
  }
  EXPECT_EQ(product::ValueText(ReadValue(HKEY_CURRENT_USER, kRunOnceKey, name)),
            RunOnceCommand(temp.File(L"ZulUninstall_1_0")));
  EXPECT_FALSE(zultest::IsDeletionPending(copy.File(L"Uninstall.exe")));
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str());

  // With the right, every file and then the folder wait for the restart; no RunOnce entry.
  ScheduleOwnRemoval(temp.File(L"ZulUninstall_1_0"));
  EXPECT_TRUE(zultest::IsDeletionPending(copy.File(L"Uninstall.exe")));
  EXPECT_TRUE(zultest::IsDeletionPending(copy.File(L"Uninst.dar1")));
  EXPECT_TRUE(zultest::IsDeletionPending(temp.File(L"ZulUninstall_1_0")));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunOnceKey, name).found);
}

}  // namespace
}  // namespace uninstall
