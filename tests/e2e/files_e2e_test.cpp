// The file and archive host functions in a real installer: a payload on the way a
// product ships it (a plain 7z archive handed to the packer as "_7Z" "APP.7Z", stored
// exchanged), and the debug-channel lines of the file functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2esupport.h"
#include "qvbase/base/textconv.h"

namespace {

// This folder holds bcj_lzma2.7z and the reference copies of its files that the unpacked output is
// compared against.
const std::wstring kFixtures = ZUL_FILES_FIXTURES;

// An installer whose first event runs `body` and then ends the process with 3.
zultest::TracedRun RunFirstEvent(const zultest::CTempFolder& folder, const std::string& body) {
  // The body is placed in a new ZULSE_BeforeInit that follows the recording handlers and so
  // replaces them. Its os.exit(3) stops the installer before any later event runs.
  const std::string script = e2e::RecordingScript(folder.File(L"report.txt"),
                                                  "function ZULSE_BeforeInit()\n" + body + "\n  os.exit(3)\nend\n");
  const zultest::BuiltInstaller built = zultest::BuildInstaller(
      ZUL_ENGINE_EXE, folder,
      {zultest::LuaChunk(L"GLOBAL_VAR.LUAC", e2e::ConfigScript(folder.File(L"app"))),
       zultest::LuaChunk(L"INSTSCRIPT.LUAC", script), e2e::PayloadOf(kFixtures + L"\\bcj_lzma2.7z")});
  EXPECT_EQ(built.error, L"");
  const zultest::TracedRun run = e2e::RunInstaller(built.path, L"/InstallSlience true");
  // Exit code 3 shows that the body ran to its os.exit; any other code means the process ended
  // some other way.
  EXPECT_EQ(run.exitCode, 3u);
  return run;
}

TEST(FilesInInstaller, UnpacksThePackedPayload) {
  zultest::CTempFolder folder(L"e2e_payload");
  const std::wstring target = folder.File(L"app");
  // Windows matches resource names without regard to case, so 'App.7z' finds the "APP.7Z" payload.
  // The callback counts files, so the expected "unpacked true 7" means the call returned true and
  // seven files were written.
  const zultest::TracedRun run = RunFirstEvent(
      folder,
      "  Lua_CreateDirectory(global_install_path)\n"
      "  local files = 0\n"
      "  local result = Lua_UnCompress7z('App.7z', global_install_path, false, function() files = files + 1 end)\n"
      "  Report('unpacked', tostring(result), files)");

  EXPECT_EQ(e2e::ReportLines(folder.File(L"report.txt")), std::vector<std::string>({"unpacked true 7"}));
  // One deeply nested file, one binary and one with non-ASCII names are compared byte for byte.
  // EXPECT_FALSE prevents a pass when both reads come back empty.
  for (const wchar_t* file : {L"a\\b\\c\\deep.txt", L"bin\\program.dll", L"中文目录\\中文文件.txt"}) {
    const std::string expected = zultest::ReadFileText(kFixtures + L"\\reference\\" + file);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(zultest::ReadFileText(target + L"\\" + file), expected) << WideToUtf8(file);
  }
}

// Each line as sent; a line ending in "..." stands for any line that begins with the rest.
TEST(FilesInInstaller, TracesWhatTheyDo) {
  zultest::CTempFolder folder(L"e2e_filetrace");
  const std::string d = WideToUtf8(folder.Path());
  // The calls run in a fixed order, and expected lists their trace lines in that same order. The
  // second Lua_CreateDirectory of n1\n2 adds no line of its own.
  const zultest::TracedRun run = RunFirstEvent(
      folder,
      "  local d = " + e2e::LuaPath(folder.Path()) + "\n"
      "  io.open(d .. '\\\\a.txt', 'w'):close()\n"
      "  Lua_CopyFile(d .. '\\\\missing', d .. '\\\\x')\n"
      "  Lua_CopyFile(d .. '\\\\a.txt', d .. '\\\\b.txt')\n"
      "  Lua_MoveFile(d .. '\\\\b.txt', d .. '\\\\c.txt')\n"
      "  Lua_RenameFile(d .. '\\\\c.txt', d .. '\\\\e.txt')\n"
      "  Lua_RenameFile(d .. '\\\\e.txt', d .. '\\\\none\\\\f.txt')\n"
      "  Lua_CreateDirectory(d .. '\\\\n1\\\\n2')\n"
      "  Lua_CreateDirectory(d .. '\\\\n1\\\\n2')\n"
      "  Lua_DelFileRecursive(d .. '\\\\n1')\n"
      "  Lua_DelFileRecursiveEx(d .. '\\\\e.txt')\n"
      "  Lua_DeleteFileAfterReboot(d .. '\\\\missing')\n"
      "  Lua_RegVarByCSIDL('FILESTRACE', 9999)\n"
      "  Lua_UnCompress7z('x')\n"
      "  Lua_UnCompress7z('APP.7Z', d .. '\\\\none')\n"
      "  Lua_UnCompress7z('NONE.7Z', d)\n"
      "  Lua_UnCompress7z(d .. '\\\\a.txt', d, true)\n"
      "  Lua_UnCompress7z('APP.7Z', d)\n"
      "  Lua_ExtractResource('LUA', 'NONE', d .. '\\\\x')\n"
      "  Lua_ExtractResource('LUA', 'INSTSCRIPT.LUAC', d .. '\\\\none\\\\x')");

  // The compiler's path of the unit: absolute, or relative to the build folder when
  // ccache with a base folder rewrote it.
  const std::string hostPaths = "...zulsetup/utility/zulscriptengine/host/hostpaths.cpp";
  const std::vector<std::string> expected = {
      "qk Fun:Lua_CopyFile, Description:" + d + "\\missing it's not exists!\r\n",
      "qk Copy " + d + "\\a.txt to " + d + "\\b.txt !",
      "qk Move " + d + "\\b.txt to " + d + "\\c.txt !",
      "qk MoveFile " + d + "\\c.txt to " + d + "\\e.txt !",
      "qk MoveFile " + d + "\\e.txt to " + d + "\\none\\f.txt failed!",
      "qk Create Directory " + d + "\\n1\\n2!\r\n",
      "qk Lua_DelFileRecursive",
      "qk PathIsDirectoryW",
      "qk ZULScriptEngine::DeleteDirectories " + d + "\\n1",
      "qk ZULScriptEngine::DeleteDirectories " + d + "\\n1\\n2",
      "qk Lua_DelFileRecursiveEx",
      "qk Path is file!",
      "qk Lua_DeleteFileAfterReboot",
      "qk SHGetSpecialFolderPathW csidl=9999 failed!\r\n",
      "qk qk file:" + hostPaths + "\r\n",
      "qk qk line:...",
      "qk qk err:...",
      "qk UnCompress successful.\r\n",
      "qk Fun:Lua_UnCompress7z, Description:" + d + "\\none it's not exists!\r\n",
      "qk Fun:Lua_UnCompress7z ,LoadResource failed!\r\n",
      "qk UnCompress " + d + "\\a.txt to " + d + " .\r\n",
      "qk Unpacking: 0 files, 0 bytes in ...\r\n",  // where the time went, even for a refused archive
      "qk Unpacking: resident ...MiB; writer buffers at most 0.0 MiB.\r\n",
      "qk Fun:Lua_UnCompress7z, Description: UnCompress failed.!\r\n",
      "qk UnCompress APP.7Z to " + d + " .\r\n",
      "qk Unpacking: LZMA2 on ...\r\n",  // how many threads, and their memory
      "qk Unpacking: 7 files, ...\r\n",
      "qk Unpacking: resident ...\r\n",
      "qk UnCompress successful.\r\n",
      "qk Fun:Lua_ExtractResource ,LoadResource failed!\r\n",
      "qk Fun:Lua_ExtractResource ,CreateFileW " + d + "\\none\\x failed!\r\n"};
  const std::vector<std::string> trace = e2e::EngineTrace(run);
  // Lines before the first expected one, such as the engine's start-up trace, are skipped.
  // Everything from that line to the end must match one for one.
  const auto first = std::find(trace.begin(), trace.end(), expected.front());
  ASSERT_NE(first, trace.end()) << ::testing::PrintToString(trace);
  const std::vector<std::string> lines(first, trace.end());
  // Requiring an exact count means an extra or missing trace line fails the test, not only a
  // changed one.
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < expected.size(); ++i) {
    // "..." stands for any text.
    const std::string& pattern = expected[i];
    // Only the first "..." counts: the line must start with the text before it and end with the
    // text after it. For "qk Unpacking: 7 files, ...\r\n", head is "qk Unpacking: 7 files, " and
    // tail is "\r\n".
    const size_t dots = pattern.find("...");
    if (dots == std::string::npos) {
      EXPECT_EQ(lines[i], pattern);
      continue;
    }
    const std::string head = pattern.substr(0, dots);
    const std::string tail = pattern.substr(dots + 3);
    const std::string& line = lines[i];
    // The size check keeps head and tail from overlapping in a short line. Without it, the line
    // "ab" would match the pattern "ab...b".
    EXPECT_TRUE(line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line << " does not match " << pattern;
  }
}

}  // namespace
