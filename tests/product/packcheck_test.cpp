// The checks of a product folder before it is packed: a sound folder passes, and each
// fault is named with its file, and its line and column where the file has them.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "qvbase/base/textconv.h"
#include "testinstaller.h"
#include "zulpack/productcheck.h"

namespace {

const char kConfiguration[] =
    "global_product_name = 'Example'\n"
    "global_app_id = 77\n"
    "global_main_app_name = 'Example.exe'\n"
    "global_webview2_required = false\n";

const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Window size=\"600,460\">\n"
    "  <Include source=\"font.xml\" />\n"
    "  <VerticalLayout bkimage=\"Image/bk.png\">\n"
    "    <Button name=\"BtnInstall\" font=\"1\" normalimage=\"file='Image/btn.svg' source='0,0,10,10'\" />\n"
    "  </VerticalLayout>\n"
    "</Window>\n";

// A product folder that passes: the PNG background is drawn under png-sources.
class PackCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents are listed before their children because CreateDirectoryW makes only the last folder
    // of a path.
    for (const wchar_t* sub : {L"payload", L"payload\\docs", L"skin", L"skin\\Layout", L"skin\\Image",
                               L"skin\\png-sources"})
      CreateDirectoryW(folder_.File(sub).c_str(), nullptr);
    Write(L"GLOBAL_VAR.lua", kConfiguration);
    Write(L"INSTSCRIPT.lua", "function ZULSE_OnInstall() end\n");
    // This is the payload's only file, so deleting it leaves just the empty docs folder, which the
    // check reports as a payload with no files.
    Write(L"payload\\docs\\readme.txt", "hello");
    Write(L"skin\\Layout\\Layout.xml", kLayout);
    // Defines Font id 1, the font the layout's Button names.
    Write(L"skin\\font.xml", "<Window><Font id=\"1\" name=\"Segoe UI\" size=\"12\" /></Window>\n");
    Write(L"skin\\Image\\btn.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    Write(L"skin\\png-sources\\bk.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
  }

  // An ASSERT failure here ends only this helper, but the failure is still recorded against the
  // test.
  void Write(const std::wstring& name, const std::string& text) {
    ASSERT_TRUE(zultest::WriteFileText(folder_.File(name), text)) << WideToUtf8(name);
  }
  // Only the first occurrence of `from` is changed. For example, "font.xml" first appears in the
  // Include's source. A pattern that is absent fails the test, so a case cannot pass with the
  // folder left sound.
  void Replace(const std::wstring& name, const std::string& from, const std::string& to) {
    std::string text = zultest::ReadFileText(folder_.File(name));
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    Write(name, text.replace(at, from.size(), to));
  }

  zultest::CTempFolder folder_{L"packcheck"};
};

TEST_F(PackCheck, ASoundFolderPasses) {
  // Every problem fails the test, including warnings.
  const std::vector<PackProblem> problems = CheckProductFolder(folder_.Path());
  for (const PackProblem& problem : problems) ADD_FAILURE() << WideToUtf8(DescribeProblem(L"", problem));
}

// Declared ahead because FaultCase's spoil function takes a PackCheckFault& before that class is
// defined.
class PackCheckFault;

struct FaultCase {
  const char* name;
  std::function<void(PackCheckFault&)> spoil;
  const wchar_t* file;
  // A line or column of 0 means the problem has no place inside the file.
  int line;
  int column;
  const wchar_t* text;  // the start of the problem's text
  bool warning;
};

// The cases spoil the sound folder through the fixture's helpers.
class PackCheckFault : public PackCheck, public ::testing::WithParamInterface<FaultCase> {
 public:
  using PackCheck::Replace;
  using PackCheck::Write;
  // Gives the case lambdas, which are not members, access to the protected folder.
  const zultest::CTempFolder& Folder() const { return folder_; }
};

TEST_P(PackCheckFault, IsNamedWithItsPlace) {
  const FaultCase& c = GetParam();
  c.spoil(*this);
  const std::vector<PackProblem> problems = CheckProductFolder(Folder().Path());
  // Each spoiling must cause exactly one problem, with no follow-on problems.
  ASSERT_EQ(problems.size(), 1u);
  const PackProblem& problem = problems[0];
  EXPECT_EQ(problem.file, c.file);
  EXPECT_EQ(problem.line, c.line);
  EXPECT_EQ(problem.column, c.column);
  EXPECT_EQ(problem.text.compare(0, wcslen(c.text), c.text), 0) << WideToUtf8(problem.text);
  EXPECT_EQ(problem.warning, c.warning);
  // The message names the file under the product folder, with its place.
  std::wstring place = Folder().Path() + L"\\" + c.file;
  if (c.line) place += L":" + std::to_wstring(c.line);
  if (c.column) place += L":" + std::to_wstring(c.column);
  place += L": ";
  EXPECT_NE(DescribeProblem(Folder().Path(), problem).find(place), std::wstring::npos)
      << WideToUtf8(DescribeProblem(Folder().Path(), problem));
}

using F = PackCheckFault;
// The last argument names each instance after its FaultCase name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackCheckFault,
    ::testing::Values(
        FaultCase{"layout_not_well_formed",
                  [](F& f) { f.Replace(L"skin\\Layout\\Layout.xml", "</VerticalLayout>", "</VerticalLayou>"); },
                  L"skin\\Layout\\Layout.xml", 6, 5, L"not well-formed XML: ", false},
        FaultCase{"missing_image",
                  [](F& f) { f.Replace(L"skin\\Layout\\Layout.xml", "Image/btn.svg", "Image/gone.svg"); },
                  L"skin\\Layout\\Layout.xml", 5, 5,
                  L"Button normalimage names Image/gone.svg, which the skin does not have", false},
        FaultCase{"missing_drawn_png",
                  [](F& f) { DeleteFileW(f.Folder().File(L"skin\\png-sources\\bk.svg").c_str()); },
                  L"skin\\Layout\\Layout.xml", 4, 3,
                  L"VerticalLayout bkimage names Image/bk.png, which the skin does not have", false},
        FaultCase{"missing_include",
                  [](F& f) { f.Replace(L"skin\\Layout\\Layout.xml", "font.xml", "fonts.xml"); },
                  L"skin\\Layout\\Layout.xml", 3, 3, L"Include names fonts.xml, which the skin does not have",
                  false},
        FaultCase{"unlisted_font",
                  [](F& f) { f.Replace(L"skin\\Layout\\Layout.xml", "font=\"1\"", "font=\"4\""); },
                  L"skin\\Layout\\Layout.xml", 5, 5, L"Button font 4 is no Font id of the skin", false},
        FaultCase{"unknown_element",
                  [](F& f) { f.Replace(L"skin\\Layout\\Layout.xml", "<Button ", "<Buton "); },
                  L"skin\\Layout\\Layout.xml", 5, 5, L"unknown element Buton: the window would leave it out", false},
        FaultCase{"unknown_attribute",
                  [](F& f) {
                    f.Replace(L"skin\\Layout\\Layout.xml", "<VerticalLayout ", "<VerticalLayout colour=\"#FF000000\" ");
                  },
                  L"skin\\Layout\\Layout.xml", 4, 3,
                  L"VerticalLayout attribute colour is not read by the toolkit: it is ignored", true},
        FaultCase{"missing_layout",
                  [](F& f) { DeleteFileW(f.Folder().File(L"skin\\Layout\\Layout.xml").c_str()); },
                  L"skin\\Layout\\Layout.xml", 0, 0, L"missing", false},
        FaultCase{"empty_payload",
                  [](F& f) {
                    // The docs folder stays, so the payload still has a folder but no files.
                    DeleteFileW(f.Folder().File(L"payload\\docs\\readme.txt").c_str());
                  },
                  L"payload", 0, 0, L"has no files", false},
        FaultCase{"install_script_does_not_compile",
                  [](F& f) { f.Write(L"INSTSCRIPT.lua", "function ZULSE_OnInstall()\n  x = = 1\nend\n"); },
                  L"INSTSCRIPT.lua", 2, 7, L"unexpected symbol near '='", false},
        FaultCase{"missing_install_script", [](F& f) { DeleteFileW(f.Folder().File(L"INSTSCRIPT.lua").c_str()); },
                  L"INSTSCRIPT.lua", 0, 0, L"missing", false},
        FaultCase{"configuration_lacks_a_key",
                  [](F& f) { f.Replace(L"GLOBAL_VAR.lua", "global_app_id = 77\n", ""); },
                  L"GLOBAL_VAR.lua", 0, 0, L"global_app_id is not set to a number", false},
        FaultCase{"configuration_key_of_the_wrong_type",
                  [](F& f) { f.Replace(L"GLOBAL_VAR.lua", "'Example.exe'", "true"); },
                  L"GLOBAL_VAR.lua", 0, 0, L"global_main_app_name is not set to a text", false},
        FaultCase{"webview2_needed_without_bootstrapper",
                  [](F& f) { f.Replace(L"GLOBAL_VAR.lua", "global_webview2_required = false\n", ""); },
                  L"MicrosoftEdgeWebview2Setup.exe", 0, 0, L"missing, and the configuration needs", false},
        // Only the engine has the host functions: such a configuration is packed unchecked.
        FaultCase{"configuration_calls_the_engine",
                  [](F& f) { f.Write(L"GLOBAL_VAR.lua", std::string(kConfiguration) + "\nx = Lua_GetTempPath()\n"); },
                  L"GLOBAL_VAR.lua", 6, 0, L"does not run outside the engine", true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
