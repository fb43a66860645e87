// Lua_SCM on services of the stand-in service program, registered for each test.
#include <gtest/gtest.h>

#include "proctestsupport.h"

namespace {

std::wstring ServiceName(const char* suffix) {
  return L"proctest_svc_" + std::wstring(suffix, suffix + strlen(suffix)) + L"_" +
         std::to_wstring(GetCurrentProcessId());
}

TEST(HostService, StartAndStopWaitUntilTheServiceReportsTheState) {
  CTestService service(ServiceName("cycle"), L"--start-delay 1500 --stop-delay 1000");
  ASSERT_TRUE(service.Created());
  SetScriptGlobal("SERVICE", ServiceName("cycle"));
  ASSERT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));

  struct Case {
    const char* chunk;
    DWORD state;    // the state right after the call
    DWORD minimumMs;  // the call waited at least this long
  };
  const Case cases[] = {
      // The action ignores case; a pending service is waited for.
      {"return Lua_SCM(SERVICE, 'START')", SERVICE_RUNNING, 1400},
      // Already there: one wait-hint sleep (0 here) and true.
      {"return Lua_SCM(SERVICE, 'start')", SERVICE_RUNNING, 0},
      {"return Lua_SCM(SERVICE, 'Stop')", SERVICE_STOPPED, 900},
      {"return Lua_SCM(SERVICE, 'stop')", SERVICE_STOPPED, 0},
  };
  for (const Case& c : cases) {
    const DWORD start = GetTickCount();
    EXPECT_EQ(RunScript(c.chunk), "true") << c.chunk;
    EXPECT_GE(ElapsedSince(start), c.minimumMs) << c.chunk;
    EXPECT_EQ(service.State(), c.state) << c.chunk;
  }
}

TEST(HostService, OtherActionsFailAndMissingServicesNeedNoControl) {
  CTestService service(ServiceName("actions"), L"");
  ASSERT_TRUE(service.Created());
  SetScriptGlobal("SERVICE", ServiceName("actions"));
  SetScriptGlobal("MISSING", ServiceName("missing"));
  const ScriptCase cases[] = {
      {"return Lua_SCM(SERVICE, 'pause')", "false"},
      {"return Lua_SCM(SERVICE)", "false"},
      {"return Lua_SCM(SERVICE, 'start ')", "false"},
      {"return Lua_SCM(MISSING, 'start')", "true"},
      {"return Lua_SCM(MISSING, 'pause')", "true"},
      // Names the service manager rejects outright: false, no control.
      {"return Lua_SCM('proctest\\\\bad/name', 'start')", "false"},
      {"return Lua_SCM('', 'stop')", "false"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(RunScript(c.chunk), c.expected) << c.chunk;
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(HostService, AServiceThatNeverGetsThereEndsTheWaitWithFalse) {
  CTestService service(ServiceName("stuck"), L"--start-pending");
  ASSERT_TRUE(service.Created());
  SetScriptGlobal("SERVICE", ServiceName("stuck"));
  const DWORD start = GetTickCount();
  EXPECT_EQ(RunScript("return Lua_SCM(SERVICE, 'start')"), "false");
  const DWORD elapsed = ElapsedSince(start);
  EXPECT_GE(elapsed, 30000u);
  EXPECT_LT(elapsed, 45000u);
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_START_PENDING));
}

}  // namespace
