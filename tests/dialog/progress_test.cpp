// The progress model on a fake clock and fake controls: each case is a script of timer
// ticks and worker messages with checks between them; every case also checks that the
// bar never goes back, never passes its maximum, that the label always shows the bar's
// value and that the completion view comes at most once.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "logcapture.h"
#include "zulinstaller/installprogress.h"

namespace {

// Fake controls with a fixed maximum of 100. Every write fails the test if the bar goes back or
// past 100, and every label must match the value already set, so the model has to set the value
// before the label.
class CFakeDisplay : public IProgressDisplay {
 public:
  // HasProgress and HasLabel are switchable, so a test can take either control away.
  bool HasProgress() const override { return hasProgress; }
  int ProgressMaximum() const override { return 100; }
  int ProgressValue() const override { return value; }
  void SetProgressValue(int newValue) override {
    EXPECT_GE(newValue, value) << "the bar went back";
    EXPECT_LE(newValue, 100);
    value = newValue;
  }
  bool HasLabel() const override { return hasLabel; }
  void SetLabelText(const std::wstring& text) override {
    EXPECT_EQ(text, ProgressLabelText(value));
    label = text;
  }
  // Counts completion views and keeps the number of the last one.
  void ShowCompleteView(int number) override {
    ++completions;
    completeNumber = number;
  }

  bool hasProgress = true;
  bool hasLabel = true;
  int value = 0;
  std::wstring label;
  int completions = 0;
  int completeNumber = -1;
};

// ExpectTarget, ExpectBase and ExpectOrvanta compare arg with the model's target, base and
// orvantaPercent.
enum class Op {
  Ticks,             // arg timer ticks, the clock 100 ms further before each
  TicksUntilShown,   // ticks until the bar shows arg; expect = how many (-1: any)
  Phase,             // WM_WEBVIEW2_PHASE(arg)
  Ready,             // WM_WEBVIEW2_READY
  MainDone,          // WM_MAIN_INSTALL_DONE
  Complete,          // WM_INSTALL_COMPLETE(arg)
  Abort,             // WM_INSTALL_ABORT
  ExpectShown,       // the bar and the model's displayed value are arg
  ExpectTarget,
  ExpectBase,
  ExpectOrvanta,
  ExpectCompleted,   // the completion view came arg times, last with number expect
  ExpectValueLines,  // arg "[Progress] value=" lines so far
};

// arg defaults to 0; an expect of -1 leaves the optional count unchecked.
struct Step {
  Op op;
  long long arg = 0;
  long long expect = -1;
};

// name becomes the test's name suffix, so it must be unique and a valid identifier.
struct ProgressCase {
  const char* name;
  std::vector<Step> steps;
  // Log lines that must appear in this order (others may lie between).
  std::vector<std::string> log;
};

// Prefixes of the model's stage and value lines as the logger writes them; a line counts as a
// value line when it starts with kValue.
const char kStage[] = "[dlginstall UpdateInstallStage: 797] [Progress] stage=";
const char kValue[] = "[dlginstall AdvanceInstallProgress: 761] [Progress] value=";

std::string Line(const char* prefix, const std::string& rest) { return prefix + rest; }

// Each tick is 100 ms, so 48 ticks are 4.8 s. The expected targets fit base + (85 − base) ×
// orvanta / 100 with integer division: 0 + 85 × 90 / 100 = 76, 10 + 75 × 50 / 100 = 47, and 30 +
// 55 × 1 / 100 = 30 until orvanta grows. The completion view is expected on the tick that shows
// 100 and never again.
const ProgressCase kCases[] = {
    {"WebView2ReadyAtOnceStartsTheClientShareFromZero",
     {{Op::Ticks, 16}, {Op::ExpectTarget, 0}, {Op::ExpectShown, 0},  // the curve gives 1 only at 1.67 s
      {Op::Ready}, {Op::ExpectBase, 0},
      {Op::Ticks, 270}, {Op::ExpectOrvanta, 90}, {Op::ExpectTarget, 76}, {Op::ExpectShown, 76},
      {Op::Ticks, 600}, {Op::ExpectOrvanta, 90}, {Op::ExpectTarget, 76}, {Op::ExpectShown, 76},
      {Op::ExpectCompleted, 0}},
     {Line(kStage, "0 value=0"), "[dlginstall OnWMWebView2Ready: 1214] [Progress] webview2_ready base=0 displayed=0",
      Line(kStage, "2 value=0"), Line(kValue, "5 target=5 pending=false"),
      Line(kValue, "75 target=75 pending=false")}},

    {"PrerequisiteOfTenMinutesHoldsAt35",
     {{Op::Phase, 1}, {Op::Ticks, 50}, {Op::ExpectTarget, 3},
      {Op::Ticks, 250}, {Op::ExpectTarget, 7},
      {Op::Ticks, 5700}, {Op::ExpectTarget, 35}, {Op::ExpectShown, 35},
      {Op::Ticks, 6000}, {Op::ExpectTarget, 35}, {Op::ExpectShown, 35}},
     {Line(kStage, "0 value=0"), Line(kStage, "1 value=0"), Line(kValue, "35 target=35 pending=false")}},

    {"Base10AndHalfTheClientShareTarget47",
     {{Op::Ticks, 525}, {Op::ExpectTarget, 10}, {Op::ExpectShown, 10},
      {Op::Ready}, {Op::ExpectBase, 10},
      {Op::Ticks, 150}, {Op::ExpectOrvanta, 50}, {Op::ExpectTarget, 47}, {Op::ExpectShown, 47}},
     {"[dlginstall OnWMWebView2Ready: 1214] [Progress] webview2_ready base=10 displayed=10"}},

    {"MainInstallDoneAt40JumpsTo88AndCreepsTo97",
     {{Op::Ready}, {Op::TicksUntilShown, 40}, {Op::ExpectTarget, 40},
      {Op::MainDone}, {Op::ExpectTarget, 88}, {Op::ExpectShown, 40},
      {Op::TicksUntilShown, 88, 48},  // 4.8 s
      {Op::Ticks, 1}, {Op::ExpectTarget, 88},
      {Op::Ticks, 1}, {Op::ExpectTarget, 89}, {Op::ExpectShown, 89},  // 5 s into the finish
      {Op::Ticks, 1350}, {Op::ExpectTarget, 97}, {Op::ExpectShown, 97},  // 140 s
      {Op::Ticks, 6000}, {Op::ExpectTarget, 97}, {Op::ExpectShown, 97}, {Op::ExpectCompleted, 0}},
     {"[dlginstall OnWMMainInstallDone: 1281] [Progress] main_install_done orvanta=100 displayed=40",
      "[dlginstall RecalculateInstallProgress: 733] [Progress] finalize_start base=0 displayed=40 orvanta=100",
      Line(kValue, "45 target=88 pending=false"), Line(kValue, "85 target=88 pending=false"),
      Line(kValue, "90 target=90 pending=false"), Line(kValue, "95 target=95 pending=false")}},

    {"InstallCompleteAt88Reaches100TenTicksLater",
     {{Op::Ready}, {Op::MainDone}, {Op::TicksUntilShown, 88, 88},
      {Op::Complete, 0}, {Op::ExpectShown, 90}, {Op::ExpectTarget, 100}, {Op::ExpectCompleted, 0},
      {Op::Ticks, 9}, {Op::ExpectShown, 99}, {Op::ExpectCompleted, 0},
      {Op::Ticks, 1}, {Op::ExpectShown, 100}, {Op::ExpectCompleted, 1, 0},
      {Op::Ticks, 20}, {Op::ExpectCompleted, 1, 0}},
     {"[dlginstall OnWMInstallComplete: 1192] [Progress] install_complete_pending displayed=88 target=100",
      Line(kValue, "90 target=100 pending=true"), Line(kValue, "95 target=100 pending=true"),
      Line(kValue, "100 target=100 pending=true")}},

    // Big steps: each line is written at the first value past its threshold, so the
    // lines lag behind 10, 15, 20 ... and catch up only where the steps shrink.
    {"InstallCompleteBeforeMainDoneStillCompletesWithLaggingLines",
     {{Op::Ready}, {Op::Ticks, 30}, {Op::ExpectShown, 8}, {Op::ExpectValueLines, 1},
      {Op::Complete, 7}, {Op::ExpectShown, 18}, {Op::ExpectTarget, 100},
      {Op::TicksUntilShown, 100, 26}, {Op::ExpectCompleted, 1, 7}, {Op::ExpectValueLines, 20}},
     {Line(kValue, "5 target=5 pending=false"), Line(kValue, "18 target=100 pending=true"),
      Line(kValue, "27 target=100 pending=true"), Line(kValue, "35 target=100 pending=true"),
      Line(kValue, "42 target=100 pending=true"), Line(kValue, "48 target=100 pending=true"),
      Line(kValue, "54 target=100 pending=true"), Line(kValue, "59 target=100 pending=true"),
      Line(kValue, "64 target=100 pending=true"), Line(kValue, "68 target=100 pending=true"),
      Line(kValue, "72 target=100 pending=true"), Line(kValue, "75 target=100 pending=true"),
      Line(kValue, "78 target=100 pending=true"), Line(kValue, "81 target=100 pending=true"),
      Line(kValue, "83 target=100 pending=true"), Line(kValue, "85 target=100 pending=true"),
      Line(kValue, "87 target=100 pending=true"), Line(kValue, "91 target=100 pending=true"), Line(kValue, "95 target=100 pending=true"),
      Line(kValue, "100 target=100 pending=true")}},

    // Late and repeated milestones never pull the target down.
    {"LateMilestonesNeverGoBack",
     {{Op::Phase, 1}, {Op::Ticks, 2400}, {Op::ExpectTarget, 30},
      {Op::Phase, 0}, {Op::Ticks, 1}, {Op::ExpectTarget, 30}, {Op::ExpectShown, 30},
      {Op::Ready}, {Op::ExpectBase, 30}, {Op::ExpectTarget, 30},
      {Op::Ticks, 3}, {Op::ExpectOrvanta, 1}, {Op::ExpectTarget, 30},  // 30 + 55 * 1 / 100
      {Op::Ticks, 3}, {Op::ExpectTarget, 31}, {Op::ExpectShown, 31}},
     {}},

    {"AbortFreezesTheBar",
     {{Op::Ticks, 50}, {Op::ExpectShown, 3}, {Op::Abort},
      {Op::Ticks, 600}, {Op::ExpectShown, 3}, {Op::ExpectTarget, 3}, {Op::ExpectCompleted, 0}},
     {}},
};

// Parameterized over kCases; each case runs through the single Runs test.
class ProgressModel : public ::testing::TestWithParam<ProgressCase> {};

// Every case gets a fresh log capture, display and model, so no state carries between cases.
TEST_P(ProgressModel, Runs) {
  const ProgressCase& c = GetParam();
  CLogCapture capture;
  CFakeDisplay display;
  ULONGLONG now = 7000000;  // any start: only differences count
  // The model reads the clock through the lambda, which sees now by reference, so the test alone
  // decides when time passes.
  CInstallProgress model(display, [&now] { return now; });
  // Advances the clock before each tick so the model sees 100 ms more each time, then checks the
  // model's displayed value against the bar.
  const auto tick = [&] {
    now += 100;
    model.OnTimerTick();
    EXPECT_EQ(model.state().displayed, display.value);
  };
  // rfind from position 0 only matches at the start, so this counts the lines that begin with
  // kValue.
  const auto valueLines = [&] {
    const std::vector<std::string> lines = capture.Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.rfind(kValue, 0) == 0; });
  };

  // Every script starts after these two calls; they write the stage=0 value=0 line that some cases
  // expect first.
  model.Begin();  // what the accepted install click does
  model.UpdateInstallStage(0);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // A reference, so the Expect steps read the model's state as it is at that step.
    const CInstallProgress::State& st = model.state();
    switch (s.op) {
      case Op::Ticks:
        for (long long n = 0; n < s.arg; ++n) tick();
        break;
      case Op::TicksUntilShown: {
        long long ticks = 0;
        // The cap ends a bar that never reaches arg instead of looping forever; the check below
        // then also fails if the bar jumped past arg.
        while (display.value < s.arg && ticks < 100000) {
          tick();
          ++ticks;
        }
        EXPECT_EQ(display.value, s.arg);
        if (s.expect >= 0) {
          EXPECT_EQ(ticks, s.expect);
        }
        break;
      }
      case Op::Phase: model.OnWMWebView2Phase(static_cast<WPARAM>(s.arg)); break;
      case Op::Ready: model.OnWMWebView2Ready(); break;
      case Op::MainDone: model.OnWMMainInstallDone(); break;
      case Op::Complete: model.OnWMInstallComplete(static_cast<WPARAM>(s.arg)); break;
      case Op::Abort: model.Abort(); break;
      // Checks the fake bar, the model's own displayed value and the label together, so none of
      // them can drift from the others.
      case Op::ExpectShown:
        EXPECT_EQ(display.value, s.arg);
        EXPECT_EQ(st.displayed, s.arg);
        EXPECT_EQ(display.label, ProgressLabelText(static_cast<int>(s.arg)));
        break;
      case Op::ExpectTarget: EXPECT_EQ(st.target, s.arg); break;
      case Op::ExpectBase: EXPECT_EQ(st.base, s.arg); break;
      case Op::ExpectOrvanta: EXPECT_EQ(st.orvantaPercent, s.arg); break;
      // The number checked is the argument of the last completion view; an expect of -1 skips it.
      case Op::ExpectCompleted:
        EXPECT_EQ(display.completions, s.arg);
        if (s.expect >= 0) {
          EXPECT_EQ(display.completeNumber, s.expect);
        }
        break;
      case Op::ExpectValueLines: EXPECT_EQ(valueLines(), s.arg); break;
    }
  }

  const std::vector<std::string> lines = capture.Lines();
  // Each expected line is searched from the previous match onward, which enforces order while
  // letting other lines lie between.
  auto at = lines.begin();
  for (const std::string& expected : c.log) {
    at = std::find(at, lines.end(), expected);
    // ASSERT stops at the first missing line, since any later search would start from the end.
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << expected;
  }
}

// Names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressModel, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks both sides of each step: 1666 ms still gives 0 and 1667 ms gives 1 on the prerequisite
// curve, and the largest clock value still gives the caps 35 and 97.
TEST(ProgressCurves, PointsBetweenPointsAndBeyond) {
  const struct {
    ULONGLONG ms;
    int prerequisite;
    int finalize;
  } points[] = {{0, 0, 88},          {1666, 0, 88},       {1667, 1, 88},       {5000, 3, 89},
                {12000, 4, 90},      {52500, 10, 93},     {139999, 19, 96},    {140000, 20, 97},
                {599999, 34, 97},    {600000, 35, 97},    {~0ULL, 35, 97}};
  for (const auto& p : points) {
    EXPECT_EQ(PrerequisiteCurve(p.ms), p.prerequisite) << p.ms;
    EXPECT_EQ(FinalizeCurve(p.ms), p.finalize) << p.ms;
  }
}

TEST(ProgressLabel, FullWidthPercentSign) {
  // The label ends with the full-width percent sign U+FF05.
  EXPECT_EQ(ProgressLabelText(47), L"安装中...  (47\uFF05)");
}

// Without the bar nothing moves and nothing completes; without the label the stage
// line is not written.
TEST(ProgressModelControls, MissingControlsDisableWhatNeedsThem) {
  CLogCapture capture;
  CFakeDisplay display;
  display.hasProgress = false;
  display.hasLabel = false;
  ULONGLONG now = 0;
  CInstallProgress model(display, [&now] { return now; });
  model.Begin();
  model.UpdateInstallStage(0);
  // The model gets every message that would lead to completion, yet the bar must stay at 0.
  model.OnWMWebView2Ready();
  model.OnWMMainInstallDone();
  model.OnWMInstallComplete(0);
  // 100 ticks of 100 ms give the model 10 s in which it would move the bar if it could.
  for (int i = 0; i < 100; ++i) {
    now += 100;
    model.OnTimerTick();
  }
  EXPECT_EQ(display.value, 0);
  EXPECT_EQ(model.state().displayed, 0);
  EXPECT_EQ(display.completions, 0);
  // No captured line may carry a stage value.
  for (const std::string& line : capture.Lines()) EXPECT_EQ(line.find("stage="), std::string::npos) << line;
}

}  // namespace
