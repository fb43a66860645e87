/*
 * Turns elapsed time and the workers' milestones into a bar value that only rises. Time curves
 * fill the prerequisite stage and the finalize stretch, and the unpacking share creeps up on timer
 * ticks. The message handlers and ticks only raise state_.target; the display changes only through
 * AdvanceInstallProgress and UpdateProgressLabel, which walk state_.displayed toward the target.
 * The dialog calls Begin when the install view appears, then OnTimerTick on each tick and the OnWM
 * handlers as messages arrive. After WM_INSTALL_COMPLETE the target becomes the bar's maximum,
 * steps grow, and ShowCompleteView fires once the value reaches 100.
 */
#include "installprogress.h"

#include <algorithm>
#include <cwchar>

#include "qvbase/base/debugtrace.h"
#include "qvbase/log/qvbaselog.h"
#include "utility/zulscriptengine/core/enginetexts.h"

// The progress lines are part of the dialog's log vocabulary: they carry its unit name
// and fixed line numbers, whichever file computes them.
#define ProgressLog(line, format, ...) \
  LogInfoRaw("[dlginstall {}: {}] " format, __func__, line, ##__VA_ARGS__)

namespace {

struct CurvePoint {
  ULONGLONG ms;
  int value;
};

// Milliseconds since Begin mapped to a value: at 45000 ms the segment 30000→60000 gives 7 +
// 4*15000/30000 = 9, and past 600000 ms the value stays at 35.
const CurvePoint kPrerequisiteCurve[] = {{0, 0},       {5000, 3},    {30000, 7},   {60000, 11},
                                         {90000, 15},  {120000, 18}, {150000, 21}, {180000, 24},
                                         {240000, 30}, {300000, 32}, {420000, 34}, {600000, 35}};
// Measured from the finalize start; the caller lifts anything below 88 to 88, and past 140000 ms
// the value holds at 97.
const CurvePoint kFinalizeCurve[] = {{0, 88},     {5000, 89},   {12000, 90},  {20000, 91},  {30000, 92},
                                     {42000, 93}, {56000, 94},  {75000, 95},  {100000, 96}, {140000, 97}};

// The first point strictly later than t bounds the segment, so a t equal to a point's ms lands on
// that point: at exactly 5000 the result is 3. The 64-bit arithmetic keeps rise times elapsed from
// overflowing int.
template <size_t N>
int Evaluate(const CurvePoint (&curve)[N], ULONGLONG t) {
  for (size_t i = 1; i < N; ++i) {
    if (curve[i].ms <= t) continue;
    const CurvePoint& from = curve[i - 1];
    const long long rise = curve[i].value - from.value;
    return from.value + static_cast<int>(rise * static_cast<long long>(t - from.ms) /
                                         static_cast<long long>(curve[i].ms - from.ms));
  }
  return curve[N - 1].value;
}

ULONGLONG SystemTicks() { return GetTickCount64(); }

}  // namespace

int PrerequisiteCurve(ULONGLONG elapsedMs) { return Evaluate(kPrerequisiteCurve, elapsedMs); }
int FinalizeCurve(ULONGLONG elapsedMs) { return Evaluate(kFinalizeCurve, elapsedMs); }

std::wstring ProgressLabelText(int value) {
  return CEngineTexts::Instance().Text(TextId::kInstallProgress, {{L"percent", std::to_wstring(value)}});
}

// A null clock falls back to SystemTicks; any other clock replaces the system tick count for every
// time reading below.
CInstallProgress::CInstallProgress(IProgressDisplay& display, Clock clock)
    : display_(display), clock_(clock ? std::move(clock) : Clock(SystemTicks)) {}

// Replacing the whole state returns the stage to kPrerequisiteCheck and target, displayed and base
// to 0, and restarts the prerequisite curve from now.
void CInstallProgress::Begin() {
  state_ = State();
  state_.installStartTick = clock_();
}

void CInstallProgress::UpdateInstallStage(int stage) {
  state_.stage = stage;
  // Without the label the stage is recorded but nothing is recalculated here; ticks still raise
  // the target.
  if (!display_.HasLabel()) return;
  if (stage == kPrerequisiteCheck || stage == kPrerequisiteInstall) {
    UpdateProgressLabel();
  } else if (stage == kClientInstall) {
    // Entering kClientInstall recalculates at once, so the target starts from base before the next
    // tick.
    RecalculateInstallProgress();
    UpdateProgressLabel();
  }
  if (display_.HasProgress())
    ProgressLog(797, "[Progress] stage={} value={}", stage, display_.ProgressValue());
}

void CInstallProgress::OnTimerTick() {
  if (state_.stage == kPrerequisiteCheck || state_.stage == kPrerequisiteInstall) {
    state_.target = std::max(state_.target, PrerequisiteCurve(clock_() - state_.installStartTick));
  } else {
    // timerTicks counts only ticks outside the prerequisite stages, so the every-third-tick creep
    // starts with the client stage.
    ++state_.timerTicks;
    if (state_.stage == kClientInstall) {
      // The script reports nothing while it unpacks: creep up to 90 % of its share.
      if (!state_.mainInstallDone && state_.timerTicks % 3 == 0 && state_.orvantaPercent < 90)
        ++state_.orvantaPercent;
      RecalculateInstallProgress();
    }
  }
  AdvanceInstallProgress();
}

void CInstallProgress::RecalculateInstallProgress() {
  if (state_.stage != kClientInstall) return;
  // Maps orvantaPercent onto the span from base to 85: with base 35 and 50 percent, 35 + 50*50/100
  // = 60.
  int candidate = state_.base + (85 - state_.base) * state_.orvantaPercent / 100;
  if (state_.mainInstallDone) {
    // The finalize clock starts on the first recalculation after the main install is done, and
    // only that once.
    if (!state_.finalizeStarted) {
      state_.finalizeStarted = true;
      state_.finalizeStartTick = clock_();
      DebugTrace(L"[Install] finalize UI elastic progress started.\r\n");
      ProgressLog(733, "[Progress] finalize_start base={} displayed={} orvanta={}", state_.base, state_.displayed,
                  state_.orvantaPercent);
    }
    candidate = std::max(88, FinalizeCurve(clock_() - state_.finalizeStartTick));
  }
  state_.target = std::max(state_.target, candidate);
}

void CInstallProgress::AdvanceInstallProgress() {
  if (!display_.HasProgress()) return;
  if (state_.displayed < state_.target) {
    const int gap = state_.target - state_.displayed;
    // Normally one unit per call; once completion is pending, a tenth of the gap rounded up: a gap
    // of 12 gives 2, a gap of 3 gives 1.
    const int step = state_.completePending ? std::max(1, (gap + 9) / 10) : 1;
    state_.displayed += std::min(gap, step);
    SetProgressClamped(state_.displayed);
    // Logs at each mark of 5 up to 100, but nextLogAt moves by only 5 per call even when a larger
    // step crosses several marks.
    if (state_.displayed >= state_.nextLogAt && state_.nextLogAt <= 100) {
      ProgressLog(761, "[Progress] value={} target={} pending={}", state_.displayed, state_.target,
                  state_.completePending);
      state_.nextLogAt += 5;
    }
    UpdateProgressLabel();
  }
  // Checked even when nothing advanced, so a completion that arrives with the bar already at 100
  // shows the complete view at once.
  if (state_.completePending && state_.displayed >= 100) {
    state_.completePending = false;
    display_.ShowCompleteView(state_.completeNumber);
  }
}

void CInstallProgress::SetProgressClamped(int value) {
  const int maximum = display_.ProgressMaximum();
  // A maximum of 0 or less pins the bar at 0.
  display_.SetProgressValue(maximum > 0 ? std::clamp(value, 0, maximum) : 0);
}

void CInstallProgress::UpdateProgressLabel() {
  // The label shows the bar's value as read back, which is the clamped one, not state_.displayed.
  if (display_.HasLabel() && display_.HasProgress()) display_.SetLabelText(ProgressLabelText(display_.ProgressValue()));
}

void CInstallProgress::OnWMWebView2Phase(WPARAM phase) {
  if (phase == kPrerequisiteCheck || phase == kPrerequisiteInstall) UpdateInstallStage(static_cast<int>(phase));
}

void CInstallProgress::OnWMWebView2Ready() {
  // base freezes what the prerequisite stage reached, so the client stage continues from there
  // instead of restarting.
  state_.base = state_.displayed;
  ProgressLog(1214, "[Progress] webview2_ready base={} displayed={}", state_.base, state_.displayed);
  UpdateInstallStage(kClientInstall);
}

void CInstallProgress::OnWMMainInstallDone() {
  // Also stops the creep; the recalculation starts the finalize clock only when the stage is
  // already kClientInstall.
  state_.mainInstallDone = true;
  state_.orvantaPercent = 100;
  ProgressLog(1281, "[Progress] main_install_done orvanta=100 displayed={}", state_.displayed);
  RecalculateInstallProgress();
}

void CInstallProgress::OnWMInstallComplete(WPARAM number) {
  if (!display_.HasProgress()) return;
  state_.completeNumber = static_cast<int>(number);
  state_.completePending = true;
  // The target jumps to the bar's maximum, and the advance runs now instead of waiting for the
  // next tick.
  state_.target = display_.ProgressMaximum();
  ProgressLog(1192, "[Progress] install_complete_pending displayed={} target={}", state_.displayed, state_.target);
  AdvanceInstallProgress();
}
