// Skins, layouts and painting without a window.
#include <gtest/gtest.h>

#include <fstream>

#include "duilibsupport.h"

using namespace DuiLib;

namespace {

class DuiLibSkin : public ::testing::Test {
 protected:
  void TearDown() override { CPaintManagerUI::Term(); }
};

// A folder of its own holding the given files (path, content).
std::wstring WriteSkin(const wchar_t* name, std::initializer_list<std::pair<std::wstring, std::string>> files) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"duilib_" + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"Layout").c_str(), nullptr);
  CreateDirectoryW((folder + L"Image").c_str(), nullptr);
  for (const auto& file : files) {
    std::ofstream out((folder + file.first).c_str(), std::ios::binary | std::ios::trunc);
    out << file.second;
  }
  return folder;
}

const char kSmallLayout[] =
    "<Window size=\"100,60\"><VerticalLayout name=\"Root\" bkcolor=\"#FF102030\">"
    "<Control name=\"Picture\" height=\"20\" bkimage=\"Image/broken.png\" />"
    "<Frobnicator name=\"Strange\" />"
    "<Label name=\"After\" text=\"x\" madeupattribute=\"1\" />"
    "</VerticalLayout></Window>";

}  // namespace

TEST_F(DuiLibSkin, ZipAndFolderSkinsBuildTheSameTree) {
  for (bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "zip" : "folder");
    ASSERT_TRUE(zip ? duitest::UseZipSkin() : duitest::UseFolderSkin());
    // Paths inside a skin ignore case and take either slash.
    EXPECT_TRUE(CPaintManagerUI::HasSkinFile(L"image\\MARKER@150.png"));
    EXPECT_FALSE(CPaintManagerUI::HasSkinFile(L"Image/missing.png"));
    CPaintManagerUI manager;
    ASSERT_TRUE(manager.LoadLayout(L"Layout/Layout.xml", nullptr));
    const struct {
      const wchar_t* name;
      const wchar_t* type;
    } kControls[] = {{L"TabMain", L"TabLayout"},       {L"VertInitView", L"VerticalLayout"},
                     {L"HorizCaptionBtn", L"HorizontalLayout"}, {L"BtnInstall", L"Button"},
                     {L"CheckLicence", L"Option"},     {L"EditInstallPath", L"RichEdit"},
                     {L"ProgressInstall", L"Progress"}, {L"LabelInstallValue", L"Label"},
                     {L"logo", L"Control"}};
    for (const auto& expected : kControls) {
      CControlUI* control = manager.FindControl(expected.name);
      ASSERT_NE(control, nullptr) << expected.name;
      EXPECT_STREQ(control->GetClass(), expected.type);
    }
    CControlUI* view = manager.FindControl(L"VertInitView");
    EXPECT_EQ(manager.FindSubControlByName(view, L"ProgressInstall"), nullptr);
    EXPECT_NE(manager.FindSubControlAs<CRichEditUI>(view, L"EditInstallPath"), nullptr);
    EXPECT_EQ(manager.FindControlAs<CButtonUI>(L"EditInstallPath"), nullptr);  // typed: wrong type
    std::vector<std::wstring> options;
    for (CControlUI* option : manager.FindSubControlsByClass(view, L"Option")) options.push_back(option->GetName());
    EXPECT_EQ(options, (std::vector<std::wstring>{L"CheckLicence", L"RadioA", L"RadioB", L"Disabled",
                                                  L"StartMenuShortcutChk"}));
    auto* licence = manager.FindControlAs<COptionUI>(L"CheckLicence");
    EXPECT_TRUE(licence->IsSelected());
    EXPECT_EQ(licence->GetUserData(), L"LicenceChk");
    EXPECT_EQ(manager.FindControl(L"EditInstallPath")->GetText(), L"$global_install_path$");
    EXPECT_EQ(manager.FindControl(L"VertInstallView")->GetTag(), 2000u);
    const TWindowAttributes& window = manager.GetWindowAttributes();
    EXPECT_EQ(window.size.cx, 600);
    EXPECT_EQ(window.caption.bottom, 66);
    EXPECT_TRUE(window.bkTrans && window.showShadow && window.autoDpi);
    ASSERT_NE(manager.GetFontInfo(3), nullptr);
    EXPECT_TRUE(manager.GetFontInfo(3)->bold);
    EXPECT_EQ(manager.GetFontInfo(1000)->size, 14);
  }
}

// Each scale draws its own "@" variant (the fixture's variants differ in colour) and
// scales sizes; only the tab's first view is shown.
TEST_F(DuiLibSkin, EachScaleDrawsItsOwnImageVariant) {
  ASSERT_TRUE(duitest::UseZipSkin());
  const struct {
    int scale;
    DWORD colour;
  } kScales[] = {{100, 0xFFE02020}, {125, 0xFF20C020}, {150, 0xFF2040E0}, {175, 0xFFE0C020}, {200, 0xFFC020C0}};
  for (const auto& expected : kScales) {
    SCOPED_TRACE(expected.scale);
    CPaintManagerUI manager;
    ASSERT_TRUE(manager.LoadLayout(L"Layout/Layout.xml", nullptr));
    manager.SetDPI(96 * expected.scale / 100);
    HBITMAP surface = manager.RenderToBitmap();
    ASSERT_NE(surface, nullptr);
    const SIZE size = manager.GetSurfaceSize();
    const int margin = manager.GetShadowMargin();
    EXPECT_EQ(size.cx, 600 * expected.scale / 100 + 2 * margin);
    EXPECT_EQ(margin, 12 * expected.scale / 100);
    const RECT marker = manager.FindControl(L"marker")->GetPos();
    EXPECT_EQ(marker.right - marker.left, 20 * expected.scale / 100);
    EXPECT_EQ(duitest::PixelAt(surface, (marker.left + marker.right) / 2, (marker.top + marker.bottom) / 2),
              expected.colour);
    const RECT title = manager.FindControl(L"Title")->GetPos();
    EXPECT_EQ(title.bottom - title.top, 40 * expected.scale / 100);
    EXPECT_FALSE(manager.FindControl(L"VertInstallView")->IsShown());
    // The shadow margin is partly transparent, the window's corner area opaque.
    EXPECT_LT(duitest::PixelAt(surface, 1, size.cy / 2) >> 24, 0x40u);
    EXPECT_EQ(duitest::PixelAt(surface, margin + 40, size.cy / 2) >> 24, 0xFFu);
  }
}

TEST_F(DuiLibSkin, SavesARenderedLayoutAsPng) {
  ASSERT_TRUE(duitest::UseFolderSkin());
  CPaintManagerUI manager;
  ASSERT_TRUE(manager.LoadLayout(L"Layout/Layout.xml", nullptr));
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring png = std::wstring(temp) + L"duilib_render.png";
  ASSERT_TRUE(manager.SaveToPng(png));
  const std::vector<unsigned char> bytes = duitest::ReadBytes(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  DeleteFileW(png.c_str());
}

// Bad skins are traced and refused or skipped, never a crash.
TEST_F(DuiLibSkin, BadSkinsAreRefusedWithoutCrashing) {
  // A truncated archive does not open; bytes that are no archive neither.
  std::vector<unsigned char> zip = duitest::ReadBytes(ZUL_DUILIB_SKIN_ZIP);
  ASSERT_GT(zip.size(), 100u);
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size() / 2), L""));
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip("not a zip", 9, L""));
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip(nullptr, 0, L""));
  CPaintManagerUI noSkin;
  EXPECT_FALSE(noSkin.LoadLayout(L"Layout/Layout.xml", nullptr));

  const struct {
    const char* name;
    const char* layout;
    bool loads;
  } kLayouts[] = {
      {"malformed", "<Window size=\"10,10\"><VerticalLayout></Window>", false},
      {"not a window", "<Dialog><Control/></Dialog>", false},
      {"missing include", "<Window><Include source=\"gone.xml\"/><Control/></Window>", false},
      {"no controls", "<Window size=\"10,10\"></Window>", false},
      {"unknown type, bad image", kSmallLayout, true},
  };
  for (const auto& bad : kLayouts) {
    SCOPED_TRACE(bad.name);
    ASSERT_TRUE(CPaintManagerUI::SetResourcePath(
        WriteSkin(L"bad", {{L"Layout\\Layout.xml", bad.layout}, {L"Image\\broken.png", "\x89PNG garbage"}})));
    CPaintManagerUI manager;
    EXPECT_EQ(manager.LoadLayout(L"Layout/Layout.xml", nullptr), bad.loads);
    EXPECT_FALSE(manager.LoadLayout(L"Layout/Missing.xml", nullptr));
    if (!bad.loads) continue;
    EXPECT_EQ(manager.FindControl(L"Strange"), nullptr);  // left out
    EXPECT_NE(manager.FindControl(L"After"), nullptr);    // the rest is there
    HBITMAP surface = manager.RenderToBitmap();
    ASSERT_NE(surface, nullptr);
    // The undecodable image leaves the background as it was.
    EXPECT_EQ(duitest::PixelAt(surface, 50, 10), 0xFF102030u);
  }
}

TEST_F(DuiLibSkin, LayoutsMeasureAndPlaceChildren) {
  ASSERT_TRUE(duitest::UseFolderSkin());
  CPaintManagerUI manager;
  ASSERT_TRUE(manager.LoadLayoutText(
      "<Window size=\"200,100\"><Include source=\"font.xml\"/><HorizontalLayout inset=\"10,10,10,10\" childpadding=\"5\">"
      "<Control name=\"Fixed\" width=\"30\" height=\"20\" vertpaddingcenter=\"true\"/>"
      "<Control name=\"Fill\" padding=\"4,0,0,0\"/>"
      "<Button name=\"Auto\" text=\"Wide text here\" autocalcwidth=\"true\" textpadding=\"5,0,5,0\"/>"
      "<Control name=\"Float\" float=\"true\" pos=\"150,0,170,15\"/>"
      "</HorizontalLayout></Window>", nullptr));
  manager.RenderToBitmap();
  const RECT fixed = manager.FindControl(L"Fixed")->GetPos();
  EXPECT_EQ(fixed.left, 10);
  EXPECT_EQ(fixed.top, 10 + (80 - 20) / 2);
  const RECT autoWidth = manager.FindControl(L"Auto")->GetPos();
  EXPECT_GT(autoWidth.right - autoWidth.left, 40);
  EXPECT_EQ(autoWidth.right, 190);
  const RECT fill = manager.FindControl(L"Fill")->GetPos();
  EXPECT_EQ(fill.left, fixed.right + 5 + 4);
  EXPECT_EQ(fill.right + 5, autoWidth.left);
  const RECT floating = manager.FindControl(L"Float")->GetPos();
  EXPECT_EQ(floating.left, 160);
  EXPECT_EQ(floating.bottom, 25);
}
