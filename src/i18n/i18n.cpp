/*
 * Picks a text for the current language and swaps the whole word "Mac" in it for a word meaning
 * computer. T asks Current for the language, where a thread's own setting goes before the
 * process-wide one, looks Japanese and Traditional Chinese up in the catalog, and passes the
 * result through Computer, which caches swapped texts. Set, Pin and Follow change the process-wide
 * language under the rules of the pin.
 */
#include "i18n/i18n.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace zorel::i18n {
namespace {

std::atomic<int32_t> g_lang{0};
// This thread's language while a Scope holds it, else -1 (the process's).
thread_local int32_t t_lang = -1;

// The pin of the environment's language: while set, the saved language it was pinned over.
std::mutex g_pinMu;
bool g_pinned = false;
std::string g_pinnedOver;

int32_t Current() {
  int32_t t = t_lang;
  return t >= 0 ? t : g_lang.load(std::memory_order_relaxed);
}

// An unknown or empty code gives 0, the same as "zh"; Known tells them apart.
int32_t CodeOf(std::string_view code) {
  if (code == "en") return 1;
  if (code == "ja") return 2;
  if (code == "zh-Hant") return 3;
  return 0;
}

std::string_view NameOf(int32_t lang) {
  switch (lang) {
    case 1: return "en";
    case 2: return "ja";
    case 3: return "zh-Hant";
    default: return "zh";
  }
}

// The word swap is fixed at build time and on.
constexpr bool kReplaceMac = true;

// Bytes of multi-byte UTF-8 characters do not count, so "Mac" right between Chinese characters is
// still a whole word, while "MacBook" is not.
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
    // The blank is tested together with the word after it, before it could be copied to the
    // output: "这台 Mac 没有" becomes "这台电脑没有".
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

// Entries are never erased or changed once filled, because T hands out views into them.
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
  // Swapped without the lock, so two threads may do the same work; the first to store wins and
  // both return its string.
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

// The view may point into the caller's own argument, so it must not outlive zh or en; Ts returns a
// copy instead.
std::string_view T(std::string_view zh, std::string_view en) {
  int32_t lang = Current();
  std::string_view chosen;
  switch (lang) {
    case 1: chosen = en; break;
    case 2: {
      const std::string_view* v = CatalogLookup(2, zh);
      chosen = v ? *v : en;
      break;
    }
    case 3: {
      const std::string_view* v = CatalogLookup(3, zh);
      chosen = v ? *v : zh;
      break;
    }
    default: chosen = zh; break;
  }
  if (!kReplaceMac) return chosen;
  return Computer(chosen, lang);
}

void Set(std::string_view code) {
  {
    std::lock_guard lock(g_pinMu);
    g_pinned = false;
  }
  g_lang.store(CodeOf(code), std::memory_order_relaxed);
}

// After Pin("en", "ja"), Follow("ja") changes nothing, but Follow("zh") lifts the pin and
// switches, and from then on Follow("ja") works too.
void Pin(std::string_view code, std::string_view saved) {
  std::lock_guard lock(g_pinMu);
  g_pinned = true;
  g_pinnedOver = std::string(saved);
  g_lang.store(CodeOf(code), std::memory_order_relaxed);
}

void Follow(std::string_view code) {
  std::lock_guard lock(g_pinMu);
  if (g_pinned && code == g_pinnedOver) return;
  g_pinned = false;
  g_lang.store(CodeOf(code), std::memory_order_relaxed);
}

// Scopes nest by restoring prev_, so they must end on their own thread in reverse order. An
// unknown code keeps the language already in force.
Scope::Scope(std::string_view code) : prev_(t_lang) {
  if (Known(code)) t_lang = CodeOf(code);
}

Scope::~Scope() { t_lang = prev_; }

// Inside a Scope, this brings back the process-wide language until it ends.
Own::Own() : prev_(t_lang) { t_lang = -1; }

Own::~Own() { t_lang = prev_; }

std::string_view Lang() { return NameOf(Current()); }

std::string_view OwnLang() { return NameOf(g_lang.load(std::memory_order_relaxed)); }

bool En() { return Current() == 1; }

const std::map<std::string, std::string>& LangNames() {
  static const std::map<std::string, std::string> names = {
      {"zh", "简体中文"}, {"en", "English"}, {"ja", "日本語"}, {"zh-Hant", "繁體中文"}};
  return names;
}

bool Known(std::string_view code) { return LangNames().contains(std::string(code)); }

// Keeps a chosen order, which the map in LangNames, sorted by code, cannot.
const std::vector<std::string>& Langs() {
  static const std::vector<std::string> langs = {"zh", "zh-Hant", "en", "ja"};
  return langs;
}

}  // namespace zorel::i18n
