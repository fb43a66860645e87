// Text is always drawn: the face it is drawn with when the skin's face is missing or has
// no glyphs for the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "duilib/uifontface.h"
#include "duilib/uirender.h"
#include "duilibsupport.h"
#include "qvbase/base/textconv.h"

using namespace DuiLib;

namespace {

const wchar_t kNoSuchFace[] = L"Zul No Such Face";

std::wstring MessageFace() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  return SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) ? metrics.lfMessageFont.lfFaceName
                                                                                      : std::wstring();
}

// A label of `text` in `face` (16 px, black on white), rendered: its pixels, and the face
// the toolkit chose for it.
struct TRendered {
  std::vector<DWORD> pixels;
  std::wstring face;
  int ink = 0;  // pixels darker than half
  int inkRight = -1;  // the last column with such a pixel
};

TRendered Render(const std::wstring& face, const std::wstring& text, bool outline = false) {
  CPaintManagerUI manager;
  const std::string layout = std::string("<Window size=\"220,40\" outlinetext=\"") + (outline ? "true" : "false") +
                             "\"><Font id=\"0\" name=\"" + WideToUtf8(face) +
                             "\" size=\"16\" default=\"true\"/><VerticalLayout><Label name=\"Text\" font=\"0\""
                             " bkcolor=\"#FFFFFFFF\" textcolor=\"#FF000000\" text=\"" +
                             WideToUtf8(text) + "\"/></VerticalLayout></Window>";
  TRendered rendered;
  if (!manager.LoadLayoutText(layout, nullptr)) return rendered;
  HBITMAP surface = manager.RenderToBitmap();
  if (!surface) return rendered;
  const RECT box = manager.FindControl(L"Text")->GetPos();
  for (LONG y = box.top; y < box.bottom; ++y) {
    for (LONG x = box.left; x < box.right; ++x) {
      const DWORD pixel = duitest::PixelAt(surface, x, y);
      rendered.pixels.push_back(pixel);
      if ((pixel & 0xFF) < 0x80) {
        ++rendered.ink;
        rendered.inkRight = std::max<int>(rendered.inkRight, x - box.left);
      }
    }
  }
  rendered.face = TextFaceUI(manager, 0, text);
  return rendered;
}

class DuiLibText : public ::testing::Test {
 protected:
  void TearDown() override { CPaintManagerUI::Term(); }
};

// Each case's text is drawn with a face the system has and that has every glyph of it:
// the skin's face when it can, else the message font, else an installed face. The label
// has ink, exactly the chosen face's when the skin names that face itself, and real
// glyphs: another text of as many characters draws other pixels (the boxes of missing
// glyphs would be alike).
TEST_F(DuiLibText, TextIsDrawnWithAFaceThatHasItsGlyphs) {
  const std::wstring messageFace = MessageFace();
  ASSERT_FALSE(messageFace.empty());
  CFaceChooser system;
  ASSERT_NE(system.Family(messageFace), nullptr) << "the test needs the message font installed";
  ASSERT_EQ(system.Missing(messageFace, L"Install"), 0u);
  ASSERT_GT(system.Missing(messageFace, L"安装"), 0u) << "the test needs a message font without Chinese glyphs";
  const struct {
    std::wstring face, text, other;
    const wchar_t* expected;  // the face chosen; null: a face other than the skin's and the message font
  } kCases[] = {
      {messageFace, L"Install", L"Confirm", messageFace.c_str()},  // the skin's face when it has the glyphs
      {kNoSuchFace, L"Install", L"Confirm", messageFace.c_str()},  // a missing face: the message font
      {messageFace, L"安装", L"卸载", nullptr},                    // no Chinese glyphs: a face that has them
      {kNoSuchFace, L"安装程序", L"卸载完成", nullptr},            // neither has them
      {messageFace, L"Install 安装", L"Confirm 卸载", nullptr},    // every glyph from one face
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.face + L" / " + c.text));
    const TRendered drawn = Render(c.face, c.text);
    ASSERT_FALSE(drawn.pixels.empty());
    if (c.expected) {
      EXPECT_EQ(drawn.face, c.expected);
    } else {
      EXPECT_NE(drawn.face, c.face);
      EXPECT_NE(drawn.face, messageFace);
    }
    ASSERT_FALSE(drawn.face.empty());
    EXPECT_NE(system.Family(drawn.face), nullptr);
    EXPECT_EQ(system.Missing(drawn.face, c.text), 0u) << WideToUtf8(drawn.face);
    EXPECT_GT(drawn.ink, 20) << "no text drawn";
    const TRendered direct = Render(drawn.face, c.text);
    EXPECT_EQ(direct.face, drawn.face);
    EXPECT_TRUE(direct.pixels == drawn.pixels) << "not drawn as the chosen face draws it";
    EXPECT_FALSE(Render(c.face, c.other).pixels == drawn.pixels) << "no real glyphs";
  }
}

// Where neither the skin's face nor the message font exists (a Wine prefix without fonts
// in its Fonts folder has no Tahoma), an installed face with the glyphs draws the text;
// the order the faces are tried in decides between ones that all have them.
TEST_F(DuiLibText, WithoutTheSkinsFaceAndTheMessageFontAnInstalledFaceDraws) {
  CFaceChooser faces(L"Zul No Such Message Face");
  const struct {
    std::wstring wanted, text;
  } kCases[] = {{kNoSuchFace, L"Install to C:\\Program Files"}, {kNoSuchFace, L"安装到"}, {L"", L"Next"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.wanted + L" / " + c.text));
    const std::wstring chosen = faces.Choose(c.wanted, c.text);
    ASSERT_FALSE(chosen.empty());
    EXPECT_NE(faces.Family(chosen), nullptr);
    EXPECT_EQ(faces.Missing(chosen, c.text), 0u) << WideToUtf8(chosen);
  }
  // Characters no face draws are not looked for; a text that no face has all glyphs of
  // goes to the face that lacks the fewest.
  EXPECT_EQ(faces.Missing(faces.Choose(kNoSuchFace, L"A\r\nB\u200E"), L"A\r\nB\u200E"), 0u);
  const std::wstring rare = L"A\uE000\uE001";  // private use: no face here has them
  EXPECT_EQ(faces.Missing(faces.Choose(kNoSuchFace, rare), rare), 2u);
}

// Outline text reaches as far as plain text: Wine's path text gave a figure of one point
// after the "u" of DejaVu Sans (the face a prefix without fonts falls back to), and the
// fill stopped there ("C:\u" of a whole path).
TEST_F(DuiLibText, OutlineTextIsDrawnToItsEnd) {
  CFaceChooser system;
  ASSERT_NE(system.Family(L"DejaVu Sans"), nullptr) << "the test needs DejaVu Sans (fonts-dejavu-core)";
  for (const wchar_t* text : {L"C:\\users\\root\\Orvanta", L"users and more"}) {
    SCOPED_TRACE(WideToUtf8(text));
    const TRendered plain = Render(L"DejaVu Sans", text, false);
    const TRendered outline = Render(L"DejaVu Sans", text, true);
    ASSERT_GT(plain.inkRight, 60);
    EXPECT_NEAR(outline.inkRight, plain.inkRight, 2);
    EXPECT_GT(outline.ink, plain.ink / 2);
  }
}

}  // namespace
