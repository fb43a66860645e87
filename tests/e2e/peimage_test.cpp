// What kind of program the engine and a packed installer are: 32-bit x86 GUI
// programs that need nothing beyond the system's own libraries.
#include <gtest/gtest.h>

#include "e2esupport.h"
#include "peimage.h"
#include "qvbase/base/textconv.h"

namespace {

bool IsSystemLibrary(const std::string& name) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring path = std::wstring(system) + L"\\" + Utf8ToWide(name.c_str());
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ExpectWindowsGuiProgramOfSystemLibraries(const std::wstring& path) {
  SCOPED_TRACE(WideToUtf8(path));
  const zultest::PeSummary pe = zultest::ReadPeSummary(path);
  ASSERT_EQ(pe.error, "");
  EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(pe.magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(pe.delayImportSize, 0u);
  ASSERT_FALSE(pe.imports.empty());
  for (const std::string& library : pe.imports) EXPECT_TRUE(IsSystemLibrary(library)) << library;
}

TEST(PeImage, EngineAndPackedInstallerAre32BitGuiProgramsOfSystemLibraries) {
  ExpectWindowsGuiProgramOfSystemLibraries(ZUL_ENGINE_EXE);
  zultest::CTempFolder folder(L"e2e_pe");
  ExpectWindowsGuiProgramOfSystemLibraries(
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app")), "-- no events\n"));
}

// The check itself: a runtime library of the compiler is no system library.
TEST(PeImage, CompilerRuntimeLibrariesAreNotSystemLibraries) {
  EXPECT_TRUE(IsSystemLibrary("KERNEL32.dll"));
  EXPECT_FALSE(IsSystemLibrary("libstdc++-6.dll"));
  EXPECT_FALSE(IsSystemLibrary("libgcc_s_dw2-1.dll"));
  EXPECT_FALSE(IsSystemLibrary("libwinpthread-1.dll"));
}

}  // namespace
