// A product's own versions of the engine's texts (global_texts), in the language the
// user's UI asks for, read from the real boxes: the script error box (shown in silent runs
// too) and the refusal of an older Windows. Wine gives a program the UI language of the
// locale environment Wine was started in (LC_ALL, LC_MESSAGES, LANG; the C locale is
// en-US), not of the Windows environment its parent hands it: CTest runs these tests in
// the C locale, and one of them again in other locales (tests/e2e/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <ostream>
#include <string>

#include "e2esupport.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/textconv.h"

namespace {

const char kEnglish[] =
    "en = { script_error_caption = 'Setup error', script_error_footer = 'Please tell us.',"
    " unsupported_windows = '{product} needs Windows 10 or later.', caption_notice = 'Setup' }";
const char kGerman[] = "de = { script_error_caption = 'Installationsfehler', caption_notice = 'Hinweis' }";

struct TextsCase {
  const char* name;
  const char* config;  // added to the configuration chunk
  const wchar_t* caption;
  const wchar_t* footer;  // the end of the box's text
};

void PrintTo(const TextsCase& c, std::ostream* out) { *out << c.name; }

const wchar_t kChineseCaption[] = L":-( 杯具，脚本执行时发生错误";
const wchar_t kChineseFooter[] = L"请向我们反馈以上错误信息，以便我们改善产品质量！";

// In the C locale: the UI language en-US.
const TextsCase kCases[] = {
    {"without global_texts the built-in texts", "", kChineseCaption, kChineseFooter},
    {"the UI language", "global_default_language = 'de'\nglobal_texts = { %EN%, %DE% }", L"Setup error",
     L"Please tell us."},
    {"the default when the UI language is not offered", "global_default_language = 'de'\nglobal_texts = { %DE% }",
     L"Installationsfehler", kChineseFooter},
    {"built-in when neither is offered", "global_default_language = 'fr'\nglobal_texts = { %DE% }", kChineseCaption,
     kChineseFooter},
    // English lacks the caption: the default language's shows, the footer is English.
    {"a missing text from the default language",
     "global_default_language = 'de'\nglobal_texts = { en = { script_error_footer = 'Please tell us.' }, %DE% }",
     L"Installationsfehler", L"Please tell us."},
};

bool HasTrace(const zultest::TracedRun& run, const std::string& part) {
  return std::any_of(run.traceLines.begin(), run.traceLines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string WithTables(std::string config) {
  for (const auto& [mark, table] : {std::pair<std::string, std::string>{"%EN%", kEnglish}, {"%DE%", kGerman}}) {
    const size_t at = config.find(mark);
    if (at != std::string::npos) config.replace(at, mark.size(), table);
  }
  return config;
}

class ProductTexts : public ::testing::TestWithParam<TextsCase> {};

TEST_P(ProductTexts, TheScriptErrorBoxSpeaksTheChosenLanguage) {
  const TextsCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_texts");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe =
      e2e::BuildTestInstaller(folder, e2e::ConfigScript(folder.File(L"app"), WithTables(c.config)),
                              e2e::RecordingScript(report, "function ZULSE_BeforeInit() error('stop') end\n"));
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");

  EXPECT_EQ(run.exitCode, static_cast<DWORD>(kExitScriptError));
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, c.caption);
  const std::wstring& text = run.boxes[0].text;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), wcslen(c.footer))), c.footer);
  // The installer's own view of the user's languages, which the choice starts from.
  if (*c.config) {
    EXPECT_TRUE(HasTrace(run, "Texts: the user's UI languages are [en-US"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductTexts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextsCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

// One product offering English and German, English its default, run in the locale this
// test was started in (CTest runs it again with LC_ALL set: tests/e2e/CMakeLists.txt).
struct LocaleCase {
  const wchar_t* locale;  // LC_ALL, LC_MESSAGES or LANG
  const char* uiLanguage;  // Wine's UI language for it, as the installer traces it
  const wchar_t* caption;
  const wchar_t* footer;
};

const LocaleCase kLocales[] = {
    {L"C", "en-US", L"Setup error", L"Please tell us."},
    {L"C.UTF-8", "en-US", L"Setup error", L"Please tell us."},
    {L"de_DE.UTF-8", "de-DE", L"Installationsfehler", L"Please tell us."},
    // A region takes its language.
    {L"de_AT.UTF-8", "de-AT", L"Installationsfehler", L"Please tell us."},
    // Not offered: the product's default.
    {L"fr_FR.UTF-8", "fr-FR", L"Setup error", L"Please tell us."},
    // The built-in texts are Chinese: a Chinese UI shows them rather than the default.
    {L"zh_CN.UTF-8", "zh-CN", kChineseCaption, kChineseFooter},
};

TEST(ProductTexts, FollowTheUiLanguageOfTheLocale) {
  // As the C library chooses the locale of messages.
  wchar_t locale[64] = L"C";
  for (const wchar_t* name : {L"LANG", L"LC_MESSAGES", L"LC_ALL"}) {
    wchar_t value[64] = {};
    if (GetEnvironmentVariableW(name, value, 64) && *value) wcscpy(locale, value);
  }
  const LocaleCase* c = nullptr;
  for (const LocaleCase& known : kLocales)
    if (wcscmp(known.locale, locale) == 0) c = &known;
  ASSERT_NE(c, nullptr) << "no case for the locale " << WideToUtf8(locale);

  zultest::CTempFolder folder(L"e2e_texts_locale");
  const std::wstring exe = e2e::BuildTestInstaller(
      folder,
      e2e::ConfigScript(folder.File(L"app"),
                        WithTables("global_default_language = 'en'\nglobal_texts = { %EN%, %DE% }")),
      e2e::RecordingScript(folder.File(L"report.txt"), "function ZULSE_BeforeInit() error('stop') end\n"));
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");

  EXPECT_TRUE(HasTrace(run, std::string("Texts: the user's UI languages are [") + c->uiLanguage));
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, c->caption);
  const std::wstring& text = run.boxes[0].text;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), wcslen(c->footer))), c->footer);
}

// The system checks run after the configuration chunk, so they speak its language too.
TEST(ProductTexts, AnOlderWindowsIsRefusedInTheProductsLanguage) {
  zultest::CTempFolder folder(L"e2e_texts_win7");
  const std::wstring report = folder.File(L"report.txt");
  const std::wstring exe = e2e::BuildTestInstaller(
      folder,
      e2e::ConfigScript(folder.File(L"app"), "global_product_name = 'TinyNote'\nglobal_texts = { " +
                                                 std::string(kEnglish) + " }"),
      e2e::RecordingScript(report));
  e2e::CReportedWindowsVersion reported(exe, L"win7");
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true");

  EXPECT_EQ(run.exitCode, static_cast<DWORD>(kExitUnsupportedSystem));
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"Setup");
  EXPECT_EQ(run.boxes[0].text, L"TinyNote needs Windows 10 or later.");
  EXPECT_TRUE(e2e::EventsRun(report).empty());
}

}  // namespace
