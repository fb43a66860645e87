// What the packager does for product teams: it compiles the product's Lua sources
// itself (the same bytes as luac5.2 makes of the same file named the same way, compile
// errors as "file:line: what") and zips a skin folder into a package that minizip reads.
#include <gtest/gtest.h>

#include <windows.h>
#include <unzip.h>

#include "zulpack/luachunk.h"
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

}  // namespace
