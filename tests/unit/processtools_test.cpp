#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "childprocess.h"
#include "testfiles.h"
#include "testinstaller.h"
#include "standinshell.h"
#include "testinstaller.h"
#include "utility/base/zulprocesstoolhelp.h"

namespace {

using zultest::CChildProcess;

// A copy of the window host under a name of the test's choosing.
std::wstring CopyOfWindowHost(const zultest::CTempFolder& folder, const std::wstring& name) {
  const std::wstring path = folder.File(name);
  CopyFileW(ZUL_WINDOWHOST_EXE, path.c_str(), FALSE);
  return path;
}

std::unique_ptr<CChildProcess> Start(const std::wstring& exe, const std::wstring& arguments) {
  auto child = std::make_unique<CChildProcess>(L"\"" + exe + L"\" " + arguments);
  EXPECT_TRUE(child->Started());
  return child;
}

// Waits until a top-level window of `pid` exists.
// Waits for a top-level window of `pid` and for its thread to answer a message: a
// process still starting up (slow on a loaded machine) would otherwise spend the
// close request's wait on its start.
bool WaitForWindowOf(DWORD pid) {
  for (int i = 0; i < 200; ++i) {
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      DWORD_PTR answer = 0;
      if (owner == pid) return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &answer) != 0;
    }
    Sleep(50);
  }
  return false;
}

DWORD FindByName(const wchar_t* name) {
  ZULProcessToolHelp tool;
  tool.snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  const DWORD pid = tool.FindProcessIdByName(name);
  CloseHandle(tool.snapshot);
  return pid;
}

TEST(ProcessTools, FindsAProcessByNameIgnoringCase) {
  zultest::CTempFolder folder(L"unit_pt_find");
  auto child = Start(CopyOfWindowHost(folder, L"zul_findme.exe"), L"--timeout 20000");
  ASSERT_TRUE(WaitForWindowOf(child->Id()));
  EXPECT_EQ(FindByName(L"ZUL_FINDME.EXE"), child->Id());
  EXPECT_EQ(FindByName(L"zul_not_running.exe"), 0xFFFFFFFFu);
}

TEST(ProcessTools, ConvertsDevicePathsToDrives) {
  ZULProcessToolHelp tool;
  ASSERT_TRUE(tool.BuildDeviceMap());
  wchar_t device[MAX_PATH] = {};
  ASSERT_NE(QueryDosDeviceW(L"C:", device, MAX_PATH), 0u);
  std::wstring onC = std::wstring(device) + L"\\Program Files\\App\\app.exe";
  std::wstring unmapped = L"\\Device\\NoSuchVolume\\dir\\file.txt";
  std::wstring shortPath = L"\\Device\\HarddiskVolume3";
  ASSERT_TRUE(tool.ConvertDevicePath(onC));
  ASSERT_TRUE(tool.ConvertDevicePath(unmapped));
  ASSERT_TRUE(tool.ConvertDevicePath(shortPath));
  EXPECT_EQ(onC, L"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(unmapped, L"\\dir\\file.txt");
  EXPECT_EQ(shortPath, L"\\Device\\HarddiskVolume3");
}

TEST(ProcessTools, TerminatesByPid) {
  zultest::CTempFolder folder(L"unit_pt_terminate");
  const std::wstring exe = CopyOfWindowHost(folder, L"host.exe");

  // A window that closes when asked: the process ends by itself, with its own code,
  // in a small fraction of the three seconds once its window answers messages.
  auto polite = Start(exe, L"--exit 5 --timeout 20000");
  ASSERT_TRUE(WaitForWindowOf(polite->Id()));
  DWORD start = GetTickCount();
  EXPECT_TRUE(TerminateProcessByPid(polite->Id()));
  const DWORD politeMs = GetTickCount() - start;
  RecordProperty("politeCloseMs", static_cast<int>(politeMs));
  EXPECT_LT(politeMs, 2500u);
  EXPECT_EQ(polite->ExitCode(), 5u);

  // A window that ignores the request: terminated with 0 after about three seconds.
  auto stubborn = Start(exe, L"--ignore-close --exit 5 --timeout 20000");
  ASSERT_TRUE(WaitForWindowOf(stubborn->Id()));
  start = GetTickCount();
  EXPECT_TRUE(TerminateProcessByPid(stubborn->Id()));
  EXPECT_GE(GetTickCount() - start, 2900u);
  EXPECT_EQ(stubborn->ExitCode(), 0u);

  EXPECT_FALSE(TerminateProcessByPid(0));
}

// Run under the trace catcher by CTest, which checks the open-failure text.
TEST(ProcessTools, GonePidIsNotTerminated) {
  // Far above the ids that Wine and Windows hand out, so no process has it.
  const DWORD gone = 0x00FFFFFC;
  ASSERT_EQ(OpenProcess(SYNCHRONIZE, FALSE, gone), nullptr);
  EXPECT_FALSE(TerminateProcessByPid(gone));
}

TEST(ProcessTools, EnablesAPrivilegeOfItsOwnToken) {
  EXPECT_TRUE(EnablePrivilege(L"SeDebugPrivilege", true));
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege", true));
}

std::wstring CommandLineOf(const std::wstring& exe) {
  const std::string bytes = zultest::ReadFileText(exe + L".cmdline");
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

TEST(ProcessTools, LaunchesWithTheShellsTokenAndReportsTheExitCode) {
  zultest::CTempFolder folder(L"unit_pt_launch");
  const std::wstring exe = CopyOfWindowHost(folder, L"launched.exe");
  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());

  DWORD exitCode = 99;
  EXPECT_TRUE(ProcessLauncherExplorerLevel(exe.c_str(), L"--no-window", true, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(CommandLineOf(exe), L"\"" + exe + L"\" --no-window");

  EXPECT_FALSE(ProcessLauncherExplorerLevel(exe.c_str(), L"--no-window --exit 3", true, &exitCode));
  EXPECT_EQ(exitCode, 3u);

  // Empty arguments still leave the blank after the quoted path.
  DeleteFileW((exe + L".cmdline").c_str());
  EXPECT_TRUE(ProcessLauncherExplorerLevel(exe.c_str(), L"", false, nullptr));
  for (int i = 0; i < 100 && CommandLineOf(exe).empty(); ++i) Sleep(50);
  EXPECT_EQ(CommandLineOf(exe), L"\"" + exe + L"\" ");
  TerminateProcessByPid(FindByName(L"launched.exe"));
}

// A wait with a limit: a program that ends in time gives its code, one that outlives the
// limit is reported as still running, by its id, and left running.
TEST(ProcessTools, RunWithATimeLimitReportsWhatTheProgramDid) {
  zultest::CTempFolder folder(L"unit_pt_limit");
  const std::wstring exe = CopyOfWindowHost(folder, L"limited.exe");
  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());

  const ExplorerLevelRun ended = RunExplorerLevel(exe.c_str(), L"--no-window --exit 4", 60000);
  EXPECT_TRUE(ended.started);
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exitCode, 4u);
  EXPECT_EQ(ended.error, 0u);

  const ExplorerLevelRun outlived = RunExplorerLevel(exe.c_str(), L"--timeout 60000", 300);
  EXPECT_TRUE(outlived.started);
  EXPECT_FALSE(outlived.exited);
  EXPECT_EQ(outlived.error, 0u);
  ASSERT_NE(outlived.processId, 0u);
  EXPECT_EQ(FindByName(L"limited.exe"), outlived.processId);
  TerminateProcessByPid(outlived.processId);

  const ExplorerLevelRun missing = RunExplorerLevel(folder.File(L"missing.exe").c_str(), L"", 1000);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error, 0u);
}

TEST(ProcessTools, LaunchWithoutAShellStartsNothing) {
  ASSERT_FALSE(GetShellWindow());
  zultest::CTempFolder folder(L"unit_pt_noshell");
  const std::wstring exe = CopyOfWindowHost(folder, L"unlaunched.exe");
  DWORD exitCode = 99;
  EXPECT_FALSE(ProcessLauncherExplorerLevel(exe.c_str(), L"--no-window", true, &exitCode));
  EXPECT_EQ(exitCode, 99u);
  Sleep(300);
  EXPECT_FALSE(Exists(exe + L".cmdline"));
}

}  // namespace
