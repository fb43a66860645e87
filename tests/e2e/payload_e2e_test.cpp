// A payload on the way a product ships it: a plain 7z archive handed to the packer as
// "_7Z" "APP.7Z", stored exchanged, and unpacked by the installer's script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2esupport.h"
#include "utility/base/textconv.h"

namespace {

TEST(Payload, AnInstallerUnpacksItsPackedArchive) {
  zultest::CTempFolder folder(L"e2e_payload");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring target = folder.File(L"app");
  // The script unpacks inside ZULSE_BeforeInit, counts each progress callback call, reports the
  // result and that count, and then calls os.exit(3), so the run ends right after unpacking and
  // the exit code shows the script got that far.
  const std::string script =
      "function ZULSE_BeforeInit()\n"
      "  Lua_CreateDirectory(global_install_path)\n"
      "  local files = 0\n"
      "  local result = Lua_UnCompress7z('App.7z', global_install_path, false, function() files = files + 1 end)\n"
      "  Report('unpacked', tostring(result), files)\n"
      "  os.exit(3)\n"
      "end\n";
  const std::wstring fixtures = ZUL_FILES_FIXTURES;
  // The data starts empty and is filled from the fixture archive; the ASSERT stops the test if
  // that file cannot be read.
  PackedResource payload{L"_7Z", L"APP.7Z", {}};
  ASSERT_TRUE(ReadWholeFile(fixtures + L"\\bcj_lzma2.7z", payload.data));
  const zultest::BuiltInstaller built = zultest::BuildInstaller(
      ZUL_ENGINE_EXE, folder,
      {zultest::LuaChunk(L"GLOBAL_VAR.LUAC", e2e::ConfigScript(target)),
       zultest::LuaChunk(L"INSTSCRIPT.LUAC", e2e::RecordingScript(report, script)), payload});
  ASSERT_EQ(built.error, L"");

  const zultest::TracedRun run = e2e::RunInstaller(built.path, L"/InstallSlience true");

  EXPECT_EQ(run.exitCode, 3u);
  // A true result and seven callback calls are expected from this fixture.
  EXPECT_EQ(e2e::ReportLines(report), std::vector<std::string>({"unpacked true 7"}));
  // Three unpacked files, one under non-ASCII names, must match their reference copies exactly.
  for (const wchar_t* file : {L"a\\b\\c\\deep.txt", L"bin\\program.dll", L"中文目录\\中文文件.txt"}) {
    EXPECT_EQ(zultest::ReadFileText(target + L"\\" + file), zultest::ReadFileText(fixtures + L"\\reference\\" + file))
        << WideToUtf8(file);
  }
  const std::vector<std::string> trace = e2e::EngineTrace(run);
  // The engine's trace must hold this exact line, with its "qk " prefix and CRLF ending.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "qk UnCompress successful.\r\n"), trace.end());
}

}  // namespace
