#include "mihomo/answers.h"

#include <simdjson.h>

#include <algorithm>

namespace zorel::mihomo {
namespace {

namespace od = simdjson::ondemand;

// What one proxy object is read into; reused from proxy to proxy.
struct Scratch {
  std::vector<std::string_view> all;
  std::vector<int64_t> delays;
  std::vector<int64_t> urlDelays;  // the test URL's own results
  std::string_view url;            // the test URL asked for, or empty
  Proxy* rec = nullptr;            // the whole record as well, when set
};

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

std::string_view StringOf(od::value v) {
  std::string_view s;
  if (v.get_string().get(s)) return {};
  return s;
}

bool BoolOf(od::value v) {
  bool b = false;
  if (v.get_bool().get(b)) return false;
  return b;
}

// A test history: the delays, and with rec the whole samples.
void ReadHistory(od::value v, std::vector<int64_t>* delays, std::vector<History>* full) {
  od::array arr;
  if (v.get_array().get(arr)) return;
  for (od::value item : arr) {
    od::object o;
    if (item.get_object().get(o)) continue;
    int64_t delay = 0;
    SysTime at{};
    for (auto field : o) {
      std::string_view key;
      if (field.unescaped_key().get(key)) continue;
      if (key == "delay") {
        delay = IntOf(field.value());
      } else if (full && key == "time") {
        if (auto t = ParseRFC3339(std::string(StringOf(field.value())))) at = *t;
      }
    }
    if (delays) delays->push_back(delay);
    if (full) full->push_back(History{at, delay});
  }
}

void ReadProxy(od::value v, Scratch& s, ProxyView& out) {
  out = ProxyView{};
  s.all.clear();
  s.delays.clear();
  s.urlDelays.clear();
  bool perURL = false;  // the core keeps results per test URL
  od::object o;
  if (v.get_object().get(o)) return;
  Proxy* rec = s.rec;
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key)) continue;
    od::value val = field.value();
    if (key == "name") {
      out.name = StringOf(val);
    } else if (key == "type") {
      out.type = StringOf(val);
    } else if (key == "now") {
      out.now = StringOf(val);
    } else if (key == "udp") {
      out.udp = BoolOf(val);
    } else if (key == "all") {
      od::array arr;
      if (val.get_array().get(arr)) continue;
      out.group = true;
      for (od::value m : arr) {
        std::string_view n;
        if (!m.get_string().get(n)) s.all.push_back(n);
      }
    } else if (key == "history") {
      ReadHistory(val, &s.delays, rec ? &rec->history : nullptr);
    } else if (key == "extra" && !rec) {
      if (s.url.empty()) continue;
      od::object urls;
      if (val.get_object().get(urls)) continue;
      for (auto u : urls) {
        perURL = true;
        std::string_view url;
        if (u.unescaped_key().get(url) || url != s.url) continue;
        od::object t;
        if (u.value().get_object().get(t)) continue;
        for (auto tf : t) {
          std::string_view k;
          if (!tf.unescaped_key().get(k) && k == "history") ReadHistory(tf.value(), &s.urlDelays, nullptr);
        }
      }
    } else if (!rec) {
      continue;
    } else if (key == "alive") {
      rec->alive = BoolOf(val);
    } else if (key == "hidden") {
      rec->hidden = BoolOf(val);
    } else if (key == "icon") {
      rec->icon = std::string(StringOf(val));
    } else if (key == "dialer-proxy") {
      rec->dialerProxy = std::string(StringOf(val));
    } else if (key == "extra") {
      od::object urls;
      if (val.get_object().get(urls)) continue;
      for (auto u : urls) {
        std::string_view url;
        if (u.unescaped_key().get(url)) continue;
        URLTests tests;
        od::object t;
        if (u.value().get_object().get(t)) continue;
        for (auto tf : t) {
          std::string_view k;
          if (tf.unescaped_key().get(k)) continue;
          if (k == "alive") tests.alive = BoolOf(tf.value());
          else if (k == "history") ReadHistory(tf.value(), nullptr, &tests.history);
        }
        perURL = true;
        if (url == s.url) {
          s.urlDelays.clear();
          for (const auto& h : tests.history) s.urlDelays.push_back(h.delay);
        }
        rec->extra[std::string(url)] = std::move(tests);
      }
    }
  }
  if (perURL && !s.url.empty()) s.delays.swap(s.urlDelays);
  if (out.type == "Tailscale") std::erase_if(s.delays, [](int64_t d) { return d <= 0; });
  out.all = &s.all;
  out.delays = &s.delays;
  if (rec) {
    rec->name = std::string(out.name);
    rec->type = std::string(out.type);
    rec->now = std::string(out.now);
    rec->udp = out.udp;
    rec->all.assign(s.all.begin(), s.all.end());
  }
}

// Walks the members of the answer's top-level object member `top`; with top empty, hands the
// whole answer to each (with an empty name).
template <class F>
Status Walk(std::string_view answer, std::string_view top, F&& each) {
  try {
    // The parser keeps a padded copy: the answer's buffer carries no padding of its own.
    simdjson::padded_string text(answer);
    od::parser parser;
    if (auto err = parser.allocate(text.size(), kAnswerDepth); err) return Fail(simdjson::error_message(err));
    od::document doc = parser.iterate(text);
    if (top.empty()) {
      each(std::string_view{}, doc.get_value());
      return Ok();
    }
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

Status ReadProxies(std::string_view answer, const ProxyVisitor& fn, std::string_view testURL) {
  Scratch s;
  s.url = testURL;
  ProxyView view;
  return Walk(answer, "proxies", [&](std::string_view key, od::value v) {
    ReadProxy(v, s, view);
    if (view.name.empty()) view.name = key;
    fn(view);
  });
}

Status ReadProxy(std::string_view answer, const ProxyVisitor& fn, std::string_view testURL) {
  Scratch s;
  s.url = testURL;
  ProxyView view;
  return Walk(answer, "", [&](std::string_view, od::value v) {
    ReadProxy(v, s, view);
    fn(view);
  });
}

Status ReadProviders(std::string_view answer, const ProviderVisitor& fn, std::string_view testURL) {
  Scratch s;
  s.url = testURL;
  ProxyView view;
  return Walk(answer, "providers", [&](std::string_view provider, od::value v) {
    od::object o;
    if (v.get_object().get(o)) return;
    for (auto field : o) {
      std::string_view key = field.unescaped_key();
      if (key != "proxies") continue;
      od::array list;
      if (field.value().get_array().get(list)) continue;
      for (od::value p : list) {
        ReadProxy(p, s, view);
        fn(provider, view);
      }
    }
  });
}

Result<std::map<std::string, Proxy>> DecodeProxies(std::string_view answer) {
  std::map<std::string, Proxy> out;
  Scratch s;
  ProxyView view;
  auto st = Walk(answer, "proxies", [&](std::string_view key, od::value v) {
    Proxy p;
    s.rec = &p;
    ReadProxy(v, s, view);
    out[std::string(key)] = std::move(p);
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer) {
  std::map<std::string, ProxyProvider> out;
  Scratch s;
  ProxyView view;
  auto st = Walk(answer, "providers", [&](std::string_view key, od::value v) {
    ProxyProvider pv;
    od::object o;
    if (!v.get_object().get(o)) {
      for (auto field : o) {
        std::string_view k = field.unescaped_key();
        od::value val = field.value();
        if (k == "name") {
          pv.name = std::string(StringOf(val));
        } else if (k == "type") {
          pv.type = std::string(StringOf(val));
        } else if (k == "vehicleType") {
          pv.vehicleType = std::string(StringOf(val));
        } else if (k == "updatedAt") {
          if (auto t = ParseRFC3339(std::string(StringOf(val)))) pv.updatedAt = *t;
        } else if (k == "proxies") {
          od::array list;
          if (val.get_array().get(list)) continue;
          for (od::value p : list) {
            Proxy rec;
            s.rec = &rec;
            ReadProxy(p, s, view);
            pv.proxies.push_back(std::move(rec));
          }
        }
      }
    }
    out[std::string(key)] = std::move(pv);
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace zorel::mihomo
