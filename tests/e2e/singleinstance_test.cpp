// A second installer while one runs: it hands the focus to the running one's dialog
// and ends, unless InstallSlience is on its command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2esupport.h"
#include "listenwindow.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"

namespace {

using e2e::kEvents;

const std::wstring kDefaultMutex = L"Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}";
const char kRefusedTrace[] = "qk CreateAppInstance return true";

std::string NameTrace(const std::wstring& objectName) {
  return "qk  szObjectName = " + WideToUtf8(objectName) + " ";
}

// True when `upper` comes before `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND next = GetWindow(upper, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT))
    if (next == lower) return true;
  return false;
}

struct InstanceCase {
  const char* name;
  bool configuredName;       // global_install_mutex_guid is set
  std::wstring heldMutex;    // the name the test holds while the installer runs
  const wchar_t* arguments;
  std::wstring objectName;   // the name the installer asks for
  bool refused;
};

TEST(SingleInstance, MutexNameAndInstallSlienceDecideWhetherASecondInstallerRuns) {
  const std::wstring defaultName = kDefaultMutex + std::to_wstring(e2e::UniqueAppId());
  const std::wstring guid = L"e2e-instance-" + std::to_wstring(GetCurrentProcessId());
  const InstanceCase cases[] = {
      {"default name held", false, defaultName, L"", defaultName, true},
      // Present with any value, the switch lets the installer run (TRUE is not silent).
      {"held, InstallSlience TRUE", false, defaultName, L"/InstallSlience TRUE", defaultName, false},
      {"held, InstallSlience empty", false, defaultName, L"/InstallSlience", defaultName, false},
      // A configured name is used as it is: no app id is appended.
      {"configured name held", true, guid, L"", guid, true},
      {"configured name plus app id held", true, guid + std::to_wstring(e2e::UniqueAppId()), L"", guid, false},
  };
  for (const InstanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    zultest::CTempFolder folder(L"e2e_instance");
    const std::wstring report = folder.File(L"report.txt");
    const std::string config = c.configuredName ? "global_install_mutex_guid = " + e2e::LuaPath(guid) : "";
    const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app"), config),
                                                     e2e::RecordingScript(report));

    HANDLE held = CreateMutexW(nullptr, FALSE, c.heldMutex.c_str());
    ASSERT_NE(held, nullptr);
    ScopeGuard release([held] { CloseHandle(held); });
    const zultest::TracedRun run = e2e::RunInstaller(exe, c.arguments);

    // A run let through goes on to its window, which these installers (no skin) cannot
    // show: the box that says so, and its exit code.
    EXPECT_EQ(run.exitCode, c.refused ? 0u : 6u);
    EXPECT_EQ(run.boxes.size(), c.refused ? 0u : 1u);
    if (c.refused) {
      EXPECT_EQ(e2e::EngineTrace(run), (std::vector<std::string>{NameTrace(c.objectName), kRefusedTrace}));
      EXPECT_TRUE(e2e::EventsRun(report).empty());
    } else {
      const std::vector<std::string> trace = e2e::EngineTrace(run);
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.front(), NameTrace(c.objectName));
      EXPECT_EQ(std::count(trace.begin(), trace.end(), kRefusedTrace), 0);
      EXPECT_EQ(e2e::EventsRun(report), (std::vector<std::string>{kEvents[0]}));
    }
  }
}

TEST(SingleInstance, RefusedInstallerBringsTheRunningDialogToTheFront) {
  zultest::CTempFolder folder(L"e2e_front");
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")),
                                                   e2e::RecordingScript(folder.File(L"report.txt")));
  const std::wstring mutexName = kDefaultMutex + std::to_wstring(e2e::UniqueAppId());
  HANDLE held = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  ASSERT_NE(held, nullptr);
  ScopeGuard release([held] { CloseHandle(held); });

  zultest::CListenWindow dialog(L"CDlgInstall");
  zultest::CListenWindow cover(L"E2ECoverWindow");
  ASSERT_TRUE(dialog.Handle() && cover.Handle());
  ASSERT_TRUE(IsAbove(cover.Handle(), dialog.Handle()));

  const zultest::TracedRun run = e2e::RunInstaller(exe, L"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(e2e::EngineTrace(run), (std::vector<std::string>{NameTrace(mutexName), kRefusedTrace}));
  EXPECT_TRUE(IsAbove(dialog.Handle(), cover.Handle()));
}

}  // namespace
