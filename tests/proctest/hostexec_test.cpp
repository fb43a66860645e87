// Lua_Exec, Lua_ShellExec and Lua_ExplorerExec starting copies of the probe program,
// which records its show command, command line and folder.
#include <gtest/gtest.h>

#include "proctestsupport.h"
#include "standinshell.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "windowdriver.h"

namespace {

using zultest::CTempFolder;

class HostExec : public ::testing::Test {
 protected:
  // Each test gets a fresh copy of the probe in its own temporary folder. The copy's path is the
  // key that ProbeRecord, ProbeValue and WaitForProbeLine read, so a test sees only what its own
  // copy wrote.
  void SetUp() override {
    probe_ = CopyProgram(folder_, PROCTEST_PROBE_EXE, UniqueExeName(L"exec"));
    SetScriptGlobal("PROBE", probe_);
    SetScriptGlobal("FOLDER", folder_.Path());
    // MISSING names a file inside an existing folder that is never created, so only the file
    // itself is absent.
    SetScriptGlobal("MISSING", folder_.File(L"missing.exe"));
  }
  // Waits for the probe's end line so that no copy outlives its folder.
  void WaitForProbeEnd() { EXPECT_TRUE(WaitForProbeLine(probe_, L"end")); }

  // Declared before probe_ and shellErrors_, so it is constructed before SetUp copies into it and
  // destroyed after the other members.
  CTempFolder folder_{L"proctest_exec"};
  std::wstring probe_;
  // The shell may show its own error box when a start fails: answered, never waited on.
  zultest::CBoxAnswerer shellErrors_{GetCurrentProcessId(), IDOK};
};

// The unpin verbs return true even for an absent file, and the verb comparison ignores case.
// 'Taskbarpin' on the same absent file is false, so on a missing file only the unpin verbs count
// as done.
TEST_F(HostExec, MissingFilesAreFalseExceptForTheUnpinVerbs) {
  const ScriptCase cases[] = {
      {"return Lua_Exec(MISSING, 'taskbarunpin')", "true"},
      {"return Lua_Exec(MISSING, 'StartUnpin')", "true"},
      {"return Lua_Exec(MISSING)", "false"},
      {"return Lua_Exec(MISSING, nil, '', true)", "false"},
      {"return Lua_Exec(MISSING, 'Taskbarpin')", "false"},
      {"return Lua_Exec(nil)", "false"},
  };
  // Each failure message carries its chunk, which tells the table rows apart.
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
}

TEST_F(HostExec, WaitRunsHiddenInTheFilesFolderAndReturnsAfterTheEnd) {
  // %TMP% is left literal on purpose: it appears unchanged in the recorded command line only if
  // nothing expanded it.
  SetScriptGlobal("PARAMETERS", L"--sleep 1500 --exit 3 %TMP%");
  // The probe sleeps 1500 ms, so an elapsed time of at least 1400 ms shows the call waited for the
  // process to end. The fourth argument, 1, is the truthy wait flag.
  const DWORD start = GetTickCount();
  // The exit code does not matter: the result is whether the start succeeded.
  EXPECT_EQ(RunScript("return Lua_Exec(PROBE, 'bogusverb', PARAMETERS, 1)"), "true");
  EXPECT_GE(ElapsedSince(start), 1400u);
  const std::vector<std::wstring> record = ProbeRecord(probe_);
  // The probe's last record line is "end" only if it finished before Lua_Exec returned.
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), L"end");
  EXPECT_EQ(ProbeValue(probe_, L"show"), std::to_wstring(SW_HIDE));
  EXPECT_EQ(ProbeValue(probe_, L"cwd"), folder_.Path());
  // Parameters pass unexpanded.
  const std::wstring commandLine = ProbeValue(probe_, L"cmdline");
  // The leading space shows the parameters follow the program name as one untouched string.
  EXPECT_NE(commandLine.find(L" --sleep 1500 --exit 3 %TMP%"), std::wstring::npos) << commandLine;
}

TEST_F(HostExec, WithoutWaitTheFileIsExpandedAndShownNormally) {
  // The variable is set in this process only, so %PROCTEST_EXEC_DIR% expands to folder_. The
  // appended name must resolve to the same copy as probe_, or WaitForProbeEnd would not find its
  // record.
  SetEnvironmentVariableW(L"PROCTEST_EXEC_DIR", folder_.Path().c_str());
  SetScriptGlobal("UNEXPANDED", L"%PROCTEST_EXEC_DIR%\\" + UniqueExeName(L"exec"));
  const DWORD start = GetTickCount();
  EXPECT_EQ(RunScript("return Lua_Exec(UNEXPANDED, nil, '--sleep 1500', false, nil)"), "true");
  // Elapsed time below 1400 ms while the probe sleeps 1500 ms shows this call did not wait.
  EXPECT_LT(ElapsedSince(start), 1400u);
  // Waiting here keeps the probe from running on after the fixture deletes its folder.
  WaitForProbeEnd();
  EXPECT_EQ(ProbeValue(probe_, L"show"), std::to_wstring(SW_SHOWNORMAL));
  EXPECT_EQ(ProbeValue(probe_, L"cwd"), folder_.Path());
}

// A file of a type that nothing opens: every start fails, except that pin verbs count as done.
TEST_F(HostExec, PinVerbsOnAnExistingFileAreTrueWhateverTheShellSays) {
  const std::wstring document = folder_.File(L"pinned.proctestnothing");
  // An empty file with an extension no program handles: the handle is closed at once, because only
  // the file's existence matters.
  CloseHandle(CreateFileW(document.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  SetScriptGlobal("DOCUMENT", document);
  EXPECT_EQ(RunScript("return Lua_Exec(DOCUMENT)"), "false");
  EXPECT_EQ(RunScript("return Lua_Exec(DOCUMENT, 'proctest_no_such_verb')"), "false");
  // Both pin and unpin verbs, in mixed case, are true, even though the shell can open nothing.
  for (const char* verb : {"Taskbarpin", "STARTPIN", "taskbarunpin", "Startunpin"})
    EXPECT_EQ(RunScript(std::string("return Lua_Exec(DOCUMENT, '") + verb + "')"), "true") << verb;
}

// ShellExecuteW reports failure with a value of 32 or less, and SE_ERR_ACCESSDENIED is one such
// value.
HINSTANCE WINAPI RefusedShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  SetLastError(ERROR_ACCESS_DENIED);
  return reinterpret_cast<HINSTANCE>(SE_ERR_ACCESSDENIED);
}

// The Ex variant reports failure by returning FALSE, with the error code also left in hInstApp.
BOOL WINAPI RefusedShellExecuteEx(SHELLEXECUTEINFOW* info) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_ACCESSDENIED);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Starts that the system refuses, in each of the shell's ways: false and nothing runs,
// except that a pin verb counts as done.
TEST_F(HostExec, StartsTheSystemRefusesAreFalse) {
  // Both entry points are overridden, so every case meets a refusal whichever of the two calls it
  // goes through.
  SysOverride refused(Sys().shellExecute, RefusedShellExecute);
  SysOverride refusedEx(Sys().shellExecuteEx, RefusedShellExecuteEx);
  const ScriptCase cases[] = {
      {"return Lua_Exec(PROBE)", "false"},
      {"return Lua_Exec(PROBE, 'open', '--exit 0')", "false"},
      {"return Lua_Exec(PROBE, nil, '--exit 0', true)", "false"},
      {"return Lua_ShellExec(PROBE, '--exit 0')", "false"},
      {"return Lua_Exec(PROBE, 'Taskbarpin')", "true"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
  // An empty record proves that no copy of the probe ever started.
  EXPECT_TRUE(ProbeRecord(probe_).empty());
}

TEST_F(HostExec, AUrlTakesTheDefaultVerbAndIgnoresTheParameters) {
  std::wstring url = L"file:///" + probe_;
  for (wchar_t& c : url)
    if (c == L'\\') c = L'/';
  SetScriptGlobal("URL", url);
  // Had the parameters been passed, the probe would sleep for 99999 ms. The cmdline check below
  // confirms they were dropped.
  EXPECT_EQ(RunScript("return Lua_Exec(URL, nil, '--sleep 99999 --exit 7')"), "true");
  WaitForProbeEnd();
  EXPECT_EQ(ProbeValue(probe_, L"cmdline").find(L"--sleep"), std::wstring::npos);
}

TEST_F(HostExec, AtShellLevelRunsWithTheShellsTokenAndIgnoresVerbAndWait) {
  // With no shell running, the shell-level flag (the fifth argument) makes the call fail, and
  // nothing starts.
  EXPECT_EQ(RunScript("return Lua_Exec(PROBE, 'taskbarpin', '--exit 0', true, true)"), "false");
  EXPECT_TRUE(ProbeRecord(probe_).empty());

  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());
  const DWORD start = GetTickCount();
  // The wait flag and the bogus verb are both ignored at shell level: the call returns before the
  // probe's 1500 ms sleep ends, and the start succeeds.
  EXPECT_EQ(RunScript("return Lua_Exec(PROBE, 'bogusverb', '--sleep 1500', true, true)"), "true");
  EXPECT_LT(ElapsedSince(start), 1400u);
  WaitForProbeEnd();
  // The command line is exact: the quoted path, one space, then the parameters as given.
  EXPECT_EQ(ProbeValue(probe_, L"cmdline"), L"\"" + probe_ + L"\" --sleep 1500");
}

TEST_F(HostExec, ShellExecRunsHiddenWithoutWaitingOrExpanding) {
  const DWORD start = GetTickCount();
  EXPECT_EQ(RunScript("return Lua_ShellExec(PROBE, '--sleep 1500 %TMP%')"), "true");
  EXPECT_LT(ElapsedSince(start), 1400u);
  WaitForProbeEnd();
  EXPECT_EQ(ProbeValue(probe_, L"show"), std::to_wstring(SW_HIDE));
  EXPECT_NE(ProbeValue(probe_, L"cmdline").find(L"--sleep 1500 %TMP%"), std::wstring::npos);
  // No working folder is given: the program starts in the installer's.
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(_wcsicmp(ProbeValue(probe_, L"cwd").c_str(), current), 0) << ProbeValue(probe_, L"cwd");

  const ScriptCase cases[] = {
      {"return Lua_ShellExec(MISSING, '')", "false"},
      {"return Lua_ShellExec()", "false"},
      {"return Lua_ShellExec('cmd.exe', '/C exit 0')", "true"},
  };
  // A bare program name such as cmd.exe starts, while a missing file or no argument at all gives
  // false.
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
}

TEST_F(HostExec, ExplorerExecNeedsTheShellAndTakesItsArgumentsAsGiven) {
  EXPECT_EQ(RunScript("return Lua_ExplorerExec(PROBE, '--exit 0')"), "false");
  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());
  EXPECT_EQ(RunScript("return Lua_ExplorerExec(PROBE, '--exit 0 %TMP%')"), "true");
  WaitForProbeEnd();
  // %TMP% arrives unexpanded, and the working folder is the one that holds the file.
  EXPECT_EQ(ProbeValue(probe_, L"cmdline"), L"\"" + probe_ + L"\" --exit 0 %TMP%");
  EXPECT_EQ(ProbeValue(probe_, L"cwd"), folder_.Path());

  SetEnvironmentVariableW(L"PROCTEST_EXPLORER_DIR", folder_.Path().c_str());
  SetScriptGlobal("UNEXPANDED", L"%PROCTEST_EXPLORER_DIR%\\" + UniqueExeName(L"exec"));
  // The path is not expanded here, so the literal %PROCTEST_EXPLORER_DIR% path does not exist and
  // the call is false.
  EXPECT_EQ(RunScript("return Lua_ExplorerExec(UNEXPANDED, '')"), "false");
  EXPECT_EQ(RunScript("return Lua_ExplorerExec(MISSING)"), "false");
}

}  // namespace
