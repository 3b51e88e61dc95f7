#include "app/snapshot.h"
#include "app/emitter.h"
#include "app/backup.h"
#include "app/imported_routing.h"
#include "mcp/endpoint.h"
#include "routes/services.h"
#include "app/rulesets.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/app.h"
#include "app/cli_entry.h"
#include "app/issues.h"
#include "base/files.h"
#include "base/format.h"
#include "base/redact.h"
#include "provider/store.h"
#include "provider/usage.h"
#include "base/time.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "mcp/cli_server.h"
#include "routes/routes.h"

namespace zorel::app {

namespace {

Json Strings(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// Times as Go writes them: RFC 3339 with nanoseconds, the zero time as year 1.
std::string TimeText(SysTime t) {
  if (t == SysTime{}) return "0001-01-01T00:00:00Z";
  return FormatRFC3339Nano(t);
}

}  // namespace

std::string lanIP(bool up, const std::vector<IfAddr>& addrs) {
  if (!up) return "";
  for (const auto& a : addrs) {
    const unsigned char* b = nullptr;
    if (a.family == AF_INET) {
      b = a.addr;
    } else if (a.family == AF_INET6) {
      static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      if (std::memcmp(a.addr, mapped, 12) == 0) b = a.addr + 12;
    }
    if (!b || b[0] == 127) continue;
    bool priv = b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
    if (!priv) continue;
    return Sprintf("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  }
  return "";
}

std::string lanHost() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  // Interfaces in the system's order, each with its addresses.
  std::vector<std::string> order;
  std::map<std::string, std::pair<bool, std::vector<IfAddr>>> byName;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    std::string name = i->ifa_name ? i->ifa_name : "";
    if (!byName.count(name)) order.push_back(name);
    auto& e = byName[name];
    e.first = e.first || (i->ifa_flags & IFF_UP);
    if (!i->ifa_addr) continue;
    IfAddr a;
    a.family = i->ifa_addr->sa_family;
    if (a.family == AF_INET) {
      std::memcpy(a.addr, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    } else if (a.family == AF_INET6) {
      std::memcpy(a.addr, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    e.second.push_back(a);
  }
  ::freeifaddrs(list);
  for (const auto& n : order)
    if (auto ip = lanIP(byName[n].first, byName[n].second); !ip.empty()) return ip;
  return "";
}

std::string lanAddr(int port) {
  std::string host = lanHost();
  if (host.empty()) return "";
  return Sprintf("%s:%d", host, port);
}

std::string firstLine(std::string_view text) {
  auto i = text.find('\n');
  return std::string(i == std::string_view::npos ? text : text.substr(0, i));
}

Json ToJson(const Issue& i) {
  Json j = Json::object();
  j["level"] = i.Level;
  j["text"] = i.Text;
  if (!i.Short.empty()) j["short"] = i.Short;
  if (!i.Detail.empty()) j["detail"] = i.Detail;
  j["action"] = i.Action;
  j["label"] = i.Label;
  return j;
}

Json ToJson(const CoreView& c) {
  Json j = Json::object();
  j["state"] = c.State;
  j["version"] = c.Version;
  if (c.Memory != 0) j["memory"] = c.Memory;
  if (!c.Error.empty()) j["error"] = c.Error;
  return j;
}

Json ToJson(const TakeoverView& tv) {
  Json t = Json::object();
  t["on"] = tv.On;
  t["system"] = ToJson(tv.System);
  t["tun"] = ToJson(tv.Tun);
  t["port"] = tv.Port;
  t["lan"] = tv.Lan;
  if (!tv.LanAddr.empty()) t["lanAddr"] = tv.LanAddr;
  t["bypass"] = Strings(tv.Bypass);
  if (tv.Written) t["written"] = sysproxy::ToJson(*tv.Written);
  t["gateway"] = tv.Gateway;
  if (tv.Lock) t["lock"] = ToJson(*tv.Lock);
  return t;
}

Json ToJson(const Entry& e) {
  Json j = Json::object();
  j["wanted"] = e.Wanted;
  j["status"] = e.Status;
  if (!e.Detail.empty()) j["detail"] = e.Detail;
  if (e.Asking) j["asking"] = true;
  return j;
}

Json ToJson(const Located& l) {
  Json j = Json::object();
  if (l.Place) {
    Json p = Json::object();
    p["country"] = l.Place->Country;
    p["city"] = l.Place->City;
    p["flag"] = l.Place->Flag;
    p["lat"] = l.Place->Lat;
    p["lon"] = l.Place->Lon;
    j["place"] = p;
  }
  j["source"] = l.Source;
  if (!l.IP.empty()) j["ip"] = l.IP;
  if (l.ASN != 0) j["asn"] = l.ASN;
  if (!l.Org.empty()) j["org"] = l.Org;
  return j;
}

Json ToJson(const RouteView& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["name"] = r.Name;
  j["color"] = r.Color;
  j["summary"] = r.Summary;
  j["rules"] = r.Rules;
  j["mine"] = r.Mine;
  j["direct"] = r.Direct;
  j["reject"] = r.Reject;
  j["auto"] = r.Auto;
  j["policy"] = r.Policy ? routes::EncodePolicy(*r.Policy) : routes::EncodePolicy(routes::Policy{});
  j["main"] = routes::EncodeTarget(r.Main);
  if (!r.Targets.empty()) j["targets"] = routes::EncodeTargets(r.Targets);
  if (!r.Sites.empty()) {
    Json sites = Json::array();
    for (const auto& d : r.Sites) sites.push_back(speed::ToJson(d));
    j["sites"] = sites;
  }
  j["node"] = r.Node;
  if (!r.Group.empty()) j["group"] = r.Group;
  j["share"] = r.Share;
  if (r.Locked) j["locked"] = true;
  if (r.Refused) j["refused"] = true;
  if (r.Unheld) j["unheld"] = true;
  if (!r.Broken.empty()) j["broken"] = r.Broken;
  if (r.Download) {
    Json d = Json::object();
    if (!r.Download->Node.empty()) d["node"] = r.Download->Node;
    if (r.Download->Mbps != 0) d["mbps"] = r.Download->Mbps;
    if (r.Download->At != SysTime{}) d["at"] = TimeText(r.Download->At);
    d["next"] = TimeText(r.Download->Next);
    j["download"] = d;
  }
  return j;
}

// ---- a node's place ----

const Located& SharedLocated::Unknown() {
  static const Located unknown;
  return unknown;
}

Located& SharedLocated::edit() {
  if (!p_ || p_.use_count() > 1) p_ = std::make_shared<Located>(p_ ? *p_ : Located{});
  return const_cast<Located&>(*p_);  // made here and held by this view alone
}

// ---- a node's tests by route group ----

RouteTests::Ref RouteTests::EmptyTest(std::string_view id) {
  // One entry per group for a test nobody has run: shared by every node's list, never freed
  // (there are as many as route groups ever named).
  static std::mutex mu;
  static auto* made = new std::map<std::string, Ref, std::less<>>();
  std::lock_guard lock(mu);
  if (auto it = made->find(id); it != made->end()) return it->second;
  Ref e(new Item(std::string(id), speed::NodeTest{}));
  made->emplace(std::string(id), e);
  return e;
}

RouteTests::RouteTests(std::initializer_list<std::pair<std::string, speed::NodeTest>> items) {
  v_.reserve(items.size());
  for (const auto& [id, t] : items) set(id, t);
}

std::vector<RouteTests::Ref>::iterator RouteTests::lower(std::vector<Ref>& v, std::string_view id) {
  return std::lower_bound(v.begin(), v.end(), id, [](const Ref& e, std::string_view k) { return e->first < k; });
}

RouteTests::const_iterator RouteTests::find(std::string_view id) const {
  auto it = std::lower_bound(v_.begin(), v_.end(), id, [](const Ref& e, std::string_view k) { return e->first < k; });
  if (it == v_.end() || (*it)->first != id) return end();
  return const_iterator(it);
}

const speed::NodeTest& RouteTests::at(std::string_view id) const {
  auto it = find(id);
  if (it == end()) throw std::out_of_range("no test for route " + std::string(id));
  return it->second;
}

speed::NodeTest& RouteTests::operator[](std::string_view id) {
  auto& v = v_.edit();
  auto it = lower(v, id);
  if (it == v.end() || (*it)->first != id) {
    it = v.insert(it, Ref(new Item(std::string(id), speed::NodeTest{})));
  } else if (it->shared()) {
    *it = Ref(new Item(**it));
  }
  return (*it)->second;
}

void RouteTests::set(std::string_view id, speed::NodeTest t) { insert_or_assign(id, std::move(t)); }

std::pair<RouteTests::const_iterator, bool> RouteTests::insert_or_assign(std::string_view id, speed::NodeTest t) {
  Ref entry = t == speed::NodeTest{} ? EmptyTest(id) : Ref(new Item(std::string(id), std::move(t)));
  auto& v = v_.edit();
  auto it = lower(v, id);
  bool made = it == v.end() || (*it)->first != id;
  if (made) it = v.insert(it, std::move(entry));
  else *it = std::move(entry);
  return {const_iterator(it), made};
}

std::pair<RouteTests::const_iterator, bool> RouteTests::emplace(std::string_view id, speed::NodeTest t) {
  if (auto it = find(id); it != end()) return {it, false};
  return insert_or_assign(id, std::move(t));
}

size_t RouteTests::erase(std::string_view id) {
  if (find(id) == end()) return 0;
  auto& v = v_.edit();
  v.erase(lower(v, id));
  return 1;
}

bool operator==(const RouteTests& a, const RouteTests& b) {
  static const std::vector<std::string> none;
  if (a.same_ != b.same_ && (a.same_ ? *a.same_ : none) != (b.same_ ? *b.same_ : none)) return false;
  return std::equal(a.v_.begin(), a.v_.end(), b.v_.begin(), b.v_.end(),
                    [](const auto& x, const auto& y) { return x == y || *x == *y; });
}

const speed::NodeTest* testOf(const NodeView& n, const std::string& routeID) {
  if (auto it = n.Routes.find(routeID); it != n.Routes.end()) return &it->second;
  if (auto d = n.Routes.find("default"); d != n.Routes.end()) return &d->second;
  return nullptr;
}

speed::NodeTest lastTest(const NodeView& n) {
  speed::NodeTest t;
  t.Delay = n.Delay;
  t.Tested = n.Tested || !n.History.empty();
  t.Refused = n.Refused;
  t.Error = n.Error;
  return t;
}

Standing standingOn(const NodeView& n, const std::string& routeID) {
  // Tested alone: a history whose last result is too old to show leaves the node untested, not
  // failed.
  Standing s{n.Delay, n.Tested, n.Refused, 0};
  if (auto it = n.Routes.find(routeID); it != n.Routes.end()) {
    s.delay = it->second.Delay;
    s.tested = it->second.Tested;
    s.refused = it->second.Refused;
  }
  s.key = !s.tested ? 1048576 : s.delay > 0 ? s.delay : 2097152;
  return s;
}

// EncodeSnapshot writes the same members in the same order without the tree (NodeWriter):
// a change here is made there too.
Json ToJson(const NodeView& n) {
  Json j = Json::object();
  j["name"] = n.Name;
  j["display"] = n.Display;
  j["provider"] = n.Provider;
  j["type"] = n.Type;
  j["udp"] = n.UDP;
  j["delay"] = n.Delay;
  j["tested"] = n.Tested;
  if (n.Refused) j["refused"] = true;
  if (!n.Error.empty()) j["error"] = n.Error;
  Json h = Json::array();
  for (auto d : n.History) h.push_back(d);
  j["history"] = h;
  j["where"] = ToJson(n.Where);
  j["ping"] = n.Ping;
  if (!n.Routes.empty()) {
    Json r = Json::object();
    n.Routes.listed([&](const std::string& id, const speed::NodeTest& t) { r[id] = speed::ToJson(t); });
    j["routes"] = r;
  }
  if (n.Download) {
    Json d = Json::object();
    d["mbps"] = n.Download->Mbps;
    if (n.Download->Failed) d["failed"] = true;
    d["at"] = TimeText(n.Download->At);
    j["download"] = d;
  }
  if (!n.MissingDialer.empty()) j["missingDialer"] = n.MissingDialer;
  if (n.Composite) j["composite"] = true;
  if (!n.Entry.empty()) j["entry"] = n.Entry;
  return j;
}

Json ToJson(const ProviderView& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["kind"] = p.Kind;
  j["source"] = p.Source;
  j["enabled"] = p.Enabled;
  j["autoUpdate"] = p.AutoUpdate;
  j["autoUpdateMinutes"] = p.AutoUpdateMinutes;
  j["updatedAt"] = p.UpdatedAt;
  if (p.Usage) j["usage"] = *p.Usage;
  if (!p.Error.empty()) j["error"] = p.Error;
  j["nodes"] = p.Nodes;
  if (!p.Hidden.empty()) j["hidden"] = Strings(p.Hidden);
  if (!p.Warn.empty()) j["warn"] = p.Warn;
  j["routing"] = p.Routing;
  if (p.Chain) j["chain"] = *p.Chain;
  if (p.NamesUnresolved) j["namesUnresolved"] = true;
  return j;
}

namespace {
// Stands in for the node list while the rest of the record is encoded; the list itself is
// written straight into the text, one node at a time.
constexpr std::string_view kNodesMark = "\x01nodes\x01";

// Whether a text can be written between quotes as it is: well-formed UTF-8 with nothing the
// JSON writer escapes (quotes, backslashes, control characters).
bool Plain(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = b[i];
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      i++;
      continue;
    }
    // The second byte's range depends on the first (no overlong forms, no surrogates, nothing
    // past U+10FFFF); the others are continuation bytes.
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else return false;
    if (i + len > n || b[i + 1] < lo || b[i + 1] > hi) return false;
    for (size_t k = 2; k < len; k++)
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

// The node views written as DumpJson writes ToJson's tree, without building the tree: with
// twenty thousand nodes the tree's allocations are most of an emission's cost. ToJson's
// members and their order are mirrored here; the snapshot tests hold the two to the same text.
class NodeWriter {
 public:
  explicit NodeWriter(std::string& out) : out_(out) {}

  void node(const NodeView& n) {
    out_ += '{';
    first_ = true;
    str("name", n.Name);
    str("display", n.Display);
    str("provider", n.Provider);
    str("type", n.Type);
    boolean("udp", n.UDP);
    integer("delay", n.Delay);
    boolean("tested", n.Tested);
    if (n.Refused) boolean("refused", true);
    if (!n.Error.empty()) str("error", n.Error);
    integers("history", n.History);
    key("where");
    located(n.Where);
    integer("ping", n.Ping);
    if (!n.Routes.empty()) {
      key("routes");
      out_ += '{';
      first_ = true;
      n.Routes.listed([&](const std::string& id, const speed::NodeTest& t) {
        key(id);
        test(t);
      });
      out_ += '}';
      first_ = false;
    }
    if (n.Download) {
      key("download");
      out_ += '{';
      first_ = true;
      number("mbps", n.Download->Mbps);
      if (n.Download->Failed) boolean("failed", true);
      str("at", TimeText(n.Download->At));
      out_ += '}';
      first_ = false;
    }
    if (!n.MissingDialer.empty()) str("missingDialer", n.MissingDialer);
    if (n.Composite) boolean("composite", true);
    if (!n.Entry.empty()) str("entry", n.Entry);
    out_ += '}';
  }

 private:
  void located(const Located& l) {
    out_ += '{';
    first_ = true;
    if (l.Place) {
      key("place");
      out_ += '{';
      first_ = true;
      str("country", l.Place->Country);
      str("city", l.Place->City);
      str("flag", l.Place->Flag);
      number("lat", l.Place->Lat);
      number("lon", l.Place->Lon);
      out_ += '}';
      first_ = false;
    }
    str("source", l.Source);
    if (!l.IP.empty()) str("ip", l.IP);
    if (l.ASN != 0) integer("asn", l.ASN);
    if (!l.Org.empty()) str("org", l.Org);
    out_ += '}';
    first_ = false;
  }

  void test(const speed::NodeTest& t) {
    out_ += '{';
    first_ = true;
    integer("delay", t.Delay);
    boolean("tested", t.Tested);
    if (t.Refused) boolean("refused", true);
    if (!t.Error.empty()) str("error", t.Error);
    integers("history", t.History);
    out_ += '}';
    first_ = false;
  }

  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    text(k);
    out_ += ':';
  }
  void text(std::string_view s) {
    if (!Plain(s)) {
      out_ += DumpJson(Json(std::string(s)), -1);
      return;
    }
    out_ += '"';
    out_ += s;
    out_ += '"';
  }
  void str(std::string_view k, std::string_view v) {
    key(k);
    text(v);
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
  }
  void append(int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void integer(std::string_view k, int64_t v) {
    key(k);
    append(v);
  }
  void integers(std::string_view k, const std::vector<int64_t>& v) {
    key(k);
    out_ += '[';
    for (size_t i = 0; i < v.size(); i++) {
      if (i) out_ += ',';
      append(v[i]);
    }
    out_ += ']';
  }
  // Floating-point numbers as the JSON library writes them.
  void number(std::string_view k, double v) {
    key(k);
    out_ += DumpJson(Json(v), -1);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

void AppendNodeJson(std::string& out, const NodeView& n) { NodeWriter(out).node(n); }

void EncodeSnapshot(const Snapshot& s, const std::function<void(std::string_view)>& sink) {
  // Twenty thousand nodes as one JSON tree take tens of megabytes for an instant on every
  // emission; written one by one, and handed on a few at a time, they take none.
  std::string text = DumpJson(ToJson(s, false), -1);
  const std::string key = "\"nodes\":";
  std::string mark = key + DumpJson(Json(std::string(kNodesMark)), -1);
  auto at = text.find(mark);
  if (at == std::string::npos) {
    sink(DumpJson(ToJson(s, true), -1));
    return;
  }
  at += key.size();
  mark.erase(0, key.size());
  constexpr size_t kPiece = 64 * 1024;
  std::string out;
  out.reserve(kPiece + 4096);
  out.append(text, 0, at);
  out += '[';
  for (size_t i = 0; i < s.Nodes.size(); i++) {
    if (i) out += ',';
    AppendNodeJson(out, s.Nodes[i]);
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  }
  out += ']';
  out.append(text, at + mark.size());
  sink(out);
}

std::array<unsigned char, 32> SnapshotHasher::operator()(const std::shared_ptr<const Snapshot>& sp) {
  const Snapshot& s = *sp;
  std::shared_ptr<const Snapshot> last;
  std::shared_ptr<const std::vector<uint64_t>> lastHashes;
  {
    std::lock_guard lock(mu_);
    for (const Memo& m : memo_)
      if ((last = m.of.lock())) {
        lastHashes = m.hashes;
        break;
      }
  }
  // The last snapshot's nodes by name, made only when the lists do not line up.
  std::unordered_map<std::string_view, size_t> at;
  auto before = [&](size_t i) -> std::optional<size_t> {
    if (!last) return std::nullopt;
    const auto& was = last->Nodes;
    const std::string& name = s.Nodes[i].Name;
    if (i < was.size() && was[i].Name == name) return i;
    if (at.empty()) {
      at.reserve(was.size());
      for (size_t k = 0; k < was.size(); k++) at.emplace(was[k].Name, k);
    }
    if (auto it = at.find(name); it != at.end()) return it->second;
    return std::nullopt;
  };
  auto kept = std::make_shared<std::vector<uint64_t>>(s.Nodes.size());
  auto& hashes = *kept;
  size_t written = 0;
  std::string text;
  for (size_t i = 0; i < s.Nodes.size(); i++) {
    auto k = before(i);
    if (k && *k < lastHashes->size() && last->Nodes[*k] == s.Nodes[i]) {
      hashes[i] = (*lastHashes)[*k];
      continue;
    }
    text.clear();
    AppendNodeJson(text, s.Nodes[i]);
    hashes[i] = std::hash<std::string_view>{}(text);
    written++;
  }
  Sha256Stream h;
  std::string head = DumpJson(ToJson(s, false), -1);
  h.Add(head);
  // A summary and a whole snapshot of one state say the same but list different nodes: one
  // never passes for the other, even where the few listed are all there are.
  h.Add(s.Summary ? "\nsummary " : "\nwhole ");
  h.Add(std::to_string(s.NodeCount));
  h.Add("\n");
  for (uint64_t v : hashes) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    h.Add(std::string_view(b, sizeof b));
  }
  Digest d = h.Finish();
  std::lock_guard lock(mu_);
  written_ = written;
  // The one before stays at hand for when this one is dropped as unchanged (and one already
  // dropped makes room for none).
  if (!memo_[0].of.expired()) memo_[1] = std::move(memo_[0]);
  memo_[0] = Memo{sp, std::move(kept)};
  return d;
}

size_t SnapshotHasher::written() const {
  std::lock_guard lock(mu_);
  return written_;
}

std::string EncodeSnapshot(const Snapshot& s) {
  std::string out;
  EncodeSnapshot(s, [&](std::string_view piece) { out += piece; });
  return out;
}

Json ToJson(const Snapshot& s) { return ToJson(s, true); }

Json ToJson(const Snapshot& s, bool withNodes) {
  Json j = Json::object();
  j["state"] = s.State;
  if (s.FirstIssue) j["issue"] = ToJson(*s.FirstIssue);
  if (!s.More.empty()) {
    Json m = Json::array();
    for (const auto& i : s.More) m.push_back(ToJson(i));
    j["more"] = m;
  }
  j["core"] = ToJson(s.Core);
  j["mode"] = s.Mode;
  j["takeover"] = ToJson(s.Takeover);
  Json routesJ = Json::array();
  for (const auto& r : s.Routes) routesJ.push_back(ToJson(r));
  j["routes"] = routesJ;
  if (s.Devices.is_array() && !s.Devices.empty()) j["devices"] = s.Devices;
  if (withNodes) {
    Json nodes = Json::array();
    for (const auto& n : s.Nodes) nodes.push_back(ToJson(n));
    j["nodes"] = nodes;
  } else {
    j["nodes"] = std::string(kNodesMark);
  }
  if (s.Exit) j["exit"] = Json{{"node", s.Exit->Node}, {"where", ToJson(s.Exit->Where)}};
  if (s.You) j["you"] = ToJson(*s.You);
  Json provs = Json::array();
  for (const auto& p : s.Providers) provs.push_back(ToJson(p));
  j["providers"] = provs;
  j["ruleCount"] = s.RuleCount;
  j["pending"] = Strings(s.Pending);
  if (!s.RuleSets.empty()) j["ruleSets"] = s.RuleSets;
  if (s.Imported) j["imported"] = *s.Imported;
  j["version"] = s.Version;
  j["settings"] = s.Settings ? settings::ToJson(*s.Settings) : Json::object();
  j["configPath"] = s.ConfigPath;
  j["openAtLogin"] = s.OpenAtLogin;
  if (s.LoginNeedsAdmin) j["loginNeedsAdmin"] = true;
  if (s.CanUndoImport) j["canUndoImport"] = true;
  if (!s.ControllerTCP.empty()) j["controllerTcp"] = s.ControllerTCP;
  j["dev"] = s.Dev;
  if (!s.Update.is_null()) j["update"] = s.Update;
  j["updateInfo"] = s.UpdateInfo;
  if (!s.Tools.empty()) {
    Json a = Json::array();
    for (const auto& t : s.Tools) a.push_back(devtools::ToJson(t));
    j["tools"] = a;
  }
  if (!s.Sources.empty()) {
    Json a = Json::array();
    for (const auto& src : s.Sources) a.push_back(devtools::ToJson(src));
    j["sources"] = a;
  }
  return j;
}

std::string maskSource(const provider::Provider& p) {
  if (p.Kind == provider::kFile) return p.Source;
  if (p.Kind != provider::kSubscription) return "";
  std::string_view src = p.Source;
  auto sep = src.find("://");
  if (sep == std::string_view::npos || sep == 0) return "";
  std::string_view scheme = src.substr(0, sep);
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  std::string_view rest = src.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);  // no user part
  if (rest.empty()) return "";
  for (unsigned char c : rest)
    if (c <= ' ' || c == 0x7f || c == '\\') return "";
  return std::string(scheme) + "://" + std::string(rest) + "/…";
}

void noteCoreLoadError(ProviderView& v, const provider::Provider& p, const std::map<std::string, std::string>& coreErrs) {
  if (!p.Enabled) return;
  auto failed = coreErrs.find(std::string(config::kProviderPrefix) + p.ID);
  if (failed == coreErrs.end()) return;
  v.Error = Sprintf(i18n::T("内核读不了这个 Provider，它没有节点：%s", "The core couldn't load this Provider, so it has no nodes: %s"),
                    failed->second);
}

ProviderView providerView(const provider::Provider& p, const provider::Store& store, SysTime now) {
  ProviderView v;
  v.ID = p.ID;
  v.Name = p.Name;
  v.Kind = p.Kind;
  v.Source = maskSource(p);
  v.Enabled = p.Enabled;
  int64_t minutes = p.AutoUpdateMinutes > 0 ? p.AutoUpdateMinutes : p.AutoUpdate * 60;
  if (minutes <= 0) minutes = 0;
  else if (minutes < 15) minutes = 15;
  v.AutoUpdateMinutes = minutes;
  v.AutoUpdate = (minutes + 59) / 60;
  v.UpdatedAt = TimeText(p.UpdatedAt);
  v.Error = p.Error;
  v.Hidden = p.Hidden;
  if (p.Chain) {
    auto entry = store.Get(p.Chain->EntryFrom);
    std::string kind = store.Landing(p.ID).second;
    Json c = Json::object();
    c["landing"] = p.Chain->Landing;
    if (!p.Chain->LandingFrom.empty()) c["landingFrom"] = p.Chain->LandingFrom;
    if (!kind.empty()) c["landingKind"] = kind;
    c["entryFrom"] = p.Chain->EntryFrom;
    c["entryName"] = entry ? entry->Name : "";
    if (!p.Chain->Entry.empty()) c["entry"] = p.Chain->Entry;
    v.Chain = c;
    v.Error = store.Problem(p.ID);
  }
  if (p.Usage) {
    v.Usage = Json{{"upload", p.Usage->Upload},
                   {"download", p.Usage->Download},
                   {"total", p.Usage->Total},
                   {"expire", p.Usage->Expire}};
    v.Warn = provider::Warn(p.Usage, now);
  }
  return v;
}

void markUnresolved(Snapshot& s) {
  std::map<std::string, std::pair<int, int>> failed;  // provider id -> (failed, of them "dns")
  for (const auto& n : s.Nodes) {
    if (!n.Tested || n.Delay > 0 || n.Refused) continue;
    auto& f = failed[n.Provider];
    f.first++;
    if (n.Error == "dns") f.second++;
  }
  for (auto& p : s.Providers) {
    auto it = failed.find(p.ID);
    if (it == failed.end()) continue;
    auto [n, k] = it->second;
    p.NamesUnresolved = k >= 2 && k * 5 >= n * 4;
  }
}

namespace {

// The node list in store order: every node of every enabled provider, as the core lists
// them. A view is built, and its results filled, when it is first asked for.
class NodeViews : public NodeSource {
 public:
  // before: the snapshot whose views may be taken over where nothing they were made from
  // changed (null: every view is made).
  NodeViews(const std::vector<provider::Provider>& list, const ProviderRows& provNodes,
            const mihomo::ProxyMap& proxies, const std::string& testURL, Tests::NodeFill fill,
            std::shared_ptr<const Snapshot> before = nullptr)
      : list_(list),
        provNodes_(provNodes),
        proxies_(proxies),
        fill_(std::move(fill.fill)),
        print_(std::move(fill.print)),
        before_(std::move(before)) {
    // What every view's label and record reading depend on beside the node itself.
    NodePrint c;
    c.add(testURL);
    c.add(i18n::Lang());
    for (const auto& p : list) {
      c.add(p.ID);
      c.add(p.Kind);
      c.add(p.Name);
      c.add(p.Enabled);
      auto it = provNodes.find(p.ID);
      c.add(it == provNodes.end() ? 0 : it->second.size() + 1);
      if (!p.Enabled || it == provNodes.end()) continue;
      groups_.push_back(Group{&p, &it->second, std::nullopt});
      count_ += static_cast<int64_t>(it->second.size());
    }
    common_ = c.value();
    if (before_ && (!before_->NodePrints || before_->NodePrints->size() != before_->Nodes.size())) before_.reset();
  }

  int64_t count() const { return count_; }
  bool empty() override { return count_ == 0; }

  const NodeView* find(const std::string& name) override {
    if (auto it = found_.find(name); it != found_.end()) return &it->second;
    // The provider its name carries first, then the others.
    std::string home = config::ProviderOfNode(name);
    auto look = [&](Group& g) -> const NodeView* {
      if (std::find(g.names->begin(), g.names->end(), name) == g.names->end()) return nullptr;
      return &found_.emplace(name, make(g, name)).first->second;
    };
    for (auto& g : groups_)
      if (g.p->ID == home)
        if (const NodeView* n = look(g)) return n;
    for (auto& g : groups_)
      if (g.p->ID != home)
        if (const NodeView* n = look(g)) return n;
    return nullptr;
  }

  bool any(const std::function<bool(const NodeView&)>& fn) override {
    for (size_t i = 0;; i++) {
      if (!reach(i)) return false;
      if (fn(walked_[i])) return true;
    }
  }

  // The k fastest nodes on a route, in their order (see Fastest). A node whose fingerprint
  // memo holds takes its key from there; only the others' views are made, and those of the k
  // kept. memo is filled anew.
  std::vector<NodeView> fastest(const std::string& routeID, size_t k, StandingMemo& memo) {
    if (memo.route != routeID) memo = StandingMemo{routeID, {}};
    std::vector<std::pair<uint64_t, int64_t>> next;
    next.reserve(static_cast<size_t>(count_));
    Fastest<std::pair<size_t, size_t>> best(k);
    auto kept = [&memo](uint64_t print) -> std::optional<int64_t> {
      if (print == 0) return std::nullopt;
      auto it = std::lower_bound(memo.places.begin(), memo.places.end(), std::pair<uint64_t, int64_t>{print, INT64_MIN});
      if (it == memo.places.end() || it->first != print) return std::nullopt;
      return it->second;
    };
    for (size_t gi = 0; gi < groups_.size(); gi++) {
      Group& g = groups_[gi];
      for (size_t j = 0; j < g.names->size(); j++) {
        std::string name((*g.names)[j]);
        uint64_t print = printOf(g, name);
        auto was = kept(print);
        int64_t key = was ? *was : standingOn(make(g, name), routeID).key;
        if (print != 0) next.push_back({print, key});
        best.offer(key, {gi, j});
      }
    }
    std::sort(next.begin(), next.end());
    memo.places.swap(next);
    std::vector<NodeView> out;
    out.reserve(best.rows().size());
    for (const auto& [key, at] : best.rows()) {
      Group& g = groups_[at.first];
      out.push_back(make(g, std::string((*g.names)[at.second])));
    }
    return out;
  }

  // Every view, in list order, into out with their fingerprints.
  void all(Snapshot& out) {
    walked_.reserve(static_cast<size_t>(count_));
    prints_.reserve(static_cast<size_t>(count_));
    reach(static_cast<size_t>(count_));
    out.Nodes = std::move(walked_);
    out.NodePrints = std::make_shared<const std::vector<uint64_t>>(std::move(prints_));
    out.NodesReused = reused_;
  }

 private:
  struct Group {
    const provider::Provider* p;
    const NameRow* names;
    std::optional<std::string> entry;  // a composite provider's entry label, once asked for
  };

  // Builds the views up to index i; false when the list is shorter.
  bool reach(size_t i) {
    while (walked_.size() <= i) {
      while (group_ < groups_.size() && next_ >= groups_[group_].names->size()) {
        group_++;
        next_ = 0;
      }
      if (group_ >= groups_.size()) return false;
      Group& g = groups_[group_];
      walked_.push_back(take(g, std::string((*g.names)[next_++])));
    }
    return true;
  }

  // The view of the node at the next place in the list: the one before when its fingerprint
  // is unchanged, else made.
  NodeView take(Group& g, const std::string& name) {
    uint64_t print = printOf(g, name);
    prints_.push_back(print);
    size_t at = before(name, walked_.size());
    if (print != 0 && at != npos && (*before_->NodePrints)[at] == print) {
      reused_++;
      return before_->Nodes[at];
    }
    return make(g, name, at != npos ? &before_->Nodes[at] : nullptr);
  }

  // 0 for a view to be made each time.
  uint64_t printOf(const Group& g, const std::string& name) {
    if (!print_ || g.p->Chain) return 0;
    auto np = proxies_.find(name);
    if (np == proxies_.end()) return 0;
    uint64_t tests = print_(name);
    if (tests == 0) return 0;
    const mihomo::Proxy& p = np->second;
    NodePrint f;
    f.add(common_);
    f.add(tests);
    f.add(name);
    f.add(p.type.str());
    f.add(p.udp);
    f.add(p.dialerProxy.str());
    f.add(!p.dialerProxy.str().empty() && proxies_.count(p.dialerProxy.str()));
    auto histories = [&f](const mihomo::Histories& h) {
      f.add(h.size());
      for (const auto& e : h) {
        f.add(static_cast<uint64_t>(e.time.time_since_epoch().count()));
        f.add(static_cast<uint64_t>(e.delay));
      }
    };
    histories(p.history);
    f.add(static_cast<uint64_t>(p.extra.size()));
    for (const auto& [url, t] : p.extra) {
      f.add(url.str());
      histories(t.history);
    }
    return f.value();
  }

  // Where the view before of this name stands (npos when it had none); most often at the same
  // place.
  static constexpr size_t npos = SIZE_MAX;
  size_t before(const std::string& name, size_t at) {
    if (!before_) return npos;
    const auto& nodes = before_->Nodes;
    if (at < nodes.size() && nodes[at].Name == name) return at;
    if (index_.empty())
      for (size_t k = 0; k < nodes.size(); k++) index_.emplace(nodes[k].Name, k);
    auto it = index_.find(name);
    return it == index_.end() ? npos : it->second;
  }

  // A view made anew. What it has as the view before (prior) had it is shared with that one,
  // so that a round of tests, which changes every node, does not copy every name and list.
  NodeView make(Group& g, const std::string& name, const NodeView* prior = nullptr) {
    NodeView n;
    n.Name = prior ? prior->Name : CountedText(name);
    if (std::string shown = label(list_, provNodes_, name); prior && prior->Display == shown) n.Display = prior->Display;
    else n.Display = std::move(shown);
    n.Provider = config::ProviderOfNode(name);
    if (auto np = proxies_.find(name); np != proxies_.end()) {
      n.Type = np->second.type.str();
      n.UDP = np->second.udp;
      // Delay and history come only from the node's test for the default group (the filler):
      // that group may test another address than testUrl, and a node it has not tested yet
      // must not show the delays of an address nobody asked about.
      if (!np->second.dialerProxy.empty() && !proxies_.count(np->second.dialerProxy))
        n.MissingDialer = np->second.dialerProxy;
    }
    if (g.p->Chain) {
      if (!g.entry) {
        g.entry.emplace();
        if (auto e = proxies_.find("zorel-entry-" + g.p->ID); e != proxies_.end() && !e->second.now.empty())
          *g.entry = label(list_, provNodes_, e->second.now);
      }
      n.Composite = true;
      n.MissingDialer.clear();
      n.Entry = *g.entry;
    }
    fill_(n);
    if (prior) {
      if (n.History == prior->History) n.History = prior->History;
      if (n.Routes == prior->Routes) n.Routes = prior->Routes;
    }
    return n;
  }

  const std::vector<provider::Provider>& list_;
  const ProviderRows& provNodes_;
  const mihomo::ProxyMap& proxies_;
  std::function<void(NodeView&)> fill_;
  std::function<uint64_t(const std::string&)> print_;
  std::shared_ptr<const Snapshot> before_;
  uint64_t common_ = 0;
  std::vector<uint64_t> prints_;
  size_t reused_ = 0;
  std::unordered_map<std::string_view, size_t> index_;  // before_'s nodes by name, when asked
  std::vector<Group> groups_;
  int64_t count_ = 0;
  size_t group_ = 0, next_ = 0;
  std::vector<NodeView> walked_;
  std::map<std::string, NodeView> found_;
};

}  // namespace

// ---- busy keys and emission ----

std::function<void()> App::begin(const std::string& key) {
  {
    std::lock_guard lock(mu_);
    pending_.insert(key);
  }
  emit();
  return [this, key] {
    {
      std::lock_guard lock(mu_);
      pending_.erase(key);
    }
    emit();
  };
}

Entry systemEntry(const settings::Settings& s, bool sysOn, const std::string& sysHost, int sysPort, bool ours,
                  const std::string& proxyErr) {
  Entry e;
  e.Wanted = s.SystemProxy;
  e.Status = "off";
  if (s.Paused || !s.SystemProxy) return e;
  if (ours) {
    e.Status = "on";
  } else if (!proxyErr.empty()) {
    e.Status = "error";
    e.Detail = proxyErr;
  } else {
    e.Status = "hijacked";
    e.Detail = sysOn ? Sprintf(i18n::T("现在指向 %s:%d", "Now points at %s:%d"), sysHost, sysPort)
                     : std::string(i18n::T("系统代理被关掉了", "The system proxy was turned off"));
  }
  return e;
}

void App::emit() { emitter_->Emit(); }

Snapshot App::snapshot() { return buildSnapshot(false, latest_.Shared()); }

Snapshot App::snapshotAfter(std::shared_ptr<const Snapshot> before) { return buildSnapshot(false, std::move(before)); }

Snapshot App::summary() { return buildSnapshot(true, nullptr); }

Snapshot App::traySnapshot() { return buildSnapshot(true, nullptr, true); }

bool App::wholeWanted() const {
  return !fe_->hasUI() || wholeAsked_.load() || windowShown() || listeners_.load() > 1;
}

Snapshot App::buildSnapshot(bool summary, std::shared_ptr<const Snapshot> before, bool fastest) {
  Snapshot out;
  out.Summary = summary;
  out.CanUndoImport = canUndoImport(dataDir_);
  settings::Settings s = settings_->Get();
  core::Status cs = core_->Status();

  ProxyStatus sys;
  std::string proxyErr;
  std::shared_ptr<const mihomo::ProxyMap> proxies;
  std::shared_ptr<const ProviderRows> provNodes;
  std::map<std::string, int64_t> routeBytes;
  {
    std::lock_guard lock(mu_);
    sys = sys_;
    proxyErr = proxyErr_;
    proxies = proxies_;
    provNodes = provNodes_;
    out.Pending.assign(pending_.begin(), pending_.end());
    out.OpenAtLogin = openAtLogin_;
    out.LoginNeedsAdmin = loginNeedsAdmin_;
    routeBytes = share_.routeBytes;
  }
  int64_t allBytes = 0;
  for (const auto& [id, b] : routeBytes) allBytes += b;
  std::sort(out.Pending.begin(), out.Pending.end());

  if (proxyErr.empty()) proxyErr = svc_.proxy->error();
  bool on = !s.Paused && (s.SystemProxy || s.Tun);
  out.Version = Version();
  out.Update = svc_.update->view();
  out.UpdateInfo = svc_.update->info();
  out.ConfigPath = JoinPath(core_->Dir(), "config.yaml");
  out.ControllerTCP = core_->TCPAddr();
  out.Mode = s.Mode;
  out.RuleSets = ruleSetViews(*this, s);
  out.Core = CoreView{cs.state, cs.version, svc_.monitor->memory(), cs.error};

  // Taking over.
  TakeoverView& t = out.Takeover;
  t.On = on;
  t.Port = s.MixedPort;
  t.Lan = s.AllowLan;
  t.Bypass = core::Items(s.Bypass);
  if (s.AllowLan) t.LanAddr = lanAddr(s.MixedPort);
  if (sysproxy::Written w = svc_.proxy->lastWrite(); !w.Empty()) t.Written = std::move(w);
  t.System = systemEntry(s, sys.on, sys.host, sys.port, sys.ours, proxyErr);
  t.Tun.Wanted = s.Tun;
  t.Tun.Status = "off";
  svc_.takeover->fill(s, cs, sys.ours, proxyErr, t);
  t.Gateway = svc_.gateway->view(s, t.Tun.Status);
  out.Devices = svc_.gateway->devices(s);
  out.Dev = svc_.dev->report(s, t.Tun.Status == "on");
  out.Tools = toolsView();
  out.Sources = sourcesView();

  // Nodes: every node of every enabled provider, as the core lists them. A summary builds
  // only the views its route groups and its judgement ask for.
  auto list = providers_->List();
  // A whole snapshot takes over the views of the one before that nothing changed.
  auto fill = svc_.tests->nodeFill(s, proxies);
  // A summary hands no fingerprints on: none are taken. The tray's list reads them, to make
  // only the views of nodes that changed.
  if (summary && !fastest) fill.print = nullptr;
  NodeViews nodes(list, *provNodes, *proxies, s.TestURL, std::move(fill), summary ? nullptr : std::move(before));
  out.NodeCount = nodes.count();
  if (!summary) {
    builtNodes_.store(static_cast<size_t>(out.NodeCount));
    nodes.all(out);
  }

  // Routes, "default" last.
  auto rs = routes();
  out.RuleCount = ruleCount(s);
  // A provider named for routing that is off or can't route leaves Zorel's own groups in use.
  bool importing = importedFor(*this, s) != nullptr;
  for (const auto& r : routes::Listed(*rs)) {
    RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    v.Color = r.Color;
    v.Summary = routes::Describe(r);
    // The user's rules are paused while a provider's configuration routes.
    if (!importing)
      for (const auto& u : s.Rules)
        if (u.Route == r.ID) v.Mine++;
    // "default" has one core line of its own: the final catch-all.
    v.Rules = (r.ID == "default" ? 1 : static_cast<int>(r.Rules.size())) + v.Mine;
    v.Direct = r.Direct && !(r.ID == "default" && s.Mode == "global");
    v.Reject = r.Reject;
    // "default", "direct" and "reject" never follow another group, whatever a hand-edited
    // settings file says: the model's builder ignores their follow flag too.
    v.Auto = !v.Direct && r.Policy.Mode == "auto" && !(r.Follows() && routes::CanFollow(r.ID));
    if (!v.Direct) v.Policy = r.Policy;
    if (!v.Direct) {
      v.Targets = s.TargetsOf(r.ID);
      if (!v.Targets.empty()) v.Main = v.Targets.front();
    }
    if (importing) {
      v.Group = r.Name;
    } else if (r.Locked) {
      v.Locked = true;
      v.Refused = t.Guarding && t.Held;
      v.Unheld = !t.Held;
    }
    // The node now serving the group: the core's choice followed down to its leaf.
    if (!v.Direct) {
      std::string now = nodeNow(*proxies, r, cs.state);
      if (now != "DIRECT" && now != routes::Group(r)) v.Node = importing ? listedNode(*this, now) : now;
    }
    if (allBytes > 0)
      if (auto b = routeBytes.find(r.ID); b != routeBytes.end()) v.Share = static_cast<double>(b->second) / allBytes;
    out.Routes.push_back(std::move(v));
  }
  if (summary) {
    std::set<std::string> named;
    // The tray's list of the default route's fastest nodes, first and in its order.
    if (fastest) {
      auto def = std::find_if(out.Routes.begin(), out.Routes.end(), [](const RouteView& r) { return r.ID == "default"; });
      if (def != out.Routes.end() && !def->Direct && def->Group.empty()) {
        std::lock_guard lock(standingsMu_);
        for (auto& n : nodes.fastest(def->ID, kTrayFastest, standings_)) {
          named.insert(n.Name);
          out.Nodes.push_back(std::move(n));
        }
      }
    }
    // The nodes the route groups name: the one in use, and those their strategies name.
    auto take = [&](const std::string& name) {
      if (name.empty() || !named.insert(name).second) return;
      if (const NodeView* n = nodes.find(name)) out.Nodes.push_back(*n);
    };
    for (const auto& r : out.Routes) {
      take(r.Node);
      if (!r.Policy) continue;
      take(r.Policy->Fixed);
      for (const auto& name : r.Policy->Order) take(name);
      for (const auto& name : r.Policy->Nodes) take(name);
    }
  }

  // Providers in store order.
  SysTime at = std::chrono::system_clock::now();
  // A provider the core could not load has no node at all: the core's reason is its error.
  std::map<std::string, std::string> coreErrs;
  if (cs.state == core::kRunning) coreErrs = core_->ProviderErrors();
  for (const auto& p : list) {
    ProviderView v = providerView(p, *providers_, at);
    if (auto it = provNodes->find(p.ID); it != provNodes->end()) v.Nodes = static_cast<int64_t>(it->second.size());
    v.Routing = ToJson(providerRouting(*this, p));
    noteCoreLoadError(v, p, coreErrs);
    out.Providers.push_back(std::move(v));
  }
  out.Imported = importedView(*this, *proxies, s);
  {
    std::string routingErr;
    for (const auto& p : list)
      if (p.ID == s.ImportedRouting) routingErr = p.Error;
    if (auto i = importedIssue(*this, s, out.Imported, routingErr)) out.More.push_back(std::move(*i));
  }

  svc_.tests->fill(out, s);
  if (!summary) markUnresolved(out);
  judge(*this, out, s, cs, on, list, switchFor(s, cs, on), summary ? &nodes : nullptr);
  // What opening the stored files found and kept aside (told until the user acts on it), and
  // what the start made of an import a crash cut short.
  for (const std::string& note : {settings_->OpenNote(), providers_->OpenNote(), importNote(dataDir_)}) {
    if (note.empty()) continue;
    Issue i;
    i.Level = "warn";
    i.Text = note;
    out.More.push_back(std::move(i));
  }
  // The first of what is told is the snapshot's issue and the rest come after it, also when
  // only notes are told (takeover off, or nothing judged wrong): a face shows the issue and
  // counts the others.
  if (!out.FirstIssue && !out.More.empty()) {
    out.FirstIssue = std::move(out.More.front());
    out.More.erase(out.More.begin());
  }
  out.Settings = std::move(s);
  return out;
}

}  // namespace zorel::app
