// The install dialog's progress display: a synthetic value driven by elapsed time and
// by the few milestones that the workers post, which never moves backwards.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The controls the model drives; the dialog implements it on its skin, tests on a fake.
class IProgressDisplay {
 public:
  virtual ~IProgressDisplay() = default;
  virtual bool HasProgress() const = 0;  // ProgressInstall exists
  virtual int ProgressMaximum() const = 0;
  virtual int ProgressValue() const = 0;
  virtual void SetProgressValue(int value) = 0;
  virtual bool HasLabel() const = 0;  // LabelInstallValue exists
  virtual void SetLabelText(const std::wstring& text) = 0;
  // The bar has reached its maximum after WM_INSTALL_COMPLETE.
  virtual void ShowCompleteView(int number) = 0;
};

// Elapsed milliseconds → value, piecewise linear, truncating; the last value beyond the end.
int PrerequisiteCurve(ULONGLONG elapsedMs);
int FinalizeCurve(ULONGLONG elapsedMs);

// "安装中...  (<value>％)", the label under the bar.
std::wstring ProgressLabelText(int value);

class CInstallProgress {
 public:
  using Clock = std::function<ULONGLONG()>;

  enum Stage { kPrerequisiteCheck = 0, kPrerequisiteInstall = 1, kClientInstall = 2, kAborted = 3 };

  struct State {
    int stage = kPrerequisiteCheck;
    ULONGLONG installStartTick = 0;
    int target = 0;
    int displayed = 0;
    int base = 0;
    int orvantaPercent = 0;
    bool mainInstallDone = false;
    bool finalizeStarted = false;
    ULONGLONG finalizeStartTick = 0;
    bool completePending = false;
    int completeNumber = 0;
    int timerTicks = 0;
    int nextLogAt = 5;
  };

  // `clock` defaults to GetTickCount64.
  explicit CInstallProgress(IProgressDisplay& display, Clock clock = nullptr);

  const State& state() const { return state_; }

  // Resets the model when the install view appears.
  void Begin();
  void UpdateInstallStage(int stage);
  // The prerequisite failed or a worker did not start: nothing moves any more.
  void Abort() { state_.stage = kAborted; }
  // One 100 ms tick of the progress timer.
  void OnTimerTick();
  void RecalculateInstallProgress();
  void AdvanceInstallProgress();
  void SetProgressClamped(int value);
  void UpdateProgressLabel();

  void OnWMWebView2Phase(WPARAM phase);
  void OnWMWebView2Ready();
  void OnWMMainInstallDone();
  void OnWMInstallComplete(WPARAM number);

 private:
  IProgressDisplay& display_;
  Clock clock_;
  State state_;
};
