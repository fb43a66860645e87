// Lists and popup menus: rows, selection, keys, wheel, drawing, accessibility, and the
// real windows driven by mouse, keys, accessibility and the window driver program.
#include <gtest/gtest.h>
#include <oleacc.h>

#include "childprocess.h"
#include "duilibsupport.h"
#include "windowdriver.h"

using namespace DuiLib;
using namespace duitest;

namespace {

using Events = std::vector<std::wstring>;

// Records "type sender wParam lParam" for the list's notifications.
class CListRecorder : public INotifyUI {
 public:
  Events events;
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == L"itemselect" || msg.sType == L"itemactivate")
      events.push_back(msg.sType + L" " + msg.sSenderName + L" " + std::to_wstring(msg.wParam) + L" " +
                       std::to_wstring(static_cast<int>(msg.lParam)));
  }
};

void Key(CControlUI* control, WPARAM key) {
  TEventUI event = {UIEVENT_KEYDOWN, {}, key, 0};
  control->DoEvent(event);
}

class DuiLibList : public ::testing::Test {
 protected:
  void TearDown() override { CPaintManagerUI::Term(); }
};

}  // namespace

// Ten rows of 20 in a box of 100: the rows stack under each other, leave room for the
// scroll bar, follow the selection into view, and the keys move the selection.
TEST_F(DuiLibList, RowsSelectScrollAndDraw) {
  ASSERT_TRUE(duitest::UseFolderSkin());
  CPaintManagerUI manager;
  CListRecorder recorder;
  manager.AddNotifier(&recorder);
  ASSERT_TRUE(manager.LoadLayout(L"Layout/List.xml", nullptr));
  HBITMAP surface = manager.RenderToBitmap();
  auto* list = manager.FindControlAs<CListUI>(L"Files");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(manager.FindControlAs<CListLabelElementUI>(L"Row9"), nullptr);
  EXPECT_EQ(list->GetCurSel(), -1);
  const RECT box = list->GetPos();
  const RECT row1 = manager.FindControl(L"Row1")->GetPos();
  EXPECT_EQ(row1.top, box.top + 20);
  EXPECT_EQ(row1.bottom, box.top + 40);
  EXPECT_EQ(row1.right, box.right - 6);  // the scroll bar's width

  EXPECT_TRUE(list->SelectItem(9));
  surface = manager.RenderToBitmap();
  EXPECT_EQ(list->GetScrollPos(), 100);
  EXPECT_EQ(manager.FindControl(L"Row9")->GetPos().bottom, box.bottom);
  // The selected row in its colour, the others on the window's white, the thumb at the
  // bottom of the bar.
  EXPECT_EQ(duitest::PixelAt(surface, box.right - 20, box.bottom - 3), 0xFF2050C0u);
  EXPECT_EQ(duitest::PixelAt(surface, box.right - 20, box.bottom - 30), 0xFFFFFFFFu);
  EXPECT_EQ(duitest::PixelAt(surface, box.right - 3, box.bottom - 10), 0xFF808080u);
  EXPECT_EQ(duitest::PixelAt(surface, box.right - 3, box.top + 10), 0xFFFFFFFFu);

  const struct {
    WPARAM key;
    int selected, scroll;
  } kKeys[] = {{VK_UP, 8, 100}, {VK_HOME, 0, 0}, {VK_NEXT, 5, 20}, {VK_END, 9, 100}, {VK_DOWN, 9, 100},
               {VK_PRIOR, 4, 80}};
  for (const auto& k : kKeys) {
    Key(list, k.key);
    manager.RenderToBitmap();
    EXPECT_EQ(list->GetCurSel(), k.selected) << "key " << k.key;
    EXPECT_EQ(list->GetScrollPos(), k.scroll) << "key " << k.key;
  }
  // One notification per change (none for Down on the last row), and none on request.
  list->SelectItem(2, false);
  EXPECT_EQ(recorder.events, (Events{L"itemselect Files 9 -1", L"itemselect Files 8 9", L"itemselect Files 0 8",
                                     L"itemselect Files 5 0", L"itemselect Files 9 5", L"itemselect Files 4 9"}));
  EXPECT_FALSE(list->SelectItem(10));
  EXPECT_EQ(list->GetCurSel(), 2);

  EXPECT_EQ(list->GetAccRole(), static_cast<DWORD>(ROLE_SYSTEM_LIST));
  CControlUI* row2 = manager.FindControl(L"Row2");
  EXPECT_EQ(row2->GetAccRole(), static_cast<DWORD>(ROLE_SYSTEM_LISTITEM));
  EXPECT_EQ(row2->GetAccState(), STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED);
  EXPECT_EQ(manager.FindControl(L"Row1")->GetAccState(), STATE_SYSTEM_SELECTABLE);
}

namespace {

// The list's layout in a real window that also owns the popup menus.
class DuiLibListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(duitest::UseZipSkin());
    window_.skinFile = L"Layout/List.xml";
    ASSERT_NE(window_.Open(), nullptr);
    window_.events.clear();
  }
  void TearDown() override {
    if (HWND menu = FindWindowW(L"DuiLibMenu", nullptr)) DestroyWindow(menu);
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    PumpFor(20);
    CPaintManagerUI::Term();
    CoUninitialize();
  }

  POINT CentreOnScreen(const wchar_t* name) {
    const RECT r = window_.Manager().FindControl(name)->GetPos();
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(window_.GetHWND(), &at);
    return at;
  }

  // Opens the test menu below the list and waits until it shows.
  HWND OpenMenu() {
    SetCursorPos(0, 0);  // a pointer resting over the menu would select a row
    PumpFor(30);
    RECT list = {};
    GetWindowRect(window_.GetHWND(), &list);
    if (!CMenuWnd::Show(window_.Manager(), L"Layout/Menu.xml", POINT{list.left + 40, list.top + 40})) return nullptr;
    HWND menu = nullptr;
    PumpUntil([&] { return (menu = FindWindowW(L"DuiLibMenu", nullptr)) != nullptr && IsWindowVisible(menu); }, 3000);
    PumpFor(50);
    return menu;
  }

  CRecordingWindow window_;
};

}  // namespace

// Mouse, keys, wheel and accessibility on the list of a real window.
TEST_F(DuiLibListWindow, ListAnswersMouseKeysWheelAndAccessibility) {
  HWND window = window_.GetHWND();
  auto* list = window_.Find<CListUI>(L"Files");
  ASSERT_NE(list, nullptr);
  window_.ClickControl(L"Row2");
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(window_.Manager().GetFocus(), list);  // a click on a row focuses its list
  PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
  PumpFor(30);
  EXPECT_EQ(list->GetCurSel(), 3);
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  PumpFor(30);
  const POINT wheelAt = CentreOnScreen(L"Files");
  PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(wheelAt.x, wheelAt.y));
  PumpFor(30);
  EXPECT_EQ(list->GetScrollPos(), 60);  // three rows a notch
  EXPECT_EQ(window_.events, (Events{L"itemselect Files", L"itemselect Files", L"itemactivate Files"}));

  // From another apartment: roles, states and a row's default action.
  std::map<std::wstring, zultest::AccessibleControl> seen;
  FromOtherThread([&] {
    for (const wchar_t* name : {L"Files", L"Row3", L"Row7"}) {
      zultest::AccessibleControl control;
      if (zultest::FindAccessibleControl(window, name, control)) seen[name] = control;
    }
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[L"Files"].role, ROLE_SYSTEM_LIST);
  EXPECT_EQ(seen[L"Row3"].role, ROLE_SYSTEM_LISTITEM);
  EXPECT_EQ(seen[L"Row3"].parentId, seen[L"Files"].childId);  // the rows are the list's children
  EXPECT_EQ(seen[L"Row3"].name, L"第 3 行");
  EXPECT_TRUE(seen[L"Row3"].state & STATE_SYSTEM_SELECTED);
  EXPECT_FALSE(seen[L"Row7"].state & STATE_SYSTEM_SELECTED);
  EXPECT_EQ(seen[L"Row7"].defaultAction, L"Select");
  window_.events.clear();
  FromOtherThread([&] { zultest::DoAccessibleDefaultAction(window, seen[L"Row7"].childId); });
  PumpUntil([&] { return !window_.events.empty(); }, 2000);
  EXPECT_EQ(list->GetCurSel(), 7);
  EXPECT_EQ(window_.events, Events{L"itemselect Files"});

  // Tab leaves the list for the next control that takes the focus.
  PostMessageW(window, WM_KEYDOWN, VK_TAB, 0);
  PumpFor(30);
  EXPECT_EQ(window_.Manager().GetFocus(), window_.Manager().FindControl(L"After"));
}

// A popup menu chooses by keys, by a real mouse click, by the driver program's default
// action from another process, and goes without a choice on Esc.
TEST_F(DuiLibListWindow, MenuChoosesByKeysMouseAndDriver) {
  // Down, Down, Enter: the second row.
  HWND menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu); }, 3000));
  EXPECT_EQ(window_.events, Events{L"menuselect MenuCopy"});

  // Esc: gone, nothing chosen.
  window_.events.clear();
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu); }, 3000));
  PumpFor(50);
  EXPECT_TRUE(window_.events.empty());

  // Real mouse input at the row that accessibility reports.
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  zultest::AccessibleControl about, popup;
  FromOtherThread([&] {
    zultest::FindAccessibleControl(menu, L"MenuAbout", about);
    popup = zultest::ReadAccessibleWindow(menu);  // the window is its rows' popup
  });
  EXPECT_EQ(about.role, ROLE_SYSTEM_MENUITEM);
  EXPECT_EQ(about.defaultAction, L"Execute");
  EXPECT_EQ(about.parentId, 0);
  EXPECT_EQ(popup.role, ROLE_SYSTEM_MENUPOPUP);
  EXPECT_EQ(popup.id, L"Menu");
  ASSERT_TRUE(zultest::ClickAt(zultest::CentreOf(about)));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu); }, 3000));
  EXPECT_EQ(window_.events, Events{L"menuselect MenuAbout"});

  // The window driver program presses a row from another process.
  window_.events.clear();
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  zultest::CChildProcess driver(std::wstring(L"\"") + ZUL_WINDRIVER_EXE +
                                L"\" --window DuiLibMenu --control MenuOpen --do press");
  ASSERT_TRUE(driver.Started());
  EXPECT_TRUE(PumpUntil([&] { return driver.Wait(0); }, 60000));
  EXPECT_EQ(driver.ExitCode(), 0u);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menu); }, 3000));
  EXPECT_EQ(window_.events, Events{L"menuselect MenuOpen"});
}
