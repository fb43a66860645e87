// Skins, layouts and painting without a window.
#include <gtest/gtest.h>

#include <zlib.h>

#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "duilib/uirender.h"
#include "duilibsupport.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/log/qvbaselog.h"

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

std::string BigEndian(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG file: the signature, then `chunks` (type, data) each with its length and CRC.
std::string Png(std::initializer_list<std::pair<std::string, std::string>> chunks) {
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const auto& chunk : chunks) {
    const std::string body = chunk.first + chunk.second;
    png += BigEndian(static_cast<uint32_t>(chunk.second.size())) + body +
           BigEndian(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  }
  return png;
}

std::string Header(uint32_t width, uint32_t height, char depth, char colourType) {
  return BigEndian(width) + BigEndian(height) + std::string{depth, colourType, 0, 0, 0};
}

std::string Deflated(const std::string& rows) {
  std::string out(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf size = static_cast<uLongf>(out.size());
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  out.resize(size);
  return out;
}

}  // namespace

// PNG images become premultiplied 0xAARRGGBB pixels whatever their colour type; sizes a
// window skin never needs are refused before anything is allocated.
TEST_F(DuiLibSkin, PngImagesDecodeToPremultipliedPixels) {
  // Rows start with filter byte 0.
  const std::string rgba = Png({{"IHDR", Header(2, 1, 8, 6)},
                                {"IDAT", Deflated(std::string("\0\xC8\x64\x32\x80\x10\x20\x30\xFF", 9))},
                                {"IEND", ""}});
  const std::string palette = Png({{"IHDR", Header(2, 1, 8, 3)},
                                   {"PLTE", std::string("\xFF\0\0\0\0\xFF", 6)},
                                   {"tRNS", std::string("\x00", 1)},
                                   {"IDAT", Deflated(std::string("\0\x00\x01", 3))},
                                   {"IEND", ""}});
  const std::string grey16 = Png({{"IHDR", Header(1, 1, 16, 0)},
                                  {"IDAT", Deflated(std::string("\0\x80\x00", 3))},
                                  {"IEND", ""}});
  // Only the header is read for these: their data is never reached.
  const std::string tooWide = Png({{"IHDR", Header(20000, 1, 8, 6)}, {"IEND", ""}});
  const std::string tooLarge = Png({{"IHDR", Header(5000, 5000, 8, 6)}, {"IEND", ""}});
  std::string badCrc = rgba;
  badCrc[29] ^= 1;  // the header chunk's CRC
  ASSERT_TRUE(CPaintManagerUI::SetResourcePath(WriteSkin(
      L"png", {{L"Image\\rgba.png", rgba}, {L"Image\\palette.png", palette}, {L"Image\\grey16.png", grey16},
               {L"Image\\wide.png", tooWide}, {L"Image\\large.png", tooLarge}, {L"Image\\crc.png", badCrc}})));
  const struct {
    const wchar_t* file;
    std::vector<DWORD> pixels;  // empty: refused
  } kImages[] = {
      {L"Image/rgba.png", {0x80643219, 0xFF102030}},
      {L"Image/palette.png", {0x00000000, 0xFF0000FF}},
      {L"Image/grey16.png", {0xFF808080}},
      {L"Image/wide.png", {}},
      {L"Image/large.png", {}},
      {L"Image/crc.png", {}},
  };
  for (const auto& expected : kImages) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(expected.file)));
    const TImageUI* image = GetImage(expected.file, 100, 0);
    if (expected.pixels.empty()) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width * image->height, static_cast<LONG>(expected.pixels.size()));
    EXPECT_EQ(image->pixels, expected.pixels);
  }
}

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

// The images of a window's first view are decoded ahead on a worker thread (PNG, WebP,
// SVG; JPEG and GIF are left to the painting thread): each is the image that decoding on
// demand gives, at each scale (a per-scale PNG variant, an SVG raster), whether the
// painting thread took it from the queue, waited for the worker or found it done; a new
// skin set while it works waits for it and starts afresh. Two windows prepared at once
// look up their fonts one at a time (two at once corrupted the heap under Wine).
TEST_F(DuiLibSkin, ImagesDecodedAheadAreThoseDecodedOnDemand) {
  struct TCopy {
    LONG width, height;
    int pixelScale;
    bool opaque;
    std::vector<DWORD> pixels;
    bool operator==(const TCopy& other) const {
      return width == other.width && height == other.height && pixelScale == other.pixelScale &&
             opaque == other.opaque && pixels == other.pixels;
    }
  };
  const wchar_t* kFiles[] = {L"Image/bk.png", L"Image/marker.png", L"Image/photo.jpg", L"Image/anim.gif",
                             L"Image/tile.webp", L"Image/btn.svg", L"Image/check.svg", L"Image/panel.png"};
  const int kScales[] = {100, 150};
  auto copy = [](const TImageUI& image) {
    return TCopy{image.width, image.height, image.pixelScale, image.opaque, image.pixels};
  };
  ASSERT_TRUE(duitest::UseZipSkin());
  std::map<std::pair<int, std::wstring>, TCopy> onDemand;
  for (int scale : kScales) {
    for (const wchar_t* file : kFiles) {
      const TImageUI* image = GetImage(file, scale, 0);
      ASSERT_NE(image, nullptr) << testing::PrintToString(std::wstring(file));
      onDemand.emplace(std::make_pair(scale, file), copy(*image));
    }
  }
  EXPECT_EQ(onDemand.at({150, L"Image/bk.png"}).pixelScale, 150);  // bk@150.png
  EXPECT_EQ(onDemand.at({150, L"Image/btn.svg"}).pixelScale, 150);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(duitest::UseZipSkin());  // the images are dropped
    // A window at each scale, both prepared before anything is painted.
    std::vector<std::unique_ptr<CPaintManagerUI>> managers;
    for (int scale : kScales) {
      managers.push_back(std::make_unique<CPaintManagerUI>());
      ASSERT_TRUE(managers.back()->LoadLayout(L"Layout/Layout.xml", nullptr));
      managers.back()->SetDPI(96 * scale / 100);
      managers.back()->PrepareFirstFrame();
      if (round == 2) {
        ASSERT_TRUE(duitest::UseZipSkin());  // while the workers decode
        managers.back()->PrepareFirstFrame();
      }
    }
    // Backwards on the first round: the last files are still queued.
    for (int scale : kScales) {
      for (size_t i = 0; i < std::size(kFiles); ++i) {
        const wchar_t* file = kFiles[round == 0 ? std::size(kFiles) - 1 - i : i];
        SCOPED_TRACE(testing::PrintToString(std::wstring(file)) + " at " + std::to_string(scale));
        const TImageUI* image = GetImage(file, scale, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(copy(*image) == onDemand.at({scale, file}));
      }
    }
  }
}

// A strip of two square tiles, `tile` pixels each: left red, right green (opaque RGBA).
std::string TwoTilePng(int tile) {
  std::string rows;
  for (int y = 0; y < tile; ++y) {
    rows += '\0';
    for (int x = 0; x < 2 * tile; ++x) rows += x < tile ? std::string("\xFF\0\0\xFF", 4) : std::string("\0\xC0\0\xFF", 4);
  }
  return Png({{"IHDR", Header(2 * tile, tile, 8, 6)}, {"IDAT", Deflated(rows)}, {"IEND", ""}});
}

// A layout's exact source rectangle for a scale ("source125" .. "source200") picks the
// part of that scale's image variant as written, where scaling the 100 % one ("source")
// would pick another tile: each scale, its limits included, shows the right-hand tile.
TEST_F(DuiLibSkin, PerScaleSourceRectanglesPickTheirPartOfTheVariant) {
  ASSERT_TRUE(CPaintManagerUI::SetResourcePath(
      WriteSkin(L"scaledsource", {{L"Image\\strip.png", TwoTilePng(4)}, {L"Image\\strip@125.png", TwoTilePng(5)},
                                  {L"Image\\strip@150.png", TwoTilePng(6)}, {L"Image\\strip@175.png", TwoTilePng(7)},
                                  {L"Image\\strip@200.png", TwoTilePng(8)}})));
  for (int scale : {100, 125, 150, 175, 200}) {
    SCOPED_TRACE(scale);
    CPaintManagerUI manager;
    ASSERT_TRUE(manager.LoadLayoutText(
        "<Window size=\"8,8\"><Control name=\"Strip\" bkimage=\"file='Image/strip.png' source='0,0,4,4' "
        "source100='4,0,8,4' source125='5,0,10,5' source150='6,0,12,6' source175='7,0,14,7' source200='8,0,16,8'\"/>"
        "</Window>",
        nullptr));
    manager.SetDPI(96 * scale / 100);
    HBITMAP surface = manager.RenderToBitmap();
    ASSERT_NE(surface, nullptr);
    const RECT strip = manager.FindControl(L"Strip")->GetPos();
    EXPECT_EQ(strip.right - strip.left, 8 * scale / 100);
    EXPECT_EQ(duitest::PixelAt(surface, (strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2), 0xFF00C000u);
  }
}

// Each view that a tab layout brings up is logged as it comes, once: a view shown for a
// moment is still on record for support and for tests of another process's window.
TEST_F(DuiLibSkin, ViewsBroughtUpByATabAreLogged) {
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(lines);
  sink->set_pattern("%v");
  const std::shared_ptr<spdlog::logger> before = CQVBaseLog::Instance().logger;
  CQVBaseLog::Instance().logger = std::make_shared<spdlog::logger>("views", sink);
  ScopeGuard restore([&before] { CQVBaseLog::Instance().logger = before; });
  ASSERT_TRUE(duitest::UseZipSkin());
  CPaintManagerUI manager;
  ASSERT_TRUE(manager.LoadLayout(L"Layout/Layout.xml", nullptr));
  auto* tab = manager.FindControlAs<CTabLayoutUI>(L"TabMain");
  ASSERT_NE(tab, nullptr);
  tab->SelectItem(manager.FindControl(L"VertInstallView"), false);
  tab->SelectItem(manager.FindControl(L"VertInstallView"), true);  // already shown: nothing new
  tab->SelectItem(manager.FindControl(L"VertCompleteView"), true);
  EXPECT_FALSE(tab->SelectItem(nullptr, false));
  std::vector<std::string> views;
  std::istringstream in(lines.str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    views.push_back(line.substr(line.find("] ") + 2));  // after "[unit function: line] "
  }
  EXPECT_EQ(views, (std::vector<std::string>{"TabMain shows VertInstallView", "TabMain shows VertCompleteView"}));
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

// "horzpaddingcenter" in a row (and "vertpaddingcenter" in a column) centres an item
// along the line when nothing fills it; a filling item leaves no room to centre in.
TEST_F(DuiLibSkin, ItemsCentredAlongTheirLineShareWhatIsLeft) {
  ASSERT_TRUE(duitest::UseFolderSkin());
  CPaintManagerUI manager;
  ASSERT_TRUE(manager.LoadLayoutText(
      "<Window size=\"200,160\"><VerticalLayout>"
      "<HorizontalLayout height=\"40\"><Button name=\"One\" width=\"50\" height=\"20\" horzpaddingcenter=\"true\""
      " vertpaddingcenter=\"true\"/></HorizontalLayout>"
      "<HorizontalLayout height=\"40\"><Control name=\"First\" width=\"40\" horzpaddingcenter=\"true\"/>"
      "<Control name=\"Second\" width=\"60\" horzpaddingcenter=\"true\"/></HorizontalLayout>"
      "<HorizontalLayout height=\"40\"><Control name=\"Left\" width=\"40\" horzpaddingcenter=\"true\"/>"
      "<Control name=\"Filler\"/></HorizontalLayout>"
      "<VerticalLayout width=\"30\"><Control name=\"Middle\" height=\"10\" vertpaddingcenter=\"true\"/></VerticalLayout>"
      "</VerticalLayout></Window>", nullptr));
  manager.RenderToBitmap();
  const RECT root = manager.GetRootRect();
  auto at = [&](const wchar_t* name) {
    RECT r = manager.FindControl(name)->GetPos();
    OffsetRect(&r, -root.left, -root.top);
    return r;
  };
  const struct {
    const wchar_t* name;
    RECT expected;
  } kCases[] = {
      {L"One", {75, 10, 125, 30}},            // both ways in its 200 by 40 row
      {L"First", {25, 40, 65, 80}},           // 100 left over: 50 around each
      {L"Second", {115, 40, 175, 80}},
      {L"Left", {0, 80, 40, 120}},            // the filler takes the room
      {L"Middle", {0, 120 + 15, 30, 120 + 25}},  // in the 40 left below the rows
  };
  for (const auto& c : kCases) {
    const RECT r = at(c.name);
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.name << ": " << r.left << "," << r.top << "," << r.right << ","
                                            << r.bottom;
  }
}

// Text drawn as outlines is placed by its "valign" like plain text, in a tall box and
// in a button-high one, away from the surface's top (Wine's path text misplaces the
// lines there; the toolkit places them itself).
TEST_F(DuiLibSkin, OutlineTextFollowsItsVerticalAlignment) {
  ASSERT_TRUE(duitest::UseFolderSkin());
  const struct {
    int height;
    const char* valign;
    int low, high;  // where the middle of the ink must lie in the box
  } kCases[] = {{80, "top", 0, 22},  {80, "vcenter", 34, 46}, {80, "bottom", 58, 80},
                {36, "top", 0, 13},  {36, "vcenter", 15, 21}, {36, "bottom", 23, 36}};
  for (bool outline : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(c.height) + " " + c.valign + (outline ? " outline" : " plain"));
      CPaintManagerUI manager;
      const std::string layout =
          "<Window size=\"240," + std::to_string(c.height + 200) + "\" outlinetext=\"" + (outline ? "true" : "false") +
          "\"><Include source=\"font.xml\"/><VerticalLayout><Control height=\"200\"/><Label name=\"Text\""
          " bkcolor=\"#FFFFFFFF\" text=\"快速安装\" font=\"2\" textcolor=\"#FF000000\" align=\"center\" valign=\"" +
          c.valign + "\"/></VerticalLayout></Window>";
      ASSERT_TRUE(manager.LoadLayoutText(layout, nullptr));
      HBITMAP surface = manager.RenderToBitmap();
      ASSERT_NE(surface, nullptr);
      const RECT box = manager.FindControl(L"Text")->GetPos();
      int top = -1, bottom = -1;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < 240; ++x) {
          if ((duitest::PixelAt(surface, box.left + x, box.top + y) & 0xFF) < 0x80) {
            if (top < 0) top = y;
            bottom = y;
            break;
          }
        }
      }
      ASSERT_GE(top, 0) << "no text drawn";
      const int middle = (top + bottom) / 2;
      EXPECT_GE(middle, c.low) << "ink " << top << ".." << bottom;
      EXPECT_LE(middle, c.high) << "ink " << top << ".." << bottom;
    }
  }
}

// A skin archive with a password opens its files with that password only; its list of
// files is readable either way.
TEST_F(DuiLibSkin, PasswordProtectedZipOpensOnlyWithItsPassword) {
  const std::vector<unsigned char> bytes = duitest::ReadBytes(ZUL_DUILIB_LOCKED_ZIP);
  ASSERT_FALSE(bytes.empty());
  const struct {
    const wchar_t* password;
    bool opens;
  } kCases[] = {{L"zul-skin-key", true}, {L"zul-skin-kez", false}, {L"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.password);
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(bytes.data(), static_cast<unsigned>(bytes.size()), c.password));
    EXPECT_TRUE(CPaintManagerUI::HasSkinFile(L"font.xml"));
    std::vector<unsigned char> font;
    EXPECT_EQ(CPaintManagerUI::LoadSkinFile(L"font.xml", font), c.opens);
    if (c.opens) {
      EXPECT_EQ(std::string(font.begin(), font.end()).substr(0, 5), "<?xml");
    }
    CPaintManagerUI manager;
    EXPECT_EQ(manager.LoadLayout(L"Layout/Layout.xml", nullptr), c.opens);
    if (c.opens) {
      EXPECT_NE(manager.FindControl(L"BtnInstall"), nullptr);
    }
  }
}

namespace {

// Every pixel of a rendered surface.
std::vector<DWORD> SurfacePixels(HBITMAP surface) {
  DIBSECTION section = {};
  if (!GetObjectW(surface, sizeof section, &section)) return {};
  const auto* bits = static_cast<const DWORD*>(section.dsBm.bmBits);
  return std::vector<DWORD>(bits, bits + section.dsBm.bmWidth * section.dsBm.bmHeight);
}

}  // namespace

// Attributes that the toolkit accepts without effect (no resize border, text always drawn
// by GDI+, fonts made per window, no size bounds on controls) change nothing: a layout
// with them lays out and draws as the same layout without them.
TEST_F(DuiLibSkin, AcceptedAndIgnoredAttributesChangeNothing) {
  auto layout = [](bool withIgnored) {
    return std::string("<Window size=\"160,60\"") +
           (withIgnored ? " sizebox=\"4,4,4,4\" sizeboxinset=\"2,2,2,2\" maxinfo=\"200,100\" gdiplustext=\"false\""
                          " normaltab=\"true\" KillFocusSendButtonUp=\"true\""
                        : "") +
           "><Font id=\"0\" name=\"Tahoma\" size=\"14\" default=\"true\"" + (withIgnored ? " shared=\"true\"" : "") +
           "/><HorizontalLayout bkcolor=\"#FFFFFFFF\"><Label name=\"Text\" text=\"Setup\" textcolor=\"#FF000000\"" +
           (withIgnored ? " minwidth=\"150\" maxwidth=\"20\" minheight=\"70\" maxheight=\"5\"" : "") +
           "/><Control name=\"Rest\" bkcolor=\"#FF3060A0\"/></HorizontalLayout></Window>";
  };
  CPaintManagerUI plain, ignoring;
  ASSERT_TRUE(plain.LoadLayoutText(layout(false), nullptr));
  ASSERT_TRUE(ignoring.LoadLayoutText(layout(true), nullptr));
  const std::vector<DWORD> expected = SurfacePixels(plain.RenderToBitmap());
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(SurfacePixels(ignoring.RenderToBitmap()) == expected);
  for (const wchar_t* name : {L"Text", L"Rest"}) {
    const RECT a = plain.FindControl(name)->GetPos(), b = ignoring.FindControl(name)->GetPos();
    EXPECT_TRUE(EqualRect(&a, &b)) << name;
  }
}
