#include "app/language.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::app {

std::string envLanguage() {
  const char* v = std::getenv("ZOREL_LANG");
  return v && i18n::Known(v) ? std::string(v) : std::string();
}

std::string cliLanguage(const std::string& dataDir) {
  if (std::string env = envLanguage(); !env.empty()) return env;
  return savedLanguage(dataDir);
}

namespace {

// Reads settings.json for its top-level "language" member (a key that matches only regardless
// of case is taken when no exact one comes), without building the document. The whole file is
// read: a file that does not parse is broken whatever its language says, as the settings store
// finds it.
struct LanguageFinder : nlohmann::json_sax<Json> {
  int depth = 0;
  bool atLanguage = false, exactKey = false;
  std::optional<std::string> exact, folded;
  bool isObject = false;

  bool key(string_t& k) override {
    atLanguage = depth == 1 && EqualFoldAscii(k, "language");
    exactKey = k == "language";
    return true;
  }
  bool string(string_t& v) override {
    if (atLanguage) {
      (exactKey ? exact : folded) = v;
    }
    atLanguage = false;
    return true;
  }
  bool scalar() {
    atLanguage = false;
    return true;
  }
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth == 0) isObject = true;
    atLanguage = false;
    depth++;
    return true;
  }
  bool end_object() override {
    depth--;
    return true;
  }
  bool start_array(std::size_t) override {
    atLanguage = false;
    depth++;
    return true;
  }
  bool end_array() override {
    depth--;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::string savedLanguage(const std::string& dataDir) {
  // A file that can't be read whole (missing, a folder, an error part-way) says nothing: the
  // locale decides.
  auto text = ReadFile(JoinPath(dataDir, "settings.json"));
  if (text) {
    LanguageFinder f;
    bool whole = false;
    try {
      whole = Json::sax_parse(*text, &f, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
    }
    std::string lang = !whole ? std::string() : f.exact ? *f.exact : f.folded.value_or("");
    if (i18n::Known(lang)) return lang;
    return "zh";
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string s = v;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    if (s.starts_with("zh_tw") || s.starts_with("zh_hk") || s.find("hant") != std::string::npos) return "zh-Hant";
    if (s.starts_with("zh")) return "zh";
    if (s.starts_with("ja")) return "ja";
    return "en";
  }
  return "en";
}

}  // namespace zorel::app
