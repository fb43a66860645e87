/*
 * Checks the Lua engine's singleton state through the shared helpers. Each test runs Lua text with
 * RunLua or EXPECT_LUA, reads or writes globals through ConfigTable, and most then check that
 * lua_gettop is back to zero. All tests share one state, so globals set by one test (ran, v, seen,
 * cb) stay visible to later ones. The ScriptCallback test takes a function from the stack top into
 * a registry reference, calls it with text and a number, then releases it.
 */
#include <gtest/gtest.h>

#include "testlua.h"
#include "utility/zulscriptengine/core/scriptcallback.h"
#include "zulshared/configtable.h"

namespace {

TEST(ScriptEngine, OpensLua52LibrariesWithoutCompatibilityExtras) {
  EXPECT_LUA(R"(
    for _, name in ipairs{"package", "coroutine", "table", "io", "os", "string", "bit32", "math", "debug"} do
      assert(type(_G[name]) == "table", name)
      assert(package.loaded[name] == _G[name], name)
    end
    assert(package.loaded._G == _G)
    assert(loadstring == nil and unpack == nil and table.maxn == nil)
    assert(type(package.preload) == "table" and next(package.preload) == nil)
    assert(math.floor(2^31 + 0.5) == 2147483648)
  )");
  // The Lua run must leave nothing behind on the engine's stack.
  EXPECT_EQ(lua_gettop(EngineState()), 0);
}

// The list is exact: any global starting with "Lua_" that is not listed fails the test. Adding a
// host function means adding its name here and raising the count of 43.
TEST(ScriptEngine, RegistersTheScriptApi) {
  // The 43 host functions, the four modules (globals and package.loaded) and GLibTab.
  EXPECT_LUA(R"(
    local names = {"UnCompress7z", "RegSvr32", "RegistDll", "RegQuery", "RegAdd", "RegDel", "CreateShortcut",
      "CreateDirectory", "CopyFile", "MoveFile", "RenameFile", "DeleteFile", "DeleteFileEx", "Exec", "ExplorerExec",
      "TaskKill", "SCM", "RegVarByCSIDL", "ExtractResource", "GetOSVersion", "Logout", "MsgBox", "DelFileRecursive",
      "DelFileRecursiveEx", "DeleteFileAfterReboot", "IsWow64", "GetProcessId", "ExitWindows", "GetModuleFileName",
      "GetCommandLineArgv", "EnablePrivilege", "GetTempFileName", "GetTempPath", "ExpandEnv", "GetImagePathByPid",
      "GetDriverInstallPath", "KillAllTaskByName", "KillExplorerByShellTray", "PathFileExists",
      "PathYetAnotherMakeUniqueName", "ShellExec", "HttpPost", "AddUndoStep"}
    assert(#names == 43)
    local expected = {}
    for _, name in ipairs(names) do
      assert(type(_G["Lua_" .. name]) == "function", name)
      expected["Lua_" .. name] = true
    end
    for name in pairs(_G) do
      assert(not name:find("^Lua_") or expected[name], "unexpected " .. name)
    end
    for _, module in ipairs{"AString", "WString", "RawBuffer", "DllManager"} do
      assert(type(_G[module]) == "table" and package.loaded[module] == _G[module], module)
    end
    assert(type(GLibTab) == "table" and getmetatable(GLibTab) ~= nil)
  )");
}

TEST(ScriptEngine, BrokenChunkFailsAndLeavesTheStack) {
  ZULScriptEngine& engine = ZULScriptEngine::Instance();
  // sizeof chunk - 1 drops the terminating NUL, so only the text's length is passed to DoBuffer.
  const char chunk[] = "x = = 1";
  EXPECT_FALSE(engine.DoBuffer(chunk, sizeof chunk - 1, "broken"));
  // A syntax error must return false and must also pop its message off the stack.
  EXPECT_EQ(lua_gettop(engine.state), 0);
  const char good[] = "ran = (ran or 0) + 1";
  EXPECT_TRUE(engine.DoBuffer(good, sizeof good - 1, "good"));
  // ran is unset in the shared state, so one successful run gives 1. This also shows that the
  // failed chunk does not block later chunks.
  EXPECT_EQ(ConfigTable::ReadInteger("ran"), 1);
  EXPECT_EQ(lua_gettop(engine.state), 0);
}

// One assignment to global v and the values ConfigTable must read back as text, flag and integer.
struct GlobalCase {
  const char* assignment;  // Lua code that sets global v
  const wchar_t* text;
  // Follows Lua truthiness: only nil and false read false, while 0, '' and {} read true.
  bool flag;
  // Numbers round half to even (2.5 → 2, 3.5 → 4, -2.5 → -2) and numeric strings convert, so '
  // 0x10 ' gives 16. In the cases below, every other value reads 0.
  int integer;
};

class GlobalReadTest : public ::testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalReadTest, ReadsAsTextFlagAndInteger) {
  // v is reset first so the previous parameter's value cannot leak into the empty-assignment case.
  ASSERT_EQ(RunLua(std::string("v = nil; ") + GetParam().assignment), "");
  EXPECT_EQ(ConfigTable::ReadText("v"), GetParam().text);
  EXPECT_EQ(ConfigTable::ReadFlag("v"), GetParam().flag);
  EXPECT_EQ(ConfigTable::ReadInteger("v"), GetParam().integer);
  EXPECT_EQ(lua_gettop(EngineState()), 0);
}

// The last case stores a non-ASCII UTF-8 string, which must read back as the same characters in
// UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalReadTest,
    ::testing::Values(GlobalCase{"", L"", false, 0},
                      GlobalCase{"v = '3'", L"3", true, 3},
                      GlobalCase{"v = 12313749", L"12313749", true, 12313749},
                      GlobalCase{"v = 2.5", L"2.5", true, 2},  // ties go to even
                      GlobalCase{"v = 3.5", L"3.5", true, 4},
                      GlobalCase{"v = -2.5", L"-2.5", true, -2},
                      GlobalCase{"v = ' 0x10 '", L" 0x10 ", true, 16},
                      GlobalCase{"v = false", L"", false, 0},
                      GlobalCase{"v = 0", L"0", true, 0},
                      GlobalCase{"v = ''", L"", true, 0},
                      GlobalCase{"v = {}", L"", true, 0},
                      GlobalCase{"v = '\xE4\xB8\xAD\xE6\x96\x87'", L"\u4e2d\u6587", true, 0}));

TEST(ScriptEngine, WritesTextAndFlagGlobals) {
  // Wide text is stored as UTF-8. The Lua check compares against the UTF-8 bytes of the same
  // characters, with the backslash doubled once for C++ and again for Lua.
  ConfigTable::WriteText("w_text", L"C:\\\u76ee\u5f55");
  ConfigTable::WriteFlag("w_flag", true);
  EXPECT_LUA("assert(w_text == 'C:\\\\\xE7\x9B\xAE\xE5\xBD\x95' and w_flag == true)");
}

TEST(ScriptCallback, PassesTextAndNumberAndReturnsTheInteger) {
  lua_State* L = EngineState();
  // For n = 4000000000, n % 1000 is 0, so cb returns 1.5, and Invoke's rounding to even turns that
  // into 2. The seen string checks that the unsigned number arrives whole, past the 32-bit int
  // range.
  ASSERT_EQ(RunLua("function cb(text, n) seen = text .. ':' .. n; return n % 1000 + 1.5 end"), "");
  lua_getglobal(L, "cb");
  // FromTop pops the function, leaving the stack empty, and keeps it as a registry reference of 0
  // or more.
  ScriptCallback callback = ScriptCallback::FromTop(L);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_GE(callback.reference, 0);
  EXPECT_EQ(callback.Invoke(L"\u00e9t\u00e9", 4000000000u), 2);  // 1.5 rounds to even
  EXPECT_LUA("assert(seen == '\xC3\xA9t\xC3\xA9:4000000000', seen)");
  EXPECT_EQ(lua_gettop(L), 0);

  ASSERT_EQ(RunLua("function cb1(text) seen = text; return 'ignored' end"), "");
  lua_getglobal(L, "cb1");
  ScriptCallback single = ScriptCallback::FromTop(L);
  // A null text reaches Lua as the empty string, and the non-number return value is ignored.
  single.Invoke(nullptr);
  EXPECT_LUA("assert(seen == '')");
  EXPECT_EQ(lua_gettop(L), 0);

  // The reference is saved first because Release sets the field to -2. The old registry slot must
  // then no longer hold the function.
  const int reference = callback.reference;
  callback.Release();
  single.Release();
  EXPECT_EQ(callback.reference, -2);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  EXPECT_FALSE(lua_isfunction(L, -1));
  lua_pop(L, 1);
}

}  // namespace
