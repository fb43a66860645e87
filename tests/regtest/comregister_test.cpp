// Lua_RegSvr32 (in-process) and Lua_RegistDll (the system's regsvr32) with a test DLL
// whose entries write and remove a registry key.
#include <gtest/gtest.h>

#include "regtestsupport.h"

namespace {

class HostComRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder with a blank and Chinese characters: quoting and Unicode on the command line.
    CreateDirectoryW((folder_ / L"注册 dir").c_str(), nullptr);
    wchar_t source[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, source, MAX_PATH);
    std::wstring dll(source);
    dll.replace(dll.find_last_of(L'\\') + 1, std::wstring::npos, L"comregtestlib.dll");
    ASSERT_TRUE(CopyFileW(dll.c_str(), (folder_ / L"注册 dir\\comregtestlib.dll").c_str(), FALSE));
    SetEnvironmentVariableW(L"regtest_COMREG_HOME", folder_.path().c_str());
    SetEnvironmentVariableW(L"regtest_COMREG_KEY", key_.path().c_str());
    SetScriptGlobal("DLL", L"%regtest_COMREG_HOME%\\注册 dir\\comregtestlib.dll");
  }
  void TearDown() override {
    for (const wchar_t* name : {L"regtest_COMREG_HOME", L"regtest_COMREG_KEY", L"regtest_COMREG_FAIL"}) {
      SetEnvironmentVariableW(name, nullptr);
    }
  }

  bool Registered() const { return ReadRawValue(HKEY_CURRENT_USER, key_.path(), L"Registered").found; }

  // regsvr32 runs on its own: waits up to a minute for the key to reach `state`.
  bool WaitForRegistered(bool state) const {
    for (int i = 0; i < 600 && Registered() != state; ++i) Sleep(100);
    return Registered() == state;
  }

  ScratchFolder folder_;
  ScratchKey key_;
};

TEST_F(HostComRegistration, InProcessRegistersAndUnregisters) {
  EXPECT_EQ(RunScript("return Lua_RegSvr32(DLL, true)"), "true");
  EXPECT_TRUE(Registered());
  EXPECT_EQ(RunScript("return Lua_RegSvr32(DLL, false)"), "true");
  EXPECT_FALSE(Registered());
  // Any true value registers; a missing flag unregisters.
  EXPECT_EQ(RunScript("return Lua_RegSvr32(DLL, 0), Lua_RegSvr32(DLL)"), "true, true");
  EXPECT_FALSE(Registered());
  // The library is not left loaded.
  EXPECT_EQ(GetModuleHandleW(L"comregtestlib.dll"), nullptr);
}

TEST_F(HostComRegistration, InProcessFailuresAreFalse) {
  SetEnvironmentVariableW(L"regtest_COMREG_FAIL", L"1");
  WriteTestFile(folder_ / L"notalibrary.dll", "MZ but nothing else");
  SetScriptGlobal("NOT_A_LIBRARY", folder_ / L"notalibrary.dll");
  EXPECT_EQ(RunScript("return Lua_RegSvr32(DLL, true), Lua_RegSvr32(DLL .. '.missing', true),"
                      "Lua_RegSvr32(NOT_A_LIBRARY, true), Lua_RegSvr32('%windir%\\\\system32\\\\kernel32.dll', true),"
                      "Lua_RegSvr32(nil, true)"),
            "false, false, false, false, false");
  EXPECT_FALSE(Registered());
}

TEST_F(HostComRegistration, ThroughRegsvr32RegistersAndUnregisters) {
  EXPECT_EQ(RunScript("return Lua_RegistDll(DLL, '/s')"), "true");
  EXPECT_TRUE(WaitForRegistered(true));
  EXPECT_EQ(RunScript("return Lua_RegistDll(DLL, '/u /s')"), "true");
  EXPECT_TRUE(WaitForRegistered(false));
  EXPECT_EQ(RunScript("return Lua_RegistDll(DLL .. '.missing', '/s'), Lua_RegistDll(nil, '/s')"), "false, false");
}

}  // namespace
