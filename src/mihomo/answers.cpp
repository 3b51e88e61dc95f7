#include "mihomo/answers.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <unordered_map>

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
  return out;
}

// The member lists of one answer. Every group that takes the nodes of the same providers
// lists them all, in the same order, after a few members of its own (the group's automatic
// and backup groups): such a run is kept once and shared by the lists that end in it.
class Runs {
 public:
  explicit Runs(std::shared_ptr<NamePool> pool) : pool_(std::move(pool)) {}

  NameList List(std::vector<const std::string*> members) {
    if (members.size() < kShortest) return NameList(pool_, std::move(members));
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
        members.resize(k);
        return NameList(pool_, std::move(members), run, from);
      }
    }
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
        p.extra[std::string(url)] = std::move(tests);
      }
    }
  }
  return p;
}

// Walks the members of the answer's top-level object member `top`.
template <class F>
Status Walk(std::string_view answer, std::string_view top, F&& each) {
  try {
    // The parser keeps a padded copy: the answer's buffer carries no padding of its own.
    simdjson::padded_string text(answer);
    od::parser parser;
    if (auto err = parser.allocate(text.size(), kAnswerDepth); err) return Fail(simdjson::error_message(err));
    od::document doc = parser.iterate(text);
    od::object root = doc.get_object();
    for (auto field : root) {
      std::string_view key = field.unescaped_key();
      if (key != top) continue;
      od::object members;
      if (field.value().get_object().get(members)) return Ok();
      for (auto m : members) {
        std::string_view name = m.unescaped_key();
        each(name, m.value());
      }
    }
    return Ok();
  } catch (const simdjson::simdjson_error& e) {
    return Fail(std::string("mihomo: ") + e.what());
  }
}

}  // namespace

Result<std::map<std::string, Proxy>> DecodeProxies(std::string_view answer) {
  std::map<std::string, Proxy> out;
  auto pool = std::make_shared<NamePool>();
  Runs runs(pool);
  auto st = Walk(answer, "proxies",
                 [&](std::string_view key, od::value v) { out[std::string(key)] = ProxyOf(v, pool, &runs); });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer) {
  std::map<std::string, ProxyProvider> out;
  auto pool = std::make_shared<NamePool>();
  auto st = Walk(answer, "providers", [&](std::string_view key, od::value v) {
    ProxyProvider pv;
    od::object o;
    if (!v.get_object().get(o)) {
      for (auto field : o) {
        std::string_view k = field.unescaped_key();
        od::value val = field.value();
        if (k == "name") {
          pv.name = StringOf(val);
        } else if (k == "type") {
          pv.type = StringOf(val);
        } else if (k == "vehicleType") {
          pv.vehicleType = StringOf(val);
        } else if (k == "updatedAt") {
          if (auto t = ParseRFC3339(StringOf(val))) pv.updatedAt = *t;
        } else if (k == "proxies") {
          od::array list;
          if (val.get_array().get(list)) continue;
          for (od::value p : list) pv.proxies.push_back(ProxyOf(p, pool));
        }
      }
    }
    out[std::string(key)] = std::move(pv);
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace zorel::mihomo
