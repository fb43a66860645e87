// The system host functions inside a real installer: its command line and module,
// the version it is told, a message box answered by the window driver, and a script
// line in both the log file and the debug channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "testinstaller.h"
#include "e2esupport.h"
#include "qvbase/base/textconv.h"

namespace {

// The installers' daily log in the temporary folder.
std::wstring TodaysLog() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + zultest::TodaysLogName();
}

TEST(HostSystemE2E, TheScriptSeesItsRunAndTheUsersAnswerAndLogsAStep) {
  zultest::CTempFolder folder(L"proctest_e2e");
  const std::wstring report = folder.File(L"report.txt");
  const std::string mark = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
  const std::string script = "local report = " + e2e::LuaPath(report) + "\n" + "local mark = '" + mark + "'\n" +
                             R"lua(
function ZULSE_BeforeInit()
  local lines = {}
  local argv = Lua_GetCommandLineArgv()
  lines[#lines + 1] = "argc=" .. #argv
  for i, argument in ipairs(argv) do lines[#lines + 1] = "argv" .. i .. "=" .. argument end
  lines[#lines + 1] = "module=" .. Lua_GetModuleFileName()
  lines[#lines + 1] = "os=" .. Lua_GetOSVersion()
  lines[#lines + 1] = "wow64=" .. tostring(Lua_IsWow64())
  local text = string.format("检测到 %s 正在运行\n选择[确定]强制关闭，[取消]取消安装", "产品")
  lines[#lines + 1] = "box=" .. Lua_MsgBox(text, "提示", 1 + 48 + 65536)
  Lua_Logout("proctest e2e " .. mark .. " 完成 café")
  local file = assert(io.open(report, "wb"))
  file:write(table.concat(lines, "\n"), "\n")
  file:close()
  os.exit(0)
end
)lua";
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")), script);
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/s -path:C:\\X");
  EXPECT_EQ(run.exitCode, 0u);

  std::vector<std::string> lines = e2e::ReportLines(report);
  ASSERT_EQ(lines.size(), 8u);
  // The engine's manifest declares no Windows version: the system says 6 (6.2).
  EXPECT_EQ(lines, (std::vector<std::string>{"argc=3", "argv1=" + WideToUtf8(exe), "argv2=/s", "argv3=-path:C:\\X",
                                             "module=" + WideToUtf8(exe), "os=6", "wow64=true", "box=1"}));
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"提示");
  EXPECT_EQ(run.boxes[0].text, L"检测到 产品 正在运行\n选择[确定]强制关闭，[取消]取消安装");

  // The debugger gets the text as sent (CJK arrives as "??" through Wine's channel).
  const std::vector<std::string> trace = e2e::EngineTrace(run);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "qk proctest e2e " + mark + " ?? café"), trace.end());
  // The log gets it in the ANSI code page behind the engine's unit and function.
  const std::regex logged(R"(\] \[info\] \[\d+\] \[zulscriptengine Lua_Logout: \d+\] log:proctest e2e )" + mark +
                          " \\?\\? caf" + WideToAnsi(L"é") + "\r\n");
  EXPECT_TRUE(std::regex_search(zultest::ReadSharedFile(TodaysLog()), logged));
}

}  // namespace
