// Direct pixel work on the premultiplied surface.
#include <algorithm>
#include <cmath>

#include "duilib/uirender.h"

namespace DuiLib {

namespace {

// The part of `r` inside the surface and the graphics' clip.
RECT Visible(CRenderContext& context, RECT r) {
  Gdiplus::Rect clip;
  context.graphics->GetClipBounds(&clip);
  r.left = std::max<LONG>({r.left, 0, clip.X});
  r.top = std::max<LONG>({r.top, 0, clip.Y});
  r.right = std::min<LONG>({r.right, context.size.cx, clip.X + clip.Width});
  r.bottom = std::min<LONG>({r.bottom, context.size.cy, clip.Y + clip.Height});
  return r;
}

inline DWORD Over(DWORD source, DWORD target) {
  const DWORD alpha = source >> 24;
  if (alpha == 255) return source;
  if (alpha == 0) return target;
  const DWORD keep = 255 - alpha;
  const DWORD rb = (((target & 0x00FF00FF) * keep + 0x00800080) >> 8) & 0x00FF00FF;
  const DWORD ag = ((((target >> 8) & 0x00FF00FF) * keep + 0x00800080)) & 0xFF00FF00;
  return source + rb + ag;
}

inline DWORD Faded(DWORD pixel, DWORD fade) {
  const DWORD rb = (((pixel & 0x00FF00FF) * fade + 0x00800080) >> 8) & 0x00FF00FF;
  const DWORD ag = ((((pixel >> 8) & 0x00FF00FF) * fade + 0x00800080)) & 0xFF00FF00;
  return rb | ag;
}

// Premultiplied `argb` at coverage 0..255.
inline DWORD Premultiplied(DWORD argb, DWORD coverage) {
  const DWORD alpha = ((argb >> 24) * coverage + 127) / 255;
  return alpha << 24 | (((argb >> 16) & 0xFF) * alpha / 255) << 16 | (((argb >> 8) & 0xFF) * alpha / 255) << 8 |
         ((argb & 0xFF) * alpha / 255);
}

}  // namespace

void BlendImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, POINT source, BYTE fade) {
  const int width = static_cast<int>(image.bitmap->GetWidth()), height = static_cast<int>(image.bitmap->GetHeight());
  // Keep the source inside the image.
  dest.right = std::min<LONG>(dest.right, dest.left + width - source.x);
  dest.bottom = std::min<LONG>(dest.bottom, dest.top + height - source.y);
  const RECT r = Visible(context, dest);
  for (LONG y = r.top; y < r.bottom; ++y) {
    const DWORD* from = image.pixels.data() + static_cast<size_t>(source.y + y - dest.top) * width + source.x - dest.left;
    DWORD* to = context.bits + static_cast<size_t>(y) * context.size.cx;
    for (LONG x = r.left; x < r.right; ++x) to[x] = Over(fade == 255 ? from[x] : Faded(from[x], fade), to[x]);
  }
}

void FillRoundRectDirect(CRenderContext& context, RECT rect, int radius, DWORD argb) {
  const RECT r = Visible(context, rect);
  const DWORD solid = Premultiplied(argb, 255);
  radius = std::min<int>(radius, std::min(rect.right - rect.left, rect.bottom - rect.top) / 2);
  for (LONG y = r.top; y < r.bottom; ++y) {
    DWORD* row = context.bits + static_cast<size_t>(y) * context.size.cx;
    for (LONG x = r.left; x < r.right; ++x) {
      // Only the corner squares need a coverage: the distance from the arc's centre.
      const float cx = x < rect.left + radius ? rect.left + radius : x >= rect.right - radius ? rect.right - radius : -1.0f;
      const float cy = y < rect.top + radius ? rect.top + radius : y >= rect.bottom - radius ? rect.bottom - radius : -1.0f;
      if (cx < 0 || cy < 0) {
        row[x] = Over(solid, row[x]);
        continue;
      }
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float coverage = std::min(1.0f, std::max(0.0f, radius - std::sqrt(dx * dx + dy * dy) + 0.5f));
      if (coverage > 0) row[x] = Over(Premultiplied(argb, static_cast<DWORD>(coverage * 255)), row[x]);
    }
  }
}

void StretchImageDirect(CRenderContext& context, const TImageUI& image, RECT dest, RECT source, BYTE fade) {
  const int width = static_cast<int>(image.bitmap->GetWidth()), height = static_cast<int>(image.bitmap->GetHeight());
  const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const int sw = source.right - source.left, sh = source.bottom - source.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const RECT r = Visible(context, dest);
  const float fx = static_cast<float>(sw) / dw, fy = static_cast<float>(sh) / dh;
  auto at = [&](int x, int y) {
    x = std::min(std::max(x, static_cast<int>(source.left)), static_cast<int>(source.right) - 1);
    y = std::min(std::max(y, static_cast<int>(source.top)), static_cast<int>(source.bottom) - 1);
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    return image.pixels[static_cast<size_t>(y) * width + x];
  };
  for (LONG y = r.top; y < r.bottom; ++y) {
    const float sy = source.top + (y - dest.top + 0.5f) * fy - 0.5f;
    const int y0 = static_cast<int>(std::floor(sy));
    const DWORD wy = static_cast<DWORD>((sy - y0) * 256);
    DWORD* to = context.bits + static_cast<size_t>(y) * context.size.cx;
    for (LONG x = r.left; x < r.right; ++x) {
      const float sx = source.left + (x - dest.left + 0.5f) * fx - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const DWORD wx = static_cast<DWORD>((sx - x0) * 256);
      const DWORD p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
      DWORD pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const DWORD top = ((p00 >> shift) & 0xFF) * (256 - wx) + ((p10 >> shift) & 0xFF) * wx;
        const DWORD bottom = ((p01 >> shift) & 0xFF) * (256 - wx) + ((p11 >> shift) & 0xFF) * wx;
        pixel |= ((top * (256 - wy) + bottom * wy) >> 16) << shift;
      }
      to[x] = Over(fade == 255 ? pixel : Faded(pixel, fade), to[x]);
    }
  }
}

namespace {

void BlendLayer(CRenderContext& context, const std::vector<DWORD>& pixels, RECT rect) {
  const int width = rect.right - rect.left;
  const RECT r = Visible(context, rect);
  for (LONG y = r.top; y < r.bottom; ++y) {
    const DWORD* from = pixels.data() + static_cast<size_t>(y - rect.top) * width - rect.left;
    DWORD* to = context.bits + static_cast<size_t>(y) * context.size.cx;
    for (LONG x = r.left; x < r.right; ++x) to[x] = Over(from[x], to[x]);
  }
}

std::vector<DWORD> DrawLayer(CRenderContext& context, RECT rect, const std::function<void(Gdiplus::Graphics&)>& draw) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height, 0);
  Gdiplus::Bitmap layer(width, height, width * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
  Gdiplus::Graphics graphics(&layer);
  graphics.SetInterpolationMode(context.graphics->GetInterpolationMode());
  graphics.SetPixelOffsetMode(context.graphics->GetPixelOffsetMode());
  graphics.SetSmoothingMode(context.graphics->GetSmoothingMode());
  graphics.TranslateTransform(static_cast<Gdiplus::REAL>(-rect.left), static_cast<Gdiplus::REAL>(-rect.top));
  draw(graphics);
  graphics.Flush(Gdiplus::FlushIntentionSync);
  return pixels;
}

}  // namespace

void DrawCachedLayer(CRenderContext& context, RECT rect, const std::wstring& key,
                     const std::function<void(Gdiplus::Graphics&)>& draw) {
  if (!context.bits || !context.layers) {
    DrawOffscreen(context, rect, draw);
    return;
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
  const std::wstring fullKey = key + L"|" + std::to_wstring(width) + L"x" + std::to_wstring(height);
  auto found = context.layers->find(fullKey);
  if (found == context.layers->end()) {
    if (context.layers->size() > 512) context.layers->clear();  // a bound for labels that keep changing
    found = context.layers->emplace(fullKey, DrawLayer(context, rect, draw)).first;
  }
  BlendLayer(context, found->second, rect);
}

void DrawOffscreen(CRenderContext& context, RECT rect, const std::function<void(Gdiplus::Graphics&)>& draw) {
  if (!context.bits) {
    draw(*context.graphics);
    return;
  }
  const RECT r = Visible(context, rect);
  if (r.right <= r.left || r.bottom <= r.top) return;
  BlendLayer(context, DrawLayer(context, r, draw), r);
}

void PaintShadowDirect(CRenderContext& context, RECT root, int margin, DWORD argb) {
  if (margin <= 0) return;
  const RECT r = Visible(context, RECT{root.left - margin, root.top - margin, root.right + margin, root.bottom + margin});
  for (LONG y = r.top; y < r.bottom; ++y) {
    DWORD* row = context.bits + static_cast<size_t>(y) * context.size.cx;
    const LONG dy = y < root.top ? root.top - y : y >= root.bottom ? y - root.bottom + 1 : 0;
    for (LONG x = r.left; x < r.right; ++x) {
      const LONG dx = x < root.left ? root.left - x : x >= root.right ? x - root.right + 1 : 0;
      if (!dx && !dy) {
        x = std::max<LONG>(x, root.right - 1);  // the window itself: skip to its right edge
        continue;
      }
      const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      const float fall = std::max(0.0f, 1.0f - distance / margin);
      row[x] = Premultiplied(argb, static_cast<DWORD>(fall * fall * 255));
    }
  }
}

}  // namespace DuiLib
