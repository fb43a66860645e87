// Text with GDI+: the font list at the window's scale, the layout's rendering hint,
// and outline (path) text.
#include <algorithm>
#include <vector>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"

namespace DuiLib {

Gdiplus::RectF ToRectF(RECT r) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.left), static_cast<Gdiplus::REAL>(r.top),
                        static_cast<Gdiplus::REAL>(r.right - r.left), static_cast<Gdiplus::REAL>(r.bottom - r.top));
}

void RoundedPath(Gdiplus::GraphicsPath& path, RECT r, SIZE radius) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (radius.cx <= 0 || radius.cy <= 0) {
    path.AddRectangle(Gdiplus::Rect(r.left, r.top, w, h));
    return;
  }
  const int dx = std::min<int>(radius.cx * 2, w), dy = std::min<int>(radius.cy * 2, h);
  path.AddArc(r.left, r.top, dx, dy, 180, 90);
  path.AddArc(r.right - dx, r.top, dx, dy, 270, 90);
  path.AddArc(r.right - dx, r.bottom - dy, dx, dy, 0, 90);
  path.AddArc(r.left, r.bottom - dy, dx, dy, 90, 90);
  path.CloseFigure();
}

namespace {

void SetUpFormat(Gdiplus::StringFormat& format, UINT style) {
  format.SetAlignment(style & DT_CENTER ? Gdiplus::StringAlignmentCenter
                      : style & DT_RIGHT ? Gdiplus::StringAlignmentFar
                                         : Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(style & DT_VCENTER ? Gdiplus::StringAlignmentCenter
                          : style & DT_BOTTOM ? Gdiplus::StringAlignmentFar
                                              : Gdiplus::StringAlignmentNear);
  INT flags = Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
  if (style & DT_SINGLELINE) flags |= Gdiplus::StringFormatFlagsNoWrap;
  format.SetFormatFlags(flags);
  format.SetTrimming(style & DT_END_ELLIPSIS ? Gdiplus::StringTrimmingEllipsisCharacter
                                             : Gdiplus::StringTrimmingNone);
}

// Wine's path text puts a figure of one point (a start that closes itself) after some
// glyphs (DejaVu Sans: after "u"), and its fill stops there, leaving the rest of the text
// undrawn. Such figures have no area: they are left out.
void DropPointFigures(Gdiplus::GraphicsPath& path) {
  const INT count = path.GetPointCount();
  if (count <= 0) return;
  std::vector<Gdiplus::PointF> points(static_cast<size_t>(count));
  std::vector<BYTE> types(static_cast<size_t>(count));
  if (path.GetPathPoints(points.data(), count) != Gdiplus::Ok || path.GetPathTypes(types.data(), count) != Gdiplus::Ok)
    return;
  std::vector<Gdiplus::PointF> keptPoints;
  std::vector<BYTE> keptTypes;
  for (INT start = 0; start < count;) {
    INT end = start + 1;
    while (end < count && (types[end] & Gdiplus::PathPointTypePathTypeMask) != Gdiplus::PathPointTypeStart) ++end;
    if (end - start > 1) {
      keptPoints.insert(keptPoints.end(), points.begin() + start, points.begin() + end);
      keptTypes.insert(keptTypes.end(), types.begin() + start, types.begin() + end);
    }
    start = end;
  }
  if (keptPoints.size() == points.size()) return;
  const Gdiplus::GraphicsPath kept(keptPoints.data(), keptTypes.data(), static_cast<INT>(keptPoints.size()));
  path.Reset();
  path.AddPath(&kept, FALSE);
}

}  // namespace

void DrawTextUI(CRenderContext& context, const std::wstring& text, RECT where, int fontId,
                DWORD color, UINT style, DWORD outlineColor) {
  if (text.empty() || where.right <= where.left || where.bottom <= where.top) return;
  CPaintManagerUI& manager = *context.manager;
  Gdiplus::Font* font = GetFontUI(manager, fontId, text);
  if (!font) return;
  const TWindowAttributes& window = manager.GetWindowAttributes();
  const std::wstring key = text + L"|" + std::to_wstring(fontId) + L"|" + std::to_wstring(color) + L"|" +
                          std::to_wstring(style) + L"|" + std::to_wstring(outlineColor);
  // GDI+ objects are made only when the text is not in the cache yet.
  DrawCachedLayer(context, where, key, [&](Gdiplus::Graphics& g) {
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    SetUpFormat(format, style);
    const Gdiplus::RectF layout = ToRectF(where);
    Gdiplus::SolidBrush brush{Gdiplus::Color(color ? color : 0xFF000000)};
    auto drawPlain = [&] {
      g.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(window.textRenderingHint));
      g.DrawString(text.c_str(), static_cast<INT>(text.size()), font, layout, &format, &brush);
    };
    if (!window.outlineText && !(outlineColor >> 24)) return drawPlain();
    // Outline text: the glyphs as a path, filled (and stroked when the control has an
    // outline colour), so edges stay smooth on a transparent surface.
    Gdiplus::FontFamily family;
    font->GetFamily(&family);
    // The lines are placed vertically here and the path is laid out from the top: Wine's
    // path text put centred lines at the top of a box lower down on the surface (Windows
    // places them itself; both agree so).
    Gdiplus::StringFormat pathFormat(&format);
    pathFormat.SetLineAlignment(Gdiplus::StringAlignmentNear);
    Gdiplus::RectF pathLayout = layout;
    if (format.GetLineAlignment() != Gdiplus::StringAlignmentNear) {
      Gdiplus::RectF lines;
      g.MeasureString(text.c_str(), static_cast<INT>(text.size()), font, layout, &pathFormat, &lines);
      const Gdiplus::REAL room = std::max(0.0f, layout.Height - lines.Height);
      pathLayout.Y += format.GetLineAlignment() == Gdiplus::StringAlignmentCenter ? room / 2 : room;
      pathLayout.Height -= room;
    }
    Gdiplus::GraphicsPath path;
    if (path.AddString(text.c_str(), static_cast<INT>(text.size()), &family, font->GetStyle(), font->GetSize(),
                       pathLayout, &pathFormat) != Gdiplus::Ok)
      return drawPlain();
    DropPointFigures(path);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    if (outlineColor >> 24) {
      Gdiplus::Pen pen(Gdiplus::Color(outlineColor), static_cast<Gdiplus::REAL>(manager.ScaleValue(2)));
      pen.SetLineJoin(Gdiplus::LineJoinRound);
      g.DrawPath(&pen, &path);
    }
    g.FillPath(&brush, &path);
  });
}

SIZE MeasureTextUI(CPaintManagerUI& manager, const std::wstring& text, int fontId) {
  if (text.empty()) return SIZE{};
  auto& measured = MeasuredTexts(manager);
  const auto key = std::make_pair(fontId, text);
  auto found = measured.find(key);
  if (found != measured.end()) return found->second;
  Gdiplus::Font* font = GetFontUI(manager, fontId, text);
  if (!font) return SIZE{};
  HDC dc = GetDC(nullptr);
  Gdiplus::RectF bounds;
  {
    Gdiplus::Graphics g(dc);
    g.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(manager.GetWindowAttributes().textRenderingHint));
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    format.SetFormatFlags(Gdiplus::StringFormatFlagsMeasureTrailingSpaces | Gdiplus::StringFormatFlagsNoWrap);
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), font, Gdiplus::PointF(0, 0), &format, &bounds);
  }
  ReleaseDC(nullptr, dc);
  if (measured.size() > 512) measured.clear();  // a bound for texts that keep changing
  return measured[key] = SIZE{static_cast<LONG>(bounds.Width + 1.5f), static_cast<LONG>(bounds.Height + 0.5f)};
}

}  // namespace DuiLib
