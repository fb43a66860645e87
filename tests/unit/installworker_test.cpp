/*
 * Checks the install worker and the install manager's script events against a hidden window whose
 * procedure records every user-range message it gets. The tests call StartInstallWorker, pump this
 * thread's messages until an expected last message, then compare the recorded list. The first test
 * follows a normal run: the script's hooks log their order, and one hook blocks on an event the
 * window sets. The second test replaces Sys().beginThreadEx with a stub that fails, and checks the
 * abort message that results. The third test calls the manager's events directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testlua.h"
#include "qvbase/base/syscalls.h"
#include "zulinstaller/installmessages.h"
#include "zulinstaller/installmgr.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// One recorded message with its parameters, kept in arrival order for the size and order checks.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Shared between RecordingProc and the tests; cleared in SetUp and before each loop pass.
std::vector<Received> g_received;
// Manual-reset event: once the done message is recorded it stays signalled, so any later wait
// returns at once.
HANDLE g_doneSeen = nullptr;

// Only messages from WM_USER up are kept, so the system messages sent while the window is created
// never count in the size checks.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) {
    g_received.push_back({message, wParam, lParam});
    if (message == WM_MAIN_INSTALL_DONE) SetEvent(g_doneSeen);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A plain window standing in for the dialog.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_doneSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"unit_worker_window";
    // A later SetUp fails to register because the class is still registered from the first test,
    // and CreateWindowW still finds it by name.
    RegisterClassW(&windowClass);
    // HWND_MESSAGE gives a message-only window, never shown, whose messages are dispatched on this
    // thread by PumpUntil.
    window_ = CreateWindowW(L"unit_worker_window", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    CloseHandle(g_doneSeen);
  }

  // Pumps messages until `last` arrives or the time is up.
  void PumpUntil(UINT last, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
    while (GetTickCount() - start < timeoutMs) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (!g_received.empty() && g_received.back().message == last) return;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }

  HWND window_ = nullptr;
};

// Lets a script wait until the dialog has received WM_MAIN_INSTALL_DONE.
int WaitDoneSeen(lua_State* L) {
  // A timeout returns false, so the hook records "BeforeComplete first".
  lua_pushboolean(L, WaitForSingleObject(g_doneSeen, 10000) == WAIT_OBJECT_0);
  return 1;
}

TEST_F(WorkerTest, RunsInstallThenCompleteBeforeAndPostsInOrder) {
  lua_register(EngineState(), "wait_done_seen", WaitDoneSeen);
  ASSERT_EQ(RunLua(R"(
    events = {}
    global_install_path = os.getenv("TEMP") .. "\\unit_worker_none"
    function ZULSE_OnInstall() events[#events + 1] = "OnInstall" end
    function ZULSE_BeforeComplete()
      events[#events + 1] = wait_done_seen() and "BeforeComplete after done" or "BeforeComplete first"
    end
  )"), "");
  // Results arrive only as posted messages, so they are recorded only while PumpUntil dispatches.
  StartInstallWorker(window_);
  PumpUntil(WM_INSTALL_COMPLETE, 20000);

  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].message, WM_MAIN_INSTALL_DONE);
  EXPECT_EQ(g_received[1].message, WM_INSTALL_COMPLETE);
  EXPECT_EQ(g_received[1].wParam, 0u);
  EXPECT_EQ(g_received[1].lParam, 0);
  EXPECT_LUA(R"(assert(table.concat(events, ",") == "OnInstall,BeforeComplete after done", table.concat(events, ",")))");
}

DWORD g_failWith = 0;
// Same shape as _beginthreadex; returning 0 reports failure, with g_failWith left as the last
// error.
uintptr_t __cdecl FailingBeginThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) {
  SetLastError(g_failWith);
  return 0;
}

TEST_F(WorkerTest, AThreadThatCannotStartIsPostedAsAbort) {
  const auto saved = Sys().beginThreadEx;
  Sys().beginThreadEx = FailingBeginThread;
  // One real error code, and zero to reach the fallback.
  for (DWORD error : {static_cast<DWORD>(ERROR_TOO_MANY_TCBS), 0ul}) {
    g_received.clear();
    g_failWith = error;
    StartInstallWorker(window_);
    PumpUntil(WM_INSTALL_ABORT, 2000);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WM_INSTALL_ABORT);
    EXPECT_EQ(g_received[0].wParam, 3u);
    // A last error of 0 is reported as ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(static_cast<DWORD>(g_received[0].lParam), error ? error : ERROR_NOT_ENOUGH_MEMORY);
  }
  Sys().beginThreadEx = saved;
}

// A nil, a table and a string hook are skipped; only the function hook runs.
TEST(InstallMgr, SkipsEventsThatAreNotFunctions) {
  ASSERT_EQ(RunLua(R"(
    ZULSE_BeforeInit = nil
    ZULSE_BeforeInstall = {}
    ZULSE_AfterComplete = "text"
    ZULSE_BeforeComplete = function() ran_complete = true end
  )"), "");
  CInstallMgr& manager = CInstallMgr::Instance();
  manager.InstallInitBefore();
  manager.InstallBefore();
  manager.InstallCompleteAfter();
  manager.InstallCompleteBefore();
  // An empty stack shows that each event call pops what it pushed, including the skipped values.
  EXPECT_EQ(lua_gettop(EngineState()), 0);
  EXPECT_LUA("assert(ran_complete == true)");
  // InstallBefore began the install transaction; no commit point was reached.
  CInstallTransaction::Instance().Rollback();
}

}  // namespace
