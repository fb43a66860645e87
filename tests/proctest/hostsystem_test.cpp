// The system queries and actions: version, bitness, module, the suggested install
// folder, privileges and the end of the session (through a fake only).
#include <gtest/gtest.h>

#include <filesystem>

#include "proctestsupport.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "utility/base/zulprocesstoolhelp.h"

namespace {

// Double quotes here, the form in which RunScript shows a returned string.
std::string Quoted(const std::wstring& text) { return "\"" + WideToUtf8(text) + "\""; }

// With nullptr this gives the executable's path. Longer paths are cut at MAX_PATH.
std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

TEST(HostSystem, VersionAndBitnessAsTheSystemReportsThem) {
  // Without a compatibility declaration newer systems report 6 (Wine does the same).
  EXPECT_EQ(RunScript("return Lua_GetOSVersion()"), "6");
  // The default Wine prefix is 64-bit: this 32-bit program runs under WoW64.
  EXPECT_EQ(RunScript("return Lua_IsWow64()"), "true");
}

TEST(HostSystem, GetModuleFileNameFallsBackToTheExecutable) {
  const std::string self = Quoted(ModulePath(nullptr));
  // No name, an unloaded module and nil all fall back to the executable's path.
  const ScriptCase cases[] = {
      {"return Lua_GetModuleFileName()", self.c_str()},
      {"return Lua_GetModuleFileName('proctest_not_loaded.dll')", self.c_str()},
      {"return Lua_GetModuleFileName(nil)", self.c_str()},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
  const std::string kernel = RunScript("return Lua_GetModuleFileName('kernel32')");
  EXPECT_EQ(kernel, Quoted(ModulePath(GetModuleHandleW(L"kernel32"))));
  // Compared regardless of case, since the system folder's letter case can vary.
  EXPECT_EQ(_stricmp(kernel.c_str(), "\"C:\\windows\\system32\\kernel32.dll\""), 0) << kernel;
}

TEST(HostSystem, CommandLineArgvSplitsThisProgramsCommandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // At least two arguments, so that the first and last checks look at different entries.
  ASSERT_GT(count, 1);
  std::string expected = "return select('#', table.unpack(Lua_GetCommandLineArgv())), Lua_GetCommandLineArgv()[1],"
                         " Lua_GetCommandLineArgv()[" + std::to_string(count) + "]";
  EXPECT_EQ(RunScript(expected), std::to_string(count) + ", " + Quoted(arguments[0]) + ", " +
                                     Quoted(arguments[count - 1]));
  // CommandLineToArgvW allocates the array as one block, which LocalFree releases.
  LocalFree(arguments);
}

// %ProgramFiles% points at a folder that C: lacks and Z: (the second fixed drive under
// Wine, mapping the Unix root) has: the result moves to Z:.
TEST(HostSystem, DriverInstallPathMovesToTheFirstDataDriveThatHasTheFolder) {
  wchar_t original[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramFiles", original, MAX_PATH);
  // The baseline: the unchanged %ProgramFiles% with a trailing backslash.
  ASSERT_EQ(RunScript("return Lua_GetDriverInstallPath()"), Quoted(std::wstring(original) + L"\\"));
  ASSERT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_FIXED));

  const std::wstring tail = L"\\tmp\\proctest_drive_" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"ProgramFiles", (L"C:" + tail).c_str());
  // Neither drive has the folder yet, so the result stays on C:.
  EXPECT_EQ(RunScript("return Lua_GetDriverInstallPath()"), Quoted(L"C:" + tail + L"\\"));
  std::filesystem::create_directories(L"Z:" + tail);
  EXPECT_EQ(RunScript("return Lua_GetDriverInstallPath()"), Quoted(L"Z:" + tail + L"\\"));
  std::error_code ignored;
  // The folder is removed and %ProgramFiles% restored, so later tests see the original value.
  std::filesystem::remove(L"Z:" + tail, ignored);
  SetEnvironmentVariableW(L"ProgramFiles", original);
}

// SE_PRIVILEGE_ENABLED of `name` in this process's token.
bool PrivilegeEnabled(const wchar_t* name) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  LUID id = {};
  LookupPrivilegeValueW(nullptr, name, &id);
  DWORD size = 0;
  // The first call, with no buffer, only reports the size the privilege list needs.
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  bool enabled = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID& luid = privileges->Privileges[i].Luid;
      // A LUID is equal only when both parts match. If the token, the name or the list cannot be
      // read, the result stays false.
      if (luid.LowPart == id.LowPart && luid.HighPart == id.HighPart)
        enabled = privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED;
    }
  }
  CloseHandle(token);
  return enabled;
}

TEST(HostSystem, EnablePrivilegeReadsTheLastTwoArguments) {
  struct Case {
    const char* chunk;
    const char* result;
    bool enabledAfter;  // SeShutdownPrivilege
  };
  // In every case the last argument is the flag and the one before it is the name. The shutdown
  // privilege's state after each call shows which flag took effect.
  const Case cases[] = {
      {"return Lua_EnablePrivilege('SeShutdownPrivilege', true)", "true", true},
      {"return Lua_EnablePrivilege('SeShutdownPrivilege', false)", "true", false},
      {"return Lua_EnablePrivilege('ignored', 'SeShutdownPrivilege', 1)", "true", true},
      {"return Lua_EnablePrivilege('SeShutdownPrivilege', nil)", "true", false},
      // One argument: it is the flag, and the empty name fails.
      {"return Lua_EnablePrivilege('SeShutdownPrivilege')", "false", false},
      {"return Lua_EnablePrivilege()", "false", false},
      {"return Lua_EnablePrivilege('SeNoSuchPrivilege', true)", "false", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunScript(c.chunk), c.result) << c.chunk;
    EXPECT_EQ(PrivilegeEnabled(L"SeShutdownPrivilege"), c.enabledAfter) << c.chunk;
  }
}

// The real call would end the test machine's session: every test goes to a fake.
struct ExitCall {
  // What the fake received, plus whether the shutdown privilege was enabled at the moment of the
  // call.
  UINT flags;
  DWORD reason;
  bool shutdownEnabled;
};
std::vector<ExitCall> g_exitCalls;
BOOL g_exitResult = TRUE;

BOOL WINAPI FakeExitWindowsEx(UINT flags, DWORD reason) {
  // Reads the privilege inside the call, which proves Lua_ExitWindows enabled it before asking the
  // system.
  g_exitCalls.push_back({flags, reason, PrivilegeEnabled(L"SeShutdownPrivilege")});
  return g_exitResult;
}

class HostExitWindows : public ::testing::Test {
 protected:
  void SetUp() override { Sys().exitWindowsEx = FakeExitWindowsEx; }
  void TearDown() override { Sys().exitWindowsEx = real_; }
  // Captured in the constructor, before SetUp swaps in the fake, so TearDown restores the table's
  // previous entry.
  const decltype(&::ExitWindowsEx) real_ = Sys().exitWindowsEx;
};

TEST_F(HostExitWindows, EnablesTheShutdownPrivilegeAndPassesFlagsAndReason) {
  // Guards against ever reaching the real ExitWindowsEx.
  ASSERT_NE(Sys().exitWindowsEx, &::ExitWindowsEx);
  struct Case {
    const char* chunk;
    BOOL systemResult;
    const char* result;
    UINT flags;
    DWORD reason;
  };
  // Numeric strings convert, as with '4', while a non-numeric string and a table become 0.
  const Case cases[] = {
      {"return Lua_ExitWindows(0x12, 0x40000)", TRUE, "true", 0x12, 0x40000},
      {"return Lua_ExitWindows(2, '4')", FALSE, "false", 2, 4},
      {"return Lua_ExitWindows('force', {})", TRUE, "true", 0, 0},
      {"return Lua_ExitWindows()", TRUE, "true", 0, 0},
  };
  for (const Case& c : cases) {
    g_exitCalls.clear();
    g_exitResult = c.systemResult;
    // The privilege is disabled before each case, so an enabled state inside the fake can only
    // come from Lua_ExitWindows.
    ASSERT_TRUE(EnablePrivilege(L"SeShutdownPrivilege", false));
    ASSERT_FALSE(PrivilegeEnabled(L"SeShutdownPrivilege"));
    EXPECT_EQ(RunScript(c.chunk), c.result) << c.chunk;
    ASSERT_EQ(g_exitCalls.size(), 1u) << c.chunk;
    EXPECT_EQ(g_exitCalls[0].flags, c.flags) << c.chunk;
    EXPECT_EQ(g_exitCalls[0].reason, c.reason) << c.chunk;
    EXPECT_TRUE(g_exitCalls[0].shutdownEnabled) << c.chunk;
  }
}

}  // namespace
