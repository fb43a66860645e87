// What the packager does for product teams: it compiles the product's Lua sources
// itself (the same bytes as luac5.2 makes of the same file named the same way, compile
// errors as "file:line: what") and zips a skin folder into a package that minizip reads,
// storing a PNG with 16-bit samples with the 8-bit pixels the window draws of it.
#include <gtest/gtest.h>

#include <windows.h>
#include <unzip.h>

#include <cstdlib>

#include "duilib/uirender.h"
#include "qvbase/base/textconv.h"
#include "spng.h"
#include "zulpack/luachunk.h"
#include "zulpack/skinpack.h"
#include "zulpack/skinzip.h"
#include "testinstaller.h"

namespace {

std::vector<char> Bytes(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

TEST(ProductPackaging, CompiledScriptIsWhatLuacMakes) {
  // luac5.2 compiled the install script at build time as "INSTSCRIPT.lua", in its folder.
  const std::string source = zultest::ReadFileText(ZUL_PRODUCT_INSTSCRIPT);
  const std::string expected = zultest::ReadFileText(ZUL_LUAC_INSTSCRIPT);
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(expected.empty());
  std::vector<char> chunk;
  std::string error;
  ASSERT_TRUE(CompileLuaChunk(L"INSTSCRIPT.lua", Bytes(source), chunk, error)) << error;
  EXPECT_EQ(std::string(chunk.begin(), chunk.end()), expected);
}

TEST(ProductPackaging, CompileErrorNamesFileAndLine) {
  std::vector<char> chunk;
  std::string error;
  EXPECT_FALSE(CompileLuaChunk(L"broken.lua", Bytes("local a = 1\nx = = 1\n"), chunk, error));
  EXPECT_EQ(error, "broken.lua:2: unexpected symbol near '='");
}

TEST(ProductPackaging, OnlyLuaSourcesAreCompiled) {
  EXPECT_TRUE(IsLuaSource(L"C:\\product\\GLOBAL_VAR.lua"));
  EXPECT_TRUE(IsLuaSource(L"INSTSCRIPT.LUA"));
  EXPECT_FALSE(IsLuaSource(L"INSTSCRIPT.LUAC"));
  EXPECT_FALSE(IsLuaSource(L".lua"));
}

// minizip opens files by their ANSI name: the test folder's path is ASCII.
std::string ReadEntry(unzFile zip, const std::string& name) {
  std::string content;
  if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) return "<missing>";
  char buffer[4096];
  for (int read; (read = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0;) content.append(buffer, read);
  unzCloseCurrentFile(zip);
  return content;
}

TEST(ProductPackaging, SkinFolderIsZippedForTheToolkit) {
  zultest::CTempFolder folder(L"zulskinzip");
  const std::wstring skin = folder.File(L"skin");
  CreateDirectoryW(skin.c_str(), nullptr);
  CreateDirectoryW((skin + L"\\Layout").c_str(), nullptr);
  CreateDirectoryW((skin + L"\\Image").c_str(), nullptr);
  const std::string layout = "<Window size=\"600,460\"><Include source=\"font.xml\" /></Window>";
  std::string image(70000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7) % 251);
  ASSERT_TRUE(zultest::WriteFileText(skin + L"\\Layout\\Layout.xml", layout));
  ASSERT_TRUE(zultest::WriteFileText(skin + L"\\font.xml", "<Window />"));
  ASSERT_TRUE(zultest::WriteFileText(skin + L"\\Image\\logo@150.png", image));
  ASSERT_TRUE(zultest::WriteFileText(skin + L"\\Image\\empty.svg", ""));

  std::vector<char> bytes;
  std::wstring error;
  ASSERT_TRUE(ZipFolder(skin, bytes, error)) << error.size();
  const std::wstring zipPath = folder.File(L"skin.zip");
  ASSERT_TRUE(zultest::WriteFileText(zipPath, std::string(bytes.begin(), bytes.end())));
  std::string ansiPath(zipPath.begin(), zipPath.end());
  unzFile zip = unzOpen(ansiPath.c_str());
  ASSERT_NE(zip, nullptr);
  unz_global_info info = {};
  unzGetGlobalInfo(zip, &info);
  EXPECT_EQ(info.number_entry, 4u);
  EXPECT_EQ(ReadEntry(zip, "Layout/Layout.xml"), layout);
  EXPECT_EQ(ReadEntry(zip, "font.xml"), "<Window />");
  EXPECT_EQ(ReadEntry(zip, "Image/logo@150.png"), image);
  EXPECT_EQ(ReadEntry(zip, "Image/empty.svg"), "");
  unzClose(zip);
}

// A PNG file of `width` x `height` pixels, `depth` bits a sample, of colour type
// `colourType` (SPNG_COLOR_TYPE_...): samples vary in both bytes, alpha (when there is
// one) from clear to opaque.
std::string Png(int width, int height, int depth, int colourType) {
  const int channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
  const int bytesPerSample = depth / 8;
  std::vector<unsigned char> samples(static_cast<size_t>(width) * height * channels * bytesPerSample);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>((i * 37 + i / 7) % 256);
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr header = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint8_t>(depth),
                      static_cast<uint8_t>(colourType), 0, 0, 0};
  std::string png;
  size_t size = 0;
  int error = 0;
  if (!spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1) && !spng_set_ihdr(context, &header) &&
      !spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    if (void* buffer = spng_get_png_buffer(context, &size, &error)) {
      png.assign(static_cast<const char*>(buffer), size);
      free(buffer);
    }
  spng_ctx_free(context);
  return png;
}

std::vector<unsigned char> Pixels(const std::string& png) {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  if (!DuiLib::DecodePngRgba({png.begin(), png.end()}, width, height, rgba)) return {};
  return rgba;
}

// A 16-bit PNG decodes several times slower than the same pixels in 8 bits (a window
// background took 60 ms where its 8-bit form took 8): the skin carries the 8-bit form,
// which the window draws exactly as it drew the original; an 8-bit PNG goes in as it is.
TEST(ProductPackaging, DeepPngIsStoredWithThePixelsTheWindowDraws) {
  const struct {
    const char* name;
    int depth, colourType;
    int storedColourType;  // the stored file's
  } cases[] = {
      {"rgb16", 16, SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR},
      {"rgba16", 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
      {"grey16", 16, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_TRUECOLOR},
      {"rgba8", 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
  };
  zultest::CTempFolder folder(L"zulskindeep");
  const std::wstring skin = folder.File(L"skin");
  CreateDirectoryW(skin.c_str(), nullptr);
  CreateDirectoryW((skin + L"\\Image").c_str(), nullptr);
  for (const auto& c : cases) {
    const std::string png = Png(37, 23, c.depth, c.colourType);
    ASSERT_FALSE(Pixels(png).empty()) << c.name;
    ASSERT_TRUE(zultest::WriteFileText(skin + L"\\Image\\" + Utf8ToWide(c.name) + L".png", png));
  }
  std::vector<char> bytes;
  std::wstring error;
  ASSERT_TRUE(ZipSkin(skin, bytes, error)) << WideToUtf8(error);
  const std::wstring zipPath = folder.File(L"skin.zip");
  ASSERT_TRUE(zultest::WriteFileText(zipPath, std::string(bytes.begin(), bytes.end())));
  unzFile zip = unzOpen(std::string(zipPath.begin(), zipPath.end()).c_str());
  ASSERT_NE(zip, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = Png(37, 23, c.depth, c.colourType);
    const std::string stored = ReadEntry(zip, std::string("Image/") + c.name + ".png");
    ASSERT_GT(stored.size(), 25u);
    EXPECT_EQ(stored[24], 8) << "bit depth";
    EXPECT_EQ(stored[25], c.storedColourType) << "colour type";
    EXPECT_EQ(Pixels(stored), Pixels(original));
    if (c.depth == 8) {
      EXPECT_EQ(stored, original);
    }
  }
  unzClose(zip);

  // A file that says 16 bits but does not decode is named, and nothing is zipped.
  const std::string broken = Png(37, 23, 16, SPNG_COLOR_TYPE_TRUECOLOR).substr(0, 60);
  ASSERT_TRUE(zultest::WriteFileText(skin + L"\\Image\\broken.png", broken));
  EXPECT_FALSE(ZipSkin(skin, bytes, error));
  EXPECT_NE(error.find(L"Image\\broken.png: a PNG with 16-bit samples"), std::wstring::npos) << WideToUtf8(error);
}

}  // namespace
