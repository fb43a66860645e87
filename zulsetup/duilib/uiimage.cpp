// Images: decoding (libspng, libwebp, nanosvg, GDI+ for JPEG/GIF/BMP), the per-scale file
// choice, the cache, and drawing with source rectangles, nine-slice corners and fade.
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"
#include "decode.h"
#include "spng.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"

#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>

namespace DuiLib {

namespace {

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
  const size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// Skin images come from product teams: sizes past these are refused rather than
// allocated (16M pixels is a 64 MB image, several times a full-screen background).
constexpr int kMaxImageSide = 16384;
constexpr size_t kMaxImagePixels = size_t{16} << 20;

bool SizeAllowed(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         static_cast<size_t>(width * height) <= kMaxImagePixels;
}

// Premultiplied BGRA pixels from straight-alpha rows in BGRA order, or RGBA with
// `redFirst`. An opaque pixel (most of a background) keeps its colour as it is.
bool FromStraight(const unsigned char* from, int width, int height, bool redFirst, TImageUI& image) {
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  const size_t blue = redFirst ? 2 : 0, red = 2 - blue;
  for (DWORD& pixel : image.pixels) {
    const DWORD a = from[3];
    pixel = a == 255 ? 0xFF000000u | DWORD{from[red]} << 16 | DWORD{from[1]} << 8 | from[blue]
                     : a << 24 | (from[red] * a / 255) << 16 | (from[1] * a / 255) << 8 | from[blue] * a / 255;
    from += 4;
  }
  return true;
}

bool IsPng(const std::vector<unsigned char>& bytes) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

bool DecodePng(const std::vector<unsigned char>& bytes, TImageUI& image) {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  return DecodePngRgba(bytes, width, height, rgba) && FromStraight(rgba.data(), width, height, true, image);
}

bool DecodeWebp(const std::vector<unsigned char>& bytes, TImageUI& image) {
  int width = 0, height = 0;
  uint8_t* pixels = WebPDecodeBGRA(bytes.data(), bytes.size(), &width, &height);
  if (!pixels) return false;
  ScopeGuard freePixels([pixels] { WebPFree(pixels); });
  return FromStraight(pixels, width, height, false, image);
}

bool DecodeSvg(std::vector<unsigned char> bytes, int scale, TImageUI& image) {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  return RasterizeSvg(std::move(bytes), scale, width, height, rgba) &&
         FromStraight(rgba.data(), width, height, true, image);
}

// JPEG, GIF and BMP through GDI+, converted to premultiplied pixels straight into
// the image's own buffer (one pass, no intermediate bitmap).
bool DecodeGdiplus(const std::vector<unsigned char>& bytes, TImageUI& image) {
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (!stream) return false;
  ScopeGuard releaseStream([stream] { stream->Release(); });
  Gdiplus::Bitmap decoded(stream);
  if (decoded.GetLastStatus() != Gdiplus::Ok) return false;
  const int width = decoded.GetWidth(), height = decoded.GetHeight();
  if (width <= 0 || height <= 0) return false;
  image.pixels.resize(static_cast<size_t>(width) * height);
  Gdiplus::BitmapData data = {};
  data.Width = width;
  data.Height = height;
  data.Stride = width * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = image.pixels.data();
  Gdiplus::Rect all(0, 0, width, height);
  if (decoded.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                       &data) != Gdiplus::Ok)
    return false;
  decoded.UnlockBits(&data);
  image.width = width;
  image.height = height;
  return true;
}

void ApplyMask(TImageUI& image, DWORD mask) {
  for (DWORD& pixel : image.pixels)
    if ((pixel | 0xFF000000) == (mask | 0xFF000000)) pixel = 0;
}

}  // namespace

// PNG through libspng (GDI+ took 200-400 ms for a window background where 32-bit code
// is emulated). Ancillary chunks are only cached, not used: their room is kept small.
bool DecodePngRgba(const std::vector<unsigned char>& bytes, int& width, int& height,
                   std::vector<unsigned char>& rgba) {
  spng_ctx* context = spng_ctx_new(0);
  if (!context) return false;
  ScopeGuard freeContext([context] { spng_ctx_free(context); });
  spng_ihdr header = {};
  size_t size = 0;
  if (spng_set_image_limits(context, kMaxImageSide, kMaxImageSide) ||
      spng_set_chunk_limits(context, size_t{1} << 20, size_t{4} << 20) ||
      spng_set_png_buffer(context, bytes.data(), bytes.size()) || spng_get_ihdr(context, &header) ||
      !SizeAllowed(header.width, header.height) || spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size))
    return false;
  rgba.resize(size);
  if (spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return false;
  width = static_cast<int>(header.width);
  height = static_cast<int>(header.height);
  return true;
}

std::wstring ChooseScaledFile(const std::wstring& file, int scale) {
  if (scale == 100 || EndsWith(file, L".svg")) return file;
  const size_t dot = file.find_last_of(L'.');
  const size_t slash = file.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return file;
  const std::wstring variant = file.substr(0, dot) + L"@" + std::to_wstring(scale) + file.substr(dot);
  return CPaintManagerUI::HasSkinFile(variant) ? variant : file;
}

namespace {

// What identifies a decoded image: the chosen file and mask, and the scale for SVG
// (raster files are decoded once per chosen file, SVG once per scale).
struct TImageRequest {
  std::wstring file, chosen;
  int scale;
  DWORD mask;
  std::pair<std::wstring, int> Key() const {
    return {chosen + L"|" + std::to_wstring(mask), EndsWith(file, L".svg") ? scale : 0};
  }
};

TImageRequest Request(const std::wstring& file, int scale, DWORD mask) {
  return TImageRequest{file, ChooseScaledFile(file, scale), scale, mask};
}

bool UsesGdiplus(const std::wstring& file) {
  return !EndsWith(file, L".png") && !EndsWith(file, L".svg") && !EndsWith(file, L".webp");
}

// Null when the file is missing or does not decode (traced).
std::unique_ptr<TImageUI> Decode(const TImageRequest& request) {
  auto image = std::make_unique<TImageUI>();
  std::vector<unsigned char> bytes;
  bool decoded = false;
  if (!CPaintManagerUI::LoadSkinFile(request.chosen, bytes)) {
    DebugTrace(L"skin: image %s not found\r\n", request.chosen.c_str());
    return nullptr;
  }
  if (EndsWith(request.file, L".svg")) {
    decoded = DecodeSvg(bytes, request.scale, *image);
    image->pixelScale = request.scale;
  } else {
    decoded = IsPng(bytes)                          ? DecodePng(bytes, *image)
              : EndsWith(request.chosen, L".webp") ? DecodeWebp(bytes, *image)
                                                   : DecodeGdiplus(bytes, *image);
    image->pixelScale = request.chosen == request.file ? 100 : request.scale;
  }
  if (!decoded) {
    DebugTrace(L"skin: image %s does not decode\r\n", request.chosen.c_str());
    return nullptr;
  }
  if (request.mask) ApplyMask(*image, request.mask);
  image->opaque = std::all_of(image->pixels.begin(), image->pixels.end(),
                              [](DWORD pixel) { return pixel >> 24 == 255; });
  return image;
}

// The decoded images of the skin, and the images of a window's first view decoded
// ahead on a worker thread while the window is made (decoding was most of the first
// frame). The painting thread takes over a queued image it needs itself and waits only
// for one the worker is decoding.
class CImageStore {
 public:
  ~CImageStore() { Clear(); }

  const TImageUI* Get(const TImageRequest& request) {
    const auto key = request.Key();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      auto found = images_.find(key);
      if (found != images_.end()) return found->second.get();
      if (!busy_.count(key)) break;
      done_.wait(hold);
    }
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const TImageRequest& queued) { return queued.Key() == key; }),
                 queue_.end());
    busy_.insert(key);
    hold.unlock();
    std::unique_ptr<TImageUI> image = Decode(request);
    hold.lock();
    return Store(key, std::move(image));
  }

  void Prefetch(const std::vector<TImageRequest>& requests) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const TImageRequest& request : requests) {
      // Files that GDI+ decodes stay with the painting thread: their first decode loads
      // the system's imaging components, beside the window's own start-up (measured: it
      // slowed the window's creation by what it saved).
      if (UsesGdiplus(request.chosen)) continue;
      const auto key = request.Key();
      if (images_.count(key) || busy_.count(key) ||
          std::any_of(queue_.begin(), queue_.end(), [&](const TImageRequest& queued) { return queued.Key() == key; }))
        continue;
      queue_.push_back(request);
    }
    if (queue_.empty() || working_) return;
    if (worker_.joinable()) worker_.join();  // it has finished its last queue
    working_ = true;
    worker_ = std::thread([this] { Work(); });
  }

  // Every image is dropped (a new skin, the end of the toolkit); the worker stops first.
  void Clear() {
    std::unique_lock<std::mutex> hold(lock_);
    queue_.clear();
    hold.unlock();
    if (worker_.joinable()) worker_.join();
    hold.lock();
    images_.clear();
  }

 private:
  const TImageUI* Store(const std::pair<std::wstring, int>& key, std::unique_ptr<TImageUI> image) {
    busy_.erase(key);
    done_.notify_all();
    return (images_[key] = std::move(image)).get();  // a failure is kept too: traced once
  }

  void Work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!queue_.empty()) {
      const TImageRequest request = queue_.front();
      queue_.pop_front();
      const auto key = request.Key();
      busy_.insert(key);
      hold.unlock();
      std::unique_ptr<TImageUI> image = Decode(request);
      hold.lock();
      Store(key, std::move(image));
    }
    working_ = false;
  }

  std::mutex lock_;
  std::condition_variable done_;
  std::map<std::pair<std::wstring, int>, std::unique_ptr<TImageUI>> images_;
  std::set<std::pair<std::wstring, int>> busy_;  // being decoded
  std::deque<TImageRequest> queue_;                // waiting for the worker
  bool working_ = false;  // the worker has not finished the queue
  std::thread worker_;
};

CImageStore& Store() {
  static CImageStore store;
  return store;
}

}  // namespace

const TImageUI* GetImage(const std::wstring& file, int scale, DWORD mask) {
  return Store().Get(Request(file, scale, mask));
}

void PrefetchImages(const std::vector<std::wstring>& descriptors, int scale) {
  std::vector<TImageRequest> requests;
  for (const std::wstring& text : descriptors) {
    const TImageDescriptor descriptor = ParseImageDescriptor(text);
    if (!descriptor.file.empty()) requests.push_back(Request(descriptor.file, scale, descriptor.mask));
  }
  Store().Prefetch(requests);
}

void FreeImages() { Store().Clear(); }

bool RasterizeSvg(std::vector<unsigned char> bytes, int scale, int& width, int& height,
                  std::vector<unsigned char>& rgba) {
  bytes.push_back(0);  // nanosvg parses text in place
  NSVGimage* svg = nsvgParse(reinterpret_cast<char*>(bytes.data()), "px", 96.0f);
  if (!svg) return false;
  ScopeGuard freeImage([svg] { nsvgDelete(svg); });
  const float factor = scale / 100.0f;
  width = static_cast<int>(std::lround(svg->width * factor));
  height = static_cast<int>(std::lround(svg->height * factor));
  if (!SizeAllowed(width, height)) return false;
  NSVGrasterizer* rasterizer = nsvgCreateRasterizer();
  if (!rasterizer) return false;
  ScopeGuard freeRasterizer([rasterizer] { nsvgDeleteRasterizer(rasterizer); });
  rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  nsvgRasterize(rasterizer, svg, 0, 0, factor, rgba.data(), width, height, width * 4);
  return true;
}

TImageDescriptor ParseImageDescriptor(const std::wstring& text) {
  TImageDescriptor descriptor;
  if (text.find(L'=') == std::wstring::npos) {
    descriptor.file = text;
    return descriptor;
  }
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && iswspace(text[at])) ++at;
    const size_t equals = text.find(L'=', at);
    if (equals == std::wstring::npos || equals + 1 >= text.size()) break;
    const std::wstring name = text.substr(at, equals - at);
    const wchar_t quote = text[equals + 1];
    if (quote != L'\'' && quote != L'"') break;
    const size_t end = text.find(quote, equals + 2);
    if (end == std::wstring::npos) break;
    const std::wstring value = text.substr(equals + 2, end - equals - 2);
    at = end + 1;
    if (name == L"file" || name == L"res") {
      descriptor.file = value;
    } else if (name == L"source") {
      descriptor.source = ParseRect(value);
      descriptor.hasSource = true;
    } else if (name.compare(0, 6, L"source") == 0) {
      const int scale = _wtoi(name.c_str() + 6);
      if (scale >= 100 && scale <= 200 && scale % 25 == 0) descriptor.scaledSource[(scale - 100) / 25] = value;
    } else if (name == L"dest") {
      descriptor.dest = ParseRect(value);
      descriptor.hasDest = true;
    } else if (name == L"corner") {
      descriptor.corner = ParseRect(value);
    } else if (name == L"fade") {
      descriptor.fade = static_cast<BYTE>(_wtoi(value.c_str()));
    } else if (name == L"mask") {
      descriptor.mask = ParseColor(value);
    }
  }
  return descriptor;
}

namespace {

void DrawPart(CRenderContext& context, const TImageUI& image, BYTE fade, int dx, int dy, int dw, int dh, int sx,
              int sy, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (dw == sw && dh == sh) {
    BlendImageDirect(context, image, RECT{dx, dy, dx + dw, dy + dh}, POINT{sx, sy}, fade);
    return;
  }
  StretchImageDirect(context, image, RECT{dx, dy, dx + dw, dy + dh}, RECT{sx, sy, sx + sw, sy + sh}, fade);
}

}  // namespace

bool DrawImageDescriptor(CRenderContext& context, const TImageDescriptor& descriptor,
                         RECT where, int scale) {
  if (descriptor.file.empty()) return false;
  const TImageUI* image = GetImage(descriptor.file, scale, descriptor.mask);
  if (!image) return false;
  const int factor = image->pixelScale;
  // Source in the bitmap's pixels: an exact per-scale rectangle when the layout has
  // one for this scale and the pixels were made for it, else the 100 % one scaled.
  RECT source = {0, 0, image->width, image->height};
  const int slot = (scale - 100) / 25;
  if (scale % 25 == 0 && slot >= 0 && slot < 5 && factor == scale &&
      !descriptor.scaledSource[slot].empty()) {
    source = ParseRect(descriptor.scaledSource[slot]);
  } else if (descriptor.hasSource) {
    source = {MulDiv(descriptor.source.left, factor, 100), MulDiv(descriptor.source.top, factor, 100),
              MulDiv(descriptor.source.right, factor, 100), MulDiv(descriptor.source.bottom, factor, 100)};
  }
  RECT dest = where;
  if (descriptor.hasDest) {
    dest = {where.left + MulDiv(descriptor.dest.left, scale, 100), where.top + MulDiv(descriptor.dest.top, scale, 100),
            where.left + MulDiv(descriptor.dest.right, scale, 100), where.top + MulDiv(descriptor.dest.bottom, scale, 100)};
  }
  const RECT& c = descriptor.corner;
  const int sx = source.left, sy = source.top, sw = source.right - source.left, sh = source.bottom - source.top;
  const int dx = dest.left, dy = dest.top, dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  if (!c.left && !c.top && !c.right && !c.bottom) {
    DrawPart(context, *image, descriptor.fade, dx, dy, dw, dh, sx, sy, sw, sh);
    return true;
  }
  // Nine slices: corners keep their size (scaled with the display), edges stretch.
  const int sl = MulDiv(c.left, factor, 100), st = MulDiv(c.top, factor, 100);
  const int sr = MulDiv(c.right, factor, 100), sb = MulDiv(c.bottom, factor, 100);
  const int dl = MulDiv(c.left, scale, 100), dt = MulDiv(c.top, scale, 100);
  const int dr = MulDiv(c.right, scale, 100), db = MulDiv(c.bottom, scale, 100);
  const int sxs[3] = {sx, sx + sl, sx + sw - sr}, sws[3] = {sl, sw - sl - sr, sr};
  const int sys[3] = {sy, sy + st, sy + sh - sb}, shs[3] = {st, sh - st - sb, sb};
  const int dxs[3] = {dx, dx + dl, dx + dw - dr}, dws[3] = {dl, dw - dl - dr, dr};
  const int dys[3] = {dy, dy + dt, dy + dh - db}, dhs[3] = {dt, dh - dt - db, db};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      DrawPart(context, *image, descriptor.fade, dxs[column], dys[row], dws[column], dhs[row], sxs[column], sys[row],
               sws[column], shs[row]);
  return true;
}

bool ParseBool(const std::wstring& value) { return _wcsicmp(value.c_str(), L"true") == 0 || value == L"1"; }

DWORD ParseColor(const std::wstring& value) {
  const wchar_t* text = value.c_str();
  while (*text == L'#' || iswspace(*text)) ++text;
  if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text += 2;
  DWORD color = wcstoul(text, nullptr, 16);
  if (wcslen(text) <= 6) color |= 0xFF000000;
  return color;
}

RECT ParseRect(const std::wstring& value) {
  long parts[4] = {};
  swscanf(value.c_str(), L"%ld,%ld,%ld,%ld", &parts[0], &parts[1], &parts[2], &parts[3]);
  return RECT{parts[0], parts[1], parts[2], parts[3]};
}

SIZE ParseSize(const std::wstring& value) {
  long parts[2] = {};
  swscanf(value.c_str(), L"%ld,%ld", &parts[0], &parts[1]);
  return SIZE{parts[0], parts[1]};
}

}  // namespace DuiLib
