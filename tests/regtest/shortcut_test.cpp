// Lua_CreateShortcut: shell links read back through IShellLinkW, internet shortcuts.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "regtestsupport.h"
#include "shelllink.h"

namespace {

using LinkContents = zultest::ShellLinkContents;

class HostShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    WriteTestFile(folder_ / L"app.exe");
    SetScriptGlobal("FOLDER", folder_.path());
    // The target as a script gives it, with a reference for the engine to expand.
    SetScriptGlobal("TARGET", L"%regtest_SHORTCUT_HOME%\\app.exe");
    SetEnvironmentVariableW(L"regtest_SHORTCUT_HOME", folder_.path().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"regtest_SHORTCUT_HOME", nullptr);
    CoUninitialize();
  }

  static LinkContents Read(const std::wstring& path) { return zultest::ReadShellLink(path); }

  ScratchFolder folder_;
};

TEST_F(HostShortcut, ShellLinkCarriesTargetFolderArgumentsAndDescription) {
  const struct {
    const char* extra;  // arguments 3 and 4 as the script passes them
    const wchar_t* arguments;
    const wchar_t* description;
  } cases[] = {
      {", '/menu --x \"a b\"', '说明 text'", L"/menu --x \"a b\"", L"说明 text"},
      {", '/menu', nil", L"/menu", L""},
      {", nil, 'only a description'", L"", L"only a description"},
      // Without a fourth argument neither text is set.
      {", '/menu'", L"", L""},
      {"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(RunScript(std::string("return Lua_CreateShortcut(TARGET, FOLDER .. '\\\\App.lnk'") + c.extra + ")"),
              "true");
    const LinkContents link = Read(folder_ / L"App.lnk");
    EXPECT_EQ(link.target, folder_ / L"app.exe");
    EXPECT_EQ(link.folder, folder_.path());
    EXPECT_EQ(link.arguments, c.arguments);
    EXPECT_EQ(link.description, c.description);
    // No icon is set: the shell shows the target's.
    EXPECT_EQ(link.icon, L"");
    EXPECT_EQ(link.iconIndex, 0);
  }
}

TEST_F(HostShortcut, MissingFoldersOfTheLinkAreCreated) {
  SetEnvironmentVariableW(L"regtest_LINKS", (folder_ / L"开始菜单\\Sub Folder").c_str());
  EXPECT_EQ(RunScript("return Lua_CreateShortcut(TARGET, '%regtest_LINKS%\\\\Deep\\\\App.lnk', nil, nil)"), "true");
  EXPECT_EQ(Read(folder_ / L"开始菜单\\Sub Folder\\Deep\\App.lnk").target, folder_ / L"app.exe");
  SetEnvironmentVariableW(L"regtest_LINKS", nullptr);
}

TEST_F(HostShortcut, UrlTargetMakesAnInternetShortcut) {
  EXPECT_EQ(RunScript("return Lua_CreateShortcut('https://example.com/a?b=1', FOLDER .. '\\\\Site.url')"), "true");
  wchar_t url[256] = {};
  GetPrivateProfileStringW(L"InternetShortcut", L"URL", L"", url, 256, (folder_ / L"Site.url").c_str());
  EXPECT_STREQ(url, L"https://example.com/a?b=1");
}

TEST_F(HostShortcut, AnExistingShortcutIsReplaced) {
  WriteTestFile(folder_ / L"App.lnk", "not a shortcut");
  EXPECT_EQ(RunScript("return Lua_CreateShortcut(TARGET, FOLDER .. '\\\\App.lnk', '/new', nil)"), "true");
  EXPECT_EQ(Read(folder_ / L"App.lnk").arguments, L"/new");
}

TEST_F(HostShortcut, AnUnsavableLinkIsFalse) {
  // A link path that names an existing folder cannot be written as a file.
  CreateDirectoryW((folder_ / L"taken.lnk").c_str(), nullptr);
  EXPECT_EQ(RunScript("return Lua_CreateShortcut(TARGET, FOLDER .. '\\\\taken.lnk', nil, nil),"
                      "Lua_CreateShortcut(TARGET, '')"),
            "false, false");
}

}  // namespace
