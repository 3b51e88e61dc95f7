/*
 * Turns rule text into normalised UserRule values, and those into core rule lines, shown sentences
 * and edited lists. ParseRule handles typed text: selfKinded looks for a kind written in the text
 * itself, then parseValue picks the reader for that kind or guesses one. UserRule::Valid runs the
 * same path with typed off and demands an unchanged result, so each reader must accept its own
 * output. Mihomo and Core write the line for the core, and the list operations identify rules
 * through Same.
 */
#include "routes/user_rule.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <libpsl.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "base/format.h"
#include "base/strings.h"
#include "geodata/geodata.h"
#include "i18n/i18n.h"
#include "routes/text.h"

namespace zorel::routes {

using i18n::T;

namespace {

// The core rule types the grammar turns into kinds.
const std::map<std::string, std::string, std::less<>> kCoreTypes = {
    {"DOMAIN", "domain"}, {"DOMAIN-SUFFIX", "suffix"}, {"DOMAIN-KEYWORD", "keyword"},
    {"IP-CIDR", "ip"},    {"IP-CIDR6", "ip"},          {"GEOSITE", "geo"},
    {"GEOIP", "geoip"},   {"PROCESS-NAME", "app"},     {"DST-PORT", "port"},
};

// Core rule types that belong in a rule set, not in a user rule.
constexpr std::string_view kRefusedTypes[] = {
    "DOMAIN-REGEX",  "DOMAIN-WILDCARD",       "SRC-GEOIP",          "IP-ASN",
    "SRC-IP-ASN",    "IP-SUFFIX",             "SRC-IP-CIDR",        "SRC-IP-SUFFIX",
    "SRC-PORT",      "IN-PORT",               "DSCP",               "PROCESS-PATH",
    "PROCESS-NAME-REGEX", "PROCESS-PATH-REGEX", "PROCESS-NAME-WILDCARD", "PROCESS-PATH-WILDCARD",
    "NETWORK",       "UID",                   "IN-TYPE",            "IN-USER",
    "IN-NAME",       "AND",                   "OR",                 "NOT",
    "RULE-SET",      "SUB-RULE",              "MATCH",
};

// App bundles whose web pages are loaded by the process named below; AppNote uses the pair to
// explain what a rule for them reaches.
constexpr std::string_view kWebKitApps[] = {"Safari.app", "Safari Technology Preview.app"};
constexpr std::string_view kWebKitProcess = "com.apple.WebKit.Networking";

// Reads back the AND line that UserRule::Mihomo writes for a port rule with a network. The groups
// are the network, the ports and an optional tail such as a policy name, which PortRule ignores.
// Compiled once, on first use.
const RE2& portPattern() {
  static const RE2 re(R"((?i)^AND,\(\(NETWORK,(TCP|UDP)\),\(DST-PORT,([0-9/-]+)\)\)(,.*)?$)");
  return re;
}

// Without arguments the text skips Sprintf, so a percent sign in it would stay as written.
Error errorf(std::string_view zh, std::string_view en) { return Error(T(zh, en)); }

template <class... A>
Error errorf(std::string_view zh, std::string_view en, const A&... args) {
  return Error(Sprintf(T(zh, en), args...));
}

// Text between the first and the second "," (or the end); empty without a ",".
std::string_view secondField(std::string_view text) {
  size_t c = text.find(',');
  if (c == std::string_view::npos) return {};
  std::string_view rest = text.substr(c + 1);
  return rest.substr(0, rest.find(','));
}

std::string_view firstField(std::string_view text) { return text.substr(0, text.find(',')); }

bool isBundle(std::string_view name) {
  // The size test refuses a bare ".app". Off macOS nothing counts as a bundle, so Mihomo then
  // writes a plain process-name rule.
  return kMacOS && name.size() > 4 && AsciiLower(name.substr(name.size() - 4)) == ".app";
}

// ---- addresses ----

std::string formatV4(const unsigned char* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// RFC 5952 text; an IPv4-mapped address reads "::ffff:a.b.c.d".
std::string formatV6(const unsigned char* b) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(b, b + 12, kMapped)) return "::ffff:" + formatV4(b + 12);
  uint16_t w[8];
  // Joins byte pairs, high byte first, into the eight groups of the text form.
  for (int i = 0; i < 8; i++) w[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  int bestAt = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (w[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && w[j] == 0) j++;
    // Only a run of two or more zero groups is shortened, and the strict comparison keeps the
    // first of equal runs: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    if (j - i > bestLen && j - i >= 2) {
      bestAt = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; i++) {
    if (i == bestAt) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    // After "::" the text already ends in a colon, so no other is added.
    if (!out.empty() && out.back() != ':') out += ":";
    out += Sprintf("%x", w[i]);
  }
  return out;
}

// An IPv4 address uses only the first four bytes of b; the rest stay unused.
struct addr {
  bool v4 = false;
  unsigned char b[16]{};
};

std::optional<addr> parseAddr(std::string_view text) {
  // inet_pton needs NUL-terminated text, which a view doesn't promise, so the text is copied.
  std::string s(text);
  addr a;
  if (inet_pton(AF_INET, s.c_str(), a.b) == 1) {
    a.v4 = true;
    return a;
  }
  if (s.find(':') != std::string::npos && inet_pton(AF_INET6, s.c_str(), a.b) == 1) return a;
  return std::nullopt;
}

std::string formatAddr(const addr& a) { return a.v4 ? formatV4(a.b) : formatV6(a.b); }

// A decimal number without sign or leading zeros (for prefix lengths).
std::optional<int> prefixBits(std::string_view s) {
  // At most three digits keep v below 1000, so it can't overflow. "0" is fine, "08" is refused.
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Gives the one stored spelling of an address or range, with the prefix length always written out.
// Same and Valid compare this text, so two spellings of one range must come out equal.
std::optional<std::string> parseIP(std::string_view text) {
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::string_view a = text.substr(0, slash);
    // A zone such as "%en0" is accepted only on a single address, not on a range.
    if (a.find('%') != std::string_view::npos) return std::nullopt;
    auto ad = parseAddr(a);
    auto bits = prefixBits(text.substr(slash + 1));
    if (!ad || !bits) return std::nullopt;
    int max = ad->v4 ? 32 : 128;
    if (*bits > max) return std::nullopt;
    int bytes = ad->v4 ? 4 : 16;
    for (int i = 0; i < bytes; i++) {
      int keep = std::clamp(*bits - 8 * i, 0, 8);
      ad->b[i] &= static_cast<unsigned char>(0xff00 >> keep);
    }
    return formatAddr(*ad) + "/" + std::to_string(*bits);
  }
  std::string_view a = text;
  if (size_t pct = a.find('%'); pct != std::string_view::npos) {
    // A zone needs an IPv6 address before it and a name after it: "fe80::1%en0" is read as
    // fe80::1, while "fe80::1%" is refused.
    if (a.find(':') == std::string_view::npos || pct + 1 == a.size()) return std::nullopt;
    a = a.substr(0, pct);
  }
  auto ad = parseAddr(a);
  if (!ad) return std::nullopt;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (!ad->v4 && std::equal(ad->b, ad->b + 12, kMapped)) {
    addr v4{.v4 = true};
    std::copy(ad->b + 12, ad->b + 16, v4.b);
    ad = v4;
  }
  return formatAddr(*ad) + (ad->v4 ? "/32" : "/128");
}

// ---- domains ----

Result<std::pair<std::string, bool>> parseDomain(std::string_view input) {
  std::string text(input);
  // Text that doesn't read as a link is left alone, and the cuts below apply to it as to a bare
  // name with a path or port.
  if (text.find("://") != std::string::npos)
    if (auto l = parseLink(text); l && !l->hostname.empty()) text = l->hostname;
  text = text.substr(0, text.find('/'));
  text = text.substr(0, text.find(':'));
  bool wild = false;
  if (hasPrefix(text, "*.")) {
    text = text.substr(2);
    wild = true;
  } else if (hasPrefix(text, ".")) {
    text = text.substr(1);
    wild = true;
  }
  text = toLower(text);
  if (hasSuffix(text, ".")) text.pop_back();
  // Captures by reference, so the message shows the name as cut and lower-cased so far.
  auto bad = [&] { return std::unexpected(errorf("不是有效的域名: %s", "Not a valid domain: %s", text)); };
  // UTS #46 lookup, non-transitional, with the hyphen and joiner checks. The STD3 rules
  // are applied by the label check below: libidn2's own STD3 switch drops the characters
  // it disallows instead of refusing the name.
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &out, IDN2_NONTRANSITIONAL);
  // Frees the library's buffer on every way out, including the refusals below.
  std::unique_ptr<uint8_t, decltype(&std::free)> hold(out, &std::free);
  if (rc != IDN2_OK || !out) return bad();
  std::string ascii(reinterpret_cast<const char*>(out));
  // A name needs at least one dot; localhost is the sole exception.
  if (ascii.empty() || (ascii.find('.') == std::string::npos && ascii != "localhost")) return bad();
  for (auto label : splitAll(ascii, '.')) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return bad();
    // The name is in ASCII form by now, so other scripts appear as "xn--" labels and pass, while
    // an underscore is refused.
    for (char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return bad();
  }
  return std::pair{ascii, wild};
}

// ---- geo lists ----

Result<std::string> parseGeo(std::string_view kind, std::string_view text, bool typed) {
  std::string name = toLower(trimSpace(text));
  std::string_view label = kind == "geoip" ? "GeoIP" : "GeoSite";
  // "@" may follow a GeoSite name, as in "google@cn", but can't start it, since the part before it
  // is what gets looked up.
  bool ok = !name.empty() && name.size() <= 64 && name[0] != '@';
  for (char c : name) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '!' ||
         (kind == "geo" && c == '@');
  }
  if (!ok) return std::unexpected(errorf("不是 %s 列表的名字: %s", "Not the name of a %s list: %s", label, text));
  // Country codes are stored in upper case, longer names such as "private" in lower case, so that
  // Valid finds them unchanged.
  if (kind == "geoip" && name.size() == 2) name = asciiUpper(name);
  // Only typed text is checked against the data, so a stored rule stays valid when a list
  // disappears. If the data can't be read, geoHeld gives 2 and the name is accepted.
  if (!typed || geoHeld(kind, name) != 1) return name;
  std::vector<std::string> near;
  if (auto names = geodata::HookNames(kind)) near = nearLists(**names, name);
  if (!near.empty())
    return std::unexpected(errorf("%s 数据里没有叫 %s 的列表，是不是：%s", "The %s data has no list called %s. Did you mean: %s",
                                  label, name, Join(near, T("、", ", "))));
  return std::unexpected(errorf("%s 数据里没有叫 %s 的列表", "The %s data has no list called %s", label, name));
}

// ---- programs ----

Result<std::string> parseApp(std::string_view text) {
  std::string name = AppOf(text);
  // A comma would start a new field in the core's rule line.
  bool bad = name.empty() || name == "." || name == ".." || name.size() > 255 || name.find(',') != std::string::npos;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) bad = true;
  if (bad) return std::unexpected(errorf("不是应用的进程名: %s", "Not a program's name: %s", text));
  return name;
}

// ---- ports ----

struct portRange {
  uint16_t lo = 0, hi = 0;
  std::string String() const { return lo == hi ? std::to_string(lo) : Sprintf("%d-%d", int(lo), int(hi)); }
};

// Takes the network from either end: "tcp 443" and "443/tcp" both give "tcp" and "443". Without a
// separator, as in "tcp443", the text comes back whole with an empty network. The text must be in
// lower case already.
std::pair<std::string, std::string> cutNetwork(std::string_view t) {
  auto sep = [](char c) { return c == ' ' || c == ':' || c == '/'; };
  for (std::string_view word : {"tcp", "udp"}) {
    if (hasPrefix(t, word) && t.size() > word.size() && sep(t[word.size()]))
      return {std::string(word), std::string(trimSpace(t.substr(word.size() + 1)))};
    if (hasSuffix(t, word) && t.size() > word.size() && sep(t[t.size() - word.size() - 1]))
      return {std::string(word), std::string(trimSpace(t.substr(0, t.size() - word.size() - 1)))};
  }
  return {"", std::string(t)};
}

// Items split at runs of "/", ",", "，", "、", space and tab.
std::vector<std::string> portItems(std::string_view text) {
  // The loop below looks at single bytes, so the multi-byte Chinese commas must become "," first.
  std::string s = ReplaceAll(ReplaceAll(text, "，", ","), "、", ",");
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '/' || c == ',' || c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has no promised content, so it must be cleared before reuse.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<uint32_t> portNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so a long run of digits stops before v can overflow.
    if (v > 65535) return std::nullopt;
  }
  return v;
}

// One bad item refuses the whole text. "80 - 90" fails as well, because the spaces make "-" an
// item of its own.
std::optional<std::vector<portRange>> readPorts(std::string_view text) {
  auto items = portItems(text);
  if (items.empty() || items.size() > 28) return std::nullopt;
  std::vector<portRange> out;
  for (const auto& item : items) {
    size_t dash = item.find('-');
    auto n = portNumber(std::string_view(item).substr(0, dash));
    // A single port becomes a range with equal ends, while "443-" fails on its empty upper end.
    auto m = dash == std::string::npos ? n : portNumber(std::string_view(item).substr(dash + 1));
    // portNumber lets 0 through, so it is refused here, along with ranges that run backwards.
    if (!n || !m || *n < 1 || *m < *n) return std::nullopt;
    out.push_back(portRange{static_cast<uint16_t>(*n), static_cast<uint16_t>(*m)});
  }
  return out;
}

// "TCP 8000-8010, 9000" is stored as "tcp:8000-8010/9000". The items are joined by "/" because a
// comma would end the value's field in a rule line; cutNetwork and portItems read this form back,
// as Valid requires.
Result<std::string> parsePorts(std::string_view text) {
  auto [network, rest] = cutNetwork(toLower(trimSpace(text)));
  auto items = readPorts(rest);
  if (!items) return std::unexpected(errorf("不是端口或端口范围: %s", "Not a port or a range of ports: %s", text));
  std::vector<std::string> parts;
  for (const auto& r : *items) {
    for (int port : kBlockedPorts) {
      // A range is refused if a blocked port lies anywhere inside it, not just at its ends.
      if (r.lo <= port && port <= r.hi) {
        if (port == 53)
          return std::unexpected(errorf("53 是 DNS 的端口，所有域名的查询都经过它，不能按它分流。",
                                        "Port 53 is DNS, which every name is looked up by: a rule can't go by it."));
        return std::unexpected(errorf(
            "所有网站都用 %d 端口，按它分流会带走全部网页的连接。要让一个网站走这里，写它的域名。",
            "Every website uses port %d: a rule for it would take all web traffic. To send a site here, add its domain.",
            port));
      }
    }
    parts.push_back(r.String());
  }
  std::string value = Join(parts, "/");
  return network.empty() ? value : network + ":" + value;
}

// ---- the grammar ----

struct kinded {
  std::string kind, value;
};

// Looks for a kind written in the text: a "geoip:" or "geosite:" prefix or a core rule line. An
// empty kind means that there was none, and an error that the type can't be used here.
Result<kinded> selfKinded(std::string_view t) {
  if (size_t colon = t.find(':'); colon != std::string_view::npos) {
    std::string head = toLower(trimSpace(t.substr(0, colon)));
    std::string tail(trimSpace(t.substr(colon + 1)));
    if (head == "geoip") return kinded{"geoip", tail};
    if (head == "geosite") return kinded{"geo", tail};
  }
  // Must come before the refusal below: AND is a refused type, yet the AND line of a port rule is
  // allowed.
  if (auto port = PortRule(t)) return kinded{"port", port->first.empty() ? port->second : port->first + ":" + port->second};
  if (t.find(',') != std::string_view::npos) {
    std::string type = toUpper(trimSpace(firstField(t)));
    if (refusedType(type) || (type == "PROCESS-NAME" && !kAppRules))
      return std::unexpected(errorf("%s 规则不能在这里添加，可以写进规则集文件，再导入规则集",
                                    "A %s rule can't be added here. Put it in a rule set file and import that", type));
    // An unknown first field isn't an error: "8000,9000" falls through here and is later read as
    // ports.
    std::string kind = kindOfType(type);
    if (!kind.empty()) return kinded{kind, std::string(trimSpace(secondField(t)))};
  }
  return kinded{};
}

// True for a pasted IP or GeoIP line without "no-resolve", which lets the core look names up for
// it. "geoip:cn" has no comma and gives false.
bool pastedResolve(std::string_view text) {
  std::string_view t = trimSpace(text);
  size_t comma = t.find(',');
  if (comma == std::string_view::npos) return false;
  std::string kind = kindOfType(toUpper(trimSpace(t.substr(0, comma))));
  if (kind != "ip" && kind != "geoip") return false;
  for (auto part : splitAll(t.substr(comma + 1), ','))
    if (equalFold(trimSpace(part), "no-resolve")) return false;
  return true;
}

bool isKind(std::string_view kind) {
  const auto& k = Kinds();
  return std::find(k.begin(), k.end(), kind) != k.end();
}

// Reads the value by its kind. An empty kind is guessed in the order ports, IP, GeoSite list,
// domain with subdomains, and the first that fits wins.
Result<UserRule> parseValue(std::string kind, std::string_view text, std::string_view route, bool typed) {
  auto make = [&](std::string k, std::string v) {
    return UserRule{.Kind = std::move(k), .Value = std::move(v), .Route = std::string(route)};
  };
  if (kind == "geo" || kind == "geoip") {
    auto name = parseGeo(kind, text, typed);
    if (!name) return std::unexpected(name.error());
    return make(kind, *name);
  }
  // Comes before the IP test but can't take an address, because dots and colons aren't port text.
  if (kind.empty() && looksLikePorts(text)) kind = "port";
  if (kind == "port") {
    auto v = parsePorts(text);
    if (!v) return std::unexpected(v.error());
    return make("port", *v);
  }
  if (kind == "app") {
    auto v = parseApp(text);
    if (!v) return std::unexpected(v.error());
    return make("app", *v);
  }
  if (kind.empty() || kind == "ip") {
    if (auto ip = parseIP(text)) return make("ip", *ip);
    if (kind == "ip") return std::unexpected(errorf("不是 IP 或 IP 段: %s", "Not an IP or an IP range: %s", text));
    // A bare word such as "netflix" becomes a list only if the data surely holds it. parseGeo also
    // accepts names while the data can't be read, hence the second test for 0; otherwise the word
    // goes on as a domain.
    if (typed && text.find_first_of(".:/") == std::string_view::npos) {
      auto name = parseGeo("geo", text, typed);
      if (name && geoHeld("geo", *name) == 0) return make("geo", *name);
    }
    kind = "suffix";
  }
  if (kind == "keyword") {
    std::string v = toLower(text);
    if (v.find_first_of(", \t/") == std::string::npos) return make("keyword", v);
    return std::unexpected(
        errorf("关键词里不能有逗号、空格或斜杠: %s", "A keyword can't have commas, spaces or slashes: %s", v));
  }
  // Kinds() leaves out "app", which was dealt with above, so an unknown kind ends here and what
  // remains is suffix or domain.
  if (!isKind(kind)) return std::unexpected(errorf("未知规则类型: %s", "Unknown kind of rule: %s", kind));
  auto d = parseDomain(text);
  if (!d) return std::unexpected(d.error());
  // "*.example.com" asks for subdomains, which a rule for one name wouldn't match.
  if (d->second && kind == "domain") kind = "suffix";
  return make(kind, d->first);
}

std::string portsShown(std::string_view ports) { return ReplaceAll(ports, "/", ", "); }

}  // namespace

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> k = {"suffix", "domain", "keyword", "ip", "geo", "geoip", "port"};
  return k;
}

// Works on a copy, since the list behind Kinds() is shared.
std::vector<std::string> AllKinds() {
  std::vector<std::string> out = Kinds();
  out.push_back("app");
  return out;
}

// The lookup is case-sensitive, so callers pass the type in upper case; an unknown type gives
// empty text.
std::string kindOfType(std::string_view coreType) {
  auto it = kCoreTypes.find(coreType);
  return it == kCoreTypes.end() ? std::string() : it->second;
}

bool refusedType(std::string_view coreType) {
  return std::find(std::begin(kRefusedTypes), std::end(kRefusedTypes), coreType) != std::end(kRefusedTypes);
}

// These are the kinds that Mihomo writes with ",no-resolve", so Core relies on this test before
// removing it.
bool Resolvable(std::string_view kind) { return kind == "ip" || kind == "geoip"; }

Result<UserRule> parseRule(std::string_view kind, std::string_view text, std::string_view route, bool typed) {
  std::string_view t = trimSpace(text);
  if (t.empty()) {
    if (kind == "app") return std::unexpected(errorf("先写应用的进程名", "Type the program's name first"));
    if (kind == "geo" || kind == "geoip") return std::unexpected(errorf("先写列表的名字", "Type the list's name first"));
    if (kind == "port") return std::unexpected(errorf("先写端口", "Type a port first"));
    return std::unexpected(errorf("先写一个域名或 IP", "Type a domain or an IP first"));
  }
  std::string k(kind);
  std::string value(t);
  bool resolve = false;
  // A kind found in typed text overrides the caller's. Stored values skip this step, so their kind
  // is never read out of the value.
  if (typed) {
    auto pasted = selfKinded(t);
    if (!pasted) return std::unexpected(pasted.error());
    if (!pasted->kind.empty()) {
      k = pasted->kind;
      value = pasted->value;
      resolve = pastedResolve(text);
    }
  }
  auto rule = parseValue(k, value, route, typed);
  if (!rule) return rule;
  // Set only if the pasted line allowed look-ups and the final kind can use them, so it is false
  // for stored and plain text.
  rule->Resolve = resolve && Resolvable(rule->Kind);
  return rule;
}

Result<UserRule> ParseRule(std::string_view kind, std::string_view text, std::string_view route) {
  return parseRule(kind, text, route, true);
}

// Returns the network in lower case, or empty for DST-PORT, and the ports as written. They aren't
// checked here; parsePorts does that for typed rules.
std::optional<std::pair<std::string, std::string>> PortRule(std::string_view line) {
  std::string_view t = trimSpace(line);
  std::string network, ports;
  if (RE2::FullMatch(re2::StringPiece(t.data(), t.size()), portPattern(), &network, &ports))
    return std::pair{AsciiLower(network), ports};
  if (equalFold(trimSpace(firstField(t)), "DST-PORT")) return std::pair{std::string(), std::string(trimSpace(secondField(t)))};
  return std::nullopt;
}

// Reduces a path to the name that a rule stores: "C:\Apps\Foo.exe" gives "Foo.exe".
std::string AppOf(std::string_view path) {
  std::string s = ReplaceAll(trimSpace(path), "\\", "/");
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (kMacOS) {
    std::string lower = AsciiLower(s);
    // The first bundle in the path wins, so on macOS
    // "/Applications/Safari.app/Contents/MacOS/Safari" gives "Safari.app" and not the program
    // inside it.
    size_t at = lower.find(".app/", 1);
    if (at != std::string::npos) s = s.substr(0, at + 4);
  }
  if (s.empty()) return {};
  size_t slash = s.rfind('/');
  // The last element is trimmed too, so that a stored name reads back as itself.
  return std::string(trimSpace(slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1)));
}

std::string Site(std::string_view host) {
  std::string h(host);
  if (hasSuffix(h, ".")) h.pop_back();
  h = toLower(h);
  if (parseAddr(h)) return h;
  static const psl_ctx_t* psl = [] {
    // Prefers the newest list on the system and falls back to the one built into the library.
    const psl_ctx_t* p = psl_latest(nullptr);
    return p ? p : psl_builtin();
  }();
  if (psl)
    if (const char* d = psl_registrable_domain(psl, h.c_str())) return d;
  return h;
}

// Returns 0 when the list is held, 1 when the data is there but lacks it, and 2 when the data
// can't be read. Callers must keep 1 and 2 apart, as only 1 justifies a refusal.
int geoHeld(std::string_view kind, std::string_view name) {
  auto names = geodata::HookNames(kind);
  if (!names || !*names) return 2;
  // "lan" counts as held without being looked up in the data.
  if (kind == "geoip" && name == "lan") return 0;
  // The part from "@" on isn't in the list's name. The binary search needs names that are sorted
  // and in lower case.
  std::string key = AsciiLower(name.substr(0, name.find('@')));
  return std::binary_search((*names)->begin(), (*names)->end(), key) ? 0 : 1;
}

std::vector<std::string> nearLists(const std::vector<std::string>& names, std::string_view name) {
  std::string n = AsciiLower(name.substr(0, name.find('@')));
  std::vector<std::string> out;
  // Names that start with the text come first, then those that merely contain it, three at most in
  // total.
  for (const auto& s : names)
    if (out.size() < 3 && hasPrefix(s, n)) out.push_back(s);
  for (const auto& s : names)
    if (out.size() < 3 && !hasPrefix(s, n) && s.find(n) != std::string::npos) out.push_back(s);
  return out;
}

bool looksLikePorts(std::string_view text) {
  auto [network, rest] = cutNetwork(toLower(trimSpace(text)));
  std::string s = ReplaceAll(ReplaceAll(rest, "，", ","), "、", ",");
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') digit = true;
    else if (std::string_view("-/, \t").find(c) == std::string_view::npos) return false;
  }
  // At least one digit is needed, so a lone "-" isn't taken for ports.
  return digit;
}

// Undoes the joining in parsePorts: "tcp:443" gives "tcp" and "443", and "443" an empty network.
std::pair<std::string, std::string> splitPorts(std::string_view value) {
  size_t colon = value.find(':');
  if (colon == std::string_view::npos) return {"", std::string(value)};
  return {std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))};
}

std::string portShown(std::string_view value) {
  auto [network, ports] = splitPorts(value);
  if (!network.empty()) return asciiUpper(network) + " " + portsShown(ports);
  return Sprintf(T("端口 %s", "Port %s"), portsShown(ports));
}

std::string KindName(std::string_view kind) {
  if (kind == "domain") return std::string(T("仅此域名", "This domain only"));
  if (kind == "keyword") return std::string(T("关键词", "Keyword"));
  if (kind == "ip") return std::string(T("IP 段", "IP range"));
  if (kind == "geo") return std::string(T("GeoSite 域名库", "GeoSite list"));
  if (kind == "geoip") return std::string(T("GeoIP 地址库", "GeoIP list"));
  if (kind == "port") return std::string(T("端口", "Port"));
  if (kind == "app") return std::string(T("应用", "App"));
  return std::string(T("域名及子域名", "Domain and subdomains"));
}

bool IsWebKit(std::string_view name) { return kMacOS && equalFold(name, kWebKitProcess); }

bool UsesWebKit(std::string_view name) {
  if (!kMacOS) return false;
  for (auto app : kWebKitApps)
    if (equalFold(name, app)) return true;
  return false;
}

// Empty text means that there is nothing to explain, which is always so off macOS.
std::string AppNote(std::string_view name) {
  if (UsesWebKit(name))
    return Sprintf(T("%[1]s 的网页不是它自己连的，是 macOS 的 WebKit 网络进程（%[2]s）连的，这条规则管不到网页，只管 %[1]s 自己发出的连接。",
                     "%[1]s doesn't load its pages itself: macOS's WebKit networking process (%[2]s) does, so this rule "
                     "won't reach web pages, only what %[1]s itself connects to."),
                   name, kWebKitProcess);
  if (IsWebKit(name))
    return std::string(
        T("这是 macOS 的 WebKit 网络进程：Safari 的网页，和所有用系统 WebKit 显示网页的应用，都由它连网。内核分不出它在替哪个应用连，这条规则会把它们一起管到。",
          "This is macOS's WebKit networking process: it connects for Safari's pages and for every app that shows web "
          "pages with the system's WebKit. The core can't tell which app it is working for, so this rule takes them all."));
  return {};
}

// ---- methods of UserRule ----

std::string UserRule::Mihomo() const {
  // Writes the core's line without a policy. An unmatched kind falls through to DOMAIN-SUFFIX at
  // the end.
  if (Kind == "domain") return "DOMAIN," + Value;
  if (Kind == "keyword") return "DOMAIN-KEYWORD," + Value;
  // With no-resolve the core doesn't look a name up just to test this rule. IPv6 ranges are
  // written with the same type.
  if (Kind == "ip") return "IP-CIDR," + Value + ",no-resolve";
  if (Kind == "geo") return "GEOSITE," + Value;
  if (Kind == "geoip") return "GEOIP," + Value + ",no-resolve";
  if (Kind == "port") {
    auto [network, ports] = splitPorts(Value);
    if (network.empty()) return "DST-PORT," + ports;
    // "tcp:443" gives "AND,((NETWORK,TCP),(DST-PORT,443))", the form that portPattern reads back.
    return "AND,((NETWORK," + toUpper(network) + "),(DST-PORT," + ports + "))";
  }
  if (Kind == "app") {
    // A bundle is a folder, so the rule matches every program whose path runs through it, helpers
    // included.
    if (isBundle(Value)) return "PROCESS-PATH-WILDCARD,*/" + Value + "/*";
    return "PROCESS-NAME," + Value;
  }
  return "DOMAIN-SUFFIX," + Value;
}

std::string UserRule::Core() const {
  std::string text = Mihomo();
  // 11 is the length of ",no-resolve" with its comma.
  if (Resolve && Resolvable(Kind) && hasSuffix(text, ",no-resolve")) text.resize(text.size() - 11);
  return text;
}

std::string UserRule::Describe() const {
  if (Kind == "ip") return Sprintf(T("IP %s", "IP %s"), Value);
  if (Kind == "app") {
    if (IsWebKit(Value))
      return Sprintf(T("应用 %s（Safari 的网页和所有内嵌网页的应用）", "App %s (Safari's pages and every app with web pages in it)"), Value);
    if (UsesWebKit(Value)) return Sprintf(T("应用 %s（不含网页）", "App %s (not its web pages)"), Value);
    return Sprintf(T("应用 %s", "App %s"), Value);
  }
  if (Kind == "geo") return Sprintf(T("GeoSite 列表 %s 里的域名", "Domains in the GeoSite list %s"), Value);
  if (Kind == "port") {
    auto [network, ports] = splitPorts(Value);
    if (!network.empty())
      return Sprintf(T("去端口 %[2]s 的 %[1]s 连接", "%[1]s connections to port %[2]s"), asciiUpper(network), portsShown(ports));
    return Sprintf(T("去端口 %s 的连接（TCP 和 UDP）", "Connections to port %s (TCP and UDP)"), portsShown(ports));
  }
  if (Kind == "geoip") return Sprintf(T("GeoIP 列表 %s 里的地址", "Addresses in the GeoIP list %s"), Value);
  if (Kind == "domain") return Sprintf(T("仅 %s", "Only %s"), Value);
  if (Kind == "keyword") return Sprintf(T("名字含 “%s” 的域名", "Domains containing “%s”"), Value);
  return Sprintf(T("%s 及其子域名", "%s and its subdomains"), Value);
}

Status UserRule::Valid() const {
  auto parsed = parseRule(Kind, Value, Route, false);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->Kind != Kind || parsed->Value != Value)
    return std::unexpected(errorf("规则写法不对: %s", "Malformed rule: %s", Value));
  return Ok();
}

// Route and Resolve don't count, so the same value sent to another group is still the same rule.
bool UserRule::Same(const UserRule& other) const { return Kind == other.Kind && equalFold(Value, other.Value); }

// Unreadable data gives 2, not 1, so no rule is called unlisted while the lists are unavailable.
bool UserRule::Unlisted() const { return (Kind == "geo" || Kind == "geoip") && geoHeld(Kind, Value) == 1; }

// ---- list operations ----

std::vector<UserRule> Upsert(const std::vector<UserRule>& rules, const UserRule& rule) {
  std::vector<UserRule> out = rules;
  for (auto& r : out)
    if (r.Same(rule)) {
      // A known rule is replaced where it stands and keeps its place; a new one goes to the front
      // of the list.
      r = rule;
      return out;
    }
  out.insert(out.begin(), rule);
  return out;
}

std::vector<UserRule> Edit(const std::vector<UserRule>& rules, const UserRule& old, UserRule next) {
  auto it = std::find_if(rules.begin(), rules.end(), [&](const UserRule& r) { return r.Same(old); });
  // If the old rule is gone, the edit becomes a plain insert or replacement.
  if (it == rules.end()) return Upsert(rules, next);
  size_t at = static_cast<size_t>(it - rules.begin());
  // The service is kept only while the rule stays in its group.
  next.Service = it->Route == next.Route ? it->Service : std::string();
  std::vector<UserRule> out;
  // The edited rule takes the old one's place, and any other rule equal to it is dropped: in [A,
  // B, C], changing A into C gives [C, B].
  for (size_t i = 0; i < rules.size(); i++) {
    if (i == at) out.push_back(next);
    else if (!rules[i].Same(next)) out.push_back(rules[i]);
  }
  return out;
}

// Drops every match, and returns the list unchanged when there is none.
std::vector<UserRule> Remove(const std::vector<UserRule>& rules, const UserRule& rule) {
  std::vector<UserRule> out;
  for (const auto& r : rules)
    if (!r.Same(rule)) out.push_back(r);
  return out;
}

}  // namespace zorel::routes

namespace zorel::routes {

// Expects the ports without a network, so split "tcp:443" first or the answer is false.
// "8000-8010/9000" holds 8005 but not 8011.
bool portsHold(std::string_view ports, int port) {
  auto items = readPorts(ports);
  if (!items) return false;
  for (const auto& r : *items)
    if (r.lo <= port && port <= r.hi) return true;
  return false;
}

// Makes the file-local cutNetwork available to other files; the text must be in lower case, or
// "TCP 443" keeps its network unsplit.
std::pair<std::string, std::string> CutNetwork(std::string_view lowered) { return cutNetwork(lowered); }

}  // namespace zorel::routes
