// Lua_TaskKill, Lua_KillAllTaskByName, Lua_KillExplorerByShellTray, Lua_GetProcessId
// and Lua_GetImagePathByPid on copies of the window host and the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "proctestsupport.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"

namespace {

using zultest::CChildProcess;
using zultest::CTempFolder;

// Wraps the text in single quotes to form a Lua string literal.
std::string Quoted(const std::wstring& text) { return "'" + WideToUtf8(text) + "'"; }

// Upper-cases the name so the tests check that process names match regardless of case.
std::string Upper(std::wstring text) {
  for (wchar_t& c : text) c = towupper(c);
  return WideToUtf8(text);
}

// Returns the ids of the children that have ended. Each wait runs in turn, so the total can reach
// children.size() × waitMs. An already-ended child returns at once, so repeated calls count
// endings cumulatively.
std::set<DWORD> Ended(const std::vector<std::unique_ptr<CChildProcess>>& children, DWORD waitMs) {
  std::set<DWORD> ended;
  for (const auto& child : children)
    if (child->Wait(waitMs)) ended.insert(child->Id());
  return ended;
}

TEST(HostProcess, TaskKillEndsByNameOrIdAndCountsAMissingProgramAsEnded) {
  CTempFolder folder(L"proctest_kill");
  const std::wstring name = UniqueExeName(L"kill");
  const std::wstring exe = CopyProgram(folder, ZUL_WINDOWHOST_EXE, name);
  struct Case {
    const char* what;
    std::string target;  // Lua expression; ID stands for the child's id
    bool byId;
  };
  const Case cases[] = {
      {"name in upper case", "'" + Upper(name) + "'", false},
      {"id as a number", "ID", true},
      {"id as a numeric string", "tostring(ID)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "--exit 9" is the code the child leaves with when its window closes. The timeout bounds its
    // life if nothing ends it.
    auto child = StartProgram(exe, L"--exit 9 --timeout 30000");
    // Lua_TaskKill is called only once the child's window exists.
    ASSERT_TRUE(WaitForWindowOf(child->Id()));
    // Sets the Lua global ID, which the case's target expression refers to.
    RunScript("ID = " + std::to_string(child->Id()));
    EXPECT_EQ(RunScript("return Lua_TaskKill(" + c.target + ")"), "true");
    ASSERT_TRUE(child->Wait(5000));
    // The window closed when asked: the program ended by itself.
    EXPECT_EQ(child->ExitCode(), 9u);
  }
  const std::string missing = Quoted(UniqueExeName(L"not_running"));
  // A name that matches no process: TaskKill counts it as ended (true), while KillAllTaskByName
  // reports it found nothing (false). The same holds with no arguments at all.
  EXPECT_EQ(RunScript("return Lua_TaskKill(" + missing + ")"), "true");
  EXPECT_EQ(RunScript("return Lua_KillAllTaskByName(" + missing + ")"), "false");
  EXPECT_EQ(RunScript("return Lua_TaskKill(), Lua_KillAllTaskByName()"), "true, false");
}

TEST(HostProcess, KillAllTaskByNameEndsTheFirstMatchOnly) {
  CTempFolder folder(L"proctest_killall");
  const std::wstring name = UniqueExeName(L"killall");
  const std::wstring exe = CopyProgram(folder, ZUL_WINDOWHOST_EXE, name);
  std::vector<std::unique_ptr<CChildProcess>> children;
  // Two running copies under one name, to count how many a single call ends.
  for (int i = 0; i < 2; ++i) {
    children.push_back(StartProgram(exe, L"--timeout 30000"));
    ASSERT_TRUE(WaitForWindowOf(children.back()->Id()));
  }
  const std::string call = "return Lua_KillAllTaskByName('" + Upper(name) + "')";
  EXPECT_EQ(RunScript(call), "true");
  // After one call exactly one copy has ended, after the second both have, and the third finds
  // nothing, so it returns false.
  EXPECT_EQ(Ended(children, 2000).size(), 1u);
  EXPECT_EQ(RunScript(call), "true");
  EXPECT_EQ(Ended(children, 2000).size(), 2u);
  EXPECT_EQ(RunScript(call), "false");
}

TEST(HostProcess, TaskKillPostsToTheFirstWindowOfTheClass) {
  CTempFolder folder(L"proctest_post");
  // The process id in the class name keeps a window from another test run from matching.
  const std::wstring windowClass = L"proctest_class_" + std::to_wstring(GetCurrentProcessId());
  const std::wstring probe = CopyProgram(folder, PROCTEST_PROBE_EXE, UniqueExeName(L"post"));
  auto child = StartProgram(probe, L"--window " + windowClass + L" --sleep 30000");
  // The probe writes "window" once its window of that class exists.
  ASSERT_TRUE(WaitForProbeLine(probe, L"window"));
  SetScriptGlobal("CLASS", windowClass);
  SetScriptGlobal("MISSING", UniqueExeName(L"not_running"));
  const ScriptCase cases[] = {
      // No class, or nil as the class: nothing is posted.
      {"return Lua_TaskKill(MISSING)", "true"},
      {"return Lua_TaskKill(MISSING, nil, 0x400, 1, 2)", "true"},
      // A class that no window has: nothing is posted, not even to this thread.
      {"return Lua_TaskKill(MISSING, CLASS .. '_none')", "true"},
      // The class alone: SC_CLOSE.
      {"return Lua_TaskKill(MISSING, CLASS)", "true"},
      // A message of the script's own; missing or non-number parameters are 0.
      {"return Lua_TaskKill(MISSING, CLASS, 0x407, 11, 22)", "true"},
      {"return Lua_TaskKill(MISSING, CLASS, '1032', 'x')", "true"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
  // 0x408 is 1032, from the string '1032'. Its "0 0" shows that 'x' and the missing second
  // parameter became 0. Waiting for this last message ensures all earlier posts have been
  // recorded.
  ASSERT_TRUE(WaitForProbeLine(probe, L"message=0x408 0 0"));
  const std::vector<std::wstring> record = ProbeRecord(probe);
  // Keeps only the record lines after "window", which are the messages the probe received.
  const std::vector<std::wstring> posted(std::find(record.begin(), record.end(), L"window") + 1, record.end());
  // Exactly three posts: SC_CLOSE (0xf060) for the class alone, then the two script messages. The
  // nil-class and unknown-class cases posted nothing.
  EXPECT_EQ(posted, (std::vector<std::wstring>{L"syscommand=0xf060 0", L"message=0x407 11 22",
                                                L"message=0x408 0 0"}));
  MSG message;
  // A window handle of -1 makes PeekMessageW look only at thread messages, so this checks that
  // nothing was posted to this thread.
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
}

TEST(HostProcess, GetProcessIdListsEveryMatchOrMinusOne) {
  CTempFolder folder(L"proctest_pids");
  const std::wstring name = UniqueExeName(L"pids");
  const std::wstring exe = CopyProgram(folder, ZUL_WINDOWHOST_EXE, name);
  std::vector<std::unique_ptr<CChildProcess>> children;
  std::set<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    children.push_back(StartProgram(exe, L"--timeout 30000"));
    ASSERT_TRUE(WaitForWindowOf(children.back()->Id()));
    expected.insert(std::to_string(children.back()->Id()));
  }
  // The first argument is ignored, and the name is matched regardless of case.
  const std::string result = RunScript("return Lua_GetProcessId('ignored', '" + Upper(name) + "')");
  std::set<std::string> found;
  // Splits the ", "-separated result, for example "12, 34" into {"12", "34"}. When no separator
  // remains, substr(at, npos) takes the rest and the loop ends.
  for (size_t at = 0; at != std::string::npos;) {
    const size_t comma = result.find(", ", at);
    found.insert(result.substr(at, comma == std::string::npos ? comma : comma - at));
    at = comma == std::string::npos ? comma : comma + 2;
  }
  EXPECT_EQ(found, expected) << result;
  // A name with no running process gives -1.
  EXPECT_EQ(RunScript("return Lua_GetProcessId(" + Quoted(UniqueExeName(L"not_running")) + ")"), "-1");
}

TEST(HostProcess, GetImagePathByPidGivesADriveLetterPath) {
  CTempFolder folder(L"proctest_image");
  const std::wstring exe = CopyProgram(folder, ZUL_WINDOWHOST_EXE, UniqueExeName(L"image"));
  auto child = StartProgram(exe, L"--timeout 30000");
  ASSERT_TRUE(WaitForWindowOf(child->Id()));
  wchar_t self[MAX_PATH] = {};
  // The path of this test program itself, expected when its own id is queried.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string childId = std::to_string(child->Id());
  // No value at all when the process cannot be opened.
  const ScriptCase cases[] = {
      {"return select('#', Lua_GetImagePathByPid(0x00FFFFFC))", "0"},
      {"return select('#', Lua_GetImagePathByPid())", "0"},
  };
  // The child's image path matches the path of the copy, the same form it was started from.
  EXPECT_EQ(RunScript("return Lua_GetImagePathByPid(" + childId + ")"), "\"" + WideToUtf8(exe) + "\"");
  // The topmost argument is the id; this test program lives on another drive (Z: under Wine).
  RunScript("PID = " + std::to_string(GetCurrentProcessId()));
  // With two arguments the last one is the id, so the 1 is ignored.
  EXPECT_EQ(RunScript("return Lua_GetImagePathByPid(1, PID)"), "\"" + WideToUtf8(self) + "\"");
  // Neither an id that cannot be opened nor a missing id yields even a nil: select('#') counts
  // zero return values.
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
}

// The taskbar's owner is opened through the system-call table, so that the test ends
// only a process of its own, never the desktop's.
DWORD g_probeId = 0;
// The process ids Lua_KillExplorerByShellTray asked to open, in order.
std::vector<DWORD> g_openAsked;
bool g_openRefused = false;

// Only the probe's id reaches the real OpenProcess. Any other id, or any id while g_openRefused is
// set, fails with ERROR_ACCESS_DENIED.
HANDLE WINAPI GuardedOpenProcess(DWORD access, BOOL inherit, DWORD pid) {
  g_openAsked.push_back(pid);
  if (g_openRefused || pid != g_probeId) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return OpenProcess(access, inherit, pid);
}

class HostShellTray : public ::testing::Test {
 protected:
  void SetUp() override { Sys().openProcess = GuardedOpenProcess; }
  void TearDown() override { Sys().openProcess = real_; }
  // Initialized in the constructor, before SetUp installs the guard, so TearDown puts back the
  // table's previous entry.
  const decltype(&::OpenProcess) real_ = Sys().openProcess;
};

TEST_F(HostShellTray, EndsTheProcessThatOwnsTheTaskbarWindow) {
  CTempFolder folder(L"proctest_tray");
  const std::wstring probe = CopyProgram(folder, PROCTEST_PROBE_EXE, UniqueExeName(L"tray"));
  // The probe creates a window of the taskbar's class, Shell_TrayWnd.
  auto child = StartProgram(probe, L"--window Shell_TrayWnd --sleep 30000");
  ASSERT_TRUE(WaitForProbeLine(probe, L"window"));
  g_probeId = child->Id();
  DWORD owner = 0;
  GetWindowThreadProcessId(FindWindowW(L"Shell_TrayWnd", nullptr), &owner);
  // FindWindowW returns the first window of the class. If that belongs to another process, the
  // test cannot aim at the probe, so it skips.
  if (owner != g_probeId) GTEST_SKIP() << "another taskbar window comes first (process " << owner << ")";

  // The owner cannot be opened: false, and it runs on.
  g_openRefused = true;
  EXPECT_EQ(RunScript("return Lua_KillExplorerByShellTray()"), "false");
  // Still running after 200 ms shows the refused open ended nothing.
  EXPECT_FALSE(child->Wait(200));
  g_openRefused = false;
  EXPECT_EQ(RunScript("return Lua_KillExplorerByShellTray()"), "true");
  ASSERT_TRUE(child->Wait(5000));
  EXPECT_EQ(child->ExitCode(), 0u);
  // Exactly two open requests, one per call, both for the probe's id.
  EXPECT_EQ(g_openAsked, (std::vector<DWORD>{g_probeId, g_probeId}));
}

}  // namespace
