// The engine's version information, and zulpack VERSION setting a product's version.
#include <gtest/gtest.h>

#include <string>

#include "childprocess.h"
#include "qvbase/stat/qvstatmodule.h"
#include "stattestsupport.h"
#include "testinstaller.h"

namespace {

// Runs zulpack on the engine with the output path and "VERSION <version>". It returns 999 when the
// child cannot start or does not end within 60 seconds, a value neither test below expects.
DWORD Pack(const std::wstring& output, const std::wstring& version) {
  zultest::CChildProcess pack(L"\"" + BesideTests(L"zulpack.exe") + L"\" \"" + BesideTests(L"zulinstaller.exe") + L"\" \"" +
                              output + L"\" VERSION " + version);
  if (!pack.Started() || !pack.Wait(60000)) return 999;
  return pack.ExitCode();
}

// Reads from the string table for language 0000 and code page 04b0, and returns an empty string
// when the value is absent.
std::wstring StringValue(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT units = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &units)) return L"";
  return static_cast<const wchar_t*>(value);
}

// count carries an int* cast to LONG_PTR, and returning TRUE keeps the enumeration going.
BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST(VersionResource, ZulpackSetsTheProductVersionOnly) {
  zultest::CTempFolder folder(L"zulpack_version");
  const std::wstring setup = folder.File(L"Setup.exe");
  ASSERT_EQ(Pack(setup, L"1.0.0.32"), 0u);

  // What the statistics module reads: the fixed information.
  HMODULE image = LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  StatVersion version;
  EXPECT_TRUE(ReadProductVersion(image, version));
  EXPECT_EQ(VersionText(version), "1.0.0.32");
  int languages = 0;
  // Counts the language entries of the VS_VERSION_INFO resource; one entry means the engine's
  // version block was replaced, not added to.
  EnumResourceLanguagesW(image, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), CountLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, 1) << "the product's version information replaces the engine's";
  FreeLibrary(image);

  // What Explorer's properties page shows; the engine's file version stays.
  const DWORD size = GetFileVersionInfoSizeW(setup.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(setup.c_str(), 0, size, info.data()));
  EXPECT_EQ(StringValue(info, L"ProductVersion"), L"1.0.0.32");
  EXPECT_EQ(StringValue(info, L"FileVersion"), L"1.0.0.1");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(32, 0));
}

TEST(VersionResource, ZulpackRefusesAMalformedVersion) {
  zultest::CTempFolder folder(L"zulpack_badversion");
  // The cases are too few parts, a part above 65535, too many parts, a non-digit part and a
  // negative part; each must give exit code 1.
  for (const wchar_t* bad : {L"1.0.0", L"1.0.0.65536", L"1.2.3.4.5", L"1.2.3.x", L"-1.0.0.0"}) {
    EXPECT_EQ(Pack(folder.File(L"Setup.exe"), bad), 1u) << bad;
  }
}

}  // namespace
