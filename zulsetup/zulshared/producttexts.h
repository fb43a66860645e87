// The product's own versions of the engine's texts (the configuration's global_texts), in
// the language the user's Windows shows its own texts in.
#pragma once

#include <string>
#include <vector>

// The user's UI languages, most preferred first, as tags ("en-US"); empty when Windows
// cannot say (traced).
std::vector<std::wstring> PreferredUiLanguages();

// Which of the languages a product offers to show: the first preferred one it offers
// (a tag matches itself, case aside, or its language alone: "en-US" takes "en"), else
// the product's default when it offers that, else none (the empty text).
std::wstring ChooseTextLanguage(const std::vector<std::wstring>& preferred, const std::vector<std::wstring>& offered,
                                const std::wstring& productDefault);

// Chooses among the languages of global_texts and the built-in texts' zh-CN, and puts the
// chosen language's texts over the product's default language's, over the built-in ones
// (CEngineTexts); global_product_name becomes every text's {product}. A configuration
// without global_texts keeps the built-in texts.
void LoadProductTexts();
