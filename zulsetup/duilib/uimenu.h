// A popup menu: a small window built from a menu layout of the skin, whose choice
// reaches the owner window as a notification.
#pragma once

#include <windows.h>

#include <string>

#include "duilib/uiwindow.h"

namespace DuiLib {

// The layout's root control is a "Menu" of "MenuElement" rows; the "Window" size gives
// the menu's size. A click on a row, Enter on the selected row or a row's default
// action sends "menuselect" (sender: the row, wParam: its index) to the owner's
// notifiers and closes the menu; Esc or a click elsewhere closes it without a choice.
class CMenuWnd : public WindowImplBase {
 public:
  // Opens the menu of `skinFile` with its top left at `screen`, kept on the monitor's
  // work area. The menu deletes itself when it closes; null when it cannot be built.
  static CMenuWnd* Show(CPaintManagerUI& owner, const std::wstring& skinFile, POINT screen);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiLibMenu"; }
  std::wstring GetSkinFile() override { return skinFile_; }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  void OnFinalMessage(HWND window) override;

 private:
  CMenuWnd(CPaintManagerUI& owner, const std::wstring& skinFile) : owner_(owner), skinFile_(skinFile) {}
  CPaintManagerUI& owner_;
  std::wstring skinFile_;
  bool shown_ = false;  // from here on the window owns this object
};

}  // namespace DuiLib
