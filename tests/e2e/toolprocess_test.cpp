// Before the install event the engine ends the running programs that the target's
// Tools sub-folders name, matched by file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "childprocess.h"
#include "e2esupport.h"

namespace {

struct ToolCase {
  const char* name;
  std::wstring toolsEntry;  // a file under <target>\Tools
  std::wstring running;     // the file name of a running program
  bool ended;
};

TEST(ToolProcess, InstallEndsRunningProgramsNamedLikeExecutablesInToolsSubFolders) {
  // Names of this test process's own: no other program may match them.
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const ToolCase cases[] = {
      // The name comparison ignores case; the extension test does not.
      {"lower-case .exe in a sub-folder", L"sub\\e2etool" + id + L".exe", L"E2ETOOL" + id + L".EXE", true},
      {"upper-case .EXE in a sub-folder", L"sub\\e2eother" + id + L".EXE", L"e2eother" + id + L".exe", false},
      {"directly in Tools", L"e2edirect" + id + L".exe", L"e2edirect" + id + L".exe", false},
  };
  zultest::CTempFolder folder(L"e2e_tools");
  const std::wstring target = folder.File(L"app");
  std::filesystem::create_directories(target + L"\\Tools\\sub");
  std::filesystem::create_directories(folder.File(L"run"));

  std::vector<std::unique_ptr<zultest::CChildProcess>> programs;
  for (const ToolCase& c : cases) {
    // Only names count: the Tools entry may be empty.
    std::ofstream(std::filesystem::path(target + L"\\Tools\\" + c.toolsEntry));
    const std::wstring program = folder.File(L"run\\" + c.running);
    ASSERT_TRUE(CopyFileW(ZUL_LISTENWND_EXE, program.c_str(), FALSE));
    programs.emplace_back(new zultest::CChildProcess(L"\"" + program + L"\" --timeout 60000"));
    ASSERT_TRUE(programs.back()->Started());
  }
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe =
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(target), e2e::RecordingScript(report));
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(e2e::EventsRun(report).size(), 5u);

  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].ended) {
      EXPECT_TRUE(programs[i]->Wait(10000));
      EXPECT_EQ(programs[i]->ExitCode(), 10000u);
    } else {
      EXPECT_FALSE(programs[i]->Wait(0));
    }
  }
}

}  // namespace
