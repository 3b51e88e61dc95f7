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

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::i18n {

std::string_view T(std::string_view zh, std::string_view en);
// T copied into a string, for texts that are kept or joined.
std::string Ts(std::string_view zh, std::string_view en);

// The process's own language: what the window, the daemon's own work and everything shared
// (the snapshot, the window's questions) speak. "en", "ja" and "zh-Hant" select their
// language; anything else selects Simplified Chinese.
void Set(std::string_view code);
// The process's language as the environment (ZOREL_LANG) gives it at the start, over the
// language saved in the settings, which is `saved` now: it holds until Follow is told of
// another saved language.
void Pin(std::string_view code, std::string_view saved);
// The saved language is now `code`: the process takes it, unless it was pinned while the
// saved language was this same one.
void Follow(std::string_view code);

// This thread speaks `code` for the life of the scope, whatever the process's language: a
// call is answered in its caller's language. Scopes nest; an unknown or empty code leaves
// the thread's language as it is.
class Scope {
 public:
  explicit Scope(std::string_view code);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  int32_t prev_;
};

// Within it, this thread speaks the process's own language again: for what a call makes
// for others than its caller (a question shown in the window, a snapshot).
class Own {
 public:
  Own();
  ~Own();
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;

 private:
  int32_t prev_;
};

// The current code on this thread (its scope's, else the process's): "zh", "en", "ja" or
// "zh-Hant".
std::string_view Lang();
// The process's own code, whatever this thread's scope.
std::string_view OwnLang();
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
