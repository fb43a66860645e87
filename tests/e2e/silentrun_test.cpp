// A silent installation from start to end: the events, the globals they see, the
// thread they run on, the listen window's message and the exit code.
#include <gtest/gtest.h>

#include <mutex>

#include "e2esupport.h"
#include "listenwindow.h"
#include "qvbase/base/textconv.h"

namespace {

using e2e::kEvents;

TEST(SilentRun, RunsTheFiveEventsInOrderOnTheMainThreadThenTellsTheListener) {
  zultest::CTempFolder folder(L"e2e_silent");
  const std::wstring report = folder.File(L"report.txt");
  const std::string target = WideToUtf8(folder.File(L"app"));
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")),
                                                   e2e::RecordingScript(report));

  // What the events had reported when the listener heard of the installation.
  std::mutex lock;
  std::vector<std::string> reportWhenTold;
  zultest::CListenWindow listener(L"ZulListenWindow", [&](const zultest::ReceivedMessage&) {
    std::lock_guard<std::mutex> hold(lock);
    reportWhenTold = e2e::ReportLines(report);
  });
  const std::wstring listen = std::to_wstring(reinterpret_cast<ULONG_PTR>(listener.Handle()));
  const zultest::TracedRun run =
      e2e::RunInstaller(exe, L"/InstallListenWnd " + listen + L" /InstallSlience true");

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.boxes.empty());
  // ZULSE_BeforeInit runs before the mode is chosen; then silent mode sets
  // global_ss_install and InstallPath for the other events.
  std::vector<std::string> expected = {std::string(kEvents[0]) + " ss=nil InstallPath=nil path=" + target};
  for (int i = 1; i < 5; ++i)
    expected.push_back(std::string(kEvents[i]) + " ss=true InstallPath=" + target + " path=" + target);
  EXPECT_EQ(e2e::ReportLines(report), expected);

  // Start-up's lines and each event's probe, in order, among the other steps' lines.
  const std::string objectName =
      "Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}" + std::to_string(e2e::UniqueAppId());
  EXPECT_TRUE(e2e::ContainsInOrder(run.traceLines, {"qk  szObjectName = " + objectName + " ", "zulprobe",
                                                    "qk global_ss_install==true ~!\r\n", "qk start ss install!",
                                                    "zulprobe", "zulprobe", "zulprobe", "zulprobe"}))
      << ::testing::PrintToString(run.traceLines);
  // The events ran on the main thread, one probe each.
  ASSERT_NE(run.mainThreadId, 0u);
  std::vector<DWORD> probeThreads;
  for (size_t i = 0; i < run.traceLines.size(); ++i)
    if (run.traceLines[i] == "zulprobe") probeThreads.push_back(run.traceThreads[i]);
  EXPECT_EQ(probeThreads, std::vector<DWORD>(5, run.mainThreadId));

  const std::vector<zultest::ReceivedMessage> told = listener.Messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].message, 3014u);
  EXPECT_EQ(told[0].wParam, 0u);
  EXPECT_EQ(told[0].lParam, 0);
  EXPECT_TRUE(told[0].sent);
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(reportWhenTold, expected);
}

}  // namespace
