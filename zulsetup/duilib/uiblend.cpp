// Direct pixel work on the premultiplied surface.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "duilib/uirender.h"

namespace DuiLib {

namespace {

// The part of `r` inside the surface and the context's clip.
RECT Visible(const CRenderContext& context, RECT r) {
  // Each side takes the tightest of the rectangle, the surface edge and the clip. When these do
  // not overlap, right ends at or below left (or bottom at or below top), and the callers' loops
  // then run zero times.
  r.left = std::max<LONG>({r.left, 0, context.clip.left});
  r.top = std::max<LONG>({r.top, 0, context.clip.top});
  r.right = std::min<LONG>({r.right, context.size.cx, context.clip.right});
  r.bottom = std::min<LONG>({r.bottom, context.size.cy, context.clip.bottom});
  return r;
}

// Premultiplied source-over: target * (255 - alpha) / 256 plus source, two channels at a time. Red
// and blue sit in the low byte of each 16-bit half; alpha and green are shifted down by 8 and
// masked back in place with 0xFF00FF00, so no shift back is needed. Example: alpha 128, target
// channel 200 gives (200 * 127 + 128) >> 8 = 99.
inline DWORD Over(DWORD source, DWORD target) {
  const DWORD alpha = source >> 24;
  if (alpha == 255) return source;
  if (alpha == 0) return target;
  const DWORD keep = 255 - alpha;
  const DWORD rb = (((target & 0x00FF00FF) * keep + 0x00800080) >> 8) & 0x00FF00FF;
  const DWORD ag = ((((target >> 8) & 0x00FF00FF) * keep + 0x00800080)) & 0xFF00FF00;
  return source + rb + ag;
}

// Scales all four channels by fade / 256 with the same two-lane trick, so a faded pixel stays
// premultiplied. Example: fade 128 on alpha 255 gives 0x8080 masked to 0x80.
inline DWORD Faded(DWORD pixel, DWORD fade) {
  const DWORD rb = (((pixel & 0x00FF00FF) * fade + 0x00800080) >> 8) & 0x00FF00FF;
  const DWORD ag = ((((pixel >> 8) & 0x00FF00FF) * fade + 0x00800080)) & 0xFF00FF00;
  return rb | ag;
}

// Premultiplied `argb` at coverage 0..255.
inline DWORD Premultiplied(DWORD argb, DWORD coverage) {
  // Alpha is rounded and colour channels are truncated. Example: 0x80FF0000 at coverage 255 gives
  // alpha (128 * 255 + 127) / 255 = 128 and red 255 * 128 / 255 = 128, so 0x80800000.
  const DWORD alpha = ((argb >> 24) * coverage + 127) / 255;
  return alpha << 24 | (((argb >> 16) & 0xFF) * alpha / 255) << 16 | (((argb >> 8) & 0xFF) * alpha / 255) << 8 |
         ((argb & 0xFF) * alpha / 255);
}

}  // namespace

namespace {

// `width` by `height` premultiplied pixels, from `source` on, blended onto `dest`;
// `opaque` pixels drawn unfaded are copied.
void BlendPixels(CRenderContext& context, const DWORD* pixels, int width, int height, RECT dest, POINT source,
                 BYTE fade, bool opaque) {
  // Keep the source inside the pixels.
  dest.right = std::min<LONG>(dest.right, dest.left + width - source.x);
  // Example: width 100, source.x 30, dest.left 10 caps dest.right at 80, so at most 70 columns are
  // read.
  dest.bottom = std::min<LONG>(dest.bottom, dest.top + height - source.y);
  const RECT r = Visible(context, dest);
  for (LONG y = r.top; y < r.bottom; ++y) {
    // Offset so that from[x] and to[x] share the surface x. With dest.left 10 and source.x 30,
    // surface column 10 reads source column 30.
    const DWORD* from = pixels + static_cast<size_t>(source.y + y - dest.top) * width + source.x - dest.left;
    DWORD* to = context.bits + static_cast<size_t>(y) * context.size.cx;
    // The width check keeps a row that is empty or negative from reaching memcpy as a huge size_t
    // count.
    if (fade == 255 && opaque) {
      if (r.right > r.left) memcpy(to + r.left, from + r.left, (r.right - r.left) * sizeof(DWORD));
    } else if (fade == 255) {
      for (LONG x = r.left; x < r.right; ++x) to[x] = Over(from[x], to[x]);
    } else {
      // Fading first lowers the alpha too, so more of the target shows through.
      for (LONG x = r.left; x < r.right; ++x) to[x] = Over(Faded(from[x], fade), to[x]);
    }
  }
}

// `source` of the image resampled (bilinear, premultiplied) to `width` by `height`.
std::vector<DWORD> Resample(const TImageUI& image, RECT source, int width, int height) {
  const int imageWidth = image.width, imageHeight = image.height;
  const int sw = source.right - source.left, sh = source.bottom - source.top;
  // Source pixels per destination pixel. Example: a 10-pixel part stretched to 20 gives 0.5.
  const float fx = static_cast<float>(sw) / width, fy = static_cast<float>(sh) / height;
  // Clamping to the part first repeats its edge pixels instead of sampling image pixels outside
  // the part.
  auto at = [&](int x, int y) {
    x = std::min(std::max(x, static_cast<int>(source.left)), static_cast<int>(source.right) - 1);
    y = std::min(std::max(y, static_cast<int>(source.top)), static_cast<int>(source.bottom) - 1);
    x = std::min(std::max(x, 0), imageWidth - 1);
    y = std::min(std::max(y, 0), imageHeight - 1);
    return image.pixels[static_cast<size_t>(y) * imageWidth + x];
  };
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Maps destination pixel centres to source centres. Example: fy 0.5 at y 0 gives sy = top -
    // 0.25, so y0 = top - 1 (clamped to top by at) and wy = 192.
    const float sy = source.top + (y + 0.5f) * fy - 0.5f;
    const int y0 = static_cast<int>(std::floor(sy));
    const DWORD wy = static_cast<DWORD>((sy - y0) * 256);
    DWORD* to = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const float sx = source.left + (x + 0.5f) * fx - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const DWORD wx = static_cast<DWORD>((sx - x0) * 256);
      const DWORD p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
      DWORD pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const DWORD top = ((p00 >> shift) & 0xFF) * (256 - wx) + ((p10 >> shift) & 0xFF) * wx;
        const DWORD bottom = ((p01 >> shift) & 0xFF) * (256 - wx) + ((p11 >> shift) & 0xFF) * wx;
        // Each channel, alpha included, is interpolated with weights in 1/256 steps. The largest
        // sum, 255 * 256 * 256, fits in a DWORD, and >> 16 removes both weight scales.
        pixel |= ((top * (256 - wy) + bottom * wy) >> 16) << shift;
      }
      to[x] = pixel;
    }
  }
  return pixels;
}

}  // namespace

void BlendImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, POINT source, BYTE fade) {
  BlendPixels(context, image.pixels.data(), image.width, image.height, dest, source, fade, image.opaque);
}

void FillRoundRectDirect(CRenderContext& context, RECT rect, int radius, DWORD argb) {
  const RECT r = Visible(context, rect);
  const DWORD solid = Premultiplied(argb, 255);
  // The radius is capped at half the shorter side so opposite arcs never cross. Example: a 10 by 6
  // rectangle with radius 8 uses 3.
  radius = std::max(0, std::min<int>(radius, std::min(rect.right - rect.left, rect.bottom - rect.top) / 2));
  for (LONG y = r.top; y < r.bottom; ++y) {
    DWORD* row = context.bits + static_cast<size_t>(y) * context.size.cx;
    // Only the first and last `radius` rows touch a corner; cy is the centre row of that corner's
    // arc.
    const bool arcs = y < rect.top + radius || y >= rect.bottom - radius;
    const float cy = static_cast<float>(y < rect.top + radius ? rect.top + radius : rect.bottom - radius);
    // Only pixels of the corner squares need a coverage: the distance from the arc's
    // centre. The rest of the row is covered fully.
    auto arc = [&](LONG x, float cx) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      // Coverage falls from 1 to 0 across one pixel around the arc. Example: radius 4 with a pixel
      // centre 4 from the centre gives 0.5, which becomes 127.
      const float coverage = std::min(1.0f, std::max(0.0f, radius - std::sqrt(dx * dx + dy * dy) + 0.5f));
      if (coverage > 0) row[x] = Over(Premultiplied(argb, static_cast<DWORD>(coverage * 255)), row[x]);
    };
    // In corner rows, the solid span lies between the two corner squares; in other rows it is the
    // whole visible row.
    const LONG from = arcs ? std::max<LONG>(r.left, rect.left + radius) : r.left;
    const LONG to = arcs ? std::min<LONG>(r.right, rect.right - radius) : r.right;
    for (LONG x = r.left; x < std::min(from, r.right); ++x) arc(x, static_cast<float>(rect.left + radius));
    if (solid >> 24 == 255) {
      if (from < to) std::fill(row + from, row + to, solid);
    } else {
      for (LONG x = from; x < to; ++x) row[x] = Over(solid, row[x]);
    }
    // Starting at max(from, to) keeps pixels already drawn by the left arc from being drawn again
    // when the visible part lies within the left corner.
    for (LONG x = std::max(from, to); x < r.right; ++x) arc(x, static_cast<float>(rect.right - radius));
  }
}

void StretchImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, RECT source, BYTE fade) {
  const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  // An empty destination or source part draws nothing and adds no cache entry.
  if (dw <= 0 || dh <= 0 || source.right <= source.left || source.bottom <= source.top) return;
  // Resampled once per part and size: a repaint only blends.
  const std::array<LONG, 6> key = {source.left, source.top, source.right, source.bottom, dw, dh};
  auto found = image.resampled.find(key);
  if (found == image.resampled.end()) {
    if (image.resampled.size() > 64) image.resampled.clear();  // a bound for sizes that keep changing
    found = image.resampled.emplace(key, Resample(image, source, dw, dh)).first;
  }
  // Resampling opaque pixels keeps them opaque.
  BlendPixels(context, found->second.data(), dw, dh, dest, POINT{0, 0}, fade, image.opaque);
}

namespace {

// Always blended, never copied: antialiased drawing leaves partial alpha at edges.
void BlendLayer(CRenderContext& context, const std::vector<DWORD>& pixels, RECT rect) {
  BlendPixels(context, pixels.data(), rect.right - rect.left, rect.bottom - rect.top, rect, POINT{0, 0}, 255, false);
}

// The GDI+ bitmap draws straight into the zeroed (transparent) vector as premultiplied ARGB. The
// translation lets `draw` use surface coordinates.
std::vector<DWORD> DrawLayer(RECT rect, const std::function<void(Gdiplus::Graphics&)>& draw) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height, 0);
  Gdiplus::Bitmap layer(width, height, width * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
  Gdiplus::Graphics graphics(&layer);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.TranslateTransform(static_cast<Gdiplus::REAL>(-rect.left), static_cast<Gdiplus::REAL>(-rect.top));
  draw(graphics);
  // A synchronous flush finishes the drawing before the pixels are handed back.
  graphics.Flush(Gdiplus::FlushIntentionSync);
  return pixels;
}

}  // namespace

void DrawCachedLayer(CRenderContext& context, RECT rect, const std::wstring& key,
                     const std::function<void(Gdiplus::Graphics&)>& draw) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // Layers with a side above 4096 are skipped, which caps one layer at 4096 * 4096 * 4 bytes, 64
  // MiB.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
  // The size is part of the key, so the same key at a new size draws again. Example: "title" at
  // 120 by 24 becomes "title|120x24".
  const std::wstring fullKey = key + L"|" + std::to_wstring(width) + L"x" + std::to_wstring(height);
  auto found = context.layers->find(fullKey);
  if (found == context.layers->end()) {
    if (context.layers->size() > 512) context.layers->clear();  // a bound for labels that keep changing
    found = context.layers->emplace(fullKey, DrawLayer(rect, draw)).first;
  }
  BlendLayer(context, found->second, rect);
}

void PaintShadow(DWORD* bits, SIZE size, RECT root, int margin, DWORD argb) {
  if (margin <= 0) return;
  const RECT r = {std::max<LONG>(root.left - margin, 0), std::max<LONG>(root.top - margin, 0),
                  std::min<LONG>(root.right + margin, size.cx), std::min<LONG>(root.bottom + margin, size.cy)};
  for (LONG y = r.top; y < r.bottom; ++y) {
    DWORD* row = bits + static_cast<size_t>(y) * size.cx;
    // Distance in rows from the window's edge: both the row just above and the row just below
    // count 1.
    const LONG dy = y < root.top ? root.top - y : y >= root.bottom ? y - root.bottom + 1 : 0;
    for (LONG x = r.left; x < r.right; ++x) {
      const LONG dx = x < root.left ? root.left - x : x >= root.right ? x - root.right + 1 : 0;
      if (!dx && !dy) {
        // Setting x to root.right - 1 lets the loop's increment land on the first column right of
        // the window.
        x = std::max<LONG>(x, root.right - 1);  // the window itself: skip to its right edge
        continue;
      }
      const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      // A linear falloff, squared. Example: margin 10 at distance 5 gives 0.25, so coverage 63.
      // The pixel is overwritten, not blended, and at or past the margin it becomes 0.
      const float fall = std::max(0.0f, 1.0f - distance / margin);
      row[x] = Premultiplied(argb, static_cast<DWORD>(fall * fall * 255));
    }
  }
}

}  // namespace DuiLib
