// The real window under Xvfb: notifications, timers, option states, tabs, text entry,
// resource counts, and the window driven through accessibility and real mouse input.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <objidl.h>
#include <gdiplus.h>

#include <set>

#include "childprocess.h"
#include "duilibsupport.h"
#include "qvbase/base/textconv.h"
#include "windowdriver.h"

using namespace DuiLib;
using duitest::CRecordingWindow;
using duitest::FromOtherThread;
using duitest::PumpFor;
using duitest::PumpUntil;

namespace {

class DuiLibWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(duitest::UseZipSkin());
    ASSERT_NE(window_.Open(), nullptr);
    window_.events.clear();
  }
  void TearDown() override {
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    PumpFor(20);
    CPaintManagerUI::Term();
    CoUninitialize();
  }

  CRecordingWindow window_;
};

using Events = std::vector<std::wstring>;

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

int ThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

}  // namespace

TEST_F(DuiLibWindow, ClicksAndCallsNotifyInOrder) {
  EXPECT_TRUE(window_.initialised);
  wchar_t className[64] = {};
  GetClassNameW(window_.GetHWND(), className, 64);
  EXPECT_STREQ(className, L"DuiLibTestWindow");
  EXPECT_TRUE(GetWindowLongW(window_.GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED);
  // The caption area drags the window, except where a control takes the click; the
  // shadow lets clicks through.
  RECT frame = {};
  GetWindowRect(window_.GetHWND(), &frame);
  const RECT root = window_.Manager().GetRootRect();
  const RECT close = window_.Manager().FindControl(L"BtnClose")->GetPos();
  auto hit = [&](LONG x, LONG y) {
    return SendMessageW(window_.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(frame.left + x, frame.top + y));
  };
  CPaintManagerUI& manager = window_.Manager();
  EXPECT_EQ(hit(root.left + manager.ScaleValue(300), root.top + manager.ScaleValue(60)), HTCAPTION);
  EXPECT_EQ(hit((close.left + close.right) / 2, (close.top + close.bottom) / 2), HTCLIENT);
  EXPECT_EQ(hit(root.left + manager.ScaleValue(300), root.top + manager.ScaleValue(200)), HTCLIENT);
  EXPECT_EQ(hit(2, 2), HTTRANSPARENT);

  const struct {
    const char* step;
    std::function<void()> action;
    Events expected;
  } kSteps[] = {
      {"button", [&] { window_.ClickControl(L"BtnInstall"); }, {L"click BtnInstall"}},
      {"check box off", [&] { window_.ClickControl(L"CheckLicence"); },
       {L"selectchanged CheckLicence", L"click CheckLicence"}},
      {"radio", [&] { window_.ClickControl(L"RadioB"); },
       {L"selectchanged RadioA", L"selectchanged RadioB", L"click RadioB"}},
      {"radio again", [&] { window_.ClickControl(L"RadioB"); }, {L"click RadioB"}},
      {"disabled", [&] { window_.ClickControl(L"Disabled"); }, {}},
      {"select quietly", [&] { window_.Find<COptionUI>(L"CheckLicence")->Selected(true, false); }, {}},
      {"select loudly", [&] { window_.Find<COptionUI>(L"CheckLicence")->Selected(false, true); },
       {L"selectchanged CheckLicence"}},
      {"tab quietly", [&] { window_.Find<CTabLayoutUI>(L"TabMain")->SelectItem(1, false); }, {}},
      {"tab loudly", [&] { window_.Find<CTabLayoutUI>(L"TabMain")->SelectItem(2, true); },
       {L"selectchanged TabMain"}},
      {"hidden view", [&] { window_.Find<CButtonUI>(L"BtnInstall")->Activate(); }, {}},
      {"shown view", [&] { window_.ClickControl(L"BtnStart"); }, {L"click BtnStart"}},
      {"space on the focus", [&] {
         window_.Manager().FindControl(L"BtnStart")->SetFocus();
         SendMessageW(window_.GetHWND(), WM_KEYDOWN, VK_SPACE, 0);
       }, {L"click BtnStart"}},
      {"custom message", [&] { SendMessageW(window_.GetHWND(), WM_APP + 7, 0, 0); }, {L"custom"}},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.step);
    window_.events.clear();
    step.action();
    EXPECT_EQ(window_.events, step.expected);
  }
  EXPECT_FALSE(window_.Find<COptionUI>(L"RadioA")->IsSelected());
  EXPECT_EQ(window_.Find<CTabLayoutUI>(L"TabMain")->GetCurSel(), 2);
  EXPECT_TRUE(window_.Manager().FindControl(L"VertCompleteView")->IsShown());
  EXPECT_FALSE(window_.Manager().FindControl(L"VertInitView")->IsShown());
  // Esc is a close request to the window, which decides.
  PostMessageW(window_.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  PumpUntil([&] { return window_.closeRequests > 0; }, 2000);
  EXPECT_EQ(window_.closeRequests, 1);
}

TEST_F(DuiLibWindow, TimersBelongToTheirControl) {
  CControlUI* progress = window_.Manager().FindControl(L"ProgressInstall");
  CControlUI* label = window_.Manager().FindControl(L"LabelInstallValue");
  ASSERT_TRUE(progress->SetTimer(1990, 20));
  ASSERT_TRUE(label->SetTimer(1990, 25));
  auto count = [&](const wchar_t* event) {
    return std::count(window_.events.begin(), window_.events.end(), std::wstring(event));
  };
  EXPECT_TRUE(PumpUntil([&] { return count(L"timer ProgressInstall") >= 3 && count(L"timer LabelInstallValue") >= 3; }, 3000));
  progress->KillTimer(1990);
  window_.events.clear();
  PumpFor(150);
  EXPECT_EQ(count(L"timer ProgressInstall"), 0);
  EXPECT_GE(count(L"timer LabelInstallValue"), 2);
  // A control that goes takes its timers with it.
  window_.Find<CHorizontalLayoutUI>(L"HorizNumber");
  auto* row = dynamic_cast<CContainerUI*>(window_.Manager().FindControl(L"VertInstallView"));
  ASSERT_TRUE(row->Remove(label));
  window_.events.clear();
  PumpFor(100);
  EXPECT_EQ(count(L"timer LabelInstallValue"), 0);
}

// Normal, hot, pushed, selected, selected hot and selected pushed each draw their own
// slice of the check image.
TEST_F(DuiLibWindow, SixOptionStatesDrawTheirOwnImages) {
  auto* option = window_.Find<COptionUI>(L"CheckLicence");
  CPaintManagerUI& manager = window_.Manager();
  std::set<std::pair<DWORD, DWORD>> looks;
  for (bool selected : {false, true}) {
    for (int state = 0; state < 3; ++state) {
      option->Selected(selected, false);
      TEventUI leave = {UIEVENT_MOUSELEAVE, {}, 0, 0}, enter = {UIEVENT_MOUSEENTER, {}, 0, 0};
      TEventUI down = {UIEVENT_BUTTONDOWN, {}, 0, 0}, up = {UIEVENT_BUTTONUP, {-1, -1}, 0, 0};
      option->DoEvent(up);
      option->DoEvent(leave);
      if (state >= 1) option->DoEvent(enter);
      if (state == 2) option->DoEvent(down);
      HBITMAP surface = manager.RenderToBitmap();
      const RECT r = option->GetPos();
      const int y = r.top + 5 + 7;  // the image's middle row (dest 0,5,14,19)
      looks.insert({duitest::PixelAt(surface, r.left, y), duitest::PixelAt(surface, r.left + 2, y)});
    }
  }
  EXPECT_EQ(looks.size(), 6u);
}

TEST_F(DuiLibWindow, TextEntryTypesSelectsAndUsesTheClipboard) {
  HWND window = window_.GetHWND();
  SendMessageW(window, WM_KEYDOWN, VK_TAB, 0);  // the first control in Tab order
  auto* edit = window_.Find<CRichEditUI>(L"EditInstallPath");
  ASSERT_TRUE(edit->IsFocused());
  HWND box = edit->GetEditWindow();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(GetWindow(box, GW_OWNER), window);
  // It lies over the control's text area.
  RECT onScreen = {}, windowRect = {};
  GetWindowRect(box, &onScreen);
  GetWindowRect(window, &windowRect);
  EXPECT_GE(onScreen.left, windowRect.left + edit->GetPos().left);
  EXPECT_LE(onScreen.right, windowRect.left + edit->GetPos().right);

  for (wchar_t c : std::wstring(L"D:\\Apps")) SendMessageW(box, WM_CHAR, c, 0);  // replaces the selection
  SendMessageW(box, WM_IME_CHAR, 0x5B89, 0);  // 安 and 装 from the input method
  SendMessageW(box, WM_IME_CHAR, 0x88C5, 0);
  EXPECT_EQ(edit->GetText(), L"D:\\Apps安装");
  SendMessageW(box, WM_KEYDOWN, VK_HOME, 0);
  SendMessageW(box, WM_CHAR, L'>', 0);
  EXPECT_EQ(edit->GetText(), L">D:\\Apps安装");
  // Selection and clipboard round trip.
  SendMessageW(box, EM_SETSEL, 1, 3);
  SendMessageW(box, WM_COPY, 0, 0);
  SendMessageW(box, EM_SETSEL, 11, 11);
  SendMessageW(box, WM_PASTE, 0, 0);
  EXPECT_EQ(edit->GetText(), L">D:\\Apps安装D:");
  // Tab leaves the edit; the text stays with the control and is reported.
  window_.events.clear();
  SendMessageW(box, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(edit->GetEditWindow(), nullptr);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(edit->GetText(), L">D:\\Apps安装D:");
  EXPECT_EQ(window_.events, Events{L"textchanged EditInstallPath"});
  EXPECT_TRUE(window_.Manager().FindControl(L"BtnSelectPath")->IsFocused());
  edit->SetText(L"C:\\Other");
  EXPECT_EQ(edit->GetText(), L"C:\\Other");
}

namespace {

// Sees the edit window's WM_SETFONT: whether the font it holds then still exists.
WNDPROC g_editProc = nullptr;
std::vector<DWORD> g_heldFontTypes;

LRESULT CALLBACK WatchSetFont(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETFONT) {
    const auto held = reinterpret_cast<HGDIOBJ>(CallWindowProcW(g_editProc, window, WM_GETFONT, 0, 0));
    g_heldFontTypes.push_back(GetObjectType(held));
  }
  return CallWindowProcW(g_editProc, window, msg, wParam, lParam);
}

}  // namespace

// The edit window is given a new font (a move, a new scale) while the one it holds
// still exists; when it goes with the skinned window, the control keeps the typed text
// and does not use the dead window again.
TEST_F(DuiLibWindow, TextEntryOwnsItsFontAndOutlivesItsWindow) {
  auto* edit = window_.Find<CRichEditUI>(L"EditInstallPath");
  edit->SetFocus();
  HWND box = edit->GetEditWindow();
  ASSERT_NE(box, nullptr);
  g_heldFontTypes.clear();
  g_editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchSetFont)));
  edit->SetPos(edit->GetPos());
  window_.Manager().SetDPI(144);
  PumpFor(20);
  EXPECT_GE(g_heldFontTypes.size(), 2u);
  for (DWORD type : g_heldFontTypes) EXPECT_EQ(type, static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0))),
            static_cast<DWORD>(OBJ_FONT));

  for (wchar_t c : std::wstring(L"D:\\Apps")) SendMessageW(box, WM_CHAR, c, 0);
  window_.events.clear();
  DestroyWindow(window_.GetHWND());  // the owned edit window goes first
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(edit->GetEditWindow(), nullptr);
  EXPECT_EQ(edit->GetText(), L"D:\\Apps");
  EXPECT_EQ(window_.events, Events{}) << "nothing reported by a window that goes";
}

TEST_F(DuiLibWindow, RepaintsTabsAndDpiChangesLeakNoHandles) {
  HWND window = window_.GetHWND();
  auto* tab = window_.Find<CTabLayoutUI>(L"TabMain");
  CPaintManagerUI& manager = window_.Manager();
  auto round = [&](int repaints, int switches, int dpiChanges) {
    for (int i = 0; i < repaints; ++i) {
      manager.Invalidate();
      PumpFor(0);
    }
    for (int i = 0; i < switches; ++i) {
      tab->SelectItem(i % 3, true);
      PumpFor(0);
    }
    for (int i = 0; i < dpiChanges; ++i) {
      const int dpi = i % 2 ? 96 : 144;
      RECT suggested = {100, 80, 100 + 624 * dpi / 96, 80 + 484 * dpi / 96};
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      PumpFor(0);
    }
  };
  round(2, 3, 2);  // images and fonts of both scales cached once
  const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  const int windows = ThreadWindows();
  HBITMAP surface = manager.RenderToBitmap();
  round(200, 50, 20);
  // Wine's GetGuiResources reports 0 for both counts: there the windows of the thread
  // and the reused surface are what shows that nothing piles up.
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), user);
  EXPECT_EQ(ThreadWindows(), windows);
  EXPECT_EQ(manager.RenderToBitmap(), surface);  // same scale as before: the same bitmap
  EXPECT_EQ(GetObjectType(surface), static_cast<DWORD>(OBJ_BITMAP));
  // WM_DPICHANGED rescales and moves the window to the suggested place.
  RECT suggested = {50, 40, 50 + 936, 40 + 726};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpFor(50);
  RECT now = {};
  GetWindowRect(window, &now);
  EXPECT_EQ(manager.GetDPI(), 144);
  EXPECT_EQ(now.left, 50);
  EXPECT_EQ(now.top, 40);
  EXPECT_EQ(now.right - now.left, manager.GetSurfaceSize().cx);
}

// A client in another apartment finds, reads and presses drawn controls through
// IAccessible, and real mouse input presses them at the location it reports.
TEST_F(DuiLibWindow, AccessibilityFindsReadsAndPressesControls) {
  HWND window = window_.GetHWND();
  SetWindowTextW(window, L"样例安装");
  window_.Find<CTabLayoutUI>(L"TabMain")->SelectItem(0, false);
  PumpFor(50);
  std::map<std::wstring, zultest::AccessibleControl> seen;
  FromOtherThread([&] {
    for (const wchar_t* name : {L"BtnInstall", L"CheckLicence", L"EditInstallPath", L"ProgressInstall",
                                L"Disabled", L"StartMenuShortcutChk", L"RadioB", L"BtnClose"}) {
      zultest::AccessibleControl control;
      if (zultest::FindAccessibleControl(window, name, control)) seen[name] = control;
    }
  });
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[L"BtnInstall"].name, L"快速安装");
  EXPECT_EQ(seen[L"BtnInstall"].role, ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(seen[L"BtnInstall"].defaultAction, L"Press");
  EXPECT_EQ(seen[L"BtnClose"].name, L"关闭");  // a glyph button is named by its tooltip
  EXPECT_EQ(seen[L"CheckLicence"].role, ROLE_SYSTEM_CHECKBUTTON);
  EXPECT_TRUE(seen[L"CheckLicence"].state & STATE_SYSTEM_CHECKED);
  EXPECT_EQ(seen[L"RadioB"].role, ROLE_SYSTEM_RADIOBUTTON);
  EXPECT_EQ(seen[L"EditInstallPath"].value, L"$global_install_path$");
  EXPECT_EQ(seen[L"ProgressInstall"].value, L"40%");
  EXPECT_TRUE(seen[L"ProgressInstall"].state & STATE_SYSTEM_INVISIBLE);  // on a hidden view
  EXPECT_TRUE(seen[L"Disabled"].state & STATE_SYSTEM_UNAVAILABLE);
  EXPECT_TRUE(seen[L"StartMenuShortcutChk"].state & STATE_SYSTEM_INVISIBLE);
  RECT windowRect = {};
  GetWindowRect(window, &windowRect);
  const RECT pos = window_.Manager().FindControl(L"BtnInstall")->GetPos();
  EXPECT_EQ(seen[L"BtnInstall"].location.left, windowRect.left + pos.left);
  EXPECT_EQ(seen[L"BtnInstall"].location.bottom, windowRect.top + pos.bottom);

  // The default action, from the client.
  FromOtherThread([&] { zultest::DoAccessibleDefaultAction(window, seen[L"CheckLicence"].childId); });
  PumpUntil([&] { return window_.events.size() >= 2; }, 2000);
  EXPECT_EQ(window_.events, (Events{L"selectchanged CheckLicence", L"click CheckLicence"}));
  zultest::AccessibleControl licence;
  FromOtherThread([&] { zultest::FindAccessibleControl(window, L"CheckLicence", licence); });
  EXPECT_FALSE(licence.state & STATE_SYSTEM_CHECKED);

  // Real mouse input at the reported location.
  window_.events.clear();
  SetForegroundWindow(window);
  ASSERT_TRUE(zultest::ClickAt(zultest::CentreOf(seen[L"RadioB"])));
  PumpUntil([&] { return window_.events.size() >= 3; }, 3000);
  EXPECT_EQ(window_.events, (Events{L"selectchanged RadioA", L"selectchanged RadioB", L"click RadioB"}));
  window_.events.clear();
  ASSERT_TRUE(zultest::ClickAt(zultest::CentreOf(seen[L"BtnInstall"])));
  PumpUntil([&] { return !window_.events.empty(); }, 3000);
  EXPECT_EQ(window_.events, Events{L"click BtnInstall"});
}

// A screen reader's walk of the whole tree: only what a person perceives, each with a
// role and a name or value; a named group holds what lies inside it and the rest is lifted
// to the window; the text field is named by its label and shows its text as the value;
// child ids outlive a view change, an added control and re-walks.
TEST_F(DuiLibWindow, AccessibilityTreeHoldsWhatAPersonPerceives) {
  using Tree = std::vector<zultest::AccessibleControl>;
  HWND window = window_.GetHWND();
  auto* tab = window_.Find<CTabLayoutUI>(L"TabMain");
  tab->SelectItem(0, false);
  PumpFor(50);
  auto walk = [&] {
    Tree tree;
    FromOtherThread([&] { tree = zultest::ListAccessibleControls(window); });
    return tree;
  };
  auto key = [](const zultest::AccessibleControl& node) { return node.id.empty() ? node.name : node.id; };
  auto byKey = [&](const Tree& tree) {
    std::map<std::wstring, zultest::AccessibleControl> nodes;
    for (const auto& node : tree) nodes[key(node)] = node;
    return nodes;
  };

  const Tree first = walk();
  EXPECT_EQ(zultest::AccessibilityFaults(first), std::vector<std::wstring>{});
  // In tree order; the views that are not shown are there too, marked invisible. The
  // images without a tooltip, the spacers and the layouts are not.
  std::vector<std::wstring> order;
  for (const auto& node : first) order.push_back(key(node));
  EXPECT_EQ(order, (std::vector<std::wstring>{L"Title", L"EditInstallPath", L"BtnSelectPath", L"CheckLicence",
                                              L"BtnLicenceLink", L"Modes", L"RadioA", L"RadioB", L"Disabled",
                                              L"StartMenuShortcutChk", L"BtnInstall", L"ProgressInstall",
                                              L"LabelInstallValue", L"完成", L"BtnStart", L"minbtn", L"BtnClose"}));
  auto seen = byKey(first);
  EXPECT_EQ(seen[L"Title"].role, ROLE_SYSTEM_STATICTEXT);
  EXPECT_EQ(seen[L"Modes"].role, ROLE_SYSTEM_GROUPING);
  EXPECT_EQ(seen[L"Modes"].name, L"安装模式");
  for (const wchar_t* inside : {L"RadioA", L"RadioB", L"Disabled"})
    EXPECT_EQ(seen[inside].parentId, seen[L"Modes"].childId) << WideToUtf8(inside);
  for (const wchar_t* lifted : {L"BtnInstall", L"StartMenuShortcutChk", L"BtnClose", L"Modes"})
    EXPECT_EQ(seen[lifted].parentId, 0) << WideToUtf8(lifted);
  EXPECT_EQ(seen[L"BtnInstall"].name, L"快速安装");  // its text before its tooltip
  EXPECT_FALSE(seen[L"BtnInstall"].state & STATE_SYSTEM_INVISIBLE);
  EXPECT_TRUE(seen[L"BtnStart"].state & STATE_SYSTEM_INVISIBLE);
  EXPECT_EQ(seen[L"EditInstallPath"].role, ROLE_SYSTEM_TEXT);
  EXPECT_EQ(seen[L"EditInstallPath"].name, L"安装路径");
  EXPECT_EQ(seen[L"EditInstallPath"].value, L"$global_install_path$");

  // Typed text is the field's value; its name stays its label, while typing and after.
  auto* edit = window_.Find<CRichEditUI>(L"EditInstallPath");
  edit->SetFocus();
  ASSERT_NE(edit->GetEditWindow(), nullptr);
  for (wchar_t c : std::wstring(L"D:\\Apps")) SendMessageW(edit->GetEditWindow(), WM_CHAR, c, 0);
  for (bool typing : {true, false}) {
    SCOPED_TRACE(typing ? "typing" : "typed");
    if (!typing) window_.Manager().SetFocus(nullptr);
    const auto field = byKey(walk())[L"EditInstallPath"];
    EXPECT_EQ(field.name, L"安装路径");
    EXPECT_EQ(field.value, L"D:\\Apps");
    EXPECT_EQ(field.childId, seen[L"EditInstallPath"].childId);
  }

  // Another view, a control added to it, and the first view again: the same ids.
  tab->SelectItem(2, false);
  auto* digit = new CLabelUI;
  digit->SetText(L"7");
  window_.Find<CHorizontalLayoutUI>(L"HorizNumber")->Add(digit);
  PumpFor(50);
  const Tree second = walk();
  EXPECT_EQ(zultest::AccessibilityFaults(second), std::vector<std::wstring>{});
  auto now = byKey(second);
  ASSERT_EQ(now.size(), seen.size() + 1);
  for (const auto& [name, node] : seen) EXPECT_EQ(now[name].childId, node.childId) << WideToUtf8(name);
  EXPECT_TRUE(now[L"BtnInstall"].state & STATE_SYSTEM_INVISIBLE);
  EXPECT_FALSE(now[L"BtnStart"].state & STATE_SYSTEM_INVISIBLE);
  EXPECT_EQ(now[L"7"].role, ROLE_SYSTEM_STATICTEXT);
  for (const auto& node : first) EXPECT_NE(now[L"7"].childId, node.childId);
  tab->SelectItem(0, false);
  PumpFor(50);
  for (const auto& node : walk()) EXPECT_EQ(node.childId, now[key(node)].childId) << WideToUtf8(key(node));
}

// The window driver program, from another process: found through accessibility, pressed
// by its default action and clicked with real mouse input.
TEST_F(DuiLibWindow, WindowDriverProgramPressesAndClicksControls) {
  SetForegroundWindow(window_.GetHWND());
  const struct {
    const wchar_t* arguments;
    DWORD exitCode;
    Events expected;
  } kRuns[] = {
      {L"--control BtnInstall --do press", 0, {L"click BtnInstall"}},
      {L"--control RadioB --do click", 0, {L"selectchanged RadioA", L"selectchanged RadioB", L"click RadioB"}},
      {L"--control NoSuchControl", 2, {}},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.arguments);
    window_.events.clear();
    zultest::CChildProcess driver(std::wstring(L"\"") + ZUL_WINDRIVER_EXE + L"\" --window DuiLibTestWindow " +
                                  run.arguments);
    ASSERT_TRUE(driver.Started());
    EXPECT_TRUE(PumpUntil([&] { return driver.Wait(0); }, 60000));
    EXPECT_EQ(driver.ExitCode(), run.exitCode);
    PumpUntil([&] { return window_.events.size() >= run.expected.size(); }, 3000);
    EXPECT_EQ(window_.events, run.expected);
  }
}

namespace {

BOOL CALLBACK FindVisibleTip(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (_wcsicmp(name, TOOLTIPS_CLASSW) != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The text of this thread's tooltip while it shows, else empty.
std::wstring ShownTip(HWND owner) {
  HWND tip = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindVisibleTip, reinterpret_cast<LPARAM>(&tip));
  if (!tip) return std::wstring();
  wchar_t text[80] = {};
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner;
  tool.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
  return text;
}

}  // namespace

// The real mouse resting on a control shows its tooltip; moving on to another shows that
// one's, and a control without one shows none.
TEST_F(DuiLibWindow, TooltipsShowWhereTheMouseRests) {
  HWND window = window_.GetHWND();
  window_.Find<CTabLayoutUI>(L"TabMain")->SelectItem(0, false);
  SetForegroundWindow(window);
  PumpFor(50);
  const struct {
    const wchar_t* control;
    const wchar_t* tip;
  } kStops[] = {{L"BtnSelectPath", L"浏览"}, {L"BtnClose", L"关闭"}, {L"Title", L""}};
  for (const auto& stop : kStops) {
    SCOPED_TRACE(stop.control);
    const RECT r = window_.Manager().FindControl(stop.control)->GetPos();
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(window, &at);
    ASSERT_TRUE(zultest::MoveTo(at));
    if (*stop.tip) {
      EXPECT_TRUE(PumpUntil([&] { return ShownTip(window) == stop.tip; }, 5000)) << "shown: " << ShownTip(window);
    } else {
      PumpFor(1000);  // longer than the hover time
      EXPECT_EQ(ShownTip(window), L"");
    }
  }
}

// The driver program types into a drawn text box from another process: it clicks the box
// (the edit window opens over it with the old text selected) and types over it.
TEST_F(DuiLibWindow, WindowDriverProgramTypesIntoATextBox) {
  window_.Find<CTabLayoutUI>(L"TabMain")->SelectItem(0, false);
  SetForegroundWindow(window_.GetHWND());
  PumpFor(50);
  zultest::CChildProcess driver(std::wstring(L"\"") + ZUL_WINDRIVER_EXE +
                                L"\" --window DuiLibTestWindow --control EditInstallPath --do type D:\\应用\\Orvanta");
  ASSERT_TRUE(driver.Started());
  EXPECT_TRUE(PumpUntil([&] { return driver.Wait(0); }, 60000));
  EXPECT_EQ(driver.ExitCode(), 0u);
  auto* edit = window_.Find<CRichEditUI>(L"EditInstallPath");
  EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"D:\\应用\\Orvanta"; }, 5000)) << "text: " << edit->GetText();
  EXPECT_EQ(window_.Manager().GetFocus(), edit);
}

// A screenshot of the live window on the X server looks like the picture skinrender
// makes of the same layout in a process of its own, without a window. Compared where the
// picture is opaque: Xvfb has no compositor, so partly transparent pixels (the shadow,
// rounded corners) show over black there.
TEST_F(DuiLibWindow, LiveWindowLooksLikeSkinrendersPicture) {
  HWND window = window_.GetHWND();
  window_.Manager().SetFocus(nullptr);  // no edit window over the text box
  SetCursorPos(0, 0);                   // nothing hot
  PumpFor(300);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring picture = std::wstring(temp) + L"duilib_live_compare.png";
  DeleteFileW(picture.c_str());
  zultest::CChildProcess render(std::wstring(L"\"") + ZUL_SKINRENDER_EXE + L"\" \"" + ZUL_DUILIB_SKIN_ZIP +
                                L"\" Layout/Layout.xml " + std::to_wstring(window_.Manager().GetScale()) + L" \"" +
                                picture + L"\"");
  ASSERT_TRUE(render.Started());
  ASSERT_TRUE(PumpUntil([&] { return render.Wait(0); }, 60000));
  ASSERT_EQ(render.ExitCode(), 0u);
  Gdiplus::Bitmap expected(picture.c_str());
  ASSERT_EQ(expected.GetLastStatus(), Gdiplus::Ok);

  RECT where = {};
  GetWindowRect(window, &where);
  const int width = where.right - where.left, height = where.bottom - where.top;
  ASSERT_EQ(static_cast<int>(expected.GetWidth()), width);
  ASSERT_EQ(static_cast<int>(expected.GetHeight()), height);
  // The screen's pixels under the window, as 32-bit rows.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP shot = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(shot, nullptr);
  HGDIOBJ old = SelectObject(memory, shot);
  BitBlt(memory, 0, 0, width, height, screen, where.left, where.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  int opaque = 0, differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Gdiplus::Color want;
      expected.GetPixel(x, y, &want);
      if (want.GetA() != 255) continue;
      ++opaque;
      const DWORD got = duitest::PixelAt(shot, x, y);
      const int channels[3][2] = {{static_cast<int>(got >> 16 & 0xFF), want.GetR()},
                                  {static_cast<int>(got >> 8 & 0xFF), want.GetG()},
                                  {static_cast<int>(got & 0xFF), want.GetB()}};
      for (const auto& c : channels) {
        if (abs(c[0] - c[1]) > 12) {
          ++differing;
          break;
        }
      }
    }
  }
  DeleteObject(shot);
  DeleteFileW(picture.c_str());
  EXPECT_GT(opaque, width * height / 2);
  EXPECT_LE(differing, opaque / 100) << differing << " of " << opaque << " opaque pixels differ";
}
