#include "mihomo/answers.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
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
    // Cut to a whole number, held within the range (a cast from beyond it is undefined).
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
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

// Results kept already are shared by an equal list: a node's results and those of its only
// test URL are most often the same. `same` is one such list, `sameIn` a node's results by URL.
Histories HistoryOf(od::value v, const Histories* same = nullptr, const Extra* sameIn = nullptr) {
  // Gathered in scratch space and kept at its exact size: the list is kept for every node.
  thread_local std::vector<History> scratch;
  {
    scratch.clear();
    od::array arr;
    if (v.get_array().get(arr)) return {};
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
      scratch.push_back(h);
    }
  }
  if (same && same->holds(scratch)) return *same;
  if (sameIn)
    for (const auto& [url, tests] : *sameIn)
      if (tests.history.holds(scratch)) return tests.history;
  return Histories(scratch);
}

// The member lists of one answer. Every group that takes the nodes of the same providers
// lists them all, in the same order, after a few members of its own (the group's automatic
// and backup groups): such a run is kept once and shared by the lists that end in it.
class Runs {
 public:
  explicit Runs(std::shared_ptr<NamePool> pool) : pool_(std::move(pool)) {}

  // From the members as gathered: only what the list keeps is copied out of them.
  NameList List(const std::vector<const std::string*>& members) {
    if (members.size() < kShortest) return NameList(pool_, std::vector<const std::string*>(members.begin(), members.end()));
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
        // The few own members in a vector of their own, then the shared run.
        std::vector<const std::string*> head(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k));
        return NameList(pool_, std::move(head), run, from);
      }
    }
    auto run = std::make_shared<const std::vector<const std::string*>>(members.begin(), members.end());
    for (size_t k = 0; k < kHead; k++) known_[hashes[k]].emplace_back(run, k);
    return NameList(pool_, {}, std::move(run), 0);
  }

 private:
  static constexpr size_t kShortest = 64;  // shorter lists are kept as they are
  static constexpr size_t kHead = 4;       // members of a group's own before the shared run
  std::shared_ptr<NamePool> pool_;
  std::unordered_map<uint64_t, std::vector<std::pair<NameList::Run, size_t>>> known_;
};

// A member list's names into the pool.
NameList ListOf(od::array arr, const std::shared_ptr<NamePool>& pool, Runs* runs) {
  // Gathered in scratch space and kept at its exact size (the names themselves are kept).
  thread_local std::vector<const std::string*> scratch;
  scratch.clear();
  for (od::value m : arr) {
    std::string_view n;
    if (m.get_string().get(n)) continue;
    const std::string* name = pool->Intern(n);
    scratch.push_back(name);
  }
  return runs ? runs->List(scratch) : NameList(pool, std::vector<const std::string*>(scratch.begin(), scratch.end()));
}

// The groups' lists of the last read and of this one. A list whose text hashes as it did is
// that list again: most reads of a large answer differ from the last one only in a few
// results, and the lists are most of its text (every group lists every node).
std::optional<std::string> Unescape(std::string_view raw);

// The first '"' or '\\' in p[i, n), or n. Answers are mostly strings (names, times, addresses,
// member lists of every node), so they are passed over eight bytes at a time.
size_t QuoteOrEscape(const char* p, size_t i, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    constexpr uint64_t kQuotes = kOnes * '"', kEscapes = kOnes * '\\';
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      uint64_t q = w ^ kQuotes, e = w ^ kEscapes;
      // A byte that is zero sets its high bit here; a byte above one may too, never one below
      // it, so the lowest bit set is the first match.
      uint64_t hit = (((q - kOnes) & ~q) | ((e - kOnes) & ~e)) & kHighs;
      if (hit) return i + static_cast<size_t>(std::countr_zero(hit) / 8);
    }
  }
  while (i < n && p[i] != '"' && p[i] != '\\') i++;
  return i;
}

// A light reading of JSON text that has passed simdjson's checks (or whose UTF-8 has been
// checked): where a value ends, and the strings of an array. It needs no index of the text,
// so a member list of tens of thousands of names is read without a parser's buffers several
// times its size.
namespace scan {

size_t Space(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) i++;
  return i;
}

// The end (one past the closing quote) of the string starting at i, or npos.
size_t StringEnd(std::string_view t, size_t i) {
  if (i >= t.size() || t[i] != '"') return std::string_view::npos;
  for (i++;; i += 2) {
    i = QuoteOrEscape(t.data(), i, t.size());
    if (i >= t.size()) return std::string_view::npos;
    if (t[i] == '"') return i + 1;
  }
}

// The end of the value starting at i, or npos.
size_t ValueEnd(std::string_view t, size_t i) {
  if (i >= t.size()) return std::string_view::npos;
  if (t[i] == '"') return StringEnd(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    for (; i < t.size(); i++) {
      char c = t[i];
      if (c == '"') {
        i = StringEnd(t, i);
        if (i == std::string_view::npos) return i;
        i--;
      } else if (c == '{' || c == '[') {
        depth++;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\n' && t[i] != '\r' &&
         t[i] != '\t')
    i++;
  return i;
}

// Where the member `name` of the object text `obj` holds its value: [begin, end), or nullopt.
std::optional<std::pair<size_t, size_t>> Member(std::string_view obj, std::string_view name) {
  size_t i = Space(obj, 0);
  if (i >= obj.size() || obj[i] != '{') return std::nullopt;
  i = Space(obj, i + 1);
  while (i < obj.size() && obj[i] != '}') {
    size_t kEnd = StringEnd(obj, i);
    if (kEnd == std::string_view::npos) return std::nullopt;
    std::string_view key = obj.substr(i + 1, kEnd - i - 2);
    i = Space(obj, kEnd);
    if (i >= obj.size() || obj[i] != ':') return std::nullopt;
    i = Space(obj, i + 1);
    size_t vEnd = ValueEnd(obj, i);
    if (vEnd == std::string_view::npos) return std::nullopt;
    if (key == name) return std::pair{i, vEnd};
    i = Space(obj, vEnd);
    if (i < obj.size() && obj[i] == ',') i = Space(obj, i + 1);
  }
  return std::nullopt;
}

}  // namespace scan

// A member list's names from its array text (what is not a string is passed over, as the
// parsed form does); nullopt when the text is not an array.
std::optional<NameList> ListOfText(std::string_view raw, const std::shared_ptr<NamePool>& pool, Runs* runs) {
  thread_local std::vector<const std::string*> scratch;
  scratch.clear();
  size_t i = scan::Space(raw, 0);
  if (i >= raw.size() || raw[i] != '[') return std::nullopt;
  i = scan::Space(raw, i + 1);
  while (i < raw.size() && raw[i] != ']') {
    size_t end = scan::ValueEnd(raw, i);
    if (end == std::string_view::npos) return std::nullopt;
    if (raw[i] == '"')
      if (auto n = Unescape(raw.substr(i + 1, end - i - 2))) scratch.push_back(pool->Intern(*n));
    i = scan::Space(raw, end);
    if (i < raw.size() && raw[i] == ',') i = scan::Space(raw, i + 1);
  }
  if (i >= raw.size()) return std::nullopt;
  return runs ? runs->List(scratch) : NameList(pool, std::vector<const std::string*>(scratch.begin(), scratch.end()));
}

struct ListReuse {
  std::shared_ptr<const KnownLists> last;
  std::shared_ptr<KnownLists> next = std::make_shared<KnownLists>();

  NameList Take(const std::string& group, std::string_view raw, const std::shared_ptr<NamePool>& pool, Runs* runs) {
    StreamHash h;
    h.Add(raw);
    uint64_t hash = h.Value();
    const KnownList* known = nullptr;
    if (last)
      if (auto it = last->find(group); it != last->end() && it->second.hash == hash) known = &it->second;
    KnownList& kept = (*next)[group];
    kept.hash = hash;
    if (known) {
      kept.list = known->list;
    } else {
      // Read from its text: the list was checked whole with the answer it came in.
      kept.list = ListOfText(raw, pool, runs).value_or(NameList());
    }
    return kept.list;
  }
};

// One proxy object (members in any order; unknown or mistyped ones left empty). Of the entry
// named `entry`, a name that is the entry's is left empty; with `reuse`, its list may be the
// one the last read found.
Proxy ProxyOf(od::value v, const std::shared_ptr<NamePool>& pool, Runs* runs = nullptr, ListReuse* reuse = nullptr,
              const std::string* entry = nullptr) {
  Proxy p;
  od::object o;
  if (v.get_object().get(o)) return p;
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key)) continue;
    od::value val = field.value();
    if (key == "name") {
      // The entry's own name is held once, as its key in the map: tens of thousands of names
      // read anew at every changed answer.
      std::string_view s;
      if (!val.get_string().get(s) && !(entry && s == *entry)) p.name = std::string(s);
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
      std::string_view raw;
      if (reuse && entry && !arr.raw_json().get(raw)) p.all = reuse->Take(*entry, raw, pool, runs);
      else p.all = ListOf(arr, pool, runs);
    } else if (key == "history") {
      p.history = HistoryOf(val, nullptr, &p.extra);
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
          else if (k == "history") tests.history = HistoryOf(tf.value(), &p.history);
        }
        p.extra[url] = std::move(tests);
      }
    }
  }
  return p;
}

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

// What the cutter finds in an answer. Proxies: the members of the object under the answer's
// top-level member, each whole. Providers: for each of them, its string fields and each node
// of its "proxies" array. Connections: each element of the array under the top-level member
// (as nodes), and the answer's other members that Wants names (as fields, any value).
struct CutEvents {
  virtual ~CutEvents() = default;
  // One member of the object, its value as written; an error ends the reading.
  virtual Status Member(const std::string& /*key*/, std::string_view /*value*/) { return Ok(); }
  // A provider starts; its fields and nodes follow, then End.
  virtual void Begin() {}
  // A field of the provider read as text: the string as written (quotes and escapes in), or
  // empty when the field holds something else.
  virtual void Field(const std::string& /*key*/, std::string_view /*value*/) {}
  virtual Status Node(std::string_view /*value*/) { return Ok(); }
  virtual void End(const std::string& /*key*/) {}
  // Whether a member of the answer itself besides the top-level one is read (connections).
  virtual bool Wants(const std::string& /*key*/) { return false; }
};

// How the answer holds what is read: an object of records, an object of providers, an array.
enum class Shape : uint8_t { kMap, kProviders, kList };

// The answer is cut into its members by a plain scan as its text arrives, and each member (one
// proxy, one provider's field, one provider node) is parsed on its own: a parse of the whole
// answer would keep an index of four bytes per byte of text, over 300 MB for a proxies answer
// of 20,000 nodes in 50 groups, next to a padded copy of the text. Only the member being cut is
// held. The objects and the array that are cut are read strictly; the members' own values only
// as far as their brackets, strings and depth (their parse checks the rest). Text may be cut
// anywhere: inside a string, an escape, a number or a character.
class Cutter {
 public:
  Cutter(std::string_view top, Shape shape, CutEvents* ev) : top_(top), shape_(shape), ev_(ev) {}

  Status Feed(std::string_view t) {
    if (!fail_) return fail_;
    size_t i = 0, n = t.size();
    while (i < n && fail_) {
      if (loose_) {
        i = Loose(t, i);
        continue;
      }
      if (inKey_) {
        i = Key(t, i);
        continue;
      }
      char c = t[i];
      if (Space(c)) {
        i++;
        continue;
      }
      if (!started_) {
        if (c != '{') return Break();
        started_ = true;
        frames_.push_back({kTop, kFirst, {}});
        i++;
        continue;
      }
      if (frames_.empty()) return Break();  // text after the answer
      Frame& f = frames_.back();
      bool array = f.role == kNodes;
      char close = array ? ']' : '}';
      switch (f.want) {
        case kFirst:
          if (c == close) {
            Close();
            i++;
            break;
          }
          if (array) {
            i = Value(t, i);
            break;
          }
          [[fallthrough]];
        case kKey:
          if (c != '"') return Break();
          inKey_ = true;
          keyEscape_ = false;
          rawKey_.clear();
          i++;
          break;
        case kColon:
          if (c != ':') return Break();
          f.want = kValue;
          i++;
          break;
        case kValue:
          i = Value(t, i);
          break;
        case kNext:
          if (c == ',') {
            f.want = array ? kValue : kKey;
            i++;
          } else if (c == close) {
            Close();
            i++;
          } else {
            return Break();
          }
          break;
      }
    }
    return fail_;
  }

  // The end of the text.
  Status Finish() {
    if (!fail_) return fail_;
    if (!started_ || loose_ || inKey_ || !frames_.empty()) return Break();
    return Ok();
  }

 private:
  // The strictly read containers: the answer, the object under its member, a provider, its nodes.
  enum Role : uint8_t { kTop, kInner, kProvider, kNodes };
  // What a container waits for next.
  enum Want : uint8_t { kFirst, kKey, kColon, kValue, kNext };
  struct Frame {
    Role role;
    Want want;
    std::string key;  // of the member being read
  };
  // What a loosely read value is for (kRest: what follows a member that failed its parse).
  enum Use : uint8_t { kSkip, kMember, kField, kNode, kRest };
  enum Token : uint8_t { kNone, kString, kEscape, kLiteral };

  static bool Space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool Delimiter(char c) {
    switch (c) {
      case ',': case ':': case '{': case '}': case '[': case ']': case '"':
      case ' ': case '\t': case '\r': case '\n': case '\0':
        return true;
      default:
        return false;
    }
  }

  Status Break() {
    fail_ = Broken();
    return fail_;
  }

  // A key of a strictly read object, from after its opening quote.
  size_t Key(std::string_view t, size_t i) {
    size_t from = i, n = t.size();
    for (; i < n; i++) {
      if (keyEscape_) {
        keyEscape_ = false;
      } else if (t[i] == '\\') {
        keyEscape_ = true;
      } else if (t[i] == '"') {
        break;
      }
    }
    rawKey_.append(t.substr(from, i - from));
    if (i == n) return i;
    inKey_ = false;
    auto key = Unescape(rawKey_);
    if (!key) {
      Break();
      return n;
    }
    frames_.back().key = std::move(*key);
    frames_.back().want = kColon;
    return i + 1;
  }

  // The start of a value in a strictly read container, at its first character.
  size_t Value(std::string_view t, size_t i) {
    Frame& f = frames_.back();
    f.want = kNext;
    char c = t[i];
    switch (f.role) {
      case kTop:
        if (f.key == top_ && !seen_) {
          seen_ = true;
          if (shape_ == Shape::kList) {
            if (c == '[') return Open(kNodes, i);
          } else if (c == '{') {
            return Open(kInner, i);
          }
        }
        if (shape_ == Shape::kList && f.key != top_ && ev_->Wants(f.key)) return StartLoose(kField, t, i);
        return StartLoose(kSkip, t, i);
      case kInner:
        if (shape_ != Shape::kProviders) return StartLoose(kMember, t, i);
        ev_->Begin();
        if (c == '{') return Open(kProvider, i);
        ev_->End(f.key);
        return StartLoose(kSkip, t, i);
      case kProvider:
        if (f.key == "proxies" && c == '[') return Open(kNodes, i);
        if (f.key == "name" || f.key == "type" || f.key == "vehicleType" || f.key == "updatedAt") {
          if (c == '"') return StartLoose(kField, t, i);
          ev_->Field(f.key, {});
        }
        return StartLoose(kSkip, t, i);
      case kNodes:
        return StartLoose(kNode, t, i);
    }
    return i;
  }

  size_t Open(Role role, size_t i) {
    frames_.push_back({role, kFirst, {}});
    return i + 1;
  }

  void Close() {
    Role role = frames_.back().role;
    frames_.pop_back();
    if (role == kProvider) ev_->End(frames_.back().key);
  }

  size_t StartLoose(Use use, std::string_view t, size_t i) {
    loose_ = true;
    use_ = use;
    token_ = kNone;
    open_.clear();
    piece_.clear();
    from_ = i;
    return Loose(t, i);
  }

  // A value read as far as its brackets and strings, and held when it is for something.
  size_t Loose(std::string_view t, size_t i) {
    const size_t n = t.size();
    const char* p = t.data();
    while (i < n) {
      switch (token_) {
        case kString:
          i = QuoteOrEscape(p, i, n);
          if (i == n) continue;
          token_ = p[i] == '"' ? kNone : kEscape;
          i++;
          if (token_ == kNone && open_.empty()) return EndLoose(t, i);
          continue;
        case kEscape:
          token_ = kString;
          i++;
          continue;
        case kLiteral:
          while (i < n && !Delimiter(p[i])) i++;
          if (i == n) continue;
          token_ = kNone;
          if (open_.empty()) return EndLoose(t, i);  // the delimiter belongs to what follows
          continue;
        case kNone:
          break;
      }
      char c = p[i];
      if (Space(c)) {
        i++;
      } else if (c == '"') {
        token_ = kString;
        i++;
      } else if (c == '{' || c == '[') {
        if (frames_.size() + open_.size() + 1 > kAnswerDepth + 1) {
          Break();
          return n;
        }
        open_.push_back(c == '{' ? '}' : ']');
        i++;
      } else if (c == '}' || c == ']') {
        if (open_.empty() || open_.back() != c) {
          Break();
          return n;
        }
        open_.pop_back();
        i++;
        if (open_.empty()) return EndLoose(t, i);
      } else if (c == ',' || c == ':') {
        if (open_.empty()) {
          Break();
          return n;
        }
        i++;
      } else if (c == '\0') {
        Break();
        return n;
      } else {
        token_ = kLiteral;
        i++;
      }
    }
    // The text ends inside the value: what came of it so far is kept for the next piece.
    if (Holds()) piece_.append(t.substr(from_));
    from_ = 0;
    return n;
  }

  bool Holds() const { return use_ == kMember || use_ == kField || use_ == kNode; }

  size_t EndLoose(std::string_view t, size_t end) {
    loose_ = false;
    if (use_ == kRest) fail_ = std::unexpected(pending_.error());
    if (!Holds()) return end;
    std::string_view value = t.substr(from_, end - from_);
    if (!piece_.empty()) {
      piece_.append(value);
      value = piece_;
    }
    const std::string& key = frames_.back().key;
    switch (use_) {
      case kMember:
        pending_ = ev_->Member(key, value);
        break;
      case kField:
        ev_->Field(key, value);
        break;
      case kNode:
        pending_ = ev_->Node(value);
        break;
      case kSkip:
      case kRest:
        break;
    }
    if (piece_.capacity() > kKeep) std::string().swap(piece_);
    if (!pending_) Rest();
    return end;
  }

  // After a member that failed its parse, the rest of the object it was cut from is read as any
  // value: its first failing member is the answer's error unless the text is broken before the
  // object ends.
  void Rest() {
    loose_ = true;
    use_ = kRest;
    token_ = kNone;
    open_.clear();
    for (size_t k = 1; k < frames_.size(); k++) open_.push_back(frames_[k].role == kNodes ? ']' : '}');
    frames_.resize(1);
  }

  static constexpr size_t kKeep = 1 << 20;
  std::string top_;
  Shape shape_;
  CutEvents* ev_;
  Status fail_;     // once the text is known broken, or a member failed to parse
  Status pending_;  // a member's parse error, the answer's once the object it is in is whole
  bool started_ = false;
  bool seen_ = false;  // the top-level member read
  std::vector<Frame> frames_;
  bool inKey_ = false, keyEscape_ = false;
  std::string rawKey_;
  bool loose_ = false;
  Use use_ = kSkip;
  Token token_ = kNone;
  std::string open_;   // the closing brackets awaited in the loose value, innermost last
  std::string piece_;  // the value cut so far, when the text was cut inside it
  size_t from_ = 0;    // where the value starts in the current piece of text
};

// A member written as a string, else empty (lenient, like the records' other members).
std::string TextOf(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  auto s = Unescape(value.substr(1, value.size() - 2));
  return s ? *s : std::string();
}

uint64_t Mum(uint64_t a, uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr uint64_t kMix1 = 0xA0761D6478BD642Full, kMix2 = 0xE7037ED1A0B428DBull, kMix3 = 0x8EBC6AF09C88C6E3ull;

}  // namespace

// ---- readers ----

uint64_t MembersSignature(const ProxyMap& proxies) {
  uint64_t h = 0xcbf29ce484222325ull;  // the offset basis
  auto put = [&h](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 0x100000001b3ull;  // the prime
    }
    h *= 0x100000001b3ull;  // the zero byte after it (xor with 0 changes nothing)
  };
  // The map holds its names in ascending byte order.
  for (const auto& [name, p] : proxies) {
    put(name);
    for (size_t i = 0; i < p.all.size(); i++) put(p.all[i]);
  }
  return h;
}

struct ProxiesReader::Impl : CutEvents {
  // The records in the answer's order, sorted once at the end (the later of two members of
  // one name counts).
  std::vector<ProxyMap::value_type> out;
  std::shared_ptr<NamePool> pool = std::make_shared<NamePool>();
  Runs runs{pool};
  Pieces pieces;
  Cutter cut{"proxies", Shape::kMap, this};
  std::unique_ptr<ListReuse> reuse;  // with the second constructor

  Status Member(const std::string& key, std::string_view value) override {
    // A group of thousands of members: its list is read from its text, and only the rest of
    // the group goes through the parser, which would otherwise take buffers several times the
    // size of the whole list.
    if (value.size() > kBigMember && simdjson::validate_utf8(value))
      if (auto at = scan::Member(value, "all"); at && value[at->first] == '[') {
        std::string_view list = value.substr(at->first, at->second - at->first);
        small_.assign(value.substr(0, at->first));
        small_ += "[]";
        small_.append(value.substr(at->second));
        Proxy p;
        Status st = pieces.Parse(small_, [&](od::document& doc) {
          od::value v;
          if (!doc.get_value().get(v)) p = ProxyOf(v, pool, &runs, nullptr, &key);
        });
        if (small_.capacity() > kBigMember * 4) std::string().swap(small_);
        if (!st) return st;
        std::optional<NameList> names;
        if (reuse) names = reuse->Take(key, list, pool, &runs);
        else names = ListOfText(list, pool, &runs);
        if (!names) return Broken();
        p.all = std::move(*names);
        out.emplace_back(key, std::move(p));
        return Ok();
      }
    return pieces.Parse(value, [&](od::document& doc) {
      od::value v;
      Proxy p;
      if (!doc.get_value().get(v)) p = ProxyOf(v, pool, &runs, reuse.get(), &key);
      out.emplace_back(key, std::move(p));
    });
  }

 private:
  static constexpr size_t kBigMember = 64 << 10;
  std::string small_;

 public:
};

ProxiesReader::ProxiesReader() : impl_(std::make_unique<Impl>()) {}
ProxiesReader::ProxiesReader(std::shared_ptr<const KnownLists> last) : impl_(std::make_unique<Impl>()) {
  impl_->reuse = std::make_unique<ListReuse>();
  impl_->reuse->last = std::move(last);
}
ProxiesReader::~ProxiesReader() = default;
Status ProxiesReader::Feed(std::string_view piece) { return impl_->cut.Feed(piece); }
Result<ProxyMap> ProxiesReader::Finish() {
  if (auto st = impl_->cut.Finish(); !st) return std::unexpected(st.error());
  impl_->pool->Seal();
  return ProxyMap(std::move(impl_->out), true);
}
std::shared_ptr<const KnownLists> ProxiesReader::Lists() const {
  return impl_->reuse ? impl_->reuse->next : nullptr;
}

struct ProvidersReader::Impl : CutEvents {
  std::function<bool(std::string_view)> known;
  std::map<std::string, ProxyProvider> out;
  std::shared_ptr<NamePool> pool = std::make_shared<NamePool>();
  Pieces pieces;
  ProxyProvider pv;
  Cutter cut{"providers", Shape::kProviders, this};

  void Begin() override { pv = ProxyProvider{}; }
  void Field(const std::string& key, std::string_view value) override {
    if (key == "name") pv.name = TextOf(value);
    else if (key == "type") pv.type = TextOf(value);
    else if (key == "vehicleType") pv.vehicleType = TextOf(value);
    else if (key == "updatedAt") {
      if (auto t = ParseRFC3339(TextOf(value))) pv.updatedAt = *t;
    }
  }
  Status Node(std::string_view value) override {
    return pieces.Parse(value, [&](od::document& doc) {
      if (known) {
        // A node known already: its name is all that is read of it.
        od::object o;
        std::string_view name;
        if (!doc.get_object().get(o) && !o.find_field_unordered("name").get_string().get(name) && known(name)) {
          pv.names.emplace_back(name);
          return;
        }
        doc.rewind();
      }
      od::value v;
      if (!doc.get_value().get(v)) pv.proxies.push_back(ProxyOf(v, pool));
      else pv.proxies.emplace_back();
      pv.names.push_back(pv.proxies.back().name);
    });
  }
  void End(const std::string& key) override {
    out[key] = std::move(pv);
    pv = ProxyProvider{};
  }
};

ProvidersReader::ProvidersReader() : impl_(std::make_unique<Impl>()) {}
ProvidersReader::ProvidersReader(std::function<bool(std::string_view)> known) : impl_(std::make_unique<Impl>()) {
  impl_->known = std::move(known);
}
ProvidersReader::~ProvidersReader() = default;
Status ProvidersReader::Feed(std::string_view piece) { return impl_->cut.Feed(piece); }
Result<std::map<std::string, ProxyProvider>> ProvidersReader::Finish() {
  if (auto st = impl_->cut.Finish(); !st) return std::unexpected(st.error());
  impl_->pool->Seal();
  return std::move(impl_->out);
}

namespace {

// One connection object read leniently: members in any order, unknown ones passed over, and
// a member of another type left empty. Text that is not JSON where it is read (a broken
// string, a member without a value) marks the record broken instead.
class ConnRead {
 public:
  Connection Of(od::value v) {
    Connection c;
    od::object o;
    if (Lenient(v.get_object().get(o))) return c;
    for (auto field : o) {
      std::string_view key;
      if (Lenient(field.error()) || Lenient(field.unescaped_key().get(key))) break;
      od::value val = field.value();
      if (key == "id") {
        Text(val, c.id);
      } else if (key == "upload") {
        c.upload = Int(val);
      } else if (key == "download") {
        c.download = Int(val);
      } else if (key == "start") {
        std::string_view t;
        if (!Lenient(val.get_string().get(t)))
          if (auto at = ParseRFC3339(t)) c.start = *at;
      } else if (key == "chains") {
        Chains(val, c.chains);
      } else if (key == "rule") {
        Text(val, c.rule);
      } else if (key == "rulePayload") {
        Text(val, c.rulePayload);
      } else if (key == "metadata") {
        Meta(val, c.metadata);
      }
      if (broken) break;
    }
    return c;
  }

  bool broken = false;

 private:
  // True when there is no value to take; an error other than a type's breaks the record.
  bool Lenient(simdjson::error_code e) {
    if (e != simdjson::SUCCESS && e != simdjson::INCORRECT_TYPE) broken = true;
    return e != simdjson::SUCCESS;
  }

  void Text(od::value v, std::string& to) {
    std::string_view s;
    if (!Lenient(v.get_string().get(s))) to.assign(s);
  }

  int64_t Int(od::value v) {
    od::json_type t;
    if (Lenient(v.type().get(t)) || t != od::json_type::number) return 0;
    return IntOf(v);
  }

  // The route path: its names kept to kMaxPathSteps (the rest is never shown).
  void Chains(od::value v, std::vector<std::string>& out) {
    od::array arr;
    if (Lenient(v.get_array().get(arr))) return;
    for (auto step : arr) {
      std::string_view n;
      if (Lenient(step.error())) return;
      if (Lenient(step.get_string().get(n))) {
        if (broken) return;
        continue;
      }
      if (out.size() == kMaxPathSteps) return;
      out.emplace_back(n);
    }
  }

  void Meta(od::value v, Metadata& m) {
    od::object o;
    if (Lenient(v.get_object().get(o))) return;
    for (auto field : o) {
      std::string_view key;
      if (Lenient(field.error()) || Lenient(field.unescaped_key().get(key))) return;
      std::string* to = key == "network"           ? &m.network
                        : key == "type"            ? &m.type
                        : key == "host"            ? &m.host
                        : key == "sniffHost"       ? &m.sniffHost
                        : key == "sourceIP"        ? &m.sourceIP
                        : key == "sourcePort"      ? &m.sourcePort
                        : key == "destinationIP"   ? &m.destinationIP
                        : key == "destinationPort" ? &m.destinationPort
                        : key == "process"         ? &m.process
                        : key == "processPath"     ? &m.processPath
                        : key == "inboundName"     ? &m.inboundName
                                                   : nullptr;
      if (to) Text(field.value(), *to);
      if (broken) return;
    }
  }
};

// A cap as people read it: whole MiB, else bytes.
std::string Size(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

struct ConnectionsReader::Impl : CutEvents {
  explicit Impl(size_t maxBytes) : maxBytes(maxBytes) {}
  size_t maxBytes;
  size_t bytes = 0;
  Snapshot out;
  Pieces pieces;
  Cutter cut{"connections", Shape::kList, this};

  bool Wants(const std::string& key) override {
    return key == "downloadTotal" || key == "uploadTotal" || key == "memory";
  }
  void Field(const std::string& key, std::string_view value) override {
    // Read as the element of an array: a document of one number is no value to read from.
    int64_t n = 0;
    std::string inArray = "[" + std::string(value) + "]";
    (void)pieces.Parse(inArray, [&](od::document& doc) {
      od::array arr;
      if (doc.get_array().get(arr)) return;
      for (auto item : arr) {
        od::value v;
        if (!item.get(v)) n = IntOf(v);
        break;
      }
    });
    if (key == "downloadTotal") out.downloadTotal = n;
    else if (key == "uploadTotal") out.uploadTotal = n;
    else out.memory = n;
  }
  Status Node(std::string_view value) override {
    if (out.connections.size() >= kMaxAnswerConns) return Ok();
    ConnRead read;
    auto st = pieces.Parse(value, [&](od::document& doc) {
      od::value v;
      if (!doc.get_value().get(v)) out.connections.push_back(read.Of(v));
      else out.connections.emplace_back();
    });
    if (st && read.broken) return Broken();
    return st;
  }
};

ConnectionsReader::ConnectionsReader(size_t maxBytes) : impl_(std::make_unique<Impl>(maxBytes)) {}
ConnectionsReader::~ConnectionsReader() = default;
Status ConnectionsReader::Feed(std::string_view piece) {
  impl_->bytes += piece.size();
  if (impl_->bytes > impl_->maxBytes)
    return Fail("mihomo: the connections answer is larger than " + Size(impl_->maxBytes));
  return impl_->cut.Feed(piece);
}
Result<Snapshot> ConnectionsReader::Finish() {
  if (impl_->bytes > impl_->maxBytes)
    return Fail("mihomo: the connections answer is larger than " + Size(impl_->maxBytes));
  if (auto st = impl_->cut.Finish(); !st) return std::unexpected(st.error());
  return std::move(impl_->out);
}

Result<Snapshot> DecodeConnections(std::string_view answer, size_t maxBytes) {
  ConnectionsReader r(maxBytes);
  if (auto st = r.Feed(answer); !st) return std::unexpected(st.error());
  return r.Finish();
}

Result<ProxyMap> DecodeProxies(std::string_view answer) {
  ProxiesReader r;
  if (auto st = r.Feed(answer); !st) return std::unexpected(st.error());
  return r.Finish();
}

Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer) {
  ProvidersReader r;
  if (auto st = r.Feed(answer); !st) return std::unexpected(st.error());
  return r.Finish();
}

// ---- hash ----

// Sixty-four bytes at a time, sixteen to each lane, each folded in with a 128-bit product; the
// bytes short of a block wait for the next piece.
void StreamHash::Block(const unsigned char* p) {
  for (size_t i = 0; i < 4; i++, p += 16) h_[i] = Mum(Load64(p) ^ kMix1, Load64(p + 8) ^ h_[i] ^ kMix2);
}

void StreamHash::Add(std::string_view piece) {
  auto p = reinterpret_cast<const unsigned char*>(piece.data());
  size_t n = piece.size();
  size_ += n;
  if (tailLen_ > 0) {
    size_t take = std::min(n, sizeof tail_ - tailLen_);
    std::memcpy(tail_ + tailLen_, p, take);
    tailLen_ += take;
    p += take;
    n -= take;
    if (tailLen_ < sizeof tail_) return;
    Block(tail_);
    tailLen_ = 0;
  }
  for (; n >= kBlock; p += kBlock, n -= kBlock) Block(p);
  std::memcpy(tail_, p, n);
  tailLen_ = n;
}

uint64_t StreamHash::Value() const {
  // The bytes short of a block, zero-padded, then the lanes folded one into the next; the
  // length tells texts apart that differ only in trailing zeros.
  unsigned char last[kBlock] = {};
  std::memcpy(last, tail_, tailLen_);
  uint64_t h = size_ ^ kMix3;
  for (size_t i = 0; i < 4; i++) h = Mum(Load64(last + 16 * i) ^ h_[i] ^ kMix1, Load64(last + 16 * i + 8) ^ h ^ kMix2);
  return Mum(h ^ kMix3, size_ ^ kMix1);
}

}  // namespace zorel::mihomo
