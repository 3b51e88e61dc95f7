// Text lookup. Every text shown to a person is written where it is used as a pair,
// Simplified Chinese first and English second, and handed to T, which returns it in the
// current language: Simplified Chinese and English from the pair itself, Japanese and
// Traditional Chinese from catalogs keyed by the Simplified Chinese text (falling back to the
// English and the Simplified Chinese text respectively). After the choice the word "Mac" is
// replaced by the local word for computer.
//
// T returns a view: of one of its arguments, of a catalog entry or of a cached swap. Pass
// literals or other texts that outlive the use of the result (table entries are fine);
// copy the result into a std::string to keep it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::i18n {

std::string_view T(std::string_view zh, std::string_view en);
// T copied into a string, for texts that are kept or joined.
std::string Ts(std::string_view zh, std::string_view en);

// "en", "ja" and "zh-Hant" select their language; anything else selects Simplified Chinese.
void Set(std::string_view code);
// The current code: "zh", "en", "ja" or "zh-Hant".
std::string_view Lang();
bool En();
// True for the four codes exactly as written ("zh", "zh-Hant", "en", "ja").
bool Known(std::string_view code);

// The codes in the order every chooser lists them.
const std::vector<std::string>& Langs();
// Each code with the language's own name.
const std::map<std::string, std::string>& LangNames();

// One catalog row: a Simplified Chinese key with its Japanese and Traditional Chinese texts.
struct CatalogEntry {
  std::string_view zh;
  std::string_view ja;
  std::string_view hant;
};

// Looks a key up in the Japanese (lang 2) or Traditional Chinese (lang 3) catalog; nullptr
// when it has no entry.
const std::string_view* CatalogLookup(int lang, std::string_view zh);

}  // namespace zorel::i18n
