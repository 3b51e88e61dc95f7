#include "geo/geo.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "base/utf8.h"

namespace zorel::geo {

namespace {

#include "geo/tables.inc"

struct CountryRec;
struct CityRec {
  const CountryRec* country = nullptr;
  std::string name;
  double lat = 0, lon = 0;
};
struct CountryRec {
  std::string code, name;
  const CityRec* main = nullptr;
};
struct Target {
  const CountryRec* country = nullptr;
  const CityRec* city = nullptr;
};
struct ZhAlias {
  std::string text;
  Target target;
};
struct EnAlias {
  std::vector<std::string> words;
  Target target;
};
struct Token {
  std::string text;
  size_t start = 0, end = 0;
  bool upper = false;
};
struct Match {
  size_t start = 0, end = 0;
  Target target;
};

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::abort();
}

struct Catalogue {
  std::vector<std::unique_ptr<CountryRec>> countries;
  std::vector<std::unique_ptr<CityRec>> cities;
  std::map<std::string, const CountryRec*> byCode;
  std::map<std::string, const CityRec*> byName;
  std::map<std::string, const CityRec*> byColo;
  std::vector<ZhAlias> zh;
  std::map<std::string, std::vector<EnAlias>> firstWord, joined;
  std::map<std::string, std::string> en, ja, hant;
  std::map<char32_t, char> fold;
  std::set<std::string> ambiguous = {"in", "it", "my", "no", "at", "be", "co", "eg"};

  static bool IsASCII(const std::string& s) {
    for (unsigned char c : s)
      if (c >= 0x80) return false;
    return true;
  }

  void AddAlias(const std::string& text, Target t) {
    if (!IsASCII(text)) {
      zh.push_back({text, t});
      return;
    }
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        if (!cur.empty()) words.push_back(cur);
        cur.clear();
      } else {
        cur += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
    }
    if (!cur.empty()) words.push_back(cur);
    if (words.empty()) return;
    firstWord[words[0]].push_back({words, t});
    if (words.size() >= 2) {
      std::string j;
      for (auto& w : words) j += w;
      joined[j].push_back({words, t});
    }
  }

  static std::string EnglishOf(const std::vector<const char*>& aliases) {
    for (const char* a : aliases) {
      std::string s = a;
      bool small = false, low = true;
      size_t i = 0;
      while (i < s.size()) {
        char32_t r = NextRune(s, i);
        if (r >= 0x250) low = false;
        if (r >= 'a' && r <= 'z') small = true;
      }
      if (small && low) return s;
    }
    return "";
  }

  Catalogue() {
    for (const auto& row : CountryRows()) {
      if (byCode.count(row.code)) Die(std::string("geo: duplicate country ") + row.code);
      auto c = std::make_unique<CountryRec>();
      c->code = row.code;
      c->name = row.name;
      byCode[row.code] = c.get();
      countries.push_back(std::move(c));
    }
    for (const auto& row : CityRows()) {
      auto co = byCode.find(row.country);
      if (co == byCode.end())
        Die(std::string("geo: city ") + row.name + " has unknown country " + row.country);
      if (byName.count(row.name)) Die(std::string("geo: duplicate city ") + row.name);
      auto c = std::make_unique<CityRec>();
      c->country = co->second;
      c->name = row.name;
      c->lat = row.lat;
      c->lon = row.lon;
      byName[row.name] = c.get();
      cities.push_back(std::move(c));
    }
    for (size_t i = 0; i < countries.size(); i++) {
      const auto& row = CountryRows()[i];
      auto m = byName.find(row.main);
      if (m == byName.end() || m->second->country != countries[i].get())
        Die(std::string("geo: country ") + row.code + " has bad main city " + row.main);
      countries[i]->main = m->second;
      AddAlias(row.code, {countries[i].get(), nullptr});
      for (const char* a : row.aliases) AddAlias(a, {countries[i].get(), nullptr});
    }
    for (size_t i = 0; i < cities.size(); i++)
      for (const char* a : CityRows()[i].aliases) AddAlias(a, {cities[i]->country, cities[i].get()});
    for (const auto& row : ColoRows()) {
      auto c = byName.find(row.city);
      if (c == byName.end()) Die(std::string("geo: colo ") + row.code + " has unknown city " + row.city);
      byColo[row.code] = c->second;
    }
    for (const auto& row : CountryRows()) {
      std::string e = EnglishOf(row.aliases);
      if (std::string(row.code) == "KR") e = "South Korea";
      if (std::string(row.code) == "CZ") e = "Czechia";
      if (!e.empty()) en[row.name] = e;
    }
    for (const auto& row : CityRows()) {
      if (en.count(row.name)) continue;
      std::string e = EnglishOf(row.aliases);
      if (!e.empty()) en[row.name] = e;
    }
    for (const auto& row : NameRows()) {
      ja[row.zh] = row.ja;
      hant[row.zh] = row.hant;
    }
    const std::pair<char, const char*> folds[] = {
        {'a', "àáâãäå"}, {'A', "ÀÁÂÃÄÅ"}, {'c', "ç"},     {'C', "Ç"},     {'e', "èéêë"},  {'E', "ÈÉÊË"},
        {'i', "ìíîï"},   {'I', "ÌÍÎÏ"},   {'n', "ñ"},     {'N', "Ñ"},     {'o', "òóôõöø"}, {'O', "ÒÓÔÕÖØ"},
        {'u', "ùúûü"},   {'U', "ÙÚÛÜ"},   {'y', "ýÿ"},    {'Y', "Ý"},
    };
    for (const auto& [base, forms] : folds) {
      std::string f = forms;
      size_t i = 0;
      while (i < f.size()) fold[NextRune(f, i)] = base;
    }
  }
};

const Catalogue& Cat() {
  static const Catalogue c;
  return c;
}

// Built before main, so a table fault stops the program at once.
[[maybe_unused]] const Catalogue& kBuilt = Cat();

bool Hidden(char32_t r) {
  return r == 0x00AD || r == 0x180E || r == 0x200B || (r >= 0x2060 && r <= 0x2064) || r == 0xFEFF;
}
bool HiddenForMatching(char32_t r) { return Hidden(r) || (r >= 0x200C && r <= 0x200F); }
bool IsRI(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }
bool IsSeparator(char32_t r) {
  return IsSpaceRune(r) || r == '-' || r == '_' || r == '|' || r == 0xB7 || r == ':' || r == ',' || r == '/';
}

Place PlaceOf(const Target& t) {
  Place p;
  p.Country = t.country->code;
  p.Flag = flag(p.Country);
  const CityRec* c = t.city ? t.city : t.country->main;
  p.City = t.city ? t.city->name : t.country->name;
  p.Lat = c->lat;
  p.Lon = c->lon;
  return p;
}

std::vector<Token> Tokenize(const std::string& text) {
  const auto& cat = Cat();
  std::vector<Token> out;
  std::optional<Token> open;
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    char32_t r = NextRune(text, i);
    if (r > 0x7F) {
      if (r >= 0xFF21 && r <= 0xFF3A)
        r -= 0xFEE0;
      else if (r >= 0xFF41 && r <= 0xFF5A)
        r -= 0xFEE0;
      else if (auto f = cat.fold.find(r); f != cat.fold.end())
        r = static_cast<unsigned char>(f->second);
    }
    bool letter = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
    if (letter) {
      bool cap = r >= 'A' && r <= 'Z';
      if (!open) {
        open = Token{"", at, 0, cap};
      } else if (!cap) {
        open->upper = false;
      }
      open->text += static_cast<char>(cap ? r - 'A' + 'a' : r);
    } else if (open) {
      open->end = at;
      out.push_back(*open);
      open.reset();
    }
  }
  if (open) {
    open->end = text.size();
    out.push_back(*open);
  }
  return out;
}

bool AfterNumber(const std::string& text, size_t start) {
  size_t i = start;
  while (i > 0 && text[i - 1] == ' ') i--;
  return i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
}

std::vector<Match> FindMatches(std::string_view name) {
  const auto& cat = Cat();
  std::string text;
  {
    std::string n(name);
    size_t i = 0;
    while (i < n.size()) {
      size_t at = i;
      char32_t r = NextRune(n, i);
      if (!HiddenForMatching(r)) text.append(n, at, i - at);
    }
  }
  std::vector<Match> out;
  // Flags.
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t r = NextRune(text, i);
    if (!IsRI(r)) continue;
    if (i >= text.size()) break;
    size_t j = i;
    char32_t r2 = NextRune(text, j);
    if (!IsRI(r2)) continue;
    std::string code = {static_cast<char>('A' + (r - 0x1F1E6)), static_cast<char>('A' + (r2 - 0x1F1E6))};
    if (auto c = cat.byCode.find(code); c != cat.byCode.end()) out.push_back({at, j, {c->second, nullptr}});
    i = j;
  }
  // Chinese aliases.
  for (const auto& a : cat.zh) {
    size_t from = 0;
    while (true) {
      size_t p = text.find(a.text, from);
      if (p == std::string::npos) break;
      out.push_back({p, p + a.text.size(), a.target});
      from = p + a.text.size();
    }
  }
  // Words.
  auto tokens = Tokenize(text);
  for (size_t k = 0; k < tokens.size(); k++) {
    const Token& t = tokens[k];
    if (cat.ambiguous.count(t.text) && !t.upper) continue;
    if (t.text == "gb" && AfterNumber(text, t.start)) continue;
    if (auto it = cat.firstWord.find(t.text); it != cat.firstWord.end()) {
      for (const auto& a : it->second) {
        if (k + a.words.size() > tokens.size()) continue;
        bool same = true;
        for (size_t w = 0; w < a.words.size() && same; w++) same = tokens[k + w].text == a.words[w];
        if (same) out.push_back({t.start, tokens[k + a.words.size() - 1].end, a.target});
      }
    }
    if (auto it = cat.joined.find(t.text); it != cat.joined.end())
      for (const auto& a : it->second) out.push_back({t.start, t.end, a.target});
  }
  return out;
}

}  // namespace

Json ToJson(const Place& p) {
  Json j = Json::object();
  j["country"] = p.Country;
  j["city"] = p.City;
  j["flag"] = p.Flag;
  j["lat"] = p.Lat;
  j["lon"] = p.Lon;
  return j;
}

Place PlaceFromJson(const Json& j) {
  Place p;
  if (!j.is_object()) return p;
  auto str = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; };
  auto num = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<double>() : 0.0; };
  p.Country = str("country");
  p.City = str("city");
  p.Flag = str("flag");
  p.Lat = num("lat");
  p.Lon = num("lon");
  return p;
}

std::string flag(std::string_view code) {
  if (code.size() != 2) return "";
  std::string out;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return "";
    AppendRune(out, 0x1F1E6 + (c - 'A'));
  }
  return out;
}

std::pair<Place, bool> FromName(std::string_view name) {
  auto ms = FindMatches(name);
  std::vector<Match> kept;
  for (size_t a = 0; a < ms.size(); a++) {
    bool inside = false;
    for (size_t b = 0; b < ms.size() && !inside; b++)
      inside = b != a && ms[b].start <= ms[a].start && ms[b].end >= ms[a].end &&
               ms[a].end - ms[a].start < ms[b].end - ms[b].start;
    if (!inside) kept.push_back(ms[a]);
  }
  if (kept.empty()) return {Place{}, false};
  auto rank = [](const Match& m) { return (m.target.city ? 0 : 1) + (m.target.country->code == "CN" ? 2 : 0); };
  const Match* best = &kept[0];
  for (const auto& m : kept)
    if (rank(m) < rank(*best) || (rank(m) == rank(*best) && m.start < best->start)) best = &m;
  return {PlaceOf(best->target), true};
}

namespace {
std::string UpperTrim(std::string_view s) {
  std::string t(TrimSpace(s));
  for (auto& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}
}  // namespace

std::pair<Place, bool> FromTrace(std::string_view country, std::string_view colo) {
  const auto& cat = Cat();
  auto c = cat.byCode.find(UpperTrim(country));
  if (c == cat.byCode.end()) return {Place{}, false};
  if (auto city = cat.byColo.find(UpperTrim(colo)); city != cat.byColo.end() && city->second->country == c->second)
    return {PlaceOf({c->second, city->second}), true};
  return {PlaceOf({c->second, nullptr}), true};
}

std::pair<Place, bool> Country(std::string_view code) {
  const auto& cat = Cat();
  auto c = cat.byCode.find(UpperTrim(code));
  if (c == cat.byCode.end()) return {Place{}, false};
  return {PlaceOf({c->second, nullptr}), true};
}

std::string Display(std::string_view name, std::string_view language) {
  const auto& cat = Cat();
  std::string n(name);
  auto get = [&](const std::map<std::string, std::string>& m) -> std::optional<std::string> {
    auto it = m.find(n);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
  if (language == "en") return get(cat.en).value_or(n);
  if (language == "ja") {
    if (auto v = get(cat.ja)) return *v;
    return get(cat.en).value_or(n);
  }
  if (language == "zh-Hant") return get(cat.hant).value_or(n);
  return n;
}

std::string Visible(std::string_view text) {
  std::string t(text), out;
  bool any = false;
  size_t i = 0;
  while (i < t.size()) {
    size_t at = i;
    char32_t r = NextRune(t, i);
    if (Hidden(r)) {
      any = true;
      continue;
    }
    out.append(t, at, i - at);
  }
  if (!any || out.empty()) return t;
  return out;
}

std::string Label(std::string_view name) {
  std::string vis = Visible(name);
  bool hasRI = false;
  {
    size_t i = 0;
    while (i < vis.size()) hasRI = IsRI(NextRune(vis, i)) || hasRI;
  }
  if (!hasRI) return vis;
  std::string out;
  bool flagSeen = false, lastSpace = false;
  size_t i = 0;
  while (i < vis.size()) {
    size_t at = i;
    char32_t r = NextRune(vis, i);
    if (IsRI(r)) {
      flagSeen = true;
      continue;
    }
    if (IsSpaceRune(r)) {
      if (out.empty() || (lastSpace && flagSeen)) continue;
      out.append(vis, at, i - at);
      lastSpace = true;
      continue;
    }
    out.append(vis, at, i - at);
    lastSpace = false;
    flagSeen = false;
  }
  std::string trimmed(TrimSpace(vis));
  auto firstRune = [](const std::string& s) {
    size_t k = 0;
    return s.empty() ? char32_t(0) : NextRune(s, k);
  };
  auto lastRune = [](const std::string& s) {
    if (s.empty()) return char32_t(0);
    size_t k = s.size() - 1;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) k--;
    size_t j = k;
    return NextRune(s, j);
  };
  if (IsRI(firstRune(trimmed))) {
    while (!out.empty() && IsSeparator(firstRune(out))) {
      size_t k = 0;
      NextRune(out, k);
      out.erase(0, k);
    }
  }
  if (IsRI(lastRune(trimmed))) {
    while (!out.empty() && IsSeparator(lastRune(out))) {
      size_t k = out.size() - 1;
      while (k > 0 && (static_cast<unsigned char>(out[k]) & 0xC0) == 0x80) k--;
      out.erase(k);
    }
  }
  std::string res(TrimSpace(out));
  return res.empty() ? vis : res;
}

}  // namespace zorel::geo
