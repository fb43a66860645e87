// What the process, service and system host functions send to the debugger, seen by
// running this program's emitter under the debugger.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "proctestsupport.h"
#include "tracedrun.h"

namespace {

// Runs only as the child started by LinesReachTheDebugger; each call's return value is ignored,
// and the calls stay in the order that the parent's patterns expect.
TEST(ProcTraces, DISABLED_Emit) {
  const std::wstring name = L"proctest_svc_trace_" + std::to_wstring(GetCurrentProcessId());
  CTestService service(name, L"");
  ASSERT_TRUE(service.Created());
  SetScriptGlobal("SERVICE", name);
  RunScript("Lua_Exec([[C:\\proctest_trace\\missing.exe]])");
  RunScript("Lua_Exec([[C:\\proctest_trace\\missing.exe]], 'taskbarunpin')");
  RunScript("Lua_KillAllTaskByName('proctest_trace_not_running.exe')");
  RunScript("Lua_SCM(SERVICE, 'pause')");
  // The Lua text names a service containing a backslash and a slash; the parent expects
  // OpenService to fail on it with err:123.
  RunScript("Lua_SCM('proctest\\\\bad/name', 'start')");
  RunScript("Lua_EnablePrivilege('SeNoSuchPrivilege', true)");
  RunScript("Lua_Logout('proctest logout line')");
  RunScript("Lua_Logout('proctest logout\\r\\nwith break')");
}

// True when each pattern matches a whole trace line, in this order.
::testing::AssertionResult MatchInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  // next moves past each matched line, so a later pattern must match a later line; patterns A then
  // B against lines B, A fail.
  auto next = lines.begin();
  for (const std::string& pattern : patterns) {
    const std::regex expression(pattern);
    next = std::find_if(next, lines.end(), [&](const std::string& line) { return std::regex_match(line, expression); });
    if (next == lines.end()) return ::testing::AssertionFailure() << "no line matches " << pattern << " in order";
    ++next;
  }
  return ::testing::AssertionSuccess();
}

TEST(ProcTraces, LinesReachTheDebugger) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  zultest::TraceOptions options;
  options.timeoutMs = 90000;
  // Reruns this same executable under the debugger, with the gtest flags enabling only the
  // disabled emitter test.
  const zultest::TracedRun run = zultest::RunTraced(
      L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=ProcTraces.DISABLED_Emit",
      options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(MatchInOrder(
      run.traceLines,
      {
          // Only the default verb traces the missing file; unpinning it is silent.
          R"(qk Fun:Lua_Exec, Description:C:\\proctest_trace\\missing\.exe it's not exists!\r\n)",
          "Failed to resolve PID, returning FALSE\n",
          "qk Unknow Error in fun:Lua_SCM\r\n",
          R"(qk qk file:.*hostservice\.cpp\r\n)",
          R"(qk qk line:\d+\r\n)",
          R"(qk qk err:\d+\r\n)",
          R"(qk OpenService failed!qk file:.*hostservice\.cpp\r\n)",
          R"(qk OpenService failed!qk line:\d+\r\n)",
          "qk OpenService failed!qk err:123\r\n",
          R"(qk LookupPrivilegeValue failed!qk file:.*zulprocesstoolhelp\.cpp\r\n)",
          "qk proctest logout line",
          "qk proctest logout\r\nwith break",
      }));
  // MatchInOrder allows extra lines between patterns, so this count is what shows that the
  // taskbarunpin call added no second missing-file trace.
  int missingTraces = 0;
  for (const std::string& line : run.traceLines)
    missingTraces += line.find("it's not exists!") != std::string::npos;
  EXPECT_EQ(missingTraces, 1);
}

}  // namespace
