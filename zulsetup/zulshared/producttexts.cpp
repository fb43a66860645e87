/*
 * Picks the language of the product's texts and lays those texts over the engine's built-in ones.
 * LoadProductTexts reads global_texts as language-to-texts tables and asks Windows for the user's
 * UI languages. It chooses through ChooseTextLanguage among the offered languages plus the
 * built-in zh-CN. Then it hands first the default language's table and then the chosen one to
 * CEngineTexts::Override, so the chosen entries win. It reads the configuration's globals, so the
 * configuration script must have run first.
 */
#include "producttexts.h"

#include <windows.h>

#include "configtable.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/textconv.h"
#include "utility/zulscriptengine/core/enginetexts.h"

namespace {

// The language of the built-in texts: a user who reads it gets them unless the product
// gives texts of that tag itself.
const wchar_t kBuiltInLanguage[] = L"zh-CN";

bool SameTag(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// "en-US" gives "en". A tag without '-' is returned whole, because find gives npos.
std::wstring LanguageOf(const std::wstring& tag) { return tag.substr(0, tag.find(L'-')); }

// Returns the offered spelling, not the asked one, so a match that ignores case still yields the
// exact key that indexes the tables.
std::wstring Offered(const std::vector<std::wstring>& offered, const std::wstring& tag) {
  for (const std::wstring& language : offered)
    if (SameTag(language, tag)) return language;
  return std::wstring();
}

}  // namespace

std::vector<std::wstring> PreferredUiLanguages() {
  ULONG count = 0, length = 0;
  // The first call, with no buffer, only reports the needed length in characters, terminators
  // included. The second call fills the buffer.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length)) {
    DebugTraceFailure(L"GetUserPreferredUILanguages failed: the product's default texts are shown.");
    return {};
  }
  std::wstring names(length, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, &names[0], &length)) {
    DebugTraceFailure(L"GetUserPreferredUILanguages failed: the product's default texts are shown.");
    return {};
  }
  std::vector<std::wstring> languages;
  // A list of null-terminated names that ends with an empty one.
  for (const wchar_t* name = names.c_str(); *name; name += wcslen(name) + 1) languages.emplace_back(name);
  return languages;
}

std::wstring ChooseTextLanguage(const std::vector<std::wstring>& preferred, const std::vector<std::wstring>& offered,
                                const std::wstring& productDefault) {
  for (const std::wstring& tag : preferred) {
    std::wstring found = Offered(offered, tag);
    // With preferred ["fr-FR", "en-US"] and offered ["en", "de"], neither fr-FR nor fr is found,
    // en-US is not, and en is, so "en" is the result. A user's earlier language wins over an exact
    // match of a later one.
    if (found.empty()) found = Offered(offered, LanguageOf(tag));
    if (!found.empty()) return found;
  }
  return Offered(offered, productDefault);
}

void LoadProductTexts() {
  CEngineTexts& texts = CEngineTexts::Instance();
  texts.SetProductName(ConfigTable::ReadText("global_product_name"));
  const auto tables = ConfigTable::ReadTextTables("global_texts");
  if (tables.empty()) return;
  std::vector<std::wstring> offered;
  for (const auto& table : tables) offered.push_back(table.first);
  const std::wstring productDefault = ConfigTable::ReadText("global_default_language");
  const std::vector<std::wstring> preferred = PreferredUiLanguages();
  std::vector<std::wstring> candidates = offered;
  // zh-CN takes part in the choice even when the product has no zh-CN table. With preferred
  // ["zh-CN", "en-US"] and offered ["en"], zh-CN is chosen, then cleared below, so the user keeps
  // the built-in texts instead of getting English.
  if (Offered(offered, kBuiltInLanguage).empty()) candidates.push_back(kBuiltInLanguage);
  std::wstring chosen = ChooseTextLanguage(preferred, candidates, productDefault);
  if (Offered(offered, chosen).empty()) chosen.clear();
  std::wstring preferredList;
  for (const std::wstring& tag : preferred) preferredList += (preferredList.empty() ? L"" : L", ") + tag;
  DebugTrace(L"Texts: the user's UI languages are [%s]; the product's default is '%s'; shown: '%s'.\r\n",
             preferredList.c_str(), productDefault.c_str(), chosen.empty() ? L"(built-in)" : chosen.c_str());
  if (chosen.empty()) return;
  // The default is applied before the chosen language, so the chosen one overrides it. When the
  // two are the same, the table is applied twice.
  for (const std::wstring& language : {Offered(offered, productDefault), chosen}) {
    if (language.empty()) continue;
    // Each language here came from offered, whose entries are the keys of tables, so at() finds
    // it.
    for (const std::string& unknown : texts.Override(tables.at(language)))
      DebugTrace(L"Texts: global_texts[\"%s\"] has %s, which is no text of the engine; ignored.\r\n",
                 language.c_str(), Utf8ToWide(unknown.c_str()).c_str());
  }
}
