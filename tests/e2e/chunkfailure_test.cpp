// Start-up with a compiled chunk that is missing or does not load: the trace and the log
// file tell why and the process ends quietly with the script-error exit code 3 before any
// event.
#include <gtest/gtest.h>

#include <regex>

#include "e2esupport.h"

namespace {

// The engine's unit that loads chunks, as its trace names it: the compiler's path of
// it, absolute or relative to the build folder (ccache with a base folder rewrites it).
const char kSourceFile[] = "zulsetup/utility/zulscriptengine/core/zulscriptengine.cpp";

// `text` as a pattern that matches exactly it.
std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

enum class Chunk { kNone, kMissing, kBroken };

struct ChunkCase {
  const char* name;
  Chunk chunk;
  std::vector<std::string> trace;   // patterns (ECMAScript) of the whole trace
  std::vector<std::string> logged;  // parts of the log file, in this order
};

// Test lists show the case by its name.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

// A failed resource load: its line, the three failure tails with the last error, and
// start-up's own line.
std::vector<std::string> LoadFailure(const std::string& name, int error) {
  return {Escaped("qk LoadResource failed. Type : LUA ID : " + name + "\r\n"),
          "qk qk file:(.*/)?" + Escaped(kSourceFile) + "\r\n", R"(qk qk line:\d+\r\n)",
          Escaped("qk qk err:" + std::to_string(error) + "\r\n"), Escaped("qk DoResLua failed, " + name)};
}

// The same in the log file: the failure's three lines in one.
std::vector<std::string> LoggedLoadFailure(const std::string& name, int error) {
  return {"[trace] LoadResource failed. Type : LUA ID : " + name + "\r\n", "[trace] (file ",
          std::string(kSourceFile) + ", line ", ", error " + std::to_string(error) + ")\r\n",
          "[trace] DoResLua failed, " + name + "\r\n"};
}

const ChunkCase kCases[] = {
    // No resource of type LUA at all: ERROR_RESOURCE_TYPE_NOT_FOUND.
    {"NoChunks", Chunk::kNone, LoadFailure("GLOBAL_VAR.LUAC", 1813), LoggedLoadFailure("GLOBAL_VAR.LUAC", 1813)},
    // The type exists, the name does not: ERROR_RESOURCE_NAME_NOT_FOUND.
    {"MissingInstallScript", Chunk::kMissing, LoadFailure("INSTSCRIPT.LUAC", 1814),
     LoggedLoadFailure("INSTSCRIPT.LUAC", 1814)},
    {"Broken", Chunk::kBroken,
     {Escaped("qk [string \"INSTSCRIPT.LUAC\"]:3: unexpected symbol near 'end'\r\n"),
      Escaped("qk luaL_loadbuffer failed!\r\n"), Escaped("qk DoResLua failed, INSTSCRIPT.LUAC")},
     {"[trace] [string \"INSTSCRIPT.LUAC\"]:3: unexpected symbol near 'end'\r\n", "[trace] luaL_loadbuffer failed!\r\n",
      "[trace] DoResLua failed, INSTSCRIPT.LUAC\r\n"}},
};

class ChunkFailure : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkFailure, TracesAndLogsTheCauseAndEndsWithTheScriptErrorCode) {
  const ChunkCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_chunk");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  std::vector<PackedResource> resources;
  if (c.chunk != Chunk::kNone)
    resources.push_back(zultest::LuaChunk(L"GLOBAL_VAR.LUAC", e2e::ConfigScript(folder.File(L"app"))));
  if (c.chunk == Chunk::kBroken)
    resources.push_back(
        zultest::LuaChunk(L"INSTSCRIPT.LUAC", "function ZULSE_BeforeInit()\n  return 1 +\nend\n"));
  const zultest::BuiltInstaller built = zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, resources);
  ASSERT_EQ(built.error, L"");

  const zultest::TracedRun run = e2e::RunInstallerWithTemp(built.path, L"/InstallSlience true", temp);
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_EQ(run.traceLines.size(), c.trace.size()) << ::testing::PrintToString(run.traceLines);
  for (size_t i = 0; i < c.trace.size(); ++i)
    EXPECT_TRUE(std::regex_match(run.traceLines[i], std::regex(c.trace[i]))) << run.traceLines[i];
  const std::string log = e2e::TodaysLog(temp);
  EXPECT_TRUE(e2e::ContainsInOrder(log, c.logged)) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

}  // namespace
