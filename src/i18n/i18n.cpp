#include "i18n/i18n.h"

#include "i18n/catalog_groups.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace zorel::i18n {
namespace {

std::atomic<int32_t> g_lang{0};

// The word swap is fixed at build time and on.
constexpr bool kReplaceMac = true;

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces every whole word "Mac" (ASCII word boundaries on both sides). With `spaces`, at
// most one blank right before and one right after the word go with it.
std::string ReplaceWord(std::string_view s, std::string_view with, bool spaces) {
  std::string out;
  size_t i = 0;
  auto wordAt = [&](size_t p) {
    if (s.compare(p, 3, "Mac") != 0) return false;
    if (p > 0 && WordChar(s[p - 1])) return false;
    if (p + 3 < s.size() && WordChar(s[p + 3])) return false;
    return true;
  };
  while (i < s.size()) {
    size_t word = std::string_view::npos;
    if (spaces && s[i] == ' ' && i + 1 < s.size() && wordAt(i + 1)) word = i + 1;
    else if (wordAt(i)) word = i;
    if (word == std::string_view::npos) {
      out += s[i++];
      continue;
    }
    size_t end = word + 3;
    if (spaces && end < s.size() && s[end] == ' ') end++;
    out += with;
    i = end;
  }
  return out;
}

struct KeyHash {
  size_t operator()(const std::pair<std::string, int32_t>& k) const {
    return std::hash<std::string>()(k.first) * 31 + static_cast<size_t>(k.second);
  }
};

struct SwapCache {
  std::shared_mutex mu;
  std::unordered_map<std::pair<std::string, int32_t>, std::unique_ptr<std::string>, KeyHash> map;
};

SwapCache& Cache() {
  static SwapCache c;
  return c;
}

std::string_view Computer(std::string_view s, int32_t lang) {
  if (s.find("Mac") == std::string_view::npos) return s;
  auto& c = Cache();
  std::pair<std::string, int32_t> key(std::string(s), lang);
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.map.find(key); it != c.map.end()) return *it->second;
  }
  std::string swapped;
  switch (lang) {
    case 1: swapped = ReplaceWord(s, "computer", false); break;
    case 2: swapped = ReplaceWord(s, "パソコン", true); break;
    case 3: swapped = ReplaceWord(s, "電腦", true); break;
    default: swapped = ReplaceWord(s, "电脑", true); break;
  }
  std::unique_lock lock(c.mu);
  auto& slot = c.map[key];
  if (!slot) slot = std::make_unique<std::string>(std::move(swapped));
  return *slot;
}

}  // namespace

std::string Ts(std::string_view zh, std::string_view en) { return std::string(T(zh, en)); }

std::string_view T(std::string_view zh, std::string_view en) {
  std::string_view chosen;
  switch (g_lang.load(std::memory_order_relaxed)) {
    case 1: chosen = en; break;
    case 2: {
      const std::string_view* v = CatalogLookupSense(2, zh, en);
      if (!v) v = CatalogLookup(2, zh);
      chosen = v ? *v : en;
      break;
    }
    case 3: {
      const std::string_view* v = CatalogLookupSense(3, zh, en);
      if (!v) v = CatalogLookup(3, zh);
      chosen = v ? *v : zh;
      break;
    }
    default: chosen = zh; break;
  }
  if (!kReplaceMac) return chosen;
  return Computer(chosen, g_lang.load(std::memory_order_relaxed));
}

void Set(std::string_view code) {
  int32_t v = 0;
  if (code == "en") v = 1;
  else if (code == "ja") v = 2;
  else if (code == "zh-Hant") v = 3;
  g_lang.store(v, std::memory_order_relaxed);
}

std::string_view Lang() {
  switch (g_lang.load(std::memory_order_relaxed)) {
    case 1: return "en";
    case 2: return "ja";
    case 3: return "zh-Hant";
    default: return "zh";
  }
}

bool En() { return g_lang.load(std::memory_order_relaxed) == 1; }

const std::map<std::string, std::string>& LangNames() {
  static const std::map<std::string, std::string> names = {
      {"zh", "简体中文"}, {"en", "English"}, {"ja", "日本語"}, {"zh-Hant", "繁體中文"}};
  return names;
}

bool Known(std::string_view code) { return LangNames().contains(std::string(code)); }

const std::vector<std::string>& Langs() {
  static const std::vector<std::string> langs = {"zh", "zh-Hant", "en", "ja"};
  return langs;
}

}  // namespace zorel::i18n
