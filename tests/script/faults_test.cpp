// Injected failures on the engine's state: the Lua allocator running dry at every
// allocation of a host call in turn, and system calls replaced for one scope.
#include <gtest/gtest.h>

#include <string>

#include "qvbase/base/allocfault.h"
#include "qvbase/base/syscalls.h"
#include "scriptrun.h"

namespace {

// From each allocation on, every one fails: the run ends with the call's result (the
// failure came after the work) or Lua's memory error, never with a crash or a hang;
// and the state works again afterwards.
TEST(ScriptAllocation, RunningDryAtEachAllocationEndsInTheResultOrAMemoryError) {
  const std::string chunk =
      "local t = {} for i = 1, 20 do t[i] = Lua_ExpandEnv('%SystemRoot%\\\\' .. i) end "
      "local s = WString.New('text') return #t, Lua_PathFileExists(t[1])";
  const std::string good = RunScript(chunk);
  ASSERT_EQ(good, "20, false");
  unsigned failures = 0;
  for (unsigned nth = 1; nth < 5000; ++nth) {
    std::string result;
    bool failed = false;
    {
      ScopedAllocationFailure dry(AllocationSite::kScript, nth);
      result = RunScript(chunk);
      failed = dry.Failed();
    }
    if (!failed) {
      EXPECT_EQ(result, good);
      break;
    }
    if (result != good) ++failures;
    EXPECT_TRUE(result == good || result == "error: not enough memory") << "allocation " << nth << ": " << result;
  }
  EXPECT_GT(failures, 20u);
  EXPECT_EQ(RunScript(chunk), good);
}

BOOL WINAPI RefusedMove(LPCWSTR, LPCWSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// The override holds for its scope only, also when the scope ends by an exception.
TEST(SystemCalls, AnOverrideRestoresTheRealCallHoweverItsScopeEnds) {
  const auto real = Sys().moveFileEx;
  try {
    SysOverride refused(Sys().moveFileEx, RefusedMove);
    EXPECT_EQ(Sys().moveFileEx, &RefusedMove);
    EXPECT_EQ(refused.Saved(), real);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(Sys().moveFileEx, real);
}

}  // namespace
