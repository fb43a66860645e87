// The installer's one window in the interactive run: the skinned dialog that takes the
// licence, target folder and options, drives the two workers and shows the progress and
// the completion view. Its whole look comes from the skin; the class adds the behaviour.
#pragma once

#include <windows.h>

#include <string>

#include "duilib/UIlib.h"
#include "installprogress.h"
#include "qvbase/base/exitcodes.h"
#include "utility/zulscriptengine/core/enginetexts.h"

class CDlgInstall : public DuiLib::WindowImplBase, private IProgressDisplay {
 public:
  CDlgInstall();
  ~CDlgInstall() override = default;

  // The run's exit code once the window is gone: kExitInstalled, or kExitUnsafeInstall
  // when the install was refused.
  unsigned ExitCode() const { return exitCode_; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"CDlgInstall"; }
  std::wstring GetSkinFile() override { return L"Layout/Layout.xml"; }
  void InitWindow() override { InitDialog(); }
  void OnTimer(DuiLib::TNotifyUI& msg) override { OnProgressTimer(msg); }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

 private:
  void InitDialog();
  void FindControls();
  void ApplyInitialOptions();

  void OnLicenceChanged();
  void OnLicenceLinkClick();
  void OnInstallClick();
  void OnSelectPathClick();
  void OnStartClick();
  void OnCloseClick();
  // A close request during the installation: the question, and on OK the cancel.
  void OnCancelRequest();
  void OnProgressTimer(const DuiLib::TNotifyUI& msg);

  void OnWMInstallAbort(WPARAM result, LPARAM detail);
  void OnWMWebView2Ready();
  // The install cannot be made undoable (`error`: its Win32 cause): the box, then the
  // window closes with kExitUnsafeInstall.
  void RefuseUnsafeInstall(DWORD error);

  void BeginInstallProgress();
  void ShowCompleteNumber(int number);
  // A message box owned by the dialog.
  int ShowBox(const std::wstring& text, TextId caption, UINT flags);

  // IProgressDisplay, on ProgressInstall and LabelInstallValue.
  bool HasProgress() const override { return progress_ != nullptr; }
  int ProgressMaximum() const override { return progress_->GetMaxValue(); }
  int ProgressValue() const override { return progress_->GetValue(); }
  void SetProgressValue(int value) override { progress_->SetValue(value); }
  bool HasLabel() const override { return labelValue_ != nullptr; }
  void SetLabelText(const std::wstring& text) override { labelValue_->SetText(text); }
  void ShowCompleteView(int number) override;

  // The skin's controls; any of them may be missing.
  DuiLib::CTabLayoutUI* tab_ = nullptr;
  DuiLib::CVerticalLayoutUI* initView_ = nullptr;
  DuiLib::CVerticalLayoutUI* installView_ = nullptr;
  DuiLib::CVerticalLayoutUI* completeView_ = nullptr;
  DuiLib::CHorizontalLayoutUI* captionButtons_ = nullptr;
  DuiLib::CButtonUI* btnInstall_ = nullptr;
  DuiLib::CRichEditUI* editPath_ = nullptr;
  DuiLib::COptionUI* checkLicence_ = nullptr;
  DuiLib::COptionUI* checkAutoStartup_ = nullptr;
  DuiLib::COptionUI* installSearchServer_ = nullptr;
  DuiLib::CProgressUI* progress_ = nullptr;
  DuiLib::CLabelUI* labelValue_ = nullptr;
  DuiLib::CButtonUI* btnCancel_ = nullptr;
  DuiLib::CHorizontalLayoutUI* horizNumber_ = nullptr;
  DuiLib::CButtonUI* btnStart_ = nullptr;

  CInstallProgress progressModel_;
  // From the progress view until the completion view (or the prerequisite's failure).
  bool installing_ = false;
  bool asking_ = false;
  unsigned exitCode_ = kExitInstalled;
};
