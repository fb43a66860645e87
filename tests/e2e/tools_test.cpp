// The test tools themselves, where the installer runs above do not already show them.
#include <gtest/gtest.h>

#include "e2esupport.h"
#include "testinstaller.h"
#include "textrecord.h"
#include "windowdriver.h"

namespace {

// listenwnd waiting `timeoutMs` for messages.
std::wstring ListenCommand(const wchar_t* timeoutMs) {
  return std::wstring(L"\"") + ZUL_LISTENWND_EXE + L"\" --timeout " + timeoutMs;
}

TEST(TestTools, RunTracedEndsAChildThatOutlivesItsTimeOut) {
  zultest::TraceOptions options;
  options.timeoutMs = 500;
  const zultest::TracedRun run = zultest::RunTraced(ListenCommand(L"60000"), options);
  EXPECT_EQ(run.startError, 0u);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, zultest::kTimedOutExitCode);
}

TEST(TestTools, RunTracedPassesTheExitCodeOnAndReportsStartFailures) {
  // listenwnd ends with 1 when its own time-out passes.
  const zultest::TracedRun run = zultest::RunTraced(ListenCommand(L"10"));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(zultest::RunTraced(L"\"C:\\e2e-no-such-program.exe\"").startError,
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(TestTools, EscapeRecordKeepsEachTextOnOneLine) {
  EXPECT_EQ(zultest::EscapeRecord("qk a\\b\r\n"), "qk a\\\\b\\r\\n");
  EXPECT_EQ(zultest::EscapeRecord(std::string("\t\x01\x7f", 3)), "\\t\\x01\\x7F");
  EXPECT_EQ(zultest::EscapeRecord("提示"), "提示");
}

TEST(TestTools, ButtonIdFromName) {
  EXPECT_EQ(zultest::ButtonIdFromName(L"OK"), IDOK);
  EXPECT_EQ(zultest::ButtonIdFromName(L"retry"), IDRETRY);
  EXPECT_EQ(zultest::ButtonIdFromName(L"No"), IDNO);
  EXPECT_EQ(zultest::ButtonIdFromName(L"7"), 7);
  EXPECT_EQ(zultest::ButtonIdFromName(L"Maybe"), 0);
  EXPECT_EQ(zultest::ButtonIdFromName(L"12a"), 0);
  EXPECT_EQ(zultest::ButtonIdFromName(L""), 0);
}

// A test's folder goes when the test ends, even holding a read-only file at a path longer
// than MAX_PATH (tests of deep folders make them) and a link to a folder outside it,
// which stays with its content.
TEST(TestTools, TempFolderGoesWithDeepReadOnlyFilesAndLeavesLinkedFolders) {
  zultest::CTempFolder outside(L"tools_outside");
  ASSERT_TRUE(zultest::WriteFileText(outside.File(L"kept.txt"), "kept"));
  std::wstring path;
  {
    zultest::CTempFolder folder(L"tools_deep");
    path = folder.Path();
    std::wstring deep = L"\\\\?\\" + path;
    while (deep.size() < 300) {
      deep += L"\\" + std::wstring(40, L'd');
      ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    ASSERT_TRUE(zultest::WriteFileText(deep + L"\\read-only.txt", "x"));
    ASSERT_TRUE(SetFileAttributesW((deep + L"\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateSymbolicLinkW(folder.File(L"link").c_str(), outside.Path().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
  }
  EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(zultest::ReadFileText(outside.File(L"kept.txt")), "kept");
}

}  // namespace
