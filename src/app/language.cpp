#include "app/language.h"

#include <algorithm>
#include <cstdlib>

#include "base/files.h"
#include "base/json.h"
#include "i18n/i18n.h"

namespace zorel::app {

std::string cliLanguage(const std::string& dataDir) {
  if (const char* v = std::getenv("ZOREL_LANG"); v && i18n::Known(v)) return v;
  return savedLanguage(dataDir);
}

std::string savedLanguage(const std::string& dataDir) {
  auto text = ReadFile(JoinPath(dataDir, "settings.json"));
  if (text) {
    auto j = ParseJson(*text);
    if (j && j->is_object()) {
      std::string lang = GetString(*j, "language");
      if (i18n::Known(lang)) return lang;
    }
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
