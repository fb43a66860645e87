// A runtime error in a script event: the engine's error box with the call stack,
// then the end of the process with the script-error exit code 3 and no further event.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2esupport.h"
#include "qvbase/base/textconv.h"

namespace {

const wchar_t kCaption[] = L":-( 杯具，脚本执行时发生错误";
const wchar_t kFeedback[] = L"请向我们反馈以上错误信息，以便我们改善产品质量！";

struct ErrorCase {
  const char* name;
  const char* script;  // follows the recording events
  int eventsRun;       // how many events wrote their report line
  // The box text before the feedback request; @N stands for the script's line that is
  // line N of `script`.
  const char* text;
};

const ErrorCase kCases[] = {
    {"error in a function called from an event",
     "local base = ZULSE_BeforeInstall\n"
     "local function Fail()\n"
     "  error('e2e failure')\n"
     "end\n"
     "function ZULSE_BeforeInstall() base() Fail() end\n",
     2,
     "[string \"INSTSCRIPT.LUAC\"]:@3: e2e failure\n"
     "      <call stack>\n"
     "-> | unknown : line -1 [=[C] : line -1]\n"
     "--  | error() : line -1 [=[C] : line -1]\n"
     "--  | Fail() : line @3 [INSTSCRIPT.LUAC : line @2]\n"
     "--  | unknown : line @5 [INSTSCRIPT.LUAC : line @5]\n"},
    {"error value without a string form",
     "local base = ZULSE_BeforeInit\n"
     "function ZULSE_BeforeInit() base() error({}) end\n",
     1,
     "(null)\n"
     "      <call stack>\n"
     "-> | unknown : line -1 [=[C] : line -1]\n"
     "--  | error() : line -1 [=[C] : line -1]\n"
     "--  | unknown : line @2 [INSTSCRIPT.LUAC : line @2]\n"},
    {"table passed to a native function",
     "local base = ZULSE_BeforeInit\n"
     "function ZULSE_BeforeInit()\n"
     "  base()\n"
     "  local sleep = GLibTab.Kernel32:Get('Sleep')\n"
     "  sleep({})\n"
     "end\n",
     1,
     "unknow argument type\n"
     "      <call stack>\n"
     "-> | unknown : line -1 [=[C] : line -1]\n"
     "--  | sleep() : line -1 [=[C] : line -1]\n"
     "--  | unknown : line @5 [INSTSCRIPT.LUAC : line @2]\n"},
};

// Test lists show the case by its name.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// `text` with each @N replaced by N + `offset`.
std::string WithLines(const std::string& text, int offset) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '@') {
      result += text[i];
      continue;
    }
    size_t digits = 0;
    const int line = std::stoi(text.substr(i + 1), &digits);
    result += std::to_string(line + offset);
    i += digits;
  }
  return result;
}

class ScriptError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptError, ShowsTheErrorWithItsCallStackAndEndsTheRun) {
  const ErrorCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_error");
  const std::wstring report = folder.File(L"report.txt");
  const std::string recording = e2e::RecordingScript(report);
  const int recordingLines = static_cast<int>(std::count(recording.begin(), recording.end(), '\n'));
  const std::wstring exe = e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")),
                                                   e2e::RecordingScript(report, c.script));
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");

  EXPECT_EQ(run.exitCode, 3u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kCaption);
  EXPECT_EQ(run.boxes[0].text, Utf8ToWide(WithLines(c.text, recordingLines).c_str()) + kFeedback);
  EXPECT_TRUE(run.boxes[0].pressed);
  const std::vector<std::string> all(std::begin(e2e::kEvents), std::end(e2e::kEvents));
  EXPECT_EQ(e2e::EventsRun(report), std::vector<std::string>(all.begin(), all.begin() + c.eventsRun));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptError, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
