// The uninstall run and its display, in this process on small text chunks (they load like
// compiled ones): the run asks through the display when the configuration wants one, the
// script's progress reaches the display, and the outcome is not told again in a box; a
// display that cannot show leaves the question to a real message box.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "testinstaller.h"
#include "uninstalldisplay.h"
#include "uninstallexitcodes.h"
#include "uninstallrun.h"
#include "windowdriver.h"

namespace {

class CFakeDisplay : public IUninstallDisplay {
 public:
  bool Show(CUninstallRun& run, unsigned* exitCode) override {
    ++shows;
    if (!canShow) return false;
    *exitCode = run.Remove(UninstallFeedback());
    return true;
  }
  void ShowProgress(int percent) override { progress.push_back(percent); }

  bool canShow = true;
  int shows = 0;
  std::vector<int> progress;
};

struct DisplayCase {
  const char* name;
  bool canShow;
  unsigned exitCode;
  std::vector<int> progress;          // what the display heard
  std::vector<std::wstring> boxes;    // the message boxes' texts, each answered No
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

const DisplayCase kCases[] = {
    {"AsksInTheDisplay", true, kUninstallRemoved, {30, 70, 100}, {}},
    {"DisplayThatCannotShow", false, kUninstallCancelled, {}, {L"确定要完全卸载 Probe 及其所有组件吗？"}},
};

class UninstallDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(UninstallDisplay, HearsTheRunAndItsProgress) {
  const DisplayCase& c = GetParam();
  zultest::CTempFolder folder(L"uninstdisplay");
  ASSERT_TRUE(zultest::WriteFileText(folder.File(L"Uninst.dar0"),
                                     "global_product_name = 'Probe'\n"
                                     "global_product_name_inner = 'Probe'\n"
                                     "global_uninstall_useui = true\n"
                                     "global_uninstall_no_start_prompt = true\n"));
  ASSERT_TRUE(zultest::WriteFileText(folder.File(L"Uninst.dar1"),
                                     "function ZULSE_OnUninstall()\n"
                                     "  Lua_SetUninstallProgress(30)\n"
                                     "  Lua_SetUninstallProgress(70)\n"
                                     "end\n"
                                     "function ZULSE_AfterUninstall() Lua_SetUninstallProgress(100) end\n"));
  CFakeDisplay display;
  display.canShow = c.canShow;
  CUninstallRun run(false, &display);
  ASSERT_TRUE(run.LoadChunks(folder.Path()));

  zultest::CBoxAnswerer answer(GetCurrentProcessId(), IDNO);
  const unsigned code = run.Uninstall(folder.Path(), folder.Path());
  EXPECT_EQ(run.Tell(code), c.exitCode);
  std::vector<std::wstring> texts;
  for (const zultest::MessageBoxSeen& box : answer.Stop()) texts.push_back(box.text);

  EXPECT_EQ(code, c.exitCode);
  EXPECT_EQ(display.shows, 1);
  EXPECT_EQ(display.progress, c.progress);
  EXPECT_EQ(texts, c.boxes);
}

INSTANTIATE_TEST_SUITE_P(Cases, UninstallDisplay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

}  // namespace
