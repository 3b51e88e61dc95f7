#include "core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <curl/curl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <thread>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "log.h"
#include "net.h"
#include "proxy.h"

namespace standin {

using zorel::Json;
using zorel::Sprintf;

namespace {

const char* kVersion = "v1.19.0";

Json Message(const std::string& m) { return Json{{"message", m}}; }

void Reply(Response& res, int status, const Json& j) {
  res.status = status;
  res.body = zorel::DumpJson(j, -1);
}

// Answers listing proxies are maps with sorted keys, as the real core's are; an unordered
// JSON keeps them cheap at tens of thousands of entries.
void Reply(Response& res, int status, const MapJson& j) {
  res.status = status;
  res.body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Error(Response& res, int status, const std::string& m) { Reply(res, status, Message(m)); }

// A JSON string: quotes, backslashes and control characters escaped, invalid UTF-8 replaced.
void PutJsonText(std::string& out, std::string_view s) {
  std::string mended;
  if (!zorel::ValidUTF8(s)) {
    mended = zorel::ToValidUTF8(s);
    s = mended;
  }
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// The connections answer, written straight as text: members as the real core writes them,
// in its order.
std::string ConnectionsAnswer(const std::vector<std::shared_ptr<Conn>>& list, int64_t down, int64_t up,
                              int64_t memory) {
  std::string out;
  out.reserve(64 + list.size() * 720);
  out += "{\"downloadTotal\":" + std::to_string(down) + ",\"uploadTotal\":" + std::to_string(up) + ",\"connections\":[";
  bool first = true;
  auto text = [&](std::string_view key, std::string_view value) {
    out += '"';
    out += key;
    out += "\":";
    PutJsonText(out, value);
    out += ',';
  };
  for (const auto& c : list) {
    if (!first) out += ',';
    first = false;
    out += '{';
    text("id", c->id);
    out += "\"metadata\":{";
    text("network", c->network);
    text("type", c->type);
    text("sourceIP", c->sourceIP);
    text("destinationIP", c->destinationIP);
    text("sourcePort", c->sourcePort);
    text("destinationPort", c->destinationPort);
    text("inboundIP", c->inboundIP);
    text("inboundPort", c->inboundPort);
    text("inboundName", c->inboundName);
    text("inboundUser", "");
    text("host", c->host);
    text("dnsMode", "normal");
    out += "\"uid\":0,";
    text("process", "");
    text("processPath", "");
    text("specialProxy", "");
    text("specialRules", "");
    text("remoteDestination", c->destinationIP);
    out += "\"dscp\":0,";
    out += "\"sniffHost\":\"\"},";
    out += "\"upload\":" + std::to_string(c->upload.load()) + ",\"download\":" + std::to_string(c->download.load()) + ",";
    text("start", zorel::FormatRFC3339Nano(c->start));
    out += "\"chains\":[";
    for (size_t i = 0; i < c->chains.size(); i++) {
      if (i > 0) out += ',';
      PutJsonText(out, c->chains[i]);
    }
    out += "],";
    text("rule", c->rule);
    out += "\"rulePayload\":";
    PutJsonText(out, c->rulePayload);
    out += '}';
  }
  out += "],\"memory\":" + std::to_string(memory) + "}";
  return out;
}

MapJson SamplesJson(const std::vector<Sample>& h) {
  MapJson a = MapJson::array();
  for (const auto& s : h) a.push_back(MapJson{{"time", zorel::FormatRFC3339Nano(s.time)}, {"delay", s.delay}});
  return a;
}

// Whether v is one of the values or ranges of a list such as "80/443,8000-8999" (parts
// split at any of seps); unreadable parts match nothing.
bool InRanges(const std::string& ranges, const char* seps, long v) {
  size_t i = 0;
  while (i <= ranges.size()) {
    size_t j = ranges.find_first_of(seps, i);
    if (j == std::string::npos) j = ranges.size();
    std::string part = ranges.substr(i, j - i);
    i = j + 1;
    auto dash = part.find('-');
    try {
      if (dash == std::string::npos) {
        if (!part.empty() && std::stol(part) == v) return true;
      } else if (v >= std::stol(part.substr(0, dash)) && v <= std::stol(part.substr(dash + 1))) {
        return true;
      }
    } catch (...) {
    }
  }
  return false;
}

// "200", "200/302", "200-299", "*"; empty accepts any status.
bool Expected(const std::string& ranges, long code) {
  return ranges.empty() || ranges == "*" || InRanges(ranges, "/", code);
}

bool ParseV4(const std::string& s, uint32_t* out) {
  in_addr a;
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

bool InCIDR(const std::string& host, const std::string& cidr) {
  auto slash = cidr.find('/');
  uint32_t ip, net;
  if (!ParseV4(host, &ip) || !ParseV4(cidr.substr(0, slash), &net)) return false;
  int bits = slash == std::string::npos ? 32 : std::atoi(cidr.c_str() + slash + 1);
  if (bits <= 0) return true;
  uint32_t mask = bits >= 32 ? 0xffffffffu : ~((1u << (32 - bits)) - 1);
  return (ip & mask) == (net & mask);
}

bool PortIn(const std::string& ranges, int port) { return InRanges(ranges, "/,", port); }

bool DomainSuffix(const std::string& host, const std::string& suffix) {
  std::string h = zorel::AsciiLower(host), s = zorel::AsciiLower(suffix);
  return h == s || (h.size() > s.size() && h.ends_with(s) && h[h.size() - s.size() - 1] == '.');
}

// The name a rule kind is shown with in connections ("DOMAIN-SUFFIX" → "DomainSuffix").
std::string RuleName(const std::string& kind) {
  static const std::map<std::string, std::string> special = {
      {"IP-CIDR", "IPCIDR"}, {"IP-CIDR6", "IPCIDR"}, {"GEOIP", "GeoIP"}, {"GEOSITE", "GeoSite"}, {"SRC-IP-CIDR", "SrcIPCIDR"}};
  if (auto it = special.find(kind); it != special.end()) return it->second;
  std::string out;
  bool upper = true;
  for (char c : kind) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = false;
  }
  return out;
}

// A rule provider's behavior as the controller shows it ("domain" → "Domain").
std::string BehaviorName(const std::string& b) {
  std::string l = zorel::AsciiLower(b);
  if (l == "domain") return "Domain";
  if (l == "ipcidr") return "IPCIDR";
  if (l == "classical") return "Classical";
  return b;
}

int64_t MemoryInUse() {
  long pages = 0, rss = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
  }
  return static_cast<int64_t>(rss) * sysconf(_SC_PAGESIZE);
}

}  // namespace

std::optional<zorel::Duration> EnvDuration(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::string s = v;
  if (s.find_first_not_of("0123456789") == std::string::npos) return std::chrono::milliseconds(std::stoll(s));
  auto d = zorel::ParseDuration(s);
  if (!d) return std::nullopt;
  return *d;
}

Core::Core(std::string dir, std::vector<std::string> safePaths)
    : dir_(std::move(dir)), safePaths_(std::move(safePaths)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Core::~Core() = default;

void Core::StartListeners(const Model& m) {
  std::vector<std::unique_ptr<Listener>> next;
  std::string host = m.allowLan ? "" : "127.0.0.1";
  bool bindError = std::getenv("STANDIN_BIND_ERROR") && *std::getenv("STANDIN_BIND_ERROR");
  struct Want {
    int port;
    const char* type;
    const char* inbound;
    const char* label;
  };
  Want wants[] = {{m.mixedPort, "mixed", "DEFAULT-MIXED", "Mixed(http+socks)"},
                  {m.port, "http", "DEFAULT-HTTP", "HTTP"},
                  {m.socksPort, "socks", "DEFAULT-SOCKS", "SOCKS"}};
  // Like the real core, a reload keeps the listeners whose settings are unchanged (their
  // connections and accepting never pause); the others let go of their ports first.
  std::vector<std::string> keys;
  for (const auto& w : wants)
    if (w.port > 0) keys.push_back(Listener::KeyOf(w.inbound, w.type, host, w.port, ""));
  for (const auto& lc : m.listeners) {
    std::string h = lc.listen == "0.0.0.0" || lc.listen == "::" ? "" : lc.listen;
    keys.push_back(Listener::KeyOf(lc.name, lc.type, h, lc.port, lc.proxy));
  }
  std::map<std::string, std::unique_ptr<Listener>> kept;
  {
    std::vector<std::unique_ptr<Listener>> old;
    {
      std::lock_guard lock(mu_);
      old.swap(listeners_);
    }
    for (auto& l : old)
      if (std::find(keys.begin(), keys.end(), l->Key()) != keys.end() && !kept.count(l->Key()))
        kept[l->Key()] = std::move(l);
  }
  auto keep = [&](const std::string& key) {
    auto it = kept.find(key);
    if (it == kept.end()) return false;
    next.push_back(std::move(it->second));
    kept.erase(it);
    return true;
  };
  for (const auto& w : wants) {
    if (w.port <= 0) continue;
    if (!bindError && keep(Listener::KeyOf(w.inbound, w.type, host, w.port, ""))) {
      Logf(Level::kInfo, "%s proxy listening at: %s:%d", w.label, host.empty() ? "[::]" : host, w.port);
      continue;
    }
    if (bindError && std::string(w.type) == "mixed") {
      Logf(Level::kError, "Start %s server error: listen tcp %s:%d: bind: address already in use", w.label,
           host.empty() ? "" : host, w.port);
      continue;
    }
    auto l = Listener::Start(this, w.inbound, w.type, host, w.port, "");
    if (!l) {
      Logf(Level::kError, "Start %s server error: %s", w.label, l.error().message());
      continue;
    }
    Logf(Level::kInfo, "%s proxy listening at: %s:%d", w.label, host.empty() ? "[::]" : host, w.port);
    next.push_back(std::move(*l));
  }
  for (const auto& lc : m.listeners) {
    std::string h = lc.listen == "0.0.0.0" || lc.listen == "::" ? "" : lc.listen;
    if (keep(Listener::KeyOf(lc.name, lc.type, h, lc.port, lc.proxy))) {
      Logf(Level::kInfo, "%s[%s] proxy listening at: %s:%d", lc.type, lc.name, lc.listen, lc.port);
      continue;
    }
    auto l = Listener::Start(this, lc.name, lc.type, h, lc.port, lc.proxy);
    if (!l) {
      Logf(Level::kError, "Listener %s listen err: %s", lc.name, l.error().message());
      continue;
    }
    Logf(Level::kInfo, "%s[%s] proxy listening at: %s:%d", lc.type, lc.name, lc.listen, lc.port);
    next.push_back(std::move(*l));
  }
  std::lock_guard lock(mu_);
  listeners_ = std::move(next);
}

void Core::Use(Model m, bool first) {
  std::lock_guard reload(reloadMu_);
  Level lv = Level::kInfo;
  ParseLevel(m.logLevel, &lv);
  SetLogLevel(lv);
  bool tunUp = false;
  if (tunFd_ >= 0) {
    ::close(tunFd_);
    tunFd_ = -1;
  }
  if (m.tun) {
    const char* t = std::getenv("STANDIN_TUN");
    std::string dev = m.tunDevice.empty() ? "Meta" : m.tunDevice;
    if (t && std::string(t) == "up") {
      Log(Level::kInfo, "[TUN] Tun adapter listening at: " + dev + "(198.18.0.1/30)");
      tunUp = true;
    } else if (!t || std::string(t) != "device") {
      Log(Level::kError, "Start TUN listening error: configure tun interface: operation not permitted");
    } else {
      // A real TUN device, as the core makes it: it needs CAP_NET_ADMIN and /dev/net/tun.
      std::string why;
      int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        why = std::strerror(errno);
      } else {
        struct ifreq ifr {};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", dev.c_str());
        if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
          why = std::strerror(errno);
          ::close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) {
        tunFd_ = fd;
        tunUp = true;
        Log(Level::kInfo, "[TUN] Tun adapter listening at: " + dev + "(198.18.0.1/30)");
        for (const auto& h : m.dnsHijack) Log(Level::kInfo, "[TUN] DNS hijack: " + h);
      } else {
        Log(Level::kError, "Start TUN listening error: configure tun interface: " + zorel::AsciiLower(why));
      }
    }
  }
  // The node, group and rule lists move into place: with tens of thousands of nodes and groups
  // listing all of them, a copy made under the lock would hold every answer up for seconds.
  // What the listeners and the controller read below stays in `m`.
  Model next;
  next.nodes = std::move(m.nodes);
  next.providers = std::move(m.providers);
  next.groups = std::move(m.groups);
  next.rules = std::move(m.rules);
  next.ruleProviders = std::move(m.ruleProviders);
  {
    Model head = m;
    head.nodes = std::move(next.nodes);
    head.providers = std::move(next.providers);
    head.groups = std::move(next.groups);
    head.rules = std::move(next.rules);
    head.ruleProviders = std::move(next.ruleProviders);
    next = std::move(head);
  }
  {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> keep;
    for (const auto& g : next.groups) {
      auto it = selected_.find(g.name);
      if (it != selected_.end() &&
          std::find(g.members.begin(), g.members.end(), it->second) != g.members.end())
        keep[g.name] = it->second;
    }
    if (auto it = selected_.find("GLOBAL"); it != selected_.end()) keep["GLOBAL"] = it->second;
    selected_ = std::move(keep);
    // A reload makes every proxy anew: their test results are gone.
    if (!first) stats_.clear();
    model_ = std::move(next);
    tailscale_.clear();
    groupIndex_.clear();
    membersText_.clear();
    nodeIndex_.clear();
    for (size_t i = 0; i < model_.groups.size(); i++) groupIndex_.emplace(model_.groups[i].name, i);
    for (size_t i = 0; i < model_.nodes.size(); i++) nodeIndex_.emplace(model_.nodes[i].name, i);
    tunUp_ = tunUp;
  }
  StartListeners(m);
  // The controller (address, unix socket, secret) is opened once, at start: a reload
  // never moves it nor changes its secret, as with the real core.
  if (!first) return;
  {
    std::lock_guard lock(mu_);
    secret_ = m.secret;
  }
  controller_ = m.controller;
  std::string host;
  int port = 0;
  if (m.controller.empty()) {
    // no TCP controller
  } else if (!SplitHostPort(m.controller, &host, &port)) {
    Logf(Level::kError, "External controller listen error: bad address %s", m.controller);
  } else if (auto srv = HttpServer::TCP(host, port, [this](const Request& q, Response& r) { Handle(q, r); }); !srv) {
    Logf(Level::kError, "External controller listen error: %s", srv.error().message());
  } else {
    Logf(Level::kInfo, "RESTful API listening at: %s", m.controller);
    tcpServer_ = std::move(*srv);
  }
  // the unix socket last: once it answers, so does the TCP controller
  if (!m.controllerUnix.empty()) {
    std::string path = m.controllerUnix.starts_with("/") ? m.controllerUnix : dir_ + "/" + m.controllerUnix;
    auto srv = HttpServer::Unix(path, [this](const Request& q, Response& r) { Handle(q, r); });
    if (!srv) {
      Logf(Level::kError, "External controller unix listen error: %s", srv.error().message());
    } else {
      Logf(Level::kInfo, "RESTful API unix listening at: %s", path);
      unixServer_ = std::move(*srv);
    }
  }
}

// ---- proxies ----

const GroupCfg* Core::GroupOf(const std::string& name) {
  auto it = groupIndex_.find(name);
  return it == groupIndex_.end() ? nullptr : &model_.groups[it->second];
}

const NodeCfg* Core::NodeOf(const std::string& name) {
  auto it = nodeIndex_.find(name);
  return it == nodeIndex_.end() ? nullptr : &model_.nodes[it->second];
}

std::string Core::NowOf(const GroupCfg& g) {
  if (g.members.empty()) return "";
  auto sel = selected_.find(g.name);
  bool fixed = sel != selected_.end();
  if (g.type == "select" || (fixed && (g.type == "url-test" || g.type == "fallback")))
    return fixed ? sel->second : g.members.front();
  auto lastDelay = [&](const std::string& n) -> int64_t {
    auto it = stats_.find(n);
    if (it == stats_.end()) return -1;  // untested
    if (auto e = it->second.extra.find(g.url); !g.url.empty() && e != it->second.extra.end() && !e->second.empty())
      return e->second.back().delay;
    if (it->second.history.empty()) return -1;
    return it->second.history.back().delay;
  };
  if (g.type == "url-test") {
    std::string best = g.members.front();
    int64_t bestDelay = 0;
    for (const auto& n : g.members) {
      int64_t d = lastDelay(n);
      if (d > 0 && (bestDelay == 0 || d < bestDelay)) {
        best = n;
        bestDelay = d;
      }
    }
    return best;
  }
  if (g.type == "fallback") {
    for (const auto& n : g.members)
      if (lastDelay(n) != 0) return n;
    return g.members.front();
  }
  return "";
}

std::string Core::Leaf(const std::string& name, std::vector<std::string>* chain) {
  std::string cur = name;
  for (int depth = 0; depth < 32; depth++) {
    if (chain) chain->insert(chain->begin(), cur);
    if (cur == "GLOBAL") {
      auto it = selected_.find("GLOBAL");
      cur = it != selected_.end() ? it->second : "DIRECT";
      continue;
    }
    const GroupCfg* g = GroupOf(cur);
    if (!g) return cur;
    std::string now = NowOf(*g);
    cur = now.empty() ? g->members.front() : now;
  }
  return "REJECT";
}

namespace {
// Stands in for a group's member list while the rest of its entry is written.
constexpr std::string_view kMembersMark = "\x01members\x01";
}  // namespace

MapJson Core::ProxyJson(const std::string& name, bool withMembers) {
  MapJson j;
  auto st = stats_.find(name);
  Stats empty;
  const Stats& s = st == stats_.end() ? empty : st->second;
  MapJson extra = MapJson::object();
  for (const auto& [url, h] : s.extra)
    extra[url] = MapJson{{"alive", !h.empty() && h.back().delay > 0}, {"history", SamplesJson(h)}};
  j["alive"] = s.alive;
  j["extra"] = extra;
  j["history"] = SamplesJson(s.history);
  j["id"] = "";
  j["name"] = name;
  if (name == "GLOBAL") {
    // the configuration's own proxies and the groups; provider nodes are not in it
    MapJson all = MapJson::array({"DIRECT", "REJECT"});
    for (const auto& n : model_.nodes)
      if (n.provider.empty()) all.push_back(n.name);
    for (const auto& g : model_.groups) all.push_back(g.name);
    auto it = selected_.find("GLOBAL");
    j["all"] = all;
    j["now"] = it != selected_.end() ? it->second : "DIRECT";
    j["type"] = "Selector";
    j["udp"] = true;
    j["hidden"] = false;
    j["icon"] = "";
    return j;
  }
  if (const GroupCfg* g = GroupOf(name)) {
    static const std::map<std::string, std::string> kinds = {{"select", "Selector"},
                                                             {"url-test", "URLTest"},
                                                             {"fallback", "Fallback"},
                                                             {"load-balance", "LoadBalance"},
                                                             {"relay", "Relay"}};
    if (withMembers) j["all"] = g->members;
    else j["all"] = std::string(kMembersMark);
    j["now"] = NowOf(*g);
    j["type"] = kinds.at(g->type);
    j["hidden"] = g->hidden;
    j["icon"] = g->icon;
    j["testUrl"] = g->url;
    j["expectedStatus"] = g->expected;
    j["udp"] = true;
    return j;
  }
  static const std::map<std::string, std::string> builtIn = {
      {"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"}, {"PASS", "Pass"}, {"COMPATIBLE", "Compatible"}};
  if (auto it = builtIn.find(name); it != builtIn.end()) {
    j["type"] = it->second;
    j["udp"] = true;
    return j;
  }
  if (const NodeCfg* n = NodeOf(name)) {
    j["type"] = TypeName(n->type);
    j["udp"] = n->udp;
    if (!n->dialerProxy.empty()) j["dialer-proxy"] = n->dialerProxy;
  }
  return j;
}

namespace {
void PutSamples(std::string& out, const std::vector<Sample>& h) {
  out += '[';
  for (size_t i = 0; i < h.size(); i++) {
    if (i > 0) out += ',';
    out += "{\"delay\":";
    out += std::to_string(h[i].delay);
    out += ",\"time\":";
    PutJsonText(out, zorel::FormatRFC3339Nano(h[i].time));
    out += '}';
  }
  out += ']';
}
}  // namespace

// The entry of a node or a built-in proxy written straight as text, members in sorted order as
// ProxyJson dumps them: most of the answer is nodes, and a JSON tree for each of tens of
// thousands takes far longer than the real core needs to write them.
void Core::PutProxyText(std::string& out, const std::string& name) {
  auto st = stats_.find(name);
  Stats empty;
  const Stats& s = st == stats_.end() ? empty : st->second;
  static const std::map<std::string, std::string, std::less<>> builtIn = {
      {"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"}, {"PASS", "Pass"}, {"COMPATIBLE", "Compatible"}};
  const NodeCfg* n = builtIn.count(name) ? nullptr : NodeOf(name);
  out += "{\"alive\":";
  out += s.alive ? "true" : "false";
  if (n && !n->dialerProxy.empty()) {
    out += ",\"dialer-proxy\":";
    PutJsonText(out, n->dialerProxy);
  }
  out += ",\"extra\":{";
  bool first = true;
  for (const auto& [url, h] : s.extra) {
    if (!first) out += ',';
    first = false;
    PutJsonText(out, url);
    out += ":{\"alive\":";
    out += !h.empty() && h.back().delay > 0 ? "true" : "false";
    out += ",\"history\":";
    PutSamples(out, h);
    out += '}';
  }
  out += "},\"history\":";
  PutSamples(out, s.history);
  out += ",\"id\":\"\",\"name\":";
  PutJsonText(out, name);
  if (auto it = builtIn.find(name); it != builtIn.end()) {
    out += ",\"type\":";
    PutJsonText(out, it->second);
    out += ",\"udp\":true";
  } else if (n) {
    out += ",\"type\":";
    PutJsonText(out, TypeName(n->type));
    out += ",\"udp\":";
    out += n->udp ? "true" : "false";
  }
  out += '}';
}

std::string Core::ProxiesText() {
  // Written entry by entry in sorted key order, as a map would dump them: with tens of
  // thousands of nodes and groups listing all of them, a whole tree would be copied several
  // times over before it is written.
  std::set<std::string_view> names;
  for (const char* b : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"}) names.insert(b);
  for (const auto& n : model_.nodes) names.insert(n.name);
  for (const auto& g : model_.groups) names.insert(g.name);
  const char* noGlobal = std::getenv("STANDIN_NO_GLOBAL");
  if (!(noGlobal && *noGlobal)) names.insert("GLOBAL");
  auto dump = [](const MapJson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  std::string out;
  out.reserve(lastProxiesSize_ + lastProxiesSize_ / 8);
  out += "{\"proxies\":{";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ',';
    first = false;
    std::string key(name);
    PutJsonText(out, key);
    out += ':';
    const GroupCfg* g = GroupOf(key);
    if (!g) {
      if (key == "GLOBAL") out += dump(ProxyJson(key));
      else PutProxyText(out, key);
      continue;
    }
    // A group's members, the bulk of the answer, are written once per configuration.
    auto text = membersText_.find(key);
    if (text == membersText_.end()) text = membersText_.emplace(key, dump(MapJson(g->members))).first;
    std::string entry = dump(ProxyJson(key, false));
    const std::string mark = "\"all\":" + dump(MapJson(std::string(kMembersMark)));
    if (auto at = entry.find(mark); at != std::string::npos) entry.replace(at + 6, mark.size() - 6, text->second);
    out += entry;
  }
  out += "}}";
  lastProxiesSize_ = out.size();
  return out;
}

MapJson Core::ProvidersJson() {
  MapJson out = MapJson::object();
  MapJson def = MapJson::array();
  for (const auto& n : model_.nodes)
    if (n.provider.empty()) def.push_back(ProxyJson(n.name));
  out["default"] = MapJson{{"expectedStatus", "*"}, {"name", "default"}, {"proxies", def}, {"testUrl", ""},
                        {"type", "Proxy"}, {"vehicleType", "Compatible"}};
  for (const auto& p : model_.providers) out[p.name] = ProviderJson(p);
  return out;
}

MapJson Core::ProviderJson(const ProviderCfg& p) {
  MapJson list = MapJson::array();
  for (const auto& n : p.nodes) list.push_back(ProxyJson(n.name));
  return MapJson{{"expectedStatus", p.expected.empty() ? "*" : p.expected},
                 {"name", p.name},
                 {"proxies", list},
                 {"testUrl", p.testUrl},
                 {"type", "Proxy"},
                 {"updatedAt", p.updatedAt},
                 {"vehicleType", p.vehicle}};
}

// ---- routing ----

bool Core::PayloadMatches(const RuleProviderCfg& rp, const std::string& host, int port) {
  for (const auto& e : rp.payload) {
    if (rp.behavior == "domain") {
      if (e.starts_with("+.")) {
        if (DomainSuffix(host, e.substr(2))) return true;
      } else if (e.starts_with(".")) {
        if (zorel::AsciiLower(host).ends_with(zorel::AsciiLower(e))) return true;
      } else if (zorel::AsciiLower(host) == zorel::AsciiLower(e)) {
        return true;
      }
    } else if (rp.behavior == "ipcidr") {
      if (InCIDR(host, e)) return true;
    } else {
      auto comma = e.find(',');
      if (comma == std::string::npos) continue;
      RuleCfg r{e.substr(0, comma), e.substr(comma + 1), "", e};
      if (auto c2 = r.payload.find(','); c2 != std::string::npos) r.payload.resize(c2);
      if (RuleMatches(r, host, port)) return true;
    }
  }
  return false;
}

bool Core::RuleMatches(const RuleCfg& r, const std::string& host, int port, const std::string& source) {
  const std::string& k = r.kind;
  if (k == "MATCH") return true;
  if (k == "DOMAIN") return zorel::AsciiLower(host) == zorel::AsciiLower(r.payload);
  if (k == "DOMAIN-SUFFIX") return DomainSuffix(host, r.payload);
  if (k == "DOMAIN-KEYWORD") return zorel::AsciiLower(host).find(zorel::AsciiLower(r.payload)) != std::string::npos;
  if (k == "DOMAIN-REGEX") {
    auto m = MatchAny(r.payload, host);
    return m && *m;
  }
  if (k == "IP-CIDR") return InCIDR(host, r.payload);
  if (k == "SRC-IP-CIDR") return !source.empty() && InCIDR(source, r.payload);
  if (k == "DST-PORT") return PortIn(r.payload, port);
  if (k == "NETWORK") return zorel::AsciiLower(r.payload) == "tcp";
  if (k == "RULE-SET") {
    for (const auto& rp : model_.ruleProviders)
      if (rp.name == r.payload) return PayloadMatches(rp, host, port);
  }
  return false;
}

Decision Core::Decide(const std::string& host, int port, const std::string& inboundProxy, const std::string& source) {
  std::lock_guard lock(mu_);
  Decision d;
  std::string target;
  if (!inboundProxy.empty()) {
    target = inboundProxy;
  } else if (model_.mode == "global") {
    target = "GLOBAL";
  } else if (model_.mode == "direct") {
    target = "DIRECT";
  } else {
    for (const auto& r : model_.rules) {
      if (RuleMatches(r, host, port, source)) {
        target = r.target;
        d.rule = RuleName(r.kind);
        d.payload = r.payload;
        break;
      }
    }
    if (target.empty()) target = "DIRECT";
  }
  std::string leaf = Leaf(target, &d.chains);
  d.reject = leaf == "REJECT" || leaf == "REJECT-DROP";
  if (const NodeCfg* n = NodeOf(leaf); n && n->type == "tailscale") d.tailscale = *n;
  auto h = model_.hosts.find(host);
  d.dial = h == model_.hosts.end() ? host : h->second;
  return d;
}

namespace {
// ip inside a network "addr/len" (IPv4 or IPv6).
bool InPrefix(const std::string& ip, const std::string& prefix) {
  auto slash = prefix.find('/');
  std::string net = prefix.substr(0, slash);
  unsigned char a[16], b[16];
  int family = net.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (::inet_pton(family, ip.c_str(), a) != 1 || ::inet_pton(family, net.c_str(), b) != 1) return false;
  int max = family == AF_INET6 ? 128 : 32;
  int bits = slash == std::string::npos ? max : std::atoi(prefix.c_str() + slash + 1);
  for (int i = 0; i < bits && i < max; i++) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
  }
  return true;
}
}  // namespace

bool Core::NeedsAuth(const std::string& ip) {
  std::lock_guard lock(mu_);
  if (model_.authentication.empty()) return false;
  for (const auto& p : model_.skipAuthPrefixes)
    if (InPrefix(ip, p)) return false;
  return true;
}

bool Core::Authorized(const std::string& user, const std::string& pass) {
  std::lock_guard lock(mu_);
  for (const auto& a : model_.authentication)
    if (a == user + ":" + pass) return true;
  return false;
}

std::shared_ptr<Conn> Core::Track(std::shared_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  conns_[c->id] = c;
  return c;
}

void Core::Untrack(const std::string& id) {
  std::lock_guard lock(mu_);
  conns_.erase(id);
}

void Core::AddTotals(int64_t up, int64_t down) {
  upTotal_ += up;
  downTotal_ += down;
}

// ---- delay tests ----

zorel::Result<Core::ProbeResult> Core::Probe(const std::string& url, const std::string& expected, int timeoutMs) {
  if (timeoutMs <= 0) return std::unexpected(zorel::Error("Timeout", 0, "timeout"));
  CURL* easy = curl_easy_init();
  if (!easy) return zorel::Fail("curl");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  auto start = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(zorel::Error("Timeout", 0, "timeout"));
  if (rc != CURLE_OK) return zorel::Fail(curl_easy_strerror(rc));
  ProbeResult out;
  // whole milliseconds, as the core counts them: a delay under 1 ms is 0, a failed test
  out.delay = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  out.expected = Expected(expected, code);
  return out;
}

void Core::Record(const std::string& name, const std::string& url, int64_t delay, int64_t urlDelay) {
  auto& s = stats_[name];
  auto now = std::chrono::system_clock::now();
  // STANDIN_HISTORY=<n> records each test n times, as if the node had been tested that often.
  static const int times = [] {
    const char* v = std::getenv("STANDIN_HISTORY");
    return v && std::atoi(v) > 0 ? std::min(std::atoi(v), 10) : 1;
  }();
  for (int i = times - 1; i >= 0; i--) {
    auto at = now - std::chrono::minutes(i);
    s.history.push_back(Sample{at, delay});
    if (s.history.size() > 10) s.history.erase(s.history.begin());
    auto& e = s.extra[url];
    e.push_back(Sample{at, urlDelay});
    if (e.size() > 10) e.erase(e.begin());
  }
  s.alive = delay > 0;
}

void Core::Record(const std::string& name, const std::string& url, const zorel::Result<ProbeResult>& r) {
  // an unexpected status still counts as a delay in `history` (and keeps the proxy alive);
  // only the test URL's own entry in `extra` records the failure
  int64_t delay = r ? r->delay : 0;
  Record(name, url, delay, r && r->expected ? delay : 0);
}

void Core::DelayTest(const std::string& name, const Request& req, Response& res) {
  std::string url, expected;
  int timeout = 0;
  std::string leaf;
  std::optional<NodeCfg> tailnode;
  {
    auto u = req.query.find("url");
    auto t = req.query.find("timeout");
    if (u == req.query.end() || t == req.query.end() || u->second.empty()) return Error(res, 400, "Body invalid");
    url = u->second;
    // the core reads the time limit as a 16-bit number of milliseconds
    const std::string& ts = t->second;
    size_t digits = ts.starts_with("-") || ts.starts_with("+") ? 1 : 0;
    if (ts.size() <= digits || ts.size() > digits + 6 || ts.find_first_not_of("0123456789", digits) != std::string::npos)
      return Error(res, 400, "Body invalid");
    long v = std::stol(ts);
    if (v > 32767 || v < -32768) return Error(res, 400, "Body invalid");
    timeout = static_cast<int>(v);
    if (auto e = req.query.find("expected"); e != req.query.end()) expected = e->second;
    std::lock_guard lock(mu_);
    if (name != "GLOBAL" && !GroupOf(name) && !NodeOf(name) && name != "DIRECT" && name != "REJECT")
      return Error(res, 404, "Resource not found");
    leaf = Leaf(name, nullptr);
    if (const NodeCfg* n = NodeOf(leaf); n && n->type == "tailscale") tailnode = *n;
  }
  // A Tailscale node answers for itself and reaches nothing outside this machine: logged in,
  // its test counts as 1 ms; otherwise it fails.
  zorel::Result<ProbeResult> d =
      leaf == "REJECT" || leaf == "REJECT-DROP" ? zorel::Result<ProbeResult>(std::unexpected(zorel::Error("rejected")))
      : tailnode ? (TailscaleUp(*tailnode) ? zorel::Result<ProbeResult>(ProbeResult{1, true})
                                            : zorel::Result<ProbeResult>(std::unexpected(zorel::Error("needs login"))))
                 : Probe(url, expected, timeout);
  {
    // a group's test is recorded for the group alone, not for the member it went through
    std::lock_guard lock(mu_);
    Record(name, url, d);
  }
  if (!d) {
    if (d.error().Is("timeout")) return Error(res, 504, "Timeout");
    return Error(res, 503, "An error occurred in the delay test");
  }
  if (d->delay <= 0) return Error(res, 503, "An error occurred in the delay test");
  Reply(res, 200, Json{{"delay", d->delay}});
}

// ---- streams ----

void Core::Stream(Response& res, const std::string& level) {
  Level min = Level::kInfo;
  if (!level.empty() && !ParseLevel(level, &min)) min = Level::kInfo;
  res.status = 200;
  res.stream = [min](const std::function<bool(const std::string&)>& write) {
    struct Queue {
      std::mutex mu;
      std::condition_variable cv;
      std::deque<std::string> lines;
    };
    auto q = std::make_shared<Queue>();
    int id = Subscribe([q, min](Level l, const std::string& text) {
      if (l < min) return;
      std::string line = zorel::DumpJson(Json{{"type", std::string(LevelName(l))}, {"payload", text}}, -1) + "\n";
      std::lock_guard lock(q->mu);
      if (q->lines.size() < 4096) q->lines.push_back(line);
      q->cv.notify_one();
    });
    for (;;) {
      std::string piece;
      {
        std::unique_lock lock(q->mu);
        q->cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return !q->lines.empty(); });
        while (!q->lines.empty()) {
          piece += q->lines.front();
          q->lines.pop_front();
        }
      }
      // an empty piece only checks that the peer is still there
      if (!write(piece)) break;
    }
    Unsubscribe(id);
  };
}

// ---- REST ----

namespace {
// STANDIN_TRACE names a file where every controller request is noted with what answering it
// took: "<unix seconds> <method> <target> <status> <bytes> <cpu ms> <wall ms>".
FILE* TraceFile() {
  static FILE* f = [] {
    const char* path = std::getenv("STANDIN_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return f;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
}  // namespace

void Core::Handle(const Request& req, Response& res) {
  FILE* trace = TraceFile();
  if (!trace) return Route(req, res);
  double cpu0 = ThreadCpuMs();
  auto wall0 = std::chrono::steady_clock::now();
  Route(req, res);
  double cpu = ThreadCpuMs() - cpu0;
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  static std::mutex traceMu;
  std::lock_guard lock(traceMu);
  std::fprintf(trace, "%lld %s %s %d %zu %.2f %.2f\n", static_cast<long long>(std::time(nullptr)), req.method.c_str(),
               req.target.c_str(), res.status, res.body.size(), cpu, wall);
  std::fflush(trace);
}

void Core::Route(const Request& req, Response& res) {
  res.status = 204;
  if (!req.unixSocket) {
    std::string secret;
    {
      std::lock_guard lock(mu_);
      secret = secret_;
    }
    if (!secret.empty()) {
      auto it = req.headers.find("authorization");
      if (it == req.headers.end() || it->second != "Bearer " + secret) return Error(res, 401, "Unauthorized");
    }
  }
  const auto& s = req.segments;
  const std::string& m = req.method;
  auto is = [&](std::initializer_list<const char*> parts) {
    if (s.size() != parts.size()) return false;
    size_t i = 0;
    for (const char* p : parts) {
      if (std::string(p) != "*" && s[i] != p) return false;
      i++;
    }
    return true;
  };
  Json body;
  if (!req.body.empty()) {
    auto j = zorel::ParseJson(req.body);
    if (!j) return Error(res, 400, "Body invalid");
    body = *j;
  }

  if (s.empty() && m == "GET") return Reply(res, 200, Json{{"hello", "mihomo"}});
  if (is({"version"}) && m == "GET") return Reply(res, 200, Json{{"meta", true}, {"version", kVersion}});

  if (is({"configs"})) {
    if (m == "GET") {
      std::lock_guard lock(mu_);
      return Reply(res, 200,
                   Json{{"port", model_.port},
                        {"socks-port", model_.socksPort},
                        {"mixed-port", model_.mixedPort},
                        {"allow-lan", model_.allowLan},
                        {"mode", model_.mode},
                        {"log-level", model_.logLevel},
                        {"ipv6", model_.ipv6},
                        {"tun", Json{{"enable", tunUp_}, {"device", model_.tunDevice}}}});
    }
    if (m == "PUT") {
      std::string path = body.is_object() ? zorel::GetString(body, "path") : "";
      if (path.empty()) return Error(res, 400, "Body invalid");
      if (!path.starts_with("/")) return Error(res, 400, "path is not a absolute path");
      if (!SafePath(path, dir_, safePaths_, nullptr))
        return Error(res, 400, "path is not subpath of home directory or SAFE_PATHS");
      // The file is read when the request comes, as the real core does; a slow load is slow
      // in taking the configuration in, after that.
      auto model = LoadModel(path, dir_, safePaths_);
      if (auto d = EnvDuration("STANDIN_RELOAD_DELAY")) std::this_thread::sleep_for(*d);
      if (const char* refuse = std::getenv("STANDIN_RELOAD_REFUSE"); refuse && *refuse)
        return Error(res, 500, refuse);
      if (!model) {
        Logf(Level::kError, "reload configuration failed: %s", model.error().message());
        return Error(res, 400, model.error().message());
      }
      Use(std::move(*model), false);
      Log(Level::kInfo, "configuration reloaded");
      return;
    }
    if (m == "PATCH") {
      if (!body.is_object()) return Error(res, 400, "Body invalid");
      Model next;
      {
        std::lock_guard lock(mu_);
        next = model_;
      }
      bool relisten = false;
      if (body.contains("mode")) {
        std::string mode = zorel::AsciiLower(zorel::GetString(body, "mode"));
        if (mode != "rule" && mode != "global" && mode != "direct") return Error(res, 400, "Body invalid");
        next.mode = mode;
        Logf(Level::kInfo, "mode changed to %s", mode);
      }
      if (body.contains("log-level")) {
        Level lv;
        std::string l = zorel::GetString(body, "log-level");
        if (!ParseLevel(l, &lv)) return Error(res, 400, "Body invalid");
        next.logLevel = l;
        SetLogLevel(lv);
      }
      if (body.contains("allow-lan")) {
        relisten = relisten || next.allowLan != zorel::GetBool(body, "allow-lan");
        next.allowLan = zorel::GetBool(body, "allow-lan");
      }
      if (body.contains("ipv6")) next.ipv6 = zorel::GetBool(body, "ipv6");
      for (auto [key, field] : {std::pair{"mixed-port", &next.mixedPort}, std::pair{"port", &next.port},
                                std::pair{"socks-port", &next.socksPort}}) {
        if (body.contains(key)) {
          int p = static_cast<int>(zorel::GetInt(body, key));
          relisten = relisten || p != *field;
          *field = p;
        }
      }
      {
        std::lock_guard lock(mu_);
        model_.mode = next.mode;
        model_.logLevel = next.logLevel;
        model_.allowLan = next.allowLan;
        model_.ipv6 = next.ipv6;
        model_.mixedPort = next.mixedPort;
        model_.port = next.port;
        model_.socksPort = next.socksPort;
      }
      if (relisten) StartListeners(next);
      return;
    }
  }
  if (is({"configs", "geo"}) && m == "POST") return Log(Level::kInfo, "geo databases are up to date");

  if (is({"proxies"}) && m == "GET") {
    std::lock_guard lock(mu_);
    res.status = 200;
    res.body = ProxiesText();
    return;
  }
  if (is({"proxies", "*"})) {
    std::lock_guard lock(mu_);
    const std::string& name = s[1];
    const char* noGlobal = std::getenv("STANDIN_NO_GLOBAL");
    bool global = name == "GLOBAL" && !(noGlobal && *noGlobal);
    bool known = global || GroupOf(name) || NodeOf(name) ||
                 std::set<std::string>{"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"}.count(name);
    if (!known) return Error(res, 404, "Resource not found");
    if (m == "GET") return Reply(res, 200, ProxyJson(name));
    if (m == "PUT") {
      std::string member = body.is_object() ? zorel::GetString(body, "name") : "";
      if (member.empty()) return Error(res, 400, "Body invalid");
      if (name == "GLOBAL") {
        MapJson all = ProxyJson("GLOBAL")["all"];
        if (std::find(all.begin(), all.end(), MapJson(member)) == all.end())
          return Error(res, 400, "Selector update error: proxy not exist");
      } else {
        const GroupCfg* g = GroupOf(name);
        if (!g || g->type == "load-balance" || g->type == "relay") return Error(res, 400, "Must be a Selector");
        if (std::find(g->members.begin(), g->members.end(), member) == g->members.end())
          return Error(res, 400, "Selector update error: proxy not exist");
      }
      selected_[name] = member;
      return;
    }
    if (m == "DELETE") {
      // only an automatic group (url-test, fallback) can be let go of a fixed choice
      const GroupCfg* g = GroupOf(name);
      if (!g || (g->type != "url-test" && g->type != "fallback")) return Error(res, 400, "Body invalid");
      selected_.erase(name);
      return;
    }
  }
  if (is({"proxies", "*", "delay"}) && m == "GET") return DelayTest(s[1], req, res);

  if (is({"providers", "proxies"}) && m == "GET") {
    std::lock_guard lock(mu_);
    return Reply(res, 200, MapJson{{"providers", ProvidersJson()}});
  }
  if (s.size() >= 3 && s[0] == "providers" && s[1] == "proxies") {
    const std::string& pname = s[2];
    // Only what a request needs is copied out: a node's test is asked once per node, and a
    // copy of a provider of thousands of nodes for each would cost the square of their number.
    std::string testUrl, expected;
    std::vector<std::string> names;
    bool member = false;
    {
      std::lock_guard lock(mu_);
      const ProviderCfg* pv = nullptr;
      for (const auto& p : model_.providers)
        if (p.name == pname) pv = &p;
      if (!pv) return Error(res, 404, "Resource not found");
      if (s.size() == 3 && m == "GET")
        return Reply(res, 200, ProviderJson(*pv));
      testUrl = pv->testUrl;
      expected = pv->expected;
      if (s.size() == 4)
        for (const auto& n : pv->nodes) names.push_back(n.name);
      if (s.size() == 5)
        for (const auto& n : pv->nodes) member = member || n.name == s[3];
    }
    if (s.size() == 3 && m == "PUT") {
      {
        std::lock_guard lock(mu_);
        for (auto& p : model_.providers)
          if (p.name == pname) p.updatedAt = zorel::FormatRFC3339Nano(std::chrono::system_clock::now());
      }
      Logf(Level::kInfo, "proxy provider %s updated", pname);
      return;
    }
    if (s.size() == 4 && s[3] == "healthcheck" && m == "GET") {
      if (testUrl.empty()) return;
      // Every node of the stand-in goes out directly, so one fetch of the test URL measures
      // what a test of each would, and its result is recorded for all of them. The real core
      // spends little on a node it dials and waits for; a fetch of its own for each of tens of
      // thousands of nodes (a resolver thread and a connection apiece) would make a provider's
      // check cost the stand-in minutes of CPU the real core never spends.
      auto d = Probe(testUrl, expected, 5000);
      std::lock_guard lock(mu_);
      for (const auto& n : names) Record(n, testUrl, d);
      return;
    }
    if (s.size() == 5 && s[4] == "healthcheck" && m == "GET") {
      if (!member) return Error(res, 404, "Resource not found");
      return DelayTest(s[3], req, res);
    }
  }

  if (is({"providers", "rules"}) && m == "GET") {
    std::lock_guard lock(mu_);
    Json out = Json::object();
    for (const auto& rp : model_.ruleProviders)
      out[rp.name] = Json{{"behavior", BehaviorName(rp.behavior)},
                          {"format", rp.format == "text" ? "TextRule" : "YamlRule"},
                          {"name", rp.name},
                          {"ruleCount", rp.payload.size()},
                          {"type", "Rule"},
                          {"updatedAt", rp.updatedAt},
                          {"vehicleType", rp.vehicle}};
    return Reply(res, 200, Json{{"providers", out}});
  }
  if (is({"providers", "rules", "*"}) && m == "PUT") {
    std::lock_guard lock(mu_);
    for (auto& rp : model_.ruleProviders)
      if (rp.name == s[2]) {
        if (!rp.path.empty()) {
          auto p = ReadRulePayload(rp.path, rp.format);
          if (!p) return Error(res, 503, p.error().message());
          rp.payload = *p;
        }
        rp.updatedAt = zorel::FormatRFC3339Nano(std::chrono::system_clock::now());
        return;
      }
    return Error(res, 404, "Resource not found");
  }

  if (is({"connections"}) && m == "GET") {
    // The list is taken under the lock and written after it: the records' texts are fixed
    // once a connection is tracked, and the proxy's connections must not wait on the answer.
    std::vector<std::shared_ptr<Conn>> list;
    {
      std::lock_guard lock(mu_);
      list.reserve(conns_.size());
      for (const auto& [id, c] : conns_) list.push_back(c);
    }
    res.status = 200;
    res.body = ConnectionsAnswer(list, downTotal_.load(), upTotal_.load(), MemoryInUse());
    return;
  }
  if (is({"connections"}) && m == "DELETE") {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : conns_) {
      ::shutdown(c->clientFd, SHUT_RDWR);
      ::shutdown(c->remoteFd, SHUT_RDWR);
    }
    return;
  }
  if (is({"connections", "*"}) && m == "DELETE") {
    std::lock_guard lock(mu_);
    if (auto it = conns_.find(s[1]); it != conns_.end()) {
      ::shutdown(it->second->clientFd, SHUT_RDWR);
      ::shutdown(it->second->remoteFd, SHUT_RDWR);
    }
    return;
  }

  if (is({"logs"}) && m == "GET") {
    auto it = req.query.find("level");
    std::string level = it == req.query.end() || it->second.empty() ? "info" : it->second;
    Level lv;
    if (!ParseLevel(level, &lv)) return Error(res, 400, "Body invalid");
    return Stream(res, level);
  }
  if (is({"traffic"}) && m == "GET") {
    res.status = 200;
    res.stream = [this](const std::function<bool(const std::string&)>& write) {
      int64_t up = upTotal_, down = downTotal_;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int64_t u = upTotal_, d = downTotal_;
        if (!write(zorel::DumpJson(Json{{"up", u - up}, {"down", d - down}}, -1) + "\n")) return;
        up = u;
        down = d;
      }
    };
    return;
  }
  if (is({"memory"}) && m == "GET") return Reply(res, 200, Json{{"inuse", MemoryInUse()}, {"oslimit", 0}});

  if (is({"dns", "query"}) && m == "GET") {
    std::string name = req.query.count("name") ? req.query.at("name") : "";
    std::string type = req.query.count("type") ? req.query.at("type") : "A";
    if (name.empty()) return Error(res, 400, "Body invalid");
    int qtype = type == "AAAA" ? 28 : 1;
    Json answers = Json::array();
    addrinfo hints{};
    hints.ai_family = qtype == 28 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* ai = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &ai);
    std::set<std::string> seen;
    for (addrinfo* p = rc == 0 ? ai : nullptr; p; p = p->ai_next) {
      char buf[INET6_ADDRSTRLEN] = {};
      if (p->ai_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, buf, sizeof buf);
      else
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, buf, sizeof buf);
      if (seen.insert(buf).second) answers.push_back(Json{{"name", name + "."}, {"type", qtype}, {"TTL", 60}, {"data", buf}});
    }
    if (ai) ::freeaddrinfo(ai);
    Json out{{"Status", rc == 0 ? 0 : 3},
             {"Question", Json::array({Json{{"Name", name + "."}, {"Qtype", qtype}, {"Qclass", 1}}})},
             {"TC", false}, {"RD", true}, {"RA", true}, {"AD", false}, {"CD", false}};
    if (!answers.empty()) out["Answer"] = answers;
    return Reply(res, 200, out);
  }
  if (is({"cache", "dns", "flush"}) && m == "POST") return;
  if (is({"cache", "fakeip", "flush"}) && m == "POST") return;

  // a route the controller doesn't have: the router's own plain-text answer
  res.status = 404;
  res.contentType = "text/plain; charset=utf-8";
  res.body = "404 page not found\n";
}

}  // namespace standin
