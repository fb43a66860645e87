// Lua_DeleteFile on a file that this test process holds open without delete sharing:
// the installer shows its prompt, and the answer decides. The script reports the
// result and ends its process with 3; Abort ends it at once with 2 (cancelled).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "e2esupport.h"
#include "windowdriver.h"

namespace {

// Bounds both the wait for the prompt box to appear and the wait for the installer to end.
constexpr DWORD kRunTimeoutMs = 60000;

// One answer to the prompt, with the exit code the run must end with, the report lines it must
// write and whether locked.dat must still exist afterwards.
struct PromptCase {
  const char* name;
  int button;
  bool releaseFirst;  // the holder closes the file before the answer
  DWORD exitCode;
  std::vector<std::string> report;
  bool fileStays;
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

class DeletePrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(DeletePrompt, FollowsTheAnswer) {
  const PromptCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_deleteprompt");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring locked = folder.File(L"locked.dat");
  // Write access shared for reading only, without FILE_SHARE_DELETE: while this handle is open the
  // installer's delete cannot succeed, so its prompt must appear.
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string script =
      "function ZULSE_BeforeInit()\n"
      "  Report('before')\n"
      "  Report('result', tostring(Lua_DeleteFile(" + e2e::LuaPath(locked) + ")))\n"
      "  os.exit(3)\n"
      "end\n";
  const std::wstring exe =
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")), e2e::RecordingScript(report, script));
  // The installer runs as a child process so that this test can find and answer its box while it
  // waits.
  zultest::CChildProcess installer(L"\"" + exe + L"\" /InstallSlience true");
  ASSERT_TRUE(installer.Started());

  HWND box = zultest::WaitForMessageBox(installer.Id(), kRunTimeoutMs);
  ASSERT_NE(box, nullptr);
  const zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
  EXPECT_EQ(seen.caption, L"提示");
  EXPECT_EQ(seen.text, L"无法删除\"" + locked +
                           L"\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！");
  // Closing before the press lets Retry find the file free; otherwise the handle closes only after
  // the installer has ended, so the file is still there.
  if (c.releaseFirst) CloseHandle(holder);
  EXPECT_TRUE(zultest::PressButton(box, c.button));
  ASSERT_TRUE(installer.Wait(kRunTimeoutMs));
  if (!c.releaseFirst) CloseHandle(holder);

  EXPECT_EQ(installer.ExitCode(), c.exitCode);
  EXPECT_EQ(e2e::ReportLines(report), c.report);
  // Ignore and Abort keep the file, and Retry after the release removes it.
  EXPECT_EQ(GetFileAttributesW(locked.c_str()) != INVALID_FILE_ATTRIBUTES, c.fileStays);
}

// Ignore still reports "result true" with the file kept, and Abort ends the run before the result
// line.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeletePrompt,
    ::testing::Values(
        PromptCase{"IgnoreKeepsTheFile", IDIGNORE, false, 3, {"before", "result true"}, true},
        PromptCase{"RetryAfterTheHolderClosedDeletes", IDRETRY, true, 3, {"before", "result true"}, false},
        PromptCase{"AbortEndsTheProcessAsCancelled", IDABORT, false, 2, {"before"}, true}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

}  // namespace
