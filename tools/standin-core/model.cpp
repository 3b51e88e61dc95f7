/*
 * Builds a Model from the YAML configuration, or returns an error text. LoadModel works in phases
 * that lean on each other: proxies and provider nodes fill the set of names, groups are checked
 * against it and then against one another, and rules and listeners are checked last against both.
 * Provider files go through ReadProviderContent, which tries a fast YAML reading, then yaml-cpp,
 * then share links. Filters go through Compile, whose mutex-guarded cache outlives the call. A
 * broken configuration fails the load, while an unreadable provider file is logged and leaves that
 * provider empty.
 */
#include "model.h"

// Must come before the include: pcre2.h maps its generic names, such as pcre2_compile, to the
// 8-bit functions by this value.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml-cpp/yaml.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <set>
#include <functional>
#include <arpa/inet.h>

#include <httplib.h>

#include "base/files.h"
#include "base/yaml_doc.h"
#include "base/format.h"
#include "base/time.h"
#include "links.h"
#include "log.h"

namespace standin {
namespace {

using zorel::Fail;
using zorel::Sprintf;

// Does two jobs: its keys are the proxy types a configuration may use, and its values are the
// names TypeName gives out. A new type needs only an entry here to be accepted.
const std::map<std::string, std::string>& Types() {
  static const std::map<std::string, std::string> t = {
      {"direct", "Direct"},       {"reject", "Reject"},       {"ss", "Shadowsocks"},   {"ssr", "ShadowsocksR"},
      {"vmess", "Vmess"},         {"vless", "Vless"},         {"trojan", "Trojan"},    {"hysteria", "Hysteria"},
      {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"},           {"wireguard", "WireGuard"}, {"socks5", "Socks5"},
      {"http", "Http"},           {"snell", "Snell"},         {"ssh", "Ssh"},          {"mieru", "Mieru"},
      {"anytls", "AnyTLS"},       {"tailscale", "Tailscale"}, {"dns", "Dns"},          {"sudoku", "Sudoku"}};
  return t;
}

// The kinds CheckRule accepts, compared exactly, so a lower-case "domain" is refused. Being listed
// here only means that a rule of the kind loads.
const std::set<std::string>& RuleKinds() {
  static const std::set<std::string> k = {
      "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "DOMAIN-WILDCARD", "GEOSITE", "GEOIP",
      "IP-CIDR", "IP-CIDR6", "IP-SUFFIX", "IP-ASN", "SRC-GEOIP", "SRC-IP-ASN", "SRC-IP-CIDR", "SRC-IP-SUFFIX",
      "DST-PORT", "SRC-PORT", "IN-PORT", "IN-TYPE", "IN-USER", "IN-NAME", "PROCESS-NAME", "PROCESS-PATH",
      "PROCESS-NAME-REGEX", "PROCESS-PATH-REGEX", "PROCESS-PATH-WILDCARD", "PROCESS-NAME-WILDCARD", "UID",
      "NETWORK", "DSCP", "RULE-SET", "AND", "OR", "NOT", "SUB-RULE", "MATCH"};
  return k;
}

// Names that exist without being configured. LoadModel starts its set of taken names with them, so
// groups and rules may point at them and no proxy or group may reuse one.
const std::set<std::string>& BuiltIn() {
  static const std::set<std::string> b = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
  return b;
}

// A missing key, an empty value, a list or a map all give the default. The node is taken as const
// because yaml-cpp's lookup on a const node doesn't add the key.
std::string Str(const YAML::Node& n, const char* key, const std::string& def = "") {
  if (!n.IsMap() || !n[key] || !n[key].IsScalar()) return def;
  return n[key].as<std::string>();
}

// Never fails: a value that isn't a boolean reads as the default, unlike Port, which reports it.
bool Bool(const YAML::Node& n, const char* key, bool def = false) {
  if (!n.IsMap() || !n[key] || !n[key].IsScalar()) return def;
  try {
    return n[key].as<bool>();
  } catch (...) {
    return def;
  }
}

// A missing key gives 0, which stands for "not set". A key that is present but empty is an error,
// because the conversion to int throws.
zorel::Result<int> Port(const YAML::Node& n, const char* key) {
  if (!n[key]) return 0;
  try {
    int p = n[key].as<int>();
    if (p < 0 || p > 65535) return Fail(Sprintf("%s: port %d out of range", key, p));
    return p;
  } catch (...) {
    return Fail(Sprintf("%s: not a port", key));
  }
}

// A value that isn't a sequence gives an empty list, and entries that aren't scalars are skipped
// without a word.
std::vector<std::string> List(const YAML::Node& n, const char* key) {
  std::vector<std::string> out;
  if (!n.IsMap() || !n[key] || !n[key].IsSequence()) return out;
  for (const auto& x : n[key])
    if (x.IsScalar()) out.push_back(x.as<std::string>());
  return out;
}

// Reads one proxy record; i is its position, used in messages. The "proxy N: why" form matters,
// because ReadProviderContent cuts the text at the first ": " to reword it. The state directory
// isn't read here, since it needs the path check that LoadModel makes.
zorel::Result<NodeCfg> ParseNode(const YAML::Node& p, size_t i) {
  if (!p.IsMap()) return Fail(Sprintf("proxy %d: not a mapping", i));
  NodeCfg n;
  n.name = Str(p, "name");
  n.type = Str(p, "type");
  if (n.name.empty()) return Fail(Sprintf("proxy %d: missing name", i));
  if (n.type.empty()) return Fail(Sprintf("proxy %d: missing type", i));
  if (!Types().count(n.type)) return Fail(Sprintf("proxy %d: unsupport proxy type: %s", i, n.type));
  n.udp = Bool(p, "udp");
  n.dialerProxy = Str(p, "dialer-proxy");
  if (n.type == "tailscale") {
    n.hostname = Str(p, "hostname");
    n.authKey = Str(p, "auth-key");
    n.controlURL = Str(p, "control-url");
  }
  return n;
}

// Splits a rule at the commas outside parentheses.
std::vector<std::string> SplitRule(const std::string& s) {
  // The depth count keeps a logic rule's payload whole:
  // "AND,((DOMAIN,a.com),(DST-PORT,443)),DIRECT" gives three parts, the middle one with all its
  // commas. The result has at least one part, even for an empty rule, so callers may read the
  // first without a check.
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(') depth++;
    if (c == ')') depth--;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  for (auto& x : out) {
    while (!x.empty() && x.front() == ' ') x.erase(0, 1);
    while (!x.empty() && x.back() == ' ') x.pop_back();
  }
  return out;
}

// Takes either a map with "proxies" or the bare list, which is how an inline provider's payload
// arrives. The first bad record fails the whole provider, a repeated name included, since a record
// is parsed before its name is looked up.
zorel::Result<std::vector<NodeCfg>> ReadProviderNodes(const YAML::Node& doc, const std::string& name) {
  std::vector<NodeCfg> out;
  YAML::Node list = doc.IsMap() ? doc["proxies"] : doc;
  if (!list || !list.IsSequence()) return Fail(Sprintf("parse proxy provider %s error: file doesn't have any proxy", name));
  size_t i = 0;
  std::set<std::string> seen;
  for (const auto& p : list) {
    auto n = ParseNode(p, i++);
    if (!n) return Fail(Sprintf("parse proxy provider %s error: %s", name, n.error().message()));
    // a provider keeps the first node of a name
    if (seen.insert(n->name).second) out.push_back(*n);
  }
  return out;
}

// The quick reading of a provider file's records (libyaml into a flat document): a file of
// tens of thousands of nodes is read in tens of milliseconds, as the real core reads it, where
// building yaml-cpp nodes for it takes the better part of a second. It reads the records as
// ReadProviderNodes does.
using zorel::yaml::Doc;

// Counterpart of Str for the flat document: anything but a scalar reads as empty.
std::string DocStr(const Doc& d, Doc::Ref map, const char* key) {
  Doc::Ref v = d.find(map, key);
  return d.isScalar(v) ? d.text(v) : std::string();
}

bool DocBool(const Doc& d, Doc::Ref map, const char* key) {
  Doc::Ref v = d.find(map, key);
  if (!d.isScalar(v)) return false;
  // The words yaml-cpp takes as true, spelled out so that this path and Bool agree on the same
  // file. Any other text is false.
  static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  return yes.count(d.text(v)) > 0;
}

// The fast path's counterpart of ParseNode with the loop around it. A field added to ParseNode has
// to be added here too, or it will be lost for provider files that libyaml can read.
zorel::Result<std::vector<NodeCfg>> ReadDocNodes(const Doc& d, Doc::Ref list) {
  std::vector<NodeCfg> out;
  out.reserve(d.size(list));
  std::set<std::string> seen;
  for (size_t i = 0; i < d.size(list); i++) {
    Doc::Ref p = d.item(list, i);
    std::string err;
    NodeCfg n;
    if (!d.isMap(p)) {
      err = "not a mapping";
    } else {
      n.name = DocStr(d, p, "name");
      n.type = DocStr(d, p, "type");
      if (n.name.empty()) err = "missing name";
      else if (n.type.empty()) err = "missing type";
      else if (!Types().count(n.type)) err = Sprintf("unsupport proxy type: %s", n.type);
    }
    // one bad record fails the whole provider, as the core's provider parser does
    if (!err.empty()) return Fail(Sprintf("proxy %d error: %s", i, err));
    n.udp = DocBool(d, p, "udp");
    n.dialerProxy = DocStr(d, p, "dialer-proxy");
    if (n.type == "tailscale") {
      n.hostname = DocStr(d, p, "hostname");
      n.authKey = DocStr(d, p, "auth-key");
      n.controlURL = DocStr(d, p, "control-url");
    }
    // a provider keeps the first node of a name
    if (seen.insert(n.name).second) out.push_back(std::move(n));
  }
  return out;
}

// A provider file's nodes: a YAML document with `proxies`, else a list of share links
// (or such a list in Base64), as the core reads them.
zorel::Result<std::vector<NodeCfg>> ReadProviderContent(const std::string& content, const std::string& name) {
  // A share link list often parses as YAML too, as one plain scalar. It then has no "proxies"
  // sequence and falls through to the link reader below, so a successful parse doesn't settle the
  // format.
  if (auto d = Doc::Parse(content)) {
    Doc::Ref list = d->find(d->root(), "proxies");
    if (d->isSeq(list)) return ReadDocNodes(*d, list);
  } else {
    // What libyaml refuses, yaml-cpp may still read.
    YAML::Node doc;
    // A file that yaml-cpp refuses as well is not an error yet: it may still be a list of links.
    bool yaml = true;
    try {
      doc = YAML::Load(content);
    } catch (const YAML::Exception&) {
      yaml = false;
    }
    if (yaml && doc.IsMap() && doc["proxies"] && doc["proxies"].IsSequence()) {
      std::vector<NodeCfg> out;
      std::set<std::string> seen;
      size_t i = 0;
      for (const auto& p : doc["proxies"]) {
        auto n = ParseNode(p, i);
        if (!n) {
          // "proxy N: why" from the record check, in the provider parser's words
          std::string why = n.error().message();
          // Drops the "proxy N: " that ParseNode put in front, so that "proxy 3: missing name"
          // becomes "proxy 3 error: missing name", the same wording as ReadDocNodes.
          if (auto colon = why.find(": "); colon != std::string::npos) why = why.substr(colon + 2);
          return Fail(Sprintf("proxy %d error: %s", i, why));
        }
        i++;
        if (seen.insert(n->name).second) out.push_back(std::move(*n));
      }
      return out;
    }
  }
  std::string err;
  auto links = ReadLinks(content, &err);
  // Looked at before the list, because ReadLinks returns an empty list both for a bad link and for
  // no links at all; only err tells them apart.
  if (!err.empty()) return Fail(err);
  if (!links.empty()) return links;
  return Fail(Sprintf("parse proxy provider %s error: file doesn't have any proxy", name));
}

// "a.b.c.d/n" or an IPv6 prefix, as IP-CIDR rules take them.
bool ValidCIDR(const std::string& s) {
  auto slash = s.find('/');
  if (slash == std::string::npos || slash + 1 >= s.size()) return false;
  std::string addr = s.substr(0, slash), bits = s.substr(slash + 1);
  // At most three digits and nothing else, so the stoi below can neither throw nor overflow.
  if (bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned char buf[16];
  int max = 0;
  if (::inet_pton(AF_INET, addr.c_str(), buf) == 1) max = 32;
  else if (::inet_pton(AF_INET6, addr.c_str(), buf) == 1) max = 128;
  else return false;
  return std::stoi(bits) <= max;
}

// "443", "8000-8999", "80/443", "80,443" (each number 0–65535, ranges in order).
bool ValidPorts(const std::string& s) {
  if (s.empty()) return false;
  size_t i = 0;
  // Running up to and including the end makes a trailing separator yield an empty last part, so
  // "80," is refused.
  while (i <= s.size()) {
    size_t j = s.find_first_of("/,", i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    i = j + 1;
    auto dash = part.find('-');
    // A single number is treated as a range from itself to itself. In "1-2-3" the upper part is
    // "2-3", which fails the digit test.
    std::string lo = part.substr(0, dash), hi = dash == std::string::npos ? lo : part.substr(dash + 1);
    // The order of these tests matters: the empty, length and digit tests come before stol, which
    // would throw on text that isn't a number.
    for (const auto& p : {lo, hi})
      if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::stol(p) > 65535)
        return false;
    if (std::stol(lo) > std::stol(hi)) return false;
  }
  return true;
}

// Checks one rule without its target: "KIND,PAYLOAD[,params]" (MATCH alone). Logic rules
// are checked with their sub-rules.
zorel::Status CheckRule(const std::string& kind, const std::string& payload, bool inLogic, int depth) {
  if (!RuleKinds().count(kind)) return Fail("unsupported rule type: " + kind);
  // MATCH and SUB-RULE are valid only at the top level, which is what inLogic tells apart.
  if (inLogic && (kind == "MATCH" || kind == "SUB-RULE")) return Fail("rule " + kind + " can't be inside a logic rule");
  if (kind == "IP-CIDR" || kind == "IP-CIDR6" || kind == "SRC-IP-CIDR") {
    if (!ValidCIDR(payload)) return Fail("invalid IP-CIDR: " + payload);
  } else if (kind == "DST-PORT" || kind == "SRC-PORT" || kind == "IN-PORT") {
    if (!ValidPorts(payload)) return Fail("invalid port: " + payload);
  } else if (kind == "AND" || kind == "OR" || kind == "NOT") {
    // Bounds the recursion, so a rule made of thousands of nested parentheses can't exhaust the
    // stack.
    if (depth > 32) return Fail("logic rule nested too deep");
    if (payload.size() < 2 || payload.front() != '(' || payload.back() != ')')
      return Fail("logic rule payload format invalid: " + payload);
    // the sub-rules: "(…)" pieces at the top level of the outer parentheses
    std::vector<std::string> subs;
    // Without the outer pair, "((DOMAIN,a.com),(DST-PORT,443))" leaves
    // "(DOMAIN,a.com),(DST-PORT,443)", from which the loop takes "DOMAIN,a.com" and
    // "DST-PORT,443". Deeper parentheses stay inside their piece and are taken apart by the
    // recursive call.
    std::string inner = payload.substr(1, payload.size() - 2);
    int level = 0;
    size_t from = 0;
    for (size_t i = 0; i < inner.size(); i++) {
      if (inner[i] == '(') {
        if (level++ == 0) from = i + 1;
      } else if (inner[i] == ')') {
        if (--level == 0) subs.push_back(inner.substr(from, i - from));
        // A closing parenthesis without an opening one is caught at once; otherwise a later "("
        // could bring the count back to zero and hide it.
        if (level < 0) return Fail("logic rule payload format invalid: " + payload);
      } else if (level == 0 && inner[i] != ',' && inner[i] != ' ') {
        // Between the pieces only commas and spaces may stand.
        return Fail("logic rule payload format invalid: " + payload);
      }
    }
    if (level != 0) return Fail("logic rule payload format invalid: " + payload);
    if (kind == "NOT" && subs.size() != 1) return Fail("not rule must contain one rule");
    if (subs.empty()) return Fail(kind + " rule has no rules");
    for (const auto& sub : subs) {
      auto parts = SplitRule(sub);
      std::string k = parts[0], p = parts.size() > 1 ? parts[1] : "";
      // MATCH is let through without a payload so that the call below refuses it with the clearer
      // message that it can't be inside a logic rule.
      if (k != "MATCH" && parts.size() < 2) return Fail("logic rule payload format invalid: " + sub);
      if (auto st = CheckRule(k, p, true, depth + 1); !st) return st;
    }
  }
  return zorel::Ok();
}

// A downloaded provider whose file is not there yet is fetched from its link, as the core does
// when it loads a configuration. Only plain-http links to this machine are fetched, so that
// tests never reach beyond loopback; any other stays empty until its file appears.
void FetchMissing(const std::string& name, const std::string& url, const std::string& path) {
  // A file that exists is never fetched again here, however old it is.
  if (url.empty() || zorel::PathExists(path)) return;
  std::string_view rest = url;
  if (!rest.starts_with("http://")) return;
  rest.remove_prefix(7);
  size_t slash = rest.find('/');
  std::string hostPort(rest.substr(0, slash));
  std::string target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string host = hostPort;
  int port = 80;
  // An address in brackets is not split, so it fails the loopback test below and isn't fetched.
  if (size_t colon = hostPort.rfind(':'); colon != std::string::npos && hostPort.find(']') == std::string::npos) {
    host = hostPort.substr(0, colon);
    port = std::atoi(hostPort.c_str() + colon + 1);
  }
  in_addr a4{};
  // Compares the text of the host and resolves no name: "localhost" or an IPv4 address whose first
  // byte is 127.
  bool loopback = host == "localhost" || (inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127);
  // atoi gives 0 for text that isn't a number, so an unreadable port ends here too.
  if (!loopback || port <= 0 || port > 65535) return;
  httplib::Client cli(host, port);
  // The load waits for this download, so the timeouts, in seconds, bound how long a server that
  // doesn't answer can hold it up.
  cli.set_connection_timeout(2);
  cli.set_read_timeout(5);
  auto res = cli.Get(target);
  // On failure nothing is written, and the load goes on: the caller then finds no file and logs
  // that as well.
  if (!res || res->status != 200) {
    Logf(Level::kError, "initial provider %s error: can't download: %s", name,
         res ? std::to_string(res->status) : httplib::to_string(res.error()));
    return;
  }
  if (auto st = zorel::MakeDirs(zorel::DirName(path)); !st) return;
  if (auto st = zorel::WriteFileAtomic(path, res->body); !st)
    Logf(Level::kError, "initial provider %s error: %s", name, st.error().message());
}

}  // namespace

// Types not in the table come back unchanged, so a group kind such as "url-test" may be passed
// too.
std::string TypeName(const std::string& yamlType) {
  auto it = Types().find(yamlType);
  return it == Types().end() ? yamlType : it->second;
}

// The same link always gives the same name, so a file fetched by an earlier load is found again.
// The result is a relative path, which SafePath places under the core's directory. Changing the
// hash would orphan the files already there.
std::string CachePath(const std::string& folder, const std::string& url) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : url) h = (h ^ c) * 1099511628211ull;
  // Sixteen hex digits and the closing zero; the format pads short values, so each name has the
  // same length.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return folder + "/" + hex;
}

// Tells whether path, taken relative to dir when it isn't absolute, lies below dir or one of
// safePaths. The base directory itself doesn't count as being below itself.
bool SafePath(const std::string& path, const std::string& dir, const std::vector<std::string>& safePaths,
              std::string* abs) {
  std::string p = path.starts_with("/") ? path : zorel::JoinPath(dir, path);
  char buf[PATH_MAX];
  // resolve what exists so that ".." and links cannot lead outside
  std::string real = ::realpath(p.c_str(), buf) ? std::string(buf) : p;
  // The caller gets the joined path, not the resolved one, and gets it even when the answer is
  // false, so abs may be used only after true.
  if (abs) *abs = p;
  // Matters for a path that doesn't exist yet: realpath fails on it, and its ".." parts are still
  // in the text. A resolved path has none.
  if (real.find("/../") != std::string::npos || real.ends_with("/..")) return false;
  auto inside = [&](const std::string& base) {
    // An empty base would turn into "/" below and let every absolute path through.
    if (base.empty()) return false;
    std::string b = ::realpath(base.c_str(), buf) ? std::string(buf) : base;
    // The closing slash makes the prefix end at a whole name, so that "/srv/core2/x" isn't taken
    // to be inside "/srv/core".
    if (!b.ends_with("/")) b += "/";
    return real.starts_with(b);
  };
  if (inside(dir)) return true;
  for (const auto& s : safePaths)
    if (inside(s)) return true;
  return false;
}

namespace {

// Compiled pattern lists, kept across calls: a configuration matches the same few lists
// against tens of thousands of node names.
struct Compiled {
  std::vector<std::shared_ptr<pcre2_code>> codes;
  // Set by the first pattern that doesn't compile; codes then holds just the patterns before it.
  std::string error;
};

// Splits the list at backticks and compiles each piece, so "HK`JP" is two patterns and a backtick
// can't be part of one. A list with an error is cached as well, and callers learn of the error
// from the result rather than from a failure here.
std::shared_ptr<const Compiled> Compile(const std::string& patterns) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const Compiled>> cache;
  // Held while compiling too, so two threads asking for the same new list compile it once.
  std::lock_guard lock(mu);
  if (auto it = cache.find(patterns); it != cache.end()) return it->second;
  auto c = std::make_shared<Compiled>();
  size_t i = 0;
  while (i <= patterns.size()) {
    size_t j = patterns.find('`', i);
    if (j == std::string::npos) j = patterns.size();
    std::string pat = patterns.substr(i, j - i);
    i = j + 1;
    // An empty pattern would match every name, so a stray backtick at the end must not create one.
    if (pat.empty()) continue;
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.c_str()), pat.size(), PCRE2_UTF, &err, &off, nullptr);
    if (!re) {
      PCRE2_UCHAR msg[256];
      pcre2_get_error_message(err, msg, sizeof msg);
      c->error = Sprintf("invalid regular expression %q: %s", pat, reinterpret_cast<char*>(msg));
      break;
    }
    c->codes.emplace_back(re, pcre2_code_free);
  }
  // Keeps the cache bounded by starting over. Lists still in use survive, because their holders
  // share ownership.
  if (cache.size() >= 256) cache.clear();
  cache[patterns] = c;
  return c;
}

}  // namespace

// True when one of the patterns matches. An earlier pattern that matches wins over a later one
// that is broken; the error is returned only when none before it matched. An empty list matches
// nothing.
zorel::Result<bool> MatchAny(const std::string& patterns, const std::string& text) {
  auto c = Compile(patterns);
  for (const auto& re : c->codes) {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re.get(), nullptr);
    int rc = pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    // Negative codes cover both "no match" and failures such as text that isn't valid UTF-8, so
    // such a name simply doesn't match.
    if (rc >= 0) return true;
  }
  if (!c->error.empty()) return Fail(c->error);
  return false;
}

namespace {

// A pattern list compiled once and matched against many names, one match block per pattern:
// a configuration matches the same few lists against every node of every provider.
class Matcher {
 public:
  // Compiling never fails here: a broken pattern shows up at the first Match that no earlier
  // pattern satisfies.
  explicit Matcher(const std::string& patterns) : c_(Compile(patterns)) {
    for (const auto& re : c_->codes) md_.emplace_back(pcre2_match_data_create_from_pattern(re.get(), nullptr));
  }
  ~Matcher() {
    for (auto* md : md_) pcre2_match_data_free(md);
  }
  // A copy would free the same match blocks a second time.
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // As MatchAny.
  zorel::Result<bool> Match(const std::string& text) const {
    for (size_t i = 0; i < c_->codes.size(); i++)
      if (pcre2_match(c_->codes[i].get(), reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), 0, 0, md_[i],
                      nullptr) >= 0)
        return true;
    if (!c_->error.empty()) return Fail(c_->error);
    return false;
  }

 private:
  // Keeps the compiled patterns alive even if the cache is cleared meanwhile.
  std::shared_ptr<const Compiled> c_;
  // One block per entry of the compiled list, at the same index. Match writes into them although
  // it is const, so one Matcher must not be used by two threads at once.
  std::vector<pcre2_match_data*> md_;
};

}  // namespace

// Format "text" is one entry a line, and any other format is read as YAML. A YAML file without a
// "payload" sequence gives an empty list and no error.
zorel::Result<std::vector<std::string>> ReadRulePayload(const std::string& path, const std::string& format) {
  auto data = zorel::ReadFile(path);
  if (!data) return std::unexpected(data.error());
  std::vector<std::string> out;
  if (format == "text") {
    size_t i = 0;
    while (i < data->size()) {
      size_t j = data->find('\n', i);
      if (j == std::string::npos) j = data->size();
      std::string line = data->substr(i, j - i);
      i = j + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      // A "#" marks a comment only as the first character of the line; leading spaces aren't
      // trimmed, so an indented one is kept as an entry.
      if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
  }
  try {
    YAML::Node doc = YAML::Load(*data);
    if (doc.IsMap() && doc["payload"] && doc["payload"].IsSequence())
      for (const auto& x : doc["payload"])
        if (x.IsScalar()) out.push_back(x.as<std::string>());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return out;
}

// Reads and checks a whole configuration and returns at the first error, so a caller never sees a
// half-built model. With check set, nothing is downloaded and proxy provider files aren't opened.
zorel::Result<Model> LoadModel(const std::string& file, const std::string& dir,
                               const std::vector<std::string>& safePaths, bool check) {
  // Comes before the file is read, so this refusal wins even when the file doesn't exist.
  if (const char* refuse = std::getenv("STANDIN_REFUSE"); refuse && *refuse) return Fail(refuse);
  auto data = zorel::ReadFile(file);
  if (!data) return Fail("open " + file + ": " + data.error().message());
  if (const char* text = std::getenv("STANDIN_REFUSE_TEXT"); text && *text && data->find(text) != std::string::npos)
    return Fail(Sprintf("refused for the test: the configuration holds %s", text));
  YAML::Node doc;
  try {
    doc = YAML::Load(*data);
  } catch (const YAML::Exception& e) {
    return Fail(Sprintf("yaml: line %d: %s", e.mark.line + 1, e.msg));
  }
  if (!doc.IsMap()) {
    // An empty file is a valid configuration with every setting at its default.
    if (doc.IsNull()) doc = YAML::Node(YAML::NodeType::Map);
    else return Fail("yaml: the configuration is not a mapping");
  }
  Model m;
  try {
    auto mixed = Port(doc, "mixed-port");
    if (!mixed) return std::unexpected(mixed.error());
    m.mixedPort = *mixed;
    auto port = Port(doc, "port");
    if (!port) return std::unexpected(port.error());
    m.port = *port;
    auto socks = Port(doc, "socks-port");
    if (!socks) return std::unexpected(socks.error());
    m.socksPort = *socks;
    m.allowLan = Bool(doc, "allow-lan");
    m.ipv6 = Bool(doc, "ipv6");
    m.mode = Str(doc, "mode", "rule");
    // Folded to lower case before the test, so "Rule" is accepted and stored as "rule". The log
    // level below is not folded, and "INFO" is refused.
    for (auto& c : m.mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m.mode != "rule" && m.mode != "global" && m.mode != "direct") return Fail("invalid mode: " + m.mode);
    m.logLevel = Str(doc, "log-level", "info");
    Level lv;
    if (!ParseLevel(m.logLevel, &lv)) return Fail("invalid log-level: " + m.logLevel);
    m.controller = Str(doc, "external-controller");
    m.controllerUnix = Str(doc, "external-controller-unix");
    m.secret = Str(doc, "secret");
    m.authentication = List(doc, "authentication");
    m.skipAuthPrefixes = List(doc, "skip-auth-prefixes");
    for (const auto& a : m.authentication)
      if (a.find(':') == std::string::npos) return Fail("authentication: " + std::string("bad user:pass entry"));

    // Collects what a group, rule or listener may point at, apart from groups. It has to be
    // complete before the groups are read, since they are checked against it.
    std::set<std::string> names(BuiltIn().begin(), BuiltIn().end());
    if (doc["proxies"] && doc["proxies"].IsSequence()) {
      size_t i = 0;
      for (const auto& p : doc["proxies"]) {
        auto n = ParseNode(p, i++);
        if (!n) return std::unexpected(n.error());
        // Names among the configuration's own proxies must be unique, the built-in ones included.
        // Provider nodes are treated more gently: a repeat is dropped within a file and tolerated
        // across providers.
        if (!names.insert(n->name).second) return Fail(Sprintf("proxy %s is the duplicate name", n->name));
        if (n->type == "tailscale") {
          std::string sd = Str(p, "state-dir");
          if (sd.empty()) sd = "tailscale";
          if (!SafePath(sd, dir, safePaths, &n->stateDir))
            return Fail(Sprintf("proxy %d: path is not subpath of home directory or SAFE_PATHS: %s", i - 1, sd));
        }
        m.nodes.push_back(*n);
      }
    }

    if (doc["proxy-providers"] && doc["proxy-providers"].IsMap()) {
      for (const auto& kv : doc["proxy-providers"]) {
        ProviderCfg pv;
        pv.name = kv.first.as<std::string>();
        const YAML::Node& o = kv.second;
        std::string type = Str(o, "type");
        std::vector<NodeCfg> nodes;
        if (type == "file" || type == "http") {
          pv.vehicle = type == "file" ? "File" : "HTTP";
          std::string path = Str(o, "path");
          // A downloaded provider without a path is kept in the core's folder under a name
          // made from its link.
          if (path.empty() && type == "http") path = CachePath("proxies", Str(o, "url"));
          if (path.empty()) return Fail(Sprintf("parse proxy provider %s error: missing path", pv.name));
          if (!SafePath(path, dir, safePaths, &pv.path))
            return Fail(Sprintf("parse proxy provider %s error: path is not subpath of home directory or SAFE_PATHS: %s",
                                pv.name, path));
          if (!check && type == "http") FetchMissing(pv.name, Str(o, "url"), pv.path);
          // The branches are ordered so that a check stops here and the file is opened only for a
          // real load.
          if (check) {
            // the check reads the configuration alone, not the providers' files
          } else if (auto content = zorel::ReadFile(pv.path)) {
            auto got = ReadProviderContent(*content, pv.name);
            if (!got) {
              // A provider file that can't be used is logged and the provider stays in the model
              // with no nodes, so one bad download doesn't stop the load. An inline payload is
              // part of the configuration itself, and a mistake in it fails the load.
              Logf(Level::kError, "initial proxy provider %s error: %s", pv.name, got.error().message());
            } else {
              nodes = std::move(*got);
            }
          } else {
            Logf(Level::kError, "initial proxy provider %s error: %s", pv.name, content.error().message());
          }
        } else if (type == "inline") {
          pv.vehicle = "Inline";
          auto got = ReadProviderNodes(o["payload"], pv.name);
          if (!got) return std::unexpected(got.error());
          nodes = std::move(*got);
        } else {
          return Fail(Sprintf("parse proxy provider %s error: unsupported vehicle type: %s", pv.name, type));
        }
        if (o["health-check"] && o["health-check"].IsMap()) {
          pv.testUrl = Str(o["health-check"], "url");
          pv.expected = Str(o["health-check"], "expected-status");
        }
        std::string prefix, suffix, dialer;
        if (o["override"] && o["override"].IsMap()) {
          prefix = Str(o["override"], "additional-prefix");
          suffix = Str(o["override"], "additional-suffix");
          dialer = Str(o["override"], "dialer-proxy");
        }
        std::string filter = Str(o, "filter"), exclude = Str(o, "exclude-filter");
        // Built once per provider, outside the loop, so each node costs a match but no compiling
        // or cache lookup.
        Matcher keep(filter), drop(exclude);
        pv.nodes.reserve(nodes.size());
        // the provider's filters see the names as the file writes them; the override's
        // prefix and suffix come after
        for (auto& n : nodes) {
          n.provider = pv.name;
          if (!dialer.empty()) n.dialerProxy = dialer;
          // An empty filter has to be skipped here, since an empty pattern list matches nothing
          // and would drop every node.
          if (!filter.empty()) {
            auto ok = keep.Match(n.name);
            if (!ok) return Fail(Sprintf("parse proxy provider %s error: %s", pv.name, ok.error().message()));
            if (!*ok) continue;
          }
          if (!exclude.empty()) {
            auto bad = drop.Match(n.name);
            if (!bad) return Fail(Sprintf("parse proxy provider %s error: %s", pv.name, bad.error().message()));
            if (*bad) continue;
          }
          // With prefix "a-", the node "JP 1" is filtered as "JP 1" and becomes "a-JP 1". Groups
          // see this final name, so their own filters can match the prefix.
          n.name = prefix + n.name + suffix;
          pv.nodes.push_back(std::move(n));
        }
        pv.updatedAt = zorel::FormatRFC3339Nano(std::chrono::system_clock::now());
        m.providers.push_back(std::move(pv));
      }
    }
    for (const auto& pv : m.providers)
      for (const auto& n : pv.nodes) {
        // Provider nodes follow the configuration's own proxies, in the order of the providers.
        // The result of the insert is ignored on purpose of the rule that a name repeated here is
        // no error.
        m.nodes.push_back(n);
        names.insert(n.name);
      }

    std::set<std::string> groupNames;
    if (doc["proxy-groups"] && doc["proxy-groups"].IsSequence()) {
      size_t i = 0;
      for (const auto& g : doc["proxy-groups"]) {
        GroupCfg gc;
        gc.name = Str(g, "name");
        gc.type = Str(g, "type");
        if (gc.name.empty()) return Fail(Sprintf("proxy group[%d]: missing name", i));
        static const std::set<std::string> kinds = {"select", "url-test", "fallback", "load-balance", "relay"};
        if (!kinds.count(gc.type)) return Fail(Sprintf("proxy group[%d]: unsupported type: %s", i, gc.type));
        // A group may not share a name with a proxy, a provider's node, a built-in or an earlier
        // group. The loop check relies on this: a name that isn't a group can be treated as a
        // leaf.
        if (names.count(gc.name) || !groupNames.insert(gc.name).second)
          return Fail(Sprintf("proxy group %s: the duplicate name", gc.name));
        for (const auto& pv : m.providers)
          if (pv.name == gc.name)
            return Fail(Sprintf("proxy group %s: the duplicate name with a proxy provider", gc.name));
        gc.proxies = List(g, "proxies");
        gc.use = List(g, "use");
        gc.filter = Str(g, "filter");
        gc.excludeFilter = Str(g, "exclude-filter");
        gc.url = Str(g, "url");
        gc.expected = Str(g, "expected-status");
        gc.emptyFallback = Str(g, "empty-fallback");
        gc.icon = Str(g, "icon");
        gc.hidden = Bool(g, "hidden");
        if (gc.proxies.empty() && gc.use.empty() && !Bool(g, "include-all") && !Bool(g, "include-all-proxies"))
          return Fail(Sprintf("proxy group[%d]: %s: `use` or `proxies` missing", i, gc.name));
        m.groups.push_back(gc);
        i++;
      }
    }
    // a group may not reach itself through the groups it names
    {
      std::map<std::string, const GroupCfg*> byName;
      // Pointers into m.groups, so no group may be added while they are in use.
      for (const auto& gc : m.groups) byName[gc.name] = &gc;
      std::map<std::string, int> state;  // 1: on the path, 2: done
      std::vector<std::string> path;
      // Walks depth first and returns true once it meets a group that is still on the path. With A
      // naming B, B naming C and C naming B, the path ends as A, B, C, B, which is what the error
      // lists.
      std::function<bool(const std::string&)> visit = [&](const std::string& n) {
        auto it = byName.find(n);
        if (it == byName.end() || state[n] == 2) return false;
        if (state[n] == 1) {
          path.push_back(n);
          return true;
        }
        state[n] = 1;
        path.push_back(n);
        for (const auto& p : it->second->proxies)
          if (visit(p)) return true;
        path.pop_back();
        // A finished group is known to lead to no loop, so groups shared by many others are walked
        // only once.
        state[n] = 2;
        return false;
      };
      for (const auto& gc : m.groups)
        if (visit(gc.name)) {
          std::string chain;
          for (const auto& n : path) chain += (chain.empty() ? "" : ", ") + n;
          return Fail("loop is detected in ProxyGroup, please check following ProxyGroups: [" + chain + "]");
        }
    }
    // The providers' nodes a group takes, by the providers and filters it names: groups that
    // name the same share one list.
    std::map<std::vector<std::string>, Members::Run> runs;
    // A second pass over the groups, because a group may name one that comes later in the file and
    // groupNames is complete only now.
    for (auto& gc : m.groups) {
      for (const auto& p : gc.proxies)
        if (!names.count(p) && !groupNames.count(p))
          return Fail(Sprintf("proxy group[%s]: '%s' not found", gc.name, p));
      for (const auto& p : gc.proxies) gc.members.push_back(p);
      std::vector<const ProviderCfg*> used;
      for (const auto& u : gc.use) {
        const ProviderCfg* pv = nullptr;
        for (const auto& x : m.providers)
          if (x.name == u) pv = &x;
        if (!pv) return Fail(Sprintf("proxy group[%s]: proxy provider '%s' not found", gc.name, u));
        used.push_back(pv);
      }
      // The last two entries are always the filters, so keys of equal length name equally many
      // providers and a provider's name can't be confused with a filter.
      std::vector<std::string> key = gc.use;
      key.push_back(gc.filter);
      key.push_back(gc.excludeFilter);
      auto run = runs.find(key);
      if (run == runs.end()) {
        auto nodes = std::make_shared<std::vector<std::string>>();
        Matcher keep(gc.filter), drop(gc.excludeFilter);
        for (const ProviderCfg* pv : used)
          for (const auto& n : pv->nodes) {
            if (!gc.filter.empty()) {
              auto ok = keep.Match(n.name);
              if (!ok) return Fail(Sprintf("proxy group[%s]: %s", gc.name, ok.error().message()));
              if (!*ok) continue;
            }
            if (!gc.excludeFilter.empty()) {
              auto bad = drop.Match(n.name);
              if (!bad) return Fail(Sprintf("proxy group[%s]: %s", gc.name, bad.error().message()));
              if (*bad) continue;
            }
            nodes->push_back(n.name);
          }
        // Even an empty result is stored, so the next group with the same providers and filters
        // doesn't match all the nodes again.
        run = runs.emplace(std::move(key), std::move(nodes)).first;
      }
      if (!run->second->empty()) gc.members.share(run->second);
      // Runs after both sources were added, so no group is left without a member.
      if (gc.members.empty()) gc.members.push_back(gc.emptyFallback.empty() ? "COMPATIBLE" : gc.emptyFallback);
    }

    if (doc["rule-providers"] && doc["rule-providers"].IsMap()) {
      for (const auto& kv : doc["rule-providers"]) {
        RuleProviderCfg rp;
        rp.name = kv.first.as<std::string>();
        const YAML::Node& o = kv.second;
        std::string type = Str(o, "type");
        rp.behavior = Str(o, "behavior", "classical");
        rp.format = Str(o, "format", "yaml");
        if (type == "inline") {
          rp.vehicle = "Inline";
          rp.payload = List(o, "payload");
        } else if (type == "file" || type == "http") {
          rp.vehicle = type == "file" ? "File" : "HTTP";
          std::string path = Str(o, "path");
          // Kept in a folder of its own, apart from the proxy providers' files, so the same link
          // used for both doesn't lead to one file.
          if (path.empty() && type == "http") path = CachePath("rules", Str(o, "url"));
          if (!SafePath(path, dir, safePaths, &rp.path))
            return Fail(Sprintf("parse rule provider %s error: path is not subpath of home directory or SAFE_PATHS: %s",
                                rp.name, path));
          if (!check && type == "http") FetchMissing(rp.name, Str(o, "url"), rp.path);
          // A file that can't be read is logged and leaves the payload empty; the provider still
          // counts as present for the RULE-SET check below.
          if (auto p = ReadRulePayload(rp.path, rp.format)) rp.payload = *p;
          else Logf(Level::kError, "initial rule provider %s error: %s", rp.name, p.error().message());
        } else {
          return Fail(Sprintf("parse rule provider %s error: unsupported vehicle type: %s", rp.name, type));
        }
        rp.updatedAt = zorel::FormatRFC3339Nano(std::chrono::system_clock::now());
        m.ruleProviders.push_back(rp);
      }
    }

    if (doc["rules"] && doc["rules"].IsSequence()) {
      size_t i = 0;
      for (const auto& r : doc["rules"]) {
        std::string raw = r.IsScalar() ? r.as<std::string>() : "";
        auto parts = SplitRule(raw);
        RuleCfg rc;
        rc.raw = raw;
        rc.kind = parts[0];
        if (rc.kind == "MATCH" && parts.size() >= 2) {
          rc.target = parts[1];
        } else if (parts.size() >= 3) {
          rc.payload = parts[1];
          rc.target = parts[2];
        } else {
          return Fail(Sprintf("rules[%d] [%s] error: format invalid", i, raw));
        }
        if (auto st = CheckRule(rc.kind, rc.payload, false, 0); !st)
          return Fail(Sprintf("rules[%d] [%s] error: %s", i, raw, st.error().message()));
        if (rc.kind == "RULE-SET") {
          bool found = false;
          // The reason rule providers are read before the rules.
          for (const auto& rp : m.ruleProviders) found = found || rp.name == rc.payload;
          if (!found) return Fail(Sprintf("rules[%d] [%s] error: rule set [%s] not found", i, raw, rc.payload));
        }
        // The target of a SUB-RULE isn't a proxy, so it isn't looked up. GLOBAL is tested by
        // itself because it is neither in the built-in set nor a configured group.
        if (rc.kind != "SUB-RULE" && !names.count(rc.target) && !groupNames.count(rc.target) &&
            rc.target != "GLOBAL")
          return Fail(Sprintf("rules[%d] [%s] error: proxy [%s] not found", i, raw, rc.target));
        m.rules.push_back(rc);
        i++;
      }
    }

    if (doc["hosts"] && doc["hosts"].IsMap()) {
      for (auto it = doc["hosts"].begin(); it != doc["hosts"].end(); ++it) {
        if (!it->first.IsScalar()) continue;
        const YAML::Node v = it->second;
        if (v.IsScalar()) m.hosts[it->first.Scalar()] = v.Scalar();
        else if (v.IsSequence() && v.size() > 0 && v[0].IsScalar()) m.hosts[it->first.Scalar()] = v[0].Scalar();
      }
    }

    if (doc["listeners"] && doc["listeners"].IsSequence()) {
      for (const auto& l : doc["listeners"]) {
        ListenerCfg lc;
        lc.name = Str(l, "name");
        lc.type = Str(l, "type");
        lc.listen = Str(l, "listen", "0.0.0.0");
        auto p = Port(l, "port");
        if (!p) return Fail(Sprintf("listener %s: %s", lc.name, p.error().message()));
        lc.port = *p;
        lc.proxy = Str(l, "proxy");
        lc.udp = Bool(l, "udp");
        if (lc.type != "mixed" && lc.type != "http" && lc.type != "socks")
          return Fail(Sprintf("listener %s: unsupported listener type: %s", lc.name, lc.type));
        // An empty proxy is allowed and means the listener has no fixed target; a name that is
        // given must exist, by the same test as a rule's target.
        if (!lc.proxy.empty() && !names.count(lc.proxy) && !groupNames.count(lc.proxy) && lc.proxy != "GLOBAL")
          return Fail(Sprintf("listener %s: proxy %s not found", lc.name, lc.proxy));
        m.listeners.push_back(lc);
      }
    }

    if (doc["tun"] && doc["tun"].IsMap()) {
      m.tun = Bool(doc["tun"], "enable");
      m.tunDevice = Str(doc["tun"], "device");
      m.dnsHijack = List(doc["tun"], "dns-hijack");
    }
  } catch (const YAML::Exception& e) {
    // Conversions above that have no check of their own, such as a provider name that isn't a
    // scalar, throw and end up here as an ordinary error.
    return Fail(Sprintf("yaml: %s", e.msg));
  }
  return m;
}

}  // namespace standin
