// Libraries and native calls from scripts: GLibTab, DllManager and the functions that
// Get returns, against system libraries and the test library's exports.
#include <gtest/gtest.h>

#include <string>

#include "scriptrun.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"

namespace {

// Same runner as the value tests, over the Libraries and Calls cases. A library object prints as
// 'library' and a pointer result as 'pointer'. A native call returns its result and then the
// thread's last error: SetLastError(1234) gives nil, 1234, and a Get without a return type gives
// nil for the result.
class NativeCallTest : public ::testing::TestWithParam<ScriptCase> {
 protected:
  // Prepares the globals before the suite's first case. The engine state carries over between
  // RunScript calls, which is how a global set by one chunk, as in UnLoadFreesTheLibrary, is seen
  // by the next.
  static void SetUpTestSuite() { PrepareScriptGlobals(); }
};

// WeightedSum8 weights its first argument most, so 1 to 8 gives 87654321 and the reversed list
// gives 12345678. The wsprintfW count is 2 + 1 + 2 + 1 + 10 = 16 characters for
// '42-日本-4294967295', where %u prints −1 as 2^32 − 1. lstrlenA counts 'héllo' in UTF-8 bytes: 6,
// as é takes two.
TEST_P(NativeCallTest, ReturnsExpected) {
  // The chunk goes into the failure message to name the case. MultiByteToWideChar with length −1
  // counts the terminator, so 'héllo' gives 5 + 1 = 6, and WideCharToMultiByte writes 日本 as 3 + 3
  // bytes plus NUL, 7.
  EXPECT_EQ(RunScript(GetParam().chunk), GetParam().expected) << GetParam().chunk;
}

// Loading libraries and looking exports up.
INSTANTIATE_TEST_SUITE_P(Libraries, NativeCallTest, ::testing::Values(
    ScriptCase{"local k = GLibTab.Kernel32 return k, rawequal(k, GLibTab.Kernel32), "
               "rawequal(rawget(GLibTab, 'Kernel32'), k)",
               "library, true, true"},
    ScriptCase{"return GLibTab.NoSuchLib, rawget(GLibTab, 'NoSuchLib')", "nil, nil"},
    ScriptCase{"return GLibTab[1], rawget(GLibTab, 1), GLibTab[true], GLibTab[{}], GLibTab[0/0]",
               "nil, nil, nil, nil, nil"},
    // Bare system names and full paths, as the installer loads them.
    ScriptCase{"return GLibTab.User32, GLibTab[TESTLIB], rawequal(GLibTab[TESTLIB], GLibTab[TESTLIB])",
               "library, library, true"},
    ScriptCase{"local lib = DllManager.Load('kernel32') return lib, rawequal(lib, GLibTab.Kernel32), "
               "rawget(GLibTab, 'kernel32')",
               "library, false, nil"},
    ScriptCase{"return DllManager.Load('NoSuchLib')", "nil, 126"},
    ScriptCase{"return DllManager.Load(TESTLIB .. '.missing')", "nil, 126"},
    ScriptCase{"return DllManager.Load('x', TESTLIB)", "library"},
    ScriptCase{"local f, e = GLibTab.Kernel32:Get('Sleep') local r, err = f(10) "
               "return type(f), e, r, type(err)",
               "\"function\", 0, nil, \"number\""},
    ScriptCase{"return GLibTab.Kernel32:Get('GetCurrentProcessId', 'int')() == PID", "true"},
    ScriptCase{"return GLibTab.Kernel32.Get('Sleep')", "nil, \"hModule is nil\""},
    ScriptCase{"return debug.getregistry().DllManagerMetaTable.Get()", "nil, \"hModule is nil\""},
    ScriptCase{"return GLibTab.Kernel32:Get('NoSuchExport')", "nil, 127"},
    ScriptCase{"return GLibTab.Kernel32:Get()", "nil, 127"},
    ScriptCase{"return DllManager.Load()", "nil, 126"},
    // Five or more arguments: the last two are the return type and the convention.
    ScriptCase{"return GLibTab.Kernel32:Get('GetCurrentProcessId', nil, nil, 'int', true)() == PID",
               "true"},
    ScriptCase{"local mt = debug.getregistry().DllManagerMetaTable return mt.UnLoad(), mt.UnLoad(5), "
               "mt.UnLoad(GLibTab.Kernel32, {})",
               "nil, nil, nil"},
    ScriptCase{"return pcall(getmetatable(GLibTab).__index, 5, 'kernel32')", "false, \"bad argument "
               "#1 to '?' (table expected, got number)\""}));

// Arguments, results and the last error.
INSTANTIATE_TEST_SUITE_P(Calls, NativeCallTest, ::testing::Values(
    ScriptCase{"local echo = GLibTab[TESTLIB]:Get('Echo', 'int') "
               "return (echo(nil)), (echo(false)), (echo(true)), (echo(2.5)), (echo(3.5)), (echo(-2.5)), "
               "(echo(2.5 + 2^-20)), echo('12') ~= 12",
               "0, 0, 1, 2, 4, -2, 3, true"},
    ScriptCase{"local lib = GLibTab[TESTLIB] return (lib:Get('Echo', 'uint')(-1)), (lib:Get('Echo', 'int')(-1)), "
               "(lib:Get('Echo', 'bool')(0)), (lib:Get('Echo', 'bool')(256)), (lib:Get('Echo', 'ptr')(0)), "
               "(lib:Get('Echo', 'void')(1)), (lib:Get('Echo')(1)), (lib:Get('Echo', 'INT')(1)), "
               "(lib:Get('Echo', 5)(1)), (lib:Get('Echo', 'int ')(1))",
               "4294967295, -1, false, true, pointer, nil, nil, nil, nil, nil"},
    ScriptCase{"local lib = GLibTab[TESTLIB] local a, w = lib:Get('Identity', 'astr'), lib:Get('Identity', 'wstr') "
               "return (a(nil)), (w(nil)), (a(AString.New(nil, 'abc'))), (w(WString.New(nil, '日本'))), (a('plain'))",
               "\"\", \"\", \"abc\", \"日本\", \"plain\""},
    ScriptCase{"local b = RawBuffer.New(4) local id = GLibTab[TESTLIB]:Get('Identity', 'ptr') "
               "return (id(b)) == b:OffsetGetAsPointer(0), (id(b:OffsetGetAsPointer(2))) == b:OffsetGetAsPointer(2), "
               "(id(GLibTab.Kernel32)) == debug.getregistry().RawBufferMetaTable.OffsetGetAsPointer(GLibTab.Kernel32, 0)",
               "true, true, true"},
    // Argument order and both conventions, also declared the wrong way round.
    ScriptCase{"local lib = GLibTab[TESTLIB] return "
               "(lib:Get('WeightedSum8', 'int')(1, 2, 3, 4, 5, 6, 7, 8)), "
               "(lib:Get('WeightedSum8C', 'int', true)(1, 2, 3, 4, 5, 6, 7, 8)), "
               "(lib:Get('WeightedSum8', 'int', true)(8, 7, 6, 5, 4, 3, 2, 1)), "
               "(lib:Get('WeightedSum8C', 'int', false)(1, 1, 1, 1, 1, 1, 1, 2))",
               "87654321, 87654321, 12345678, 21111111"},
    // The stack pointer is the same before and after calls of either convention, declared
    // either way, and arguments start on a 16-byte boundary.
    ScriptCase{"local lib = GLibTab[TESTLIB] local probe = lib:Get('FirstArgumentAddress', 'uint', true) "
               "local sum, sumc = lib:Get('WeightedSum8', 'int', true), lib:Get('WeightedSum8C', 'int') "
               "local p0 = probe() "
               "for i = 1, 50 do sum(1, 2, 3, 4, 5, 6, 7, 8) sumc(1, 2, 3, 4, 5, 6, 7, 8) probe(i, i) end "
               "local p1 = probe() local p3 = probe(1, 2, 3) "
               "return p1 == p0, p0 % 16, p3 % 16, p3 < p0",
               "true, 0, 0, true"},
    ScriptCase{"local set, pid = GLibTab.Kernel32:Get('SetLastError'), GLibTab.Kernel32:Get('GetCurrentProcessId') "
               "local r1, e1 = set(1234) local r2, e2 = pid() "
               "local r3, e3 = GLibTab[TESTLIB]:Get('SetErrorAndReturn', 'int')(5, -7) "
               "return r1, e1, r2, e2, r3, e3",
               "nil, 1234, nil, 1234, -7, 5"},
    // A double result left on the x87 stack must not spoil later arithmetic.
    ScriptCase{"local d = GLibTab[TESTLIB]:Get('ReturnsDouble', 'int', true) "
               "for i = 1, 12 do d() end local x = 1.5 return x * 2, math.sqrt(16), 0.1 + 0.2 == 0.3",
               "3, 4, false"},
    ScriptCase{"local buf = WString.New(64) local f = GLibTab.User32:Get('wsprintfW', 'int', true) "
               "local n = f(buf, WString.New(nil, '%d-%s-%u'), 42, WString.New(nil, '日本'), -1) return n, buf",
               "16, WString:42-日本-4294967295"},
    // Stdcall exports of system libraries with six and eight parameters.
    ScriptCase{"local w = WString.New(16) local n = GLibTab.Kernel32:Get('MultiByteToWideChar', 'int')"
               "(65001, 0, 'héllo', -1, w, 16) return n, w",
               "6, WString:héllo"},
    ScriptCase{"local b = RawBuffer.New(16) local n = GLibTab.Kernel32:Get('WideCharToMultiByte', 'int')"
               "(65001, 0, WString.New(nil, '日本'), -1, b, 16, nil, nil) "
               "return n, b:OffsetGetAsUInt8(0), b:OffsetGetAsUInt8(6)",
               "7, 230, 0"},
    ScriptCase{"local s = WString.New(8) local cpy = GLibTab.Kernel32:Get('lstrcpyW', 'wstr') "
               "local r = cpy(s, WString.New(nil, 'abc')) local p = GLibTab.Kernel32:Get('lstrcpyW', 'ptr')(s, WString.New(nil, 'x')) "
               "return r, s, p == debug.getregistry().RawBufferMetaTable.OffsetGetAsPointer(s, 0)",
               "\"abc\", WString:x, true"},
    ScriptCase{"return (GLibTab.Kernel32:Get('lstrlenA', 'int')('héllo')), "
               "(GLibTab.Kernel32:Get('GetCommandLineW', 'wstr')()):find('script_tests', 1, true) ~= nil",
               "6, true"},
    // Arguments that are no word, and more than a call takes.
    ScriptCase{"return GLibTab.Kernel32:Get('Sleep')({})", "error: unknow argument type"},
    ScriptCase{"return GLibTab.Kernel32:Get('Sleep')(1, print, 2)", "error: unknow argument type"},
    ScriptCase{"return GLibTab.Kernel32:Get('Sleep')(coroutine.create(print))", "error: unknow argument type"},
    ScriptCase{"local probe = GLibTab[TESTLIB]:Get('FirstArgumentAddress', 'uint', true) "
               "local t = {} for i = 1, 257 do t[i] = i end "
               "return type((probe(table.unpack(t, 1, 256)))), pcall(probe, table.unpack(t))",
               "\"number\", false, \"too many arguments\""}));

// Lives at namespace scope because the override is a plain function pointer and cannot capture a
// counter.
int g_loads = 0;

// Counts every load that reaches the system-call table, then forwards to LoadLibraryW directly
// rather than through Sys(), so the override never calls itself.
HMODULE WINAPI CountingLoadLibrary(LPCWSTR name) {
  ++g_loads;
  return LoadLibraryW(name);
}

// Fails every load with ERROR_ACCESS_DENIED, which is 5, the code FailedLoadGivesTheLastError
// expects back from DllManager.Load.
HMODULE WINAPI DeniedLoadLibrary(LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// The loader runs once for a name GLibTab keeps, and every time for one it cannot load.
TEST(NativeCallLoading, GLibTabLoadsOnceAndKeepsNoFailure) {
  // The counts below are absolute, so g_loads starts at zero whatever ran before.
  PrepareScriptGlobals();
  g_loads = 0;
  const auto saved = Sys().loadLibrary;
  // The guard is made before the override is installed, so the real loader comes back even if the
  // test leaves early.
  ScopeGuard restore([saved] { Sys().loadLibrary = saved; });
  Sys().loadLibrary = CountingLoadLibrary;
  // The rawset removes any entry an earlier test cached under 'kernel32.dll', so the first lookup
  // must reach the loader. The second lookup finds the cached object without loading again.
  EXPECT_EQ(RunScript("rawset(GLibTab, 'kernel32.dll', nil) local a = GLibTab['kernel32.dll'] "
                      "return a, rawequal(a, GLibTab['kernel32.dll']), rawequal(a, rawget(GLibTab, 'kernel32.dll'))"),
            "library, true, true");
  // One load for two lookups.
  EXPECT_EQ(g_loads, 1);
  // The name is unique to this test and cannot be loaded. Since nothing is cached for it, both
  // lookups call the loader again: 1 + 2 = 3.
  EXPECT_EQ(RunScript("return GLibTab.NativeCallLoadingMissing, GLibTab.NativeCallLoadingMissing, "
                      "rawget(GLibTab, 'NativeCallLoadingMissing')"),
            "nil, nil, nil");
  EXPECT_EQ(g_loads, 3);
}

// A failing load reports its error code; GLibTab keeps nothing.
TEST(NativeCallLoading, FailedLoadGivesTheLastError) {
  PrepareScriptGlobals();
  const auto saved = Sys().loadLibrary;
  ScopeGuard restore([saved] { Sys().loadLibrary = saved; });
  // Loads are refused from here to the end of the test, for DllManager.Load and for GLibTab
  // lookups alike.
  Sys().loadLibrary = DeniedLoadLibrary;
  EXPECT_EQ(RunScript("return DllManager.Load('kernel32')"), "nil, 5");
  // A failed lookup leaves no entry, so rawget also gives nil.
  EXPECT_EQ(RunScript("return GLibTab.NativeCallLoadingDenied, rawget(GLibTab, 'NativeCallLoadingDenied')"),
            "nil, nil");
}

// UnLoad frees what Load loaded: a private copy of the test library leaves the process.
TEST(NativeCallLoading, UnLoadFreesTheLibrary) {
  PrepareScriptGlobals();
  // A private copy under its own name is a module of its own, separate from the test library
  // already loaded, so GetModuleHandleW on the copy's full path sees only what this test loads.
  const std::wstring original = Utf8ToWide(PathBesideTests(L"nativetestlib.dll").c_str());
  wchar_t folder[MAX_PATH] = {};
  // GetTempPathW returns 0 on failure. Its result ends with a backslash, which the concatenation
  // below relies on.
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring copy = std::wstring(folder) + L"NativeCallLoading_unload.dll";
  // FALSE lets the copy overwrite a file left by an earlier run.
  ASSERT_TRUE(CopyFileW(original.c_str(), copy.c_str(), FALSE));
  ScopeGuard remove([&copy] { DeleteFileW(copy.c_str()); });

  // The chunk takes the path in UTF-8 inside a long bracket string, where backslashes are not
  // escapes.
  const std::string path = WideToUtf8(copy);
  // The library is kept in a global, not a local, so it survives into the next RunScript call.
  // Calling Echo shows the copy really works.
  EXPECT_EQ(RunScript("NativeCallLoadingLib = DllManager.Load([[" + path + "]]) "
                      "return (NativeCallLoadingLib:Get('Echo', 'int')(-3))"),
            "-3");
  // The copy is in the process after Load.
  EXPECT_NE(GetModuleHandleW(copy.c_str()), nullptr);
  // UnLoad returns nil. The global is cleared so nothing in the state still refers to the library.
  EXPECT_EQ(RunScript("local r = NativeCallLoadingLib:UnLoad() NativeCallLoadingLib = nil return r"), "nil");
  // UnLoad has freed the copy, so the process no longer holds it.
  EXPECT_EQ(GetModuleHandleW(copy.c_str()), nullptr);
}

}  // namespace
