// The skinned window toolkit: windows drawn from an XML layout inside a skin package
// (a ZIP archive in memory, or a folder), with GDI+ painting, per-monitor DPI scaling,
// per-pixel alpha, shadows and accessibility.
//
// How a program's window uses it:
//
//   // once per process
//   DuiLib::CPaintManagerUI::SetInstance(instance);
//   DuiLib::CPaintManagerUI::SetResourceZip(bytes, size, L"");   // copies the bytes
//
//   class CMyDlg : public DuiLib::WindowImplBase {
//     const wchar_t* GetWindowClassName() const override { return L"CMyDlg"; }
//     std::wstring GetSkinFile() override { return L"Layout/Layout.xml"; }
//     void InitWindow() override {            // controls exist here
//       SetIcon(128);
//       SetWindowTextW(GetHWND(), L"Title");
//       tab_ = m_pm.FindControlAs<DuiLib::CTabLayoutUI>(L"TabMain");     // null if absent
//       auto* view = m_pm.FindControl(L"VertInitView");
//       edit_ = m_pm.FindSubControlAs<DuiLib::CRichEditUI>(view, L"EditInstallPath");
//       for (DuiLib::CControlUI* c : m_pm.FindSubControlsByClass(view, L"Option"))
//         static_cast<DuiLib::COptionUI*>(c)->IsSelected();
//       m_pm.SetDPI(dpiOfMonitor);               // re-scales the whole window
//       CenterWindow();
//       OnNotify(L"click", L"BtnClose", [this](DuiLib::TNotifyUI&) { Close(2); });
//       OnNotify(L"selectchanged", L"CheckLicence", [this](DuiLib::TNotifyUI& m) {...});
//     }
//     void OnTimer(DuiLib::TNotifyUI& msg) override {}   // msg.wParam = timer id
//     LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override {
//       if (msg == WM_APP + 1) { handled = true; ...; return 0; }
//       return 0;                               // everything else: toolkit behaviour
//     }
//     void OnFinalMessage(HWND window) override { PostQuitMessage(0); }
//   };
//
//   CMyDlg dlg;
//   dlg.Create(nullptr, L"", WS_POPUP | WS_VISIBLE | ..., WS_EX_WINDOWEDGE);  // null: no skin
//   DuiLib::CPaintManagerUI::MessageLoop();    // until WM_QUIT
//   DuiLib::CPaintManagerUI::Term();
//
// Controls: progress->SetMaxValue/SetValue; label->SetText/SetFont/SetTextColor;
// option->Selected(true, /*notify=*/true); tab->SelectItem(1, /*notify=*/false);
// control->SetEnabled/SetVisible/GetUserData/SetFocus; control->SetTimer(1990, 100) and
// KillTimer(1990) give "timer" notifications with the control as sender; a container's
// RemoveAll/Add (it owns and deletes its children) rebuilds a row at run time;
// list->SelectItem(2) and "itemselect"/"itemactivate" for a List of ListLabelElement rows;
// DuiLib::CMenuWnd::Show(m_pm, L"Layout/Menu.xml", screenPoint) opens a popup menu whose
// choice arrives as "menuselect" with the chosen MenuElement as sender.
// Notifications arrive synchronously, in the order the user's actions cause them; the
// sender's name is msg.pSender->GetName() (also msg.sSenderName).
//
// Accessibility (what a screen reader finds in a skin): controls that act or take the
// focus, that show a value (progress) or that have a name: their text, else their
// "tooltip". A text field is named by its tooltip (its label) and its text is its value.
// An image, spacer or layout appears only with a tooltip; a layout with one is a named
// group holding the controls inside it. The skin name is the accessible help, where tools
// and tests look controls up.
#pragma once

#include "duilib/uicontrols.h"
#include "duilib/uimanager.h"
#include "duilib/uimenu.h"
#include "duilib/uiwindow.h"
