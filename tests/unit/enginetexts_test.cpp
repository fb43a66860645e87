// The engine's own texts: placeholders, a product's overrides, and which of a product's
// languages the user's UI languages choose.
#include "utility/zulscriptengine/core/enginetexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "zulshared/producttexts.h"

namespace {

// Resets the shared singleton after each test, so that overrides and a product name set by one
// test do not reach the next.
class EngineTexts : public ::testing::Test {
 protected:
  void TearDown() override { CEngineTexts::Instance().Reset(); }
};

TEST_F(EngineTexts, BuiltInTextsAreTheChineseOnesWithTheirValues) {
  const CEngineTexts& texts = CEngineTexts::Instance();
  EXPECT_EQ(texts.Text(TextId::kExitQuestion), L"您确定要退出安装程序？");
  // Placeholders in braces are filled from the name-value pairs passed to Text; product TinyNote
  // fills {product}.
  EXPECT_EQ(texts.Text(TextId::kWindowTitle, {{L"product", L"TinyNote"}}), L"TinyNote安装");
  EXPECT_EQ(texts.Text(TextId::kInstallProgress, {{L"percent", L"75"}}), L"安装中...  (75\uFF05)");
}

TEST_F(EngineTexts, AProductTextReplacesOnlyItsPlaceholders) {
  CEngineTexts& texts = CEngineTexts::Instance();
  // Override returns the keys it does not know. The known ones replace the built-in texts, while
  // texts not overridden, such as the exit question, keep their built-in values.
  const auto unknown = texts.Override({{"window_title", L"{product} Setup %s%n {other} {product}"},
                                       {"no_such_text", L"x"},
                                       {"uninstall_busy", L"Already running."}});
  EXPECT_EQ(unknown, std::vector<std::string>{"no_such_text"});
  // A value holding the placeholder itself is not replaced again; printf's marks stay text.
  EXPECT_EQ(texts.Text(TextId::kWindowTitle, {{L"product", L"{product}"}}), L"{product} Setup %s%n {other} {product}");
  EXPECT_EQ(texts.Text(TextId::kUninstallBusy), L"Already running.");
  EXPECT_EQ(texts.Text(TextId::kExitQuestion), L"您确定要退出安装程序？");
  // {product} is the product's name in every text.
  texts.SetProductName(L"TinyNote");
  texts.Override({{"uninstall_busy", L"{product} is being removed already."}});
  EXPECT_EQ(texts.Text(TextId::kUninstallBusy), L"TinyNote is being removed already.");
  // Reset drops the overrides, which brings back the built-in busy text.
  texts.Reset();
  EXPECT_EQ(texts.Text(TextId::kUninstallBusy), L"卸载程序已在运行。");
}

// The inputs to ChooseTextLanguage and the tag it must return; an empty chosen means none of the
// offered tags fits.
struct LanguageCase {
  const char* name;
  std::vector<std::wstring> preferred;
  std::vector<std::wstring> offered;
  std::wstring productDefault;
  std::wstring chosen;
};

// Makes gtest print the case's name rather than its bytes in failure messages.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

class TextLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(TextLanguage, IsTheFirstPreferredTheProductOffers) {
  const LanguageCase& c = GetParam();
  // Each preferred tag is tried in turn, matched exactly with case aside or by its language part
  // (en-GB takes en). Failing that, the product default is used if it is offered, else the result
  // is empty; with no preference at all, the default is taken.
  EXPECT_EQ(ChooseTextLanguage(c.preferred, c.offered, c.productDefault), c.chosen);
}

// The last argument names each instance after its case, so a failure reads as
// Cases/TextLanguage.IsTheFirstPreferredTheProductOffers/ProductDefault, for example.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLanguage,
    ::testing::Values(LanguageCase{"ExactTag", {L"de-DE", L"en-US"}, {L"en-US", L"de-DE"}, L"en-US", L"de-DE"},
                      LanguageCase{"TagCaseAside", {L"EN-us"}, {L"en-US"}, L"", L"en-US"},
                      LanguageCase{"LanguageAlone", {L"en-GB"}, {L"de", L"en"}, L"de", L"en"},
                      LanguageCase{"LaterPreference", {L"fr-FR", L"de-AT"}, {L"en", L"de"}, L"en", L"de"},
                      LanguageCase{"ProductDefault", {L"fr-FR"}, {L"en", L"de"}, L"de", L"de"},
                      LanguageCase{"DefaultNotOffered", {L"fr-FR"}, {L"en"}, L"ja", L""},
                      LanguageCase{"NoDefault", {L"fr-FR"}, {L"en"}, L"", L""},
                      LanguageCase{"NoPreferenceKnown", {}, {L"en"}, L"en", L"en"},
                      // A region is not a language: "en" does not take "en-US".
                      LanguageCase{"OnlyARegionOffered", {L"en"}, {L"en-US"}, L"", L""}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

}  // namespace
