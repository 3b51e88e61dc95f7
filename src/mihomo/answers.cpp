#include "mihomo/answers.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "base/utf8.h"

namespace zorel::mihomo {
namespace {

namespace od = simdjson::ondemand;

int64_t IntOf(od::value v) {
  od::number_type t;
  if (v.get_number_type().get(t)) return 0;
  if (t == od::number_type::floating_point_number) {
    double d = 0;
    if (v.get_double().get(d)) return 0;
    return static_cast<int64_t>(d);
  }
  int64_t i = 0;
  if (v.get_int64().get(i)) {
    uint64_t u = 0;
    if (!v.get_uint64().get(u)) return static_cast<int64_t>(std::min<uint64_t>(u, INT64_MAX));
  }
  return i;
}

std::string StringOf(od::value v) {
  std::string_view s;
  if (v.get_string().get(s)) return {};
  return std::string(s);
}

bool BoolOf(od::value v) {
  bool b = false;
  if (v.get_bool().get(b)) return false;
  return b;
}

std::vector<History> HistoryOf(od::value v) {
  std::vector<History> out;
  od::array arr;
  if (v.get_array().get(arr)) return out;
  for (od::value item : arr) {
    od::object o;
    if (item.get_object().get(o)) continue;
    History h;
    for (auto field : o) {
      std::string_view key;
      if (field.unescaped_key().get(key)) continue;
      if (key == "delay") {
        h.delay = IntOf(field.value());
      } else if (key == "time") {
        if (auto t = ParseRFC3339(StringOf(field.value()))) h.time = *t;
      }
    }
    out.push_back(h);
  }
  out.shrink_to_fit();  // kept for every node: no room left over from growing
  return out;
}

// The member lists of one answer. Every group that takes the nodes of the same providers
// lists them all, in the same order, after a few members of its own (the group's automatic
// and backup groups): such a run is kept once and shared by the lists that end in it.
class Runs {
 public:
  explicit Runs(std::shared_ptr<NamePool> pool) : pool_(std::move(pool)) {}

  NameList List(std::vector<const std::string*> members) {
    if (members.size() < kShortest) {
      members.shrink_to_fit();
      return NameList(pool_, std::move(members));
    }
    // The hashes of the list from each of its first kHead items on, in one pass from the end.
    std::array<uint64_t, kHead> hashes{};
    uint64_t h = 14695981039346656037ull;
    for (size_t i = members.size(); i-- > 0;) {
      h = (h ^ reinterpret_cast<uintptr_t>(members[i])) * 1099511628211ull;
      if (i < kHead) hashes[i] = h;
    }
    for (size_t k = 0; k < kHead; k++) {
      auto it = known_.find(hashes[k]);
      if (it == known_.end()) continue;
      for (const auto& [run, from] : it->second) {
        if (run->size() - from != members.size() - k) continue;
        if (!std::equal(members.begin() + static_cast<std::ptrdiff_t>(k), members.end(),
                        run->begin() + static_cast<std::ptrdiff_t>(from)))
          continue;
        // A new vector for the few own members: the long one would keep its whole capacity.
        std::vector<const std::string*> head(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k));
        return NameList(pool_, std::move(head), run, from);
      }
    }
    members.shrink_to_fit();  // a list of 20,000 members kept with room for 32,768 otherwise
    auto run = std::make_shared<const std::vector<const std::string*>>(std::move(members));
    for (size_t k = 0; k < kHead; k++) known_[hashes[k]].emplace_back(run, k);
    return NameList(pool_, {}, std::move(run), 0);
  }

 private:
  static constexpr size_t kShortest = 64;  // shorter lists are kept as they are
  static constexpr size_t kHead = 4;       // members of a group's own before the shared run
  std::shared_ptr<NamePool> pool_;
  std::unordered_map<uint64_t, std::vector<std::pair<NameList::Run, size_t>>> known_;
};

// One proxy object (members in any order; unknown or mistyped ones left empty).
Proxy ProxyOf(od::value v, const std::shared_ptr<NamePool>& pool, Runs* runs = nullptr) {
  Proxy p;
  od::object o;
  if (v.get_object().get(o)) return p;
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key)) continue;
    od::value val = field.value();
    if (key == "name") {
      p.name = StringOf(val);
    } else if (key == "type") {
      p.type = StringOf(val);
    } else if (key == "now") {
      p.now = StringOf(val);
    } else if (key == "udp") {
      p.udp = BoolOf(val);
    } else if (key == "alive") {
      p.alive = BoolOf(val);
    } else if (key == "hidden") {
      p.hidden = BoolOf(val);
    } else if (key == "icon") {
      p.icon = StringOf(val);
    } else if (key == "dialer-proxy") {
      p.dialerProxy = StringOf(val);
    } else if (key == "all") {
      od::array arr;
      if (val.get_array().get(arr)) continue;
      std::vector<const std::string*> members;
      for (od::value m : arr) {
        std::string_view n;
        if (!m.get_string().get(n)) members.push_back(pool->Intern(n));
      }
      if (!runs) members.shrink_to_fit();
      p.all = runs ? runs->List(std::move(members)) : NameList(pool, std::move(members));
    } else if (key == "history") {
      p.history = HistoryOf(val);
    } else if (key == "extra") {
      od::object urls;
      if (val.get_object().get(urls)) continue;
      for (auto u : urls) {
        std::string_view url;
        od::object t;
        if (u.unescaped_key().get(url) || u.value().get_object().get(t)) continue;
        URLTests tests;
        for (auto tf : t) {
          std::string_view k;
          if (tf.unescaped_key().get(k)) continue;
          if (k == "alive") tests.alive = BoolOf(tf.value());
          else if (k == "history") tests.history = HistoryOf(tf.value());
        }
        p.extra[url] = std::move(tests);
      }
    }
  }
  return p;
}

// The answer is cut into its members with a plain scan, and each member (one proxy, one
// provider's fields, one provider node) is parsed on its own: a parse of the whole answer
// would keep an index of four bytes per byte of text, over 300 MB for a proxies answer of
// 20,000 nodes in 50 groups, next to a padded copy of the text.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  // Skips white space; false at the end of the text.
  bool Space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t')) at_++;
    return at_ < t_.size();
  }
  bool Take(char c) {
    if (!Space() || t_[at_] != c) return false;
    at_++;
    return true;
  }
  bool Peek(char c) { return Space() && t_[at_] == c; }

  // A string (at its opening quote): its text as written, escapes left in.
  std::optional<std::string_view> RawString() {
    if (!Peek('"')) return std::nullopt;
    size_t from = ++at_;
    while (at_ < t_.size()) {
      char c = t_[at_];
      if (c == '"') return t_.substr(from, at_++ - from);
      at_ += c == '\\' ? 2 : 1;
    }
    return std::nullopt;
  }

  // One value of any kind, as written; nullopt when it is broken or nests deeper than `depth`.
  std::optional<std::string_view> Value(size_t depth) {
    if (!Space()) return std::nullopt;
    size_t from = at_;
    open_.clear();
    do {
      if (!Space()) return std::nullopt;
      char c = t_[at_];
      if (c == '"') {
        if (!RawString()) return std::nullopt;
      } else if (c == '{' || c == '[') {
        if (open_.size() >= depth) return std::nullopt;
        open_.push_back(c == '{' ? '}' : ']');
        at_++;
      } else if (c == '}' || c == ']') {
        if (open_.empty() || open_.back() != c) return std::nullopt;
        open_.pop_back();
        at_++;
      } else if (c == ',' || c == ':') {
        if (open_.empty()) return std::nullopt;
        at_++;
      } else {
        size_t lit = at_;
        while (at_ < t_.size() && !std::strchr(",:{}[]\" \t\r\n", t_[at_])) at_++;
        if (at_ == lit) return std::nullopt;
      }
    } while (!open_.empty());
    return t_.substr(from, at_ - from);
  }

 private:
  std::string_view t_;
  size_t at_ = 0;
  std::string open_;  // the closing brackets awaited, innermost last
};

// A string as written in the answer, its escapes resolved (nullopt for a broken escape).
std::optional<std::string> Unescape(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  auto hex4 = [&](size_t at) -> std::optional<uint32_t> {
    if (at + 4 > raw.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = at; k < at + 4; k++) {
      char c = raw[k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  };
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (++i >= raw.size()) return std::nullopt;
    switch (raw[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto u = hex4(i + 1);
        if (!u) return std::nullopt;
        i += 4;
        uint32_t cp = *u;
        if (cp >= 0xD800 && cp < 0xDC00) {
          auto lo = i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u' ? hex4(i + 3) : std::nullopt;
          if (lo && *lo >= 0xDC00 && *lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        AppendRune(out, cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

Status Broken() { return Fail("mihomo: the answer is not valid JSON"); }

// Calls each(key, value) for the members of the object that starts the scanner's text.
template <class F>
Status Members(Scanner& sc, size_t depth, F&& each) {
  if (!sc.Take('{')) return Broken();
  if (sc.Take('}')) return Ok();
  do {
    auto raw = sc.RawString();
    if (!raw || !sc.Take(':')) return Broken();
    auto key = Unescape(*raw);
    auto value = sc.Value(depth);
    if (!key || !value) return Broken();
    if (auto st = each(*key, *value); !st) return st;
  } while (sc.Take(','));
  if (!sc.Take('}')) return Broken();
  return Ok();
}

// Parses pieces of an answer one at a time with one reused parser.
class Pieces {
 public:
  // Calls fn(document) for the piece of text; parse errors come back as errors.
  template <class F>
  Status Parse(std::string_view piece, F&& fn) {
    buf_.assign(piece);
    buf_.append(simdjson::SIMDJSON_PADDING, ' ');
    try {
      od::document doc = parser_.iterate(buf_.data(), piece.size(), buf_.size());
      fn(doc);
    } catch (const simdjson::simdjson_error& e) {
      return Fail(std::string("mihomo: ") + e.what());
    }
    if (buf_.capacity() > kKeep) std::string().swap(buf_);
    return Ok();
  }

 private:
  static constexpr size_t kKeep = 1 << 20;
  od::parser parser_;
  std::string buf_;
};

// Walks the members of the answer's top-level object member `top`: each(name, text of value).
template <class F>
Status Walk(std::string_view answer, std::string_view top, F&& each) {
  Scanner sc(answer);
  bool seen = false;
  auto st = Members(sc, kAnswerDepth, [&](const std::string& key, std::string_view value) -> Status {
    if (key != top || seen) return Ok();
    seen = true;
    if (!value.starts_with('{')) return Ok();
    Scanner inner(value);
    return Members(inner, kAnswerDepth - 1, each);
  });
  if (!st) return st;
  if (sc.Space()) return Broken();
  return Ok();
}

}  // namespace

Result<std::map<std::string, Proxy>> DecodeProxies(std::string_view answer) {
  std::map<std::string, Proxy> out;
  auto pool = std::make_shared<NamePool>();
  Runs runs(pool);
  Pieces pieces;
  auto st = Walk(answer, "proxies", [&](const std::string& key, std::string_view value) {
    return pieces.Parse(value, [&](od::document& doc) {
      od::value v;
      if (!doc.get_value().get(v)) out[key] = ProxyOf(v, pool, &runs);
      else out[key] = Proxy{};
    });
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer) {
  std::map<std::string, ProxyProvider> out;
  auto pool = std::make_shared<NamePool>();
  Pieces pieces;
  // A member written as a string, else empty (lenient, like the records' other members).
  auto text = [](std::string_view val) {
    Scanner sc(val);
    auto raw = sc.RawString();
    auto s = raw ? Unescape(*raw) : std::nullopt;
    return s ? *s : std::string();
  };
  auto st = Walk(answer, "providers", [&](const std::string& key, std::string_view value) -> Status {
    ProxyProvider pv;
    if (value.starts_with('{')) {
      Scanner sc(value);
      auto fields = Members(sc, kAnswerDepth - 2, [&](const std::string& k, std::string_view val) -> Status {
        if (k == "name") pv.name = text(val);
        else if (k == "type") pv.type = text(val);
        else if (k == "vehicleType") pv.vehicleType = text(val);
        else if (k == "updatedAt") {
          if (auto t = ParseRFC3339(text(val))) pv.updatedAt = *t;
        }
        if (k != "proxies" || !val.starts_with('[')) return Ok();
        // The provider's nodes, one at a time.
        Scanner list(val);
        list.Take('[');
        if (list.Take(']')) return Ok();
        do {
          auto item = list.Value(kAnswerDepth - 3);
          if (!item) return Broken();
          auto parsed = pieces.Parse(*item, [&](od::document& doc) {
            od::value v;
            if (!doc.get_value().get(v)) pv.proxies.push_back(ProxyOf(v, pool));
            else pv.proxies.emplace_back();
          });
          if (!parsed) return parsed;
        } while (list.Take(','));
        if (!list.Take(']')) return Broken();
        return Ok();
      });
      if (!fields) return fields;
    }
    out[key] = std::move(pv);
    return Ok();
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace zorel::mihomo
