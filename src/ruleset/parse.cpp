/*
 * Turns the text of a rule source into normalised rules, or reports that it is a whole
 * configuration. Parse refuses binary input, tests for a configuration through readConfig, and
 * otherwise sorts the lines from payload into classical rules, address prefixes and domain names,
 * of which one group becomes the Set. parseTarget shares readConfig, where splitRule separates the
 * target from a line and classicalRule normalises what is left. The address helpers give one
 * canonical text per network. Nothing is kept between calls except a compiled pattern.
 */
#include "ruleset/parse.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"

namespace zorel::ruleset {

using i18n::T;

namespace {

// RULE-SET, SUB-RULE and MATCH are absent, so classicalRule refuses them. Keep the array size
// equal to the number of names: a larger size would add empty views, and known("") would then be
// true.
constexpr std::array<std::string_view, 33> kKinds = {
    "DOMAIN",        "DOMAIN-SUFFIX",         "DOMAIN-KEYWORD",        "DOMAIN-REGEX",  "DOMAIN-WILDCARD",
    "GEOSITE",       "GEOIP",                 "SRC-GEOIP",             "IP-ASN",        "SRC-IP-ASN",
    "IP-CIDR",       "IP-CIDR6",              "SRC-IP-CIDR",           "IP-SUFFIX",     "SRC-IP-SUFFIX",
    "SRC-PORT",      "DST-PORT",              "IN-PORT",               "DSCP",          "PROCESS-NAME",
    "PROCESS-PATH",  "PROCESS-NAME-REGEX",    "PROCESS-PATH-REGEX",    "PROCESS-NAME-WILDCARD",
    "PROCESS-PATH-WILDCARD", "NETWORK",       "UID",                   "IN-TYPE",       "IN-USER",
    "IN-NAME",       "AND",                   "OR",                    "NOT"};

bool known(std::string_view k) { return std::find(kKinds.begin(), kKinds.end(), k) != kKinds.end(); }

// The rest of the line is one value: logic rules and patterns hold commas of their own.
// Patterns are never matched here; the core matches them.
bool wholeValue(std::string_view k) {
  return k == "AND" || k == "OR" || k == "NOT" || k == "DOMAIN-REGEX" || k == "PROCESS-NAME-REGEX" ||
         k == "PROCESS-PATH-REGEX";
}
// Kinds whose value classicalRule folds to lower case. The regex kinds stay out because case
// carries meaning in a pattern: \S and \s are opposites.
bool lowered(std::string_view k) {
  return k == "DOMAIN" || k == "DOMAIN-SUFFIX" || k == "DOMAIN-KEYWORD" || k == "DOMAIN-WILDCARD";
}
bool prefixKind(std::string_view k) { return k == "IP-CIDR" || k == "IP-CIDR6" || k == "SRC-IP-CIDR"; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Finds a nested condition such as "(RULE-SET,ads)" inside a logic rule. The closing [,)] requires
// the whole word, so "(MATCHER,x)" does not count. The pattern is compiled once, on first use.
const RE2& nestedRef() {
  static const RE2 re(R"((?i)\(\s*(RULE-SET|SUB-RULE|MATCH)\s*[,)])");
  return re;
}

// "^[A-Za-z][A-Za-z0-9-]*,"
bool ruleHead(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (size_t i = 1; i < s.size(); i++) {
    char c = s[i];
    if (c == ',') return true;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return false;
}

// "^[a-z0-9_*-]+(\.[a-z0-9_*-]+)+$"
bool domainShape(std::string_view s) {
  // labels counts the dots passed and run the length of the current label. "a..b", ".a.b" and
  // "a.b." fail on an empty label, and "localhost" fails with a single one. Capitals are refused,
  // so the caller lowers the text first.
  int labels = 0;
  size_t run = 0;
  for (char c : s) {
    if (c == '.') {
      if (run == 0) return false;
      labels++;
      run = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '*' || c == '-';
    if (!ok) return false;
    run++;
  }
  if (run == 0) return false;
  return labels + 1 >= 2;
}

// The result has at least one field, even for empty input, so callers may read the first
// unchecked. Empty fields are kept: "a,,b" gives three. The views point into the argument and must
// not outlive it.
std::vector<std::string_view> splitComma(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t c = s.find(',', start);
    out.push_back(TrimSpace(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start)));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  return out;
}

// A plain YAML scalar that the core's reader would take as something other than a string.
bool plainNonString(const YAML::Node& n) {
  if (n.Tag() != "?") return false;  // quoted or tagged: a string
  const std::string& s = n.Scalar();
  static const char* kWords[] = {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
                                 ".inf", "-.inf", "+.inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
  if (s.empty()) return true;
  for (const char* w : kWords)
    if (s == w) return true;
  // Numbers: an optional sign, digits (with 0x/0o forms), an optional fraction and exponent.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') i++;
  if (i >= s.size()) return false;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0o") == 0) {
    i += 2;
    if (i >= s.size()) return false;
    for (; i < s.size(); i++)
      if (!std::isxdigit(static_cast<unsigned char>(s[i])) && s[i] != '_') return false;
    return true;
  }
  bool digits = false, dot = false, exp = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '_' && !exp) {
    } else if (c == '.' && !dot && !exp) {
      dot = true;
    } else if ((c == 'e' || c == 'E') && digits && !exp) {
      exp = true;
      if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) i++;
      if (i + 1 >= s.size()) return false;
    } else {
      return false;
    }
  }
  return digits;
}

// The items of a YAML list as lines: a non-string item becomes an empty line.
std::vector<std::string> listLines(const YAML::Node& list) {
  // The empty placeholder keeps the item visible to the caller: Parse passes over it without
  // counting it as bad, while readConfig counts it as skipped under the empty target.
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    if (item.IsScalar() && !plainNonString(item)) out.push_back(item.Scalar());
    else out.emplace_back();
  }
  return out;
}

std::optional<YAML::Node> loadYAML(std::string_view data) {
  try {
    return YAML::Load(std::string(data));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A cheap substring test that spares plain lists a full YAML parse. A hit proves nothing, since
// the word may sit in a comment or a value; readConfig still checks the top-level keys.
bool mayBeConfig(std::string_view data) {
  for (std::string_view k : {"rules", "proxies", "proxy-groups", "proxy-providers", "rule-providers"})
    if (data.find(k) != std::string_view::npos) return true;
  return false;
}

// Rules of one configuration grouped by target. names holds the order of first appearance, which
// the sorted maps lose, and it also lists targets whose rules were all skipped.
struct config {
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> rules;
  std::map<std::string, int64_t> skipped;
};

// Whether the data is a whole configuration, and what its rules send where.
bool readConfig(std::string_view data, config& out) {
  if (!mayBeConfig(data)) return false;
  auto root = loadYAML(data);
  if (!root || !root->IsMap()) return false;
  bool marked = false;
  try {
    for (auto it = root->begin(); it != root->end(); ++it) {
      if (!it->first.IsScalar()) continue;
      const std::string& k = it->first.Scalar();
      // A payload key means a rule list, so the document is not taken as a configuration even if a
      // marker key came before it.
      if (k == "payload") return false;
      if (k == "rules" || k == "proxies" || k == "proxy-groups" || k == "proxy-providers" || k == "rule-providers")
        marked = true;
    }
    if (!marked) return false;
    YAML::Node rules = (*root)["rules"];
    // A configuration without a rules list is still a configuration: the result is true with
    // nothing in out, and Parse then reports one without targets.
    if (!rules.IsDefined() || !rules.IsSequence()) return true;
    for (const std::string& line : listLines(rules)) {
      auto [rule, target] = splitRule(line);
      if (std::find(out.names.begin(), out.names.end(), target) == out.names.end()) out.names.push_back(target);
      auto norm = classicalRule(rule);
      // A rule that can't stand alone is counted against its target. "MATCH,Proxy" splits into
      // "MATCH" and "Proxy", classicalRule refuses MATCH, and skipped["Proxy"] goes up by one.
      if (norm && !target.empty()) out.rules[target].push_back(std::move(*norm));
      else out.skipped[target]++;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The lines of a source, and whether they came from a YAML payload.
std::pair<std::vector<std::string>, bool> payload(std::string_view data) {
  // YAML is tried only when the word occurs. If parsing fails, or payload is missing, empty or not
  // a list, the data is read as plain text lines instead.
  if (data.find("payload") != std::string_view::npos) {
    if (auto root = loadYAML(data); root && root->IsMap()) {
      try {
        YAML::Node list = (*root)["payload"];
        if (list.IsDefined() && list.IsSequence() && list.size() > 0) return {listLines(list), true};
      } catch (const std::exception&) {
      }
    }
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound includes data.size(), so text ending in a newline gives one last empty line and
  // empty data gives a single empty line; Parse ignores both.
  while (start <= data.size()) {
    size_t nl = data.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(data.substr(start));
      break;
    }
    lines.emplace_back(data.substr(start, nl - start));
    start = nl + 1;
  }
  return {std::move(lines), false};
}

// ---- addresses ----

std::optional<Addr> parse4(std::string_view s) {
  Addr a;
  a.v4 = true;
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      // Checking inside the digit loop stops a long run of digits before v can overflow.
      if (v > 255) return std::nullopt;
      i++;
    }
    size_t n = i - start;
    if (n == 0 || n > 3 || (n > 1 && s[start] == '0')) return std::nullopt;
    a.b[part++] = static_cast<uint8_t>(v);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      i++;
    }
  }
  if (i != s.size()) return std::nullopt;
  return a;
}

std::optional<Addr> parse6(std::string_view s) {
  // 45 characters is the longest textual IPv6 form, and the limit also keeps the copy within buf.
  // The copy is needed because inet_pton wants a terminated string, which a view does not promise.
  if (s.size() > 45 || s.find(':') == std::string_view::npos) return std::nullopt;
  char buf[64];
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = 0;
  Addr a;
  if (inet_pton(AF_INET6, buf, a.b) != 1) return std::nullopt;
  return a;
}

std::optional<Addr> parseAddrNoZone(std::string_view s) {
  if (s.find(':') != std::string_view::npos) return parse6(s);
  return parse4(s);
}

bool is4in6(const Addr& a) {
  if (a.v4) return false;
  for (int i = 0; i < 10; i++)
    if (a.b[i] != 0) return false;
  return a.b[10] == 0xff && a.b[11] == 0xff;
}

}  // namespace

std::optional<Addr> ParseAddr(std::string_view s) {
  if (size_t pct = s.find('%'); pct != std::string_view::npos) {
    // A zone belongs to IPv6 only and must not be empty.
    if (pct + 1 >= s.size() || s.find(':') == std::string_view::npos) return std::nullopt;
    // The zone is dropped, not stored: "fe80::1%eth0" gives the same Addr as "fe80::1".
    return parse6(s.substr(0, pct));
  }
  return parseAddrNoZone(s);
}

std::optional<Prefix> ParsePrefix(std::string_view s) {
  size_t slash = s.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr = s.substr(0, slash), bits = s.substr(slash + 1);
  if (addr.find('%') != std::string_view::npos) return std::nullopt;
  auto a = parseAddrNoZone(addr);
  if (!a) return std::nullopt;
  // At most three digits keep n below 1000, so the sum can't overflow. "/0" is valid, "/08" is
  // not.
  if (bits.empty() || bits.size() > 3 || (bits.size() > 1 && bits[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : bits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > (a->v4 ? 32 : 128)) return std::nullopt;
  return Prefix{*a, n};
}

Addr Unmap(Addr a) {
  if (!is4in6(a)) return a;
  Addr out;
  out.v4 = true;
  std::memcpy(out.b, a.b + 12, 4);
  return out;
}

std::string AddrString(const Addr& a) {
  if (a.v4) return Sprintf("%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
  if (is4in6(a)) return Sprintf("::ffff:%d.%d.%d.%d", a.b[12], a.b[13], a.b[14], a.b[15]);
  uint16_t g[8];
  for (int i = 0; i < 8; i++) g[i] = static_cast<uint16_t>(a.b[2 * i] << 8 | a.b[2 * i + 1]);
  // The longest run of two or more zero groups (the first of equal runs) becomes "::".
  int best = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) j++;
    // bestLen starts at 1, so a lone zero group is written as "0", and the strict comparison keeps
    // the first of equal runs.
    if (j - i > bestLen) {
      best = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  // 2001:db8:0:0:1:0:0:1 has two runs of length 2; the one at group 2 wins and the text is
  // "2001:db8::1:0:0:1". The colon test stops a third colon after "::".
  for (int i = 0; i < 8; i++) {
    if (i == best) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += Sprintf("%x", g[i]);
  }
  return out;
}

Prefix Masked(Prefix p) {
  int total = p.addr.v4 ? 32 : 128;
  for (int bit = p.bits; bit < total; bit++) p.addr.b[bit / 8] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
  return p;
}

bool Prefix::Contains(const Addr& a) const {
  // Families are not mixed: an IPv4-mapped IPv6 address must go through Unmap before it can match
  // an IPv4 prefix.
  if (a.v4 != addr.v4) return false;
  int full = bits / 8;
  if (std::memcmp(a.b, addr.b, full) != 0) return false;
  int rest = bits % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (a.b[full] & mask) == (addr.b[full] & mask);
}

// ---- rules ----

std::optional<std::string> classicalRule(std::string_view line) {
  size_t comma = line.find(',');
  std::string kind = upper(TrimSpace(line.substr(0, comma)));
  std::string_view rest = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
  if (!known(kind)) return std::nullopt;
  // The outer kind is known here, so the kind check alone would let a nested reference through.
  // The whole rule is refused, not just the nested condition.
  if ((kind == "AND" || kind == "OR" || kind == "NOT") &&
      RE2::PartialMatch(re2::StringPiece(rest.data(), rest.size()), nestedRef()))
    return std::nullopt;
  if (wholeValue(kind)) {
    std::string_view v = TrimSpace(rest);
    if (v.empty()) return std::nullopt;
    return kind + "," + std::string(v);
  }
  auto fields = splitComma(rest);
  std::string value(fields[0]);
  if (value.empty()) return std::nullopt;
  if (lowered(kind)) value = AsciiLower(value);
  // The prefix is only validated; its text goes out as written, host bits included. Either address
  // family passes for each of these kinds.
  if (prefixKind(kind) && !ParsePrefix(value)) return std::nullopt;
  bool noResolve = false, src = false;
  for (size_t i = 1; i < fields.size(); i++) {
    if (fields[i] == "no-resolve") noResolve = true;
    if (fields[i] == "src") src = true;
  }
  std::string out = kind + "," + value;
  if (noResolve) out += ",no-resolve";
  if (src) out += ",src";
  return out;
}

std::optional<std::string> cidrOf(std::string_view text) {
  if (auto p = ParsePrefix(text)) {
    Prefix m = Masked(*p);
    return AddrString(m.addr) + "/" + std::to_string(m.bits);
  }
  if (auto a = ParseAddr(text)) {
    Addr u = Unmap(*a);
    return AddrString(u) + (u.v4 ? "/32" : "/128");
  }
  return std::nullopt;
}

std::optional<std::string> domainOf(std::string_view text, bool fromYAML) {
  std::string low = AsciiLower(text);
  std::string_view test = low;
  // The leading "+." or "." is removed for the shape test only. In plain text ".example.com" is
  // returned as "+.example.com"; from YAML it keeps its form.
  if (!test.empty() && test[0] == '+') test.remove_prefix(1);
  if (!test.empty() && test[0] == '.') test.remove_prefix(1);
  if (!domainShape(test)) return std::nullopt;
  if (!fromYAML && !low.empty() && low[0] == '.') return "+" + low;
  return low;
}

std::pair<std::string, std::string> splitRule(std::string_view line) {
  std::vector<std::string_view> f;
  size_t start = 0;
  while (true) {
    size_t c = line.find(',', start);
    f.push_back(TrimSpace(line.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start)));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  auto join = [](const std::vector<std::string_view>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) {
      if (i) out += ',';
      out += parts[i];
    }
    return out;
  };
  std::string kind = upper(f[0]);
  if (f.size() >= 2 && kind == "MATCH") return {"MATCH", std::string(f[1])};
  // The value may hold commas, so the target is the last field:
  // "AND,((NETWORK,udp),(DST-PORT,443)),REJECT" gives the rule up to "443))" and the target
  // REJECT.
  if (f.size() >= 2 && (wholeValue(kind) || kind == "SUB-RULE")) {
    std::string target(f.back());
    f.pop_back();
    return {join(f), target};
  }
  if (f.size() >= 3) {
    std::string target(f[2]);
    std::vector<std::string_view> rule = {f[0], f[1]};
    for (size_t i = 3; i < f.size(); i++) rule.push_back(f[i]);
    return {join(rule), target};
  }
  return {std::string(line), ""};
}

std::string ConfigError::Error() const {
  if (Targets.empty())
    return std::string(T("这是一份完整配置，里面没有可以单独导入的规则",
                         "This is a whole config, and none of its rules can be imported on their own"));
  return std::string(T("这是一份完整配置，不是规则集", "This is a whole config, not a rule list"));
}

Result<Set> Parse(std::string_view data, ConfigError* cfgOut) {
  if (data.find('\0') != std::string_view::npos || !ValidUTF8(data))
    return Fail(T("暂不支持 .mrs 二进制格式，请用 .yaml 或 .list 版本",
                  "Binary .mrs lists aren't supported yet. Use the .yaml or .list version"));
  // This test must precede the line reading, which would otherwise take a configuration's YAML
  // lines for list entries.
  if (config c; readConfig(data, c)) {
    ConfigError e;
    for (const auto& name : c.names) {
      int64_t skipped = c.skipped.contains(name) ? c.skipped.at(name) : 0;
      e.Skipped += skipped;
      // A target with no usable rule is left out of Targets, yet its skipped rules are already in
      // the total.
      if (auto it = c.rules.find(name); it != c.rules.end() && !it->second.empty())
        e.Targets.push_back(ConfigTarget{name, static_cast<int64_t>(it->second.size()), skipped});
    }
    // The message depends on Targets, so it is built before e is moved away.
    std::string msg = e.Error();
    if (cfgOut) *cfgOut = std::move(e);
    return Fail(Error(msg, 0, kKindConfig));
  }
  auto [lines, fromYAML] = payload(data);
  std::vector<std::string> classical, prefixes, domains;
  int64_t bad = 0;
  for (const std::string& raw : lines) {
    std::string_view line = TrimSpace(raw);
    if (line.empty() || line[0] == '#' || line.starts_with("//") || line[0] == ';') continue;
    if (ruleHead(line)) {
      // A line with a rule head is settled here: an unknown kind such as "FOO,x" counts as bad and
      // is not tried as an address or a name.
      if (auto r = classicalRule(line)) classical.push_back(std::move(*r));
      else bad++;
      continue;
    }
    if (auto p = cidrOf(line)) {
      prefixes.push_back(std::move(*p));
      continue;
    }
    if (auto d = domainOf(line, fromYAML)) {
      domains.push_back(std::move(*d));
      continue;
    }
    bad++;
  }
  Set s;
  auto n = [](const std::vector<std::string>& v) { return static_cast<int64_t>(v.size()); };
  // One classical rule is enough to make the set classical, and the bare names and prefixes then
  // count as skipped. Without one the larger group wins and a tie goes to domains; with nothing
  // found, the empty domain set fails below.
  if (!classical.empty()) {
    s.Behavior = kClassical;
    s.Skipped = bad + n(domains) + n(prefixes);
    s.Rules = std::move(classical);
  } else if (domains.size() < prefixes.size()) {
    s.Behavior = kIPCIDR;
    s.Skipped = bad + n(domains);
    s.Rules = std::move(prefixes);
  } else {
    s.Behavior = kDomain;
    s.Skipped = bad + n(prefixes);
    s.Rules = std::move(domains);
  }
  if (s.Rules.empty())
    return Fail(T("没有找到可用的规则，请检查这是不是规则集", "No usable rules found. Check that this is a rule list"));
  return s;
}

Result<Set> parseTarget(std::string_view data, std::string_view target) {
  config c;
  if (data.find('\0') != std::string_view::npos || !ValidUTF8(data) || !readConfig(data, c))
    return Fail(T("这个来源不是完整配置，没有目标可选",
                  "This source isn't a whole config, so it has no targets to take rules from"));
  auto it = c.rules.find(std::string(target));
  // The name must match exactly, case included. A target whose rules were all skipped has no entry
  // in rules and fails here too.
  if (it == c.rules.end() || it->second.empty())
    return Fail(Sprintf(T("配置里没有发往「%s」的可用规则", "The config has no usable rules for %s"), target));
  Set s;
  s.Behavior = kClassical;
  s.Rules = std::move(it->second);
  if (auto sk = c.skipped.find(std::string(target)); sk != c.skipped.end()) s.Skipped = sk->second;
  return s;
}

std::pair<std::string, std::string> Target(std::string_view source) {
  constexpr std::string_view kMark = "#rules=";
  // The last marker counts, so a source that itself contains "#rules=" keeps the earlier one in
  // its link part.
  size_t at = source.rfind(kMark);
  if (at == std::string_view::npos) return {std::string(source), ""};
  return {std::string(source.substr(0, at)), std::string(source.substr(at + kMark.size()))};
}

std::string WithTarget(std::string_view source, std::string_view target) {
  // An empty target adds no marker, so Target gives the same pair back when neither part holds a
  // marker of its own.
  if (target.empty()) return std::string(source);
  return std::string(source) + "#rules=" + std::string(target);
}

}  // namespace zorel::ruleset
