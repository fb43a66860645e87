// The uninstaller's skinned window (Layout/Uninstall.xml of the product's skin, which the
// product's Uninstall.exe carries as ZIP 249): the question with the optional reasons,
// progress while the uninstall script removes the product on a worker thread, and done.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "duilib/UIlib.h"
#include "uninstallfeedback.h"

class CUninstallRun;

// Messages from the removal worker (and the script's progress) to the window.
constexpr UINT WM_UNINSTALL_PROGRESS = WM_APP + 0x117;  // wParam: percent, 0 to 100
constexpr UINT WM_UNINSTALL_DONE = WM_APP + 0x118;      // wParam: the uninstall's exit code

class CDlgUninstall : public DuiLib::WindowImplBase {
 public:
  explicit CDlgUninstall(CUninstallRun& run);
  ~CDlgUninstall() override;

  // The cancelled code until the removal has ended.
  unsigned ExitCode() const { return exitCode_; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"CDlgUninstall"; }
  std::wstring GetSkinFile() override { return L"Layout/Uninstall.xml"; }
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

 private:
  void OnUninstallClick();
  void OnProgress(int percent);
  void OnDone(unsigned code);
  UninstallFeedback ReadFeedback() const;

  CUninstallRun& run_;
  DuiLib::CTabLayoutUI* tab_ = nullptr;
  DuiLib::CVerticalLayoutUI* confirmView_ = nullptr;
  DuiLib::CVerticalLayoutUI* progressView_ = nullptr;
  DuiLib::CVerticalLayoutUI* doneView_ = nullptr;
  DuiLib::CHorizontalLayoutUI* captionButtons_ = nullptr;
  DuiLib::CProgressUI* progress_ = nullptr;
  DuiLib::CLabelUI* progressLabel_ = nullptr;
  std::wstring suggestion_;  // the suggestion page's address, as configured
  std::thread worker_;
  bool removing_ = false;
  unsigned exitCode_;
};

// Shows the window on this thread until it closes; the exit code through `exitCode`. False
// when the program carries no skin or the window cannot be made: nothing was asked then.
bool RunUninstallWindow(CUninstallRun& run, unsigned* exitCode);

// The uninstall script's progress (Lua_SetUninstallProgress) for the window, if one shows.
void ReportUninstallProgress(int percent);
