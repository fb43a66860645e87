// The uninstaller's skinned window (Layout/Uninstall.xml of the product's skin, which the
// product's Uninstall.exe carries as ZIP 249): the question with the optional reasons,
// progress while the uninstall script removes the product on a worker thread, and done.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "duilib/UIlib.h"
#include "uninstalldisplay.h"
#include "uninstallfeedback.h"

class CUninstallRun;

// Messages from the removal worker (and the script's progress) to the window.
constexpr UINT WM_UNINSTALL_PROGRESS = WM_APP + 0x117;  // wParam: percent, 0 to 100
constexpr UINT WM_UNINSTALL_DONE = WM_APP + 0x118;      // wParam: the uninstall's exit code

class CDlgUninstall : public DuiLib::WindowImplBase {
 public:
  // `progressTarget` holds the window's handle while it hears the script's progress.
  CDlgUninstall(CUninstallRun& run, std::atomic<HWND>& progressTarget);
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
  std::atomic<HWND>& progressTarget_;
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

// The window as the uninstall run's display.
class CUninstallWindow : public IUninstallDisplay {
 public:
  // Shows the window on this thread until it closes. False when the program carries no
  // skin or the window cannot be made (traced with file and line).
  bool Show(CUninstallRun& run, unsigned* exitCode) override;
  void ShowProgress(int percent) override;

 private:
  // The window that hears the script's progress; null while none shows.
  std::atomic<HWND> window_{nullptr};
};
