// The daily log file of real runs: kept across runs of a day, and never in the way of
// the installation when it cannot be created.
#include <gtest/gtest.h>

#include <string>

#include "e2esupport.h"
#include "qvbase/base/textconv.h"
#include "testinstaller.h"

namespace {

zultest::TracedRun RunWithTemp(const std::wstring& exe, const std::wstring& temp) {
  return e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", temp);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(LogFile, TwoRunsOfADayAppendToOneFile) {
  zultest::CTempFolder folder(L"e2e_logappend");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")),
                                                   e2e::RecordingScript(folder.File(L"report.txt")));
  EXPECT_EQ(RunWithTemp(exe, temp).exitCode, 0u);
  EXPECT_EQ(RunWithTemp(exe, temp).exitCode, 0u);
  const std::string log = zultest::ReadFileText(temp + L"\\" + zultest::TodaysLogName());
  EXPECT_EQ(Count(log, "[installmgr InstallInitBefore: 256] [AiConfigBackup] pre-install state:"), 2u) << log;
}

TEST(LogFile, ALogThatCannotBeCreatedLeavesTheInstallRunning) {
  zultest::CTempFolder folder(L"e2e_lognone");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  // A folder where today's file would go: the file sink cannot open it.
  CreateDirectoryW((temp + L"\\" + zultest::TodaysLogName()).c_str(), nullptr);
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")),
                                                   e2e::RecordingScript(report));
  const zultest::TracedRun run = RunWithTemp(exe, temp);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(e2e::EventsRun(report).size(), 5u);
  // The logging library's own message reaches the debugger, without the "qk " prefix.
  bool told = false;
  for (const std::string& line : run.traceLines) told = told || line.find("Failed opening file") != std::string::npos;
  EXPECT_TRUE(told) << ::testing::PrintToString(run.traceLines);
}

// The three lines of the walk over the target's Tools folder name the function that
// walks, not the lambdas inside it.
TEST(LogFile, ToolsFolderLinesNameTheirFunction) {
  zultest::CTempFolder folder(L"e2e_logtools");
  const std::wstring temp = folder.File(L"tmp");
  const std::wstring target = folder.File(L"app");
  CreateDirectoryW(temp.c_str(), nullptr);
  CreateDirectoryW(target.c_str(), nullptr);
  CreateDirectoryW((target + L"\\Tools").c_str(), nullptr);
  CreateDirectoryW((target + L"\\Tools\\sub").c_str(), nullptr);
  // Only the name counts; no program of this name runs.
  const std::wstring tool = L"e2elogtool" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  zultest::WriteFileText(target + L"\\Tools\\sub\\" + tool, "");
  const std::wstring exe =
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(target), e2e::RecordingScript(folder.File(L"report.txt")));
  EXPECT_EQ(RunWithTemp(exe, temp).exitCode, 0u);
  const std::string log = zultest::ReadFileText(temp + L"\\" + zultest::TodaysLogName());
  const std::string tools = WideToUtf8(target + L"\\Tools\\");
  for (const std::string& line : {"[installmgr KillAllToolProcess: 763] strAppPath:" + tools,
                                  "[installmgr KillAllToolProcess: 781] " + tools + "sub",
                                  "[installmgr KillAllToolProcess: 804] 2:----" + WideToUtf8(tool)}) {
    EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
  }
  EXPECT_EQ(Count(log, "operator()"), 0u) << log;
}

}  // namespace
