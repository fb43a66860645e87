// Toolkit-internal: the paint target, decoded images and image descriptors.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class CPaintManagerUI;

struct CRenderContext {
  CPaintManagerUI* manager;
  DWORD* bits;  // the surface itself: top-down premultiplied ARGB rows
  SIZE size;
  std::map<std::wstring, std::vector<DWORD>>* layers;  // drawn texts of this window
  RECT clip;  // where drawing may change pixels: the repainted part, narrowed by containers
};

// Narrows the context's clip to `rect` while it lives.
class CClipScope {
 public:
  CClipScope(CRenderContext& context, RECT rect) : context_(context), saved_(context.clip) {
    IntersectRect(&context.clip, &saved_, &rect);
  }
  ~CClipScope() { context_.clip = saved_; }
  CClipScope(const CClipScope&) = delete;
  CClipScope& operator=(const CClipScope&) = delete;

 private:
  CRenderContext& context_;
  const RECT saved_;
};

// One decoded image at one display scale. `pixelScale` is the scale (percent) its
// pixels were made for: 100 for the plain file, 150 for "name@150.png", the display
// scale for a rasterised SVG.
struct TImageUI {
  std::vector<DWORD> pixels;  // premultiplied, top-down rows, for direct blending
  LONG width = 0, height = 0;
  int pixelScale = 100;
  bool opaque = false;  // every pixel's alpha is 255: drawn unfaded, its rows are copied
  // Parts drawn at another size, by source rectangle and size.
  mutable std::map<std::array<LONG, 6>, std::vector<DWORD>> resampled;
};

// The image of skin file `file` for display scale `scale` (percent), decoded once and
// cached; null (traced once) when missing or undecodable. `mask` makes one colour
// transparent (0 = none).
const TImageUI* GetImage(const std::wstring& file, int scale, DWORD mask);
// The per-scale file choice: "name@150.png" when the skin has it, else `file`.
std::wstring ChooseScaledFile(const std::wstring& file, int scale);
void FreeImages();
// Starts decoding the images of `descriptors` for display scale `scale` on a worker
// thread (all but those GDI+ decodes); GetImage then waits for them, or decodes one
// itself that is not begun yet.
void PrefetchImages(const std::vector<std::wstring>& descriptors, int scale);

// An image descriptor: a plain path, or "file='..' source='l,t,r,b' source150='..'
// corner='l,t,r,b' dest='l,t,r,b' fade='255' mask='#AARRGGBB'".
struct TImageDescriptor {
  std::wstring file;
  RECT source = {}, dest = {}, corner = {};
  bool hasSource = false, hasDest = false;
  std::wstring scaledSource[5];  // "source100" .. "source200" as written
  BYTE fade = 255;
  DWORD mask = 0;
};
TImageDescriptor ParseImageDescriptor(const std::wstring& text);

// An SVG drawing's straight RGBA pixels at display scale `scale` (100 = 96 dpi), as the
// toolkit draws it; false when it does not parse or is too large.
bool RasterizeSvg(std::vector<unsigned char> bytes, int scale, int& width, int& height,
                  std::vector<unsigned char>& rgba);

// A PNG file's straight RGBA pixels, 8 bits a sample, as the toolkit draws them (a 16-bit
// sample keeps its high byte); false when it does not decode or is too large.
bool DecodePngRgba(const std::vector<unsigned char>& bytes, int& width, int& height,
                   std::vector<unsigned char>& rgba);

// Draws `descriptor` into `where` (physical pixels) at display scale `scale`.
bool DrawImageDescriptor(CRenderContext& context, const TImageDescriptor& descriptor,
                         RECT where, int scale);

// Direct pixel work on the surface, inside the context's clip: GDI+ resamples every
// pixel even when nothing is scaled, which costs a frame many times over.
// An unscaled part of an image, blended source-over with `fade` (255 = opaque).
void BlendImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, POINT source, BYTE fade);
// A solid rectangle with rounded corners (radius 0 = square), anti-aliased.
void FillRoundRectDirect(CRenderContext& context, RECT rect, int radius, DWORD argb);
// A part of an image stretched (bilinear, premultiplied) into `dest` and blended.
void StretchImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, RECT source, BYTE fade);
// Runs GDI+ drawing (`draw`, in surface coordinates) on a layer the size of `rect` and
// blends it onto the surface: GDI+ then works on a few pixels instead of the whole
// surface. The layer is kept under `key`: text or a border that did not change is not
// drawn again (`draw` is not called then). The cache belongs to the window and is
// emptied on a new scale.
void DrawCachedLayer(CRenderContext& context, RECT rect, const std::wstring& key,
                     const std::function<void(Gdiplus::Graphics&)>& draw);
// A soft shadow in the margin around `root` on a cleared surface of `size` pixels.
void PaintShadow(DWORD* bits, SIZE size, RECT root, int margin, DWORD argb);

// Layout-language values.
bool ParseBool(const std::wstring& value);
DWORD ParseColor(const std::wstring& value);  // "#AARRGGBB", "#RRGGBB", "0x..."
RECT ParseRect(const std::wstring& value);    // "l,t,r,b" (missing parts 0)
SIZE ParseSize(const std::wstring& value);

}  // namespace DuiLib

namespace DuiLib {

// Text of a control, drawn with the window's font list, rendering hint and outline
// setting. `style` takes DT_LEFT/CENTER/RIGHT, DT_TOP/VCENTER/BOTTOM, DT_SINGLELINE,
// DT_WORDBREAK and DT_END_ELLIPSIS.
void DrawTextUI(CRenderContext& context, const std::wstring& text, RECT where, int font,
                DWORD color, UINT style, DWORD outlineColor);
// Width and height of `text` in physical pixels (measured once per scale).
SIZE MeasureTextUI(CPaintManagerUI& manager, const std::wstring& text, int font);
// The window's measured texts at its scale, by font and text.
std::map<std::pair<int, std::wstring>, SIZE>& MeasuredTexts(CPaintManagerUI& manager);
// The GDI+ font that draws `text` with font-list id `font` (the default when unknown) at
// the window's scale, in the face TextFaceUI chooses.
Gdiplus::Font* GetFontUI(CPaintManagerUI& manager, int font, const std::wstring& text);
// The face `text` is drawn with in font-list id `font`: the font's own when the system
// has it with glyphs for the text, else a fallback (see CFaceChooser).
std::wstring TextFaceUI(CPaintManagerUI& manager, int font, const std::wstring& text);
Gdiplus::RectF ToRectF(RECT rect);
// A rectangle with rounded corners (radius in physical pixels) as a path.
void RoundedPath(Gdiplus::GraphicsPath& path, RECT rect, SIZE radius);

}  // namespace DuiLib
