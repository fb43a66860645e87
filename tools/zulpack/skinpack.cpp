#include "skinpack.h"

#include <cstdlib>
#include <cstring>

#include "duilib/uirender.h"
#include "qvbase/base/scopeguard.h"
#include "skinzip.h"
#include "spng.h"

namespace {

constexpr wchar_t kDrawings[] = L"png-sources\\";

// Straight RGBA pixels as a PNG file with 8-bit samples; with `dropOpaqueAlpha`, without
// the alpha channel when every pixel is opaque.
bool EncodePng(std::vector<unsigned char> rgba, int width, int height, bool dropOpaqueAlpha, std::vector<char>& png) {
  const size_t pixels = rgba.size() / 4;
  bool opaque = dropOpaqueAlpha;
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;
  if (opaque) {
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgba[i * 3], &rgba[i * 4], 3);
    rgba.resize(pixels * 3);
  }
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!context) return false;
  ScopeGuard freeContext([context] { spng_ctx_free(context); });
  spng_ihdr header = {};
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1) || spng_set_ihdr(context, &header) ||
      spng_encode_image(context, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return false;
  size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(context, &size, &error);
  if (!buffer || error) return false;
  const char* bytes = static_cast<const char*>(buffer);
  png.assign(bytes, bytes + size);
  free(buffer);
  return true;
}

// A PNG file whose samples have 16 bits: the window draws 8 bits of each.
bool HasDeepSamples(const std::vector<char>& png) {
  static const char start[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";  // signature, IHDR's length and type
  return png.size() > 24 && std::memcmp(png.data(), start, 16) == 0 && png[24] == 16;
}

}  // namespace

bool ZipSkin(const std::wstring& skin, std::vector<char>& zip, std::wstring& error) {
  auto drawings = [&skin](const std::wstring& file, std::vector<char> bytes, std::vector<ZipEntry>& entries,
                          std::wstring& why) {
    if (file.compare(0, wcslen(kDrawings), kDrawings) != 0) {
      // 16-bit samples only make the window's decoding slower (a background took 3 to 8
      // times as long): such a PNG is stored with the 8-bit pixels the window would draw.
      if (file.size() > 4 && _wcsicmp(file.c_str() + file.size() - 4, L".png") == 0 && HasDeepSamples(bytes)) {
        int width = 0, height = 0;
        std::vector<unsigned char> rgba;
        if (!DuiLib::DecodePngRgba({bytes.begin(), bytes.end()}, width, height, rgba) ||
            !EncodePng(std::move(rgba), width, height, true, bytes)) {
          why = skin + L"\\" + file + L": a PNG with 16-bit samples that cannot be stored with 8-bit ones";
          return false;
        }
      }
      entries.push_back({file, std::move(bytes)});
      return true;
    }
    const std::wstring leaf = file.substr(wcslen(kDrawings));
    if (leaf.size() < 5 || _wcsicmp(leaf.c_str() + leaf.size() - 4, L".svg") != 0 ||
        leaf.find(L'\\') != std::wstring::npos)
      return true;  // the drawings' folder holds nothing else the window reads
    const std::wstring stem = leaf.substr(0, leaf.size() - 4);
    for (int scale : {100, 125, 150, 175, 200}) {
      int width = 0, height = 0;
      std::vector<unsigned char> rgba;
      ZipEntry image{L"Image\\" + stem + (scale == 100 ? L"" : L"@" + std::to_wstring(scale)) + L".png", {}};
      if (!DuiLib::RasterizeSvg({bytes.begin(), bytes.end()}, scale, width, height, rgba) ||
          !EncodePng(std::move(rgba), width, height, false, image.data)) {
        why = skin + L"\\" + file + L": cannot be drawn as a PNG at " + std::to_wstring(scale) + L" %";
        return false;
      }
      entries.push_back(std::move(image));
    }
    return true;
  };
  return ZipFolder(skin, zip, error, drawings);
}
