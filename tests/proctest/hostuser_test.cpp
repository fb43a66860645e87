// Lua_MsgBox answered by a window-driver thread, and Lua_Logout's line in the log file.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "testinstaller.h"
#include "proctestsupport.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/textconv.h"
#include "windowdriver.h"

namespace {

// Message box control ids: the icon (Wine and Windows use the same template id).
constexpr int kIconId = 0x0440;

struct BoxSeen {
  bool found = false;
  std::wstring caption;
  std::wstring text;
  std::vector<int> buttons;  // ids from IDOK to IDNO present in the box
  bool icon = false;
};

// Runs `chunk` while a second thread reads this process's message box and presses
// `press` (or, when the box lacks it, any button, so the box never stays).
std::string RunWithBox(const char* chunk, int press, BoxSeen& seen) {
  std::thread driver([press, &seen] {
    HWND box = zultest::WaitForMessageBox(GetCurrentProcessId(), 20000);
    if (!box) return;
    seen.found = true;
    const zultest::MessageBoxSeen read = zultest::ReadMessageBox(box);
    seen.caption = read.caption;
    seen.text = read.text;
    for (int id = IDOK; id <= IDNO; ++id)
      if (GetDlgItem(box, id)) seen.buttons.push_back(id);
    HWND icon = GetDlgItem(box, kIconId);
    seen.icon = icon && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0);
    if (zultest::PressButton(box, press)) return;
    for (int id : seen.buttons)
      if (zultest::PressButton(box, id)) return;
  });
  const std::string result = RunScript(chunk);
  driver.join();
  return result;
}

TEST(HostMsgBox, ShowsTextCaptionAndStyleAndReturnsTheButton) {
  SetScriptGlobal("TEXT", L"检测到 产品 正在运行\n选择[确定]强制关闭，[取消]取消安装");
  struct Case {
    const char* chunk;
    int press;
    const char* result;
    std::wstring text;
    std::wstring caption;
    std::vector<int> buttons;
    bool icon;
  };
  const Case cases[] = {
      {"return Lua_MsgBox(TEXT, '提示', 1 + 48 + 65536)", IDCANCEL, "2",
       L"检测到 产品 正在运行\n选择[确定]强制关闭，[取消]取消安装", L"提示", {IDOK, IDCANCEL}, true},
      {"return Lua_MsgBox('only text')", IDOK, "1", L"only text", L"", {IDOK}, false},
      {"return Lua_MsgBox('yes or no', 'q', 4)", IDNO, "7", L"yes or no", L"q", {IDYES, IDNO}, false},
      {"return Lua_MsgBox('numeric style', nil, '3')", IDYES, "6", L"numeric style", L"",
       {IDCANCEL, IDYES, IDNO}, false},
      {"return Lua_MsgBox(12, 34, 2)", IDRETRY, "4", L"12", L"34", {IDABORT, IDRETRY, IDIGNORE}, false},
      // No argument, or more than three: an empty OK box.
      {"return Lua_MsgBox()", IDOK, "1", L"", L"", {IDOK}, false},
      {"return Lua_MsgBox('a', 'b', 4, 'd')", IDOK, "1", L"", L"", {IDOK}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    BoxSeen seen;
    EXPECT_EQ(RunWithBox(c.chunk, c.press, seen), c.result);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
  }
}

std::wstring TodaysLog(const zultest::CTempFolder& folder) { return folder.File(zultest::TodaysLogName()); }

// A process opens its log once: this test owns the log of its process.
TEST(HostLogout, WritesTheTextInTheAnsiCodePageBehindTheEngineUnit) {
  zultest::CTempFolder folder(L"proctest_log");
  EXPECT_EQ(RunScript("return Lua_Logout('before the log opens')"), "");
  CQVBaseLog::Instance().InitLogger(WideToAnsi(folder.File(L"Install.log").c_str()).c_str());
  ASSERT_TRUE(CQVBaseLog::Instance().logger);

  EXPECT_EQ(RunScript("return Lua_Logout('step 1: café {} %s')"), "");
  EXPECT_EQ(RunScript("return Lua_Logout(42)"), "");
  EXPECT_EQ(RunScript("return Lua_Logout()"), "");
  const std::string accent = WideToAnsi(L"é");
  ASSERT_EQ(accent.size(), 1u);  // a single-byte code page, not UTF-8

  const std::string content = zultest::ReadSharedFile(TodaysLog(folder));
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] )";
  const std::string prefix = R"(\[zulscriptengine Lua_Logout: \d+\] log:)";
  const std::regex expected(stamp + prefix + "step 1: caf" + accent + R"( \{\} %s\r\n)" +
                            stamp + prefix + "42\r\n" +
                            stamp + prefix + "\r\n");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

}  // namespace
