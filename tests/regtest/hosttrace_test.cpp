// Calls whose debug-channel lines the CTest case HostTraces.Lines checks through
// tracecatch.
#include <gtest/gtest.h>

#include "localhttpserver.h"
#include "regtestsupport.h"

namespace {

// The script calls each traced host function once, including failing calls (a missing key, a
// missing DLL, a port nothing listens on) and a lowercase root name; it returns nothing, so the
// expected result is the empty string.
TEST(HostTraces, Emit) {
  const ScratchKey key;
  const ScratchFolder folder;
  WriteTestFile(folder / L"app.exe");
  SetScriptGlobal("KEY", key.path());
  SetScriptGlobal("FOLDER", folder.path());
  SetScriptGlobal("CLOSED", L"http://127.0.0.1:" + std::to_wstring(ClosedLoopbackPort()) + L"/");
  EXPECT_EQ(RunScript("Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'x', true) Lua_RegDel('HKCU', KEY, 'v')"
                      "Lua_RegDel('hkcu', KEY) Lua_RegDel('HKCU', KEY .. '\\\\missing')"
                      "Lua_RegSvr32(FOLDER .. '\\\\missing.dll', true) Lua_RegistDll(FOLDER .. '\\\\missing.dll', '/s')"
                      "Lua_CreateShortcut(FOLDER .. '\\\\app.exe', FOLDER .. '\\\\App.lnk')"
                      "Lua_HttpPost(CLOSED, '{}')"),
            "");
}

}  // namespace
