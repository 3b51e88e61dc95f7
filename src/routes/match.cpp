/*
 * Works out which rule takes a connection without the core's help. Matches and takes both end in
 * MatchesConn, and ExplainConn walks the compiled lines in order, asking takes for plain lines and
 * the caller's SetMatch for rule sets, until the first hit. Matched and FindMatched go the other
 * way, from the type and payload the core reports back to a rule or service. ParseConn turns typed
 * text into the host, port and network such a question needs. No state is kept between calls.
 */
#include "routes/match.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/prefix.h"
#include "routes/services.h"
#include "routes/text.h"
#include "routes/user_rule.h"

namespace zorel::routes {

using i18n::T;

namespace {

std::string NormHost(std::string_view host) {
  std::string h(host);
  // Only one closing dot goes: "Example.com." becomes "example.com". Rule values are compared with
  // this result as they stand, so they must already be lower-case and without the dot.
  if (!h.empty() && h.back() == '.') h.pop_back();
  return AsciiLower(h);
}

// Lets "DOMAIN-SUFFIX" and "DomainSuffix" compare equal, both as "domainsuffix".
std::string NoDashes(std::string_view s) { return AsciiLower(ReplaceAll(s, "-", "")); }

}  // namespace

bool MatchesConn(const UserRule& r, std::string_view host, int port, bool udp, std::string_view address) {
  std::string h = NormHost(host);
  if (r.Kind == "ip") {
    auto p = ReadPrefix(r.Value);
    auto a = ReadAddr(address);
    return p && a && Contains(*p, *a);
  }
  if (r.Kind == "port") {
    if (port == 0) return false;
    auto [network, ports] = splitPorts(r.Value);
    // A port rule without a network word holds for TCP and UDP alike.
    if (!network.empty() && network != (udp ? "udp" : "tcp")) return false;
    return portsHold(ports, port);
  }
  if (r.Kind == "domain") return h == r.Value;
  // The added dot keeps the match on a label boundary: "example.com" takes "a.example.com" but not
  // "notexample.com".
  if (r.Kind == "suffix") return !h.empty() && (h == r.Value || h.ends_with("." + r.Value));
  if (r.Kind == "keyword") return !h.empty() && h.find(r.Value) != std::string::npos;
  return false;
}

bool Matches(const UserRule& r, std::string_view host, std::string_view address) {
  return MatchesConn(r, host, 0, false, address);
}

bool MatchesApp(const UserRule& r, std::string_view name, std::string_view path) {
  if (r.Kind != "app") return false;
  std::string p = ReplaceAll(path, "\\", "/");
  // On macOS a value like "Foo.app" is a bundle, looked for as a whole folder in the path, so
  // "/Applications/Foo.app/Contents/MacOS/Foo" matches whatever the name is. A bare ".app" falls
  // through to the name comparison.
  if (kMacOS && r.Value.size() > 4 && AsciiLower(std::string_view(r.Value).substr(r.Value.size() - 4)) == ".app")
    return AsciiLower(p).find("/" + AsciiLower(r.Value) + "/") != std::string::npos;
  std::string n(name);
  // The path counts only when there is no name; its last part is used, so "/usr/bin/curl/" gives
  // "curl".
  if (n.empty() && !p.empty()) {
    std::string t = p;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    if (t == "/") {
      n = "/";
    } else {
      size_t slash = t.rfind('/');
      n = slash == std::string::npos ? t : t.substr(slash + 1);
    }
  }
  return !n.empty() && EqualFoldAscii(n, r.Value);
}

bool Matched(const UserRule& r, std::string_view type, std::string_view payload) {
  if (r.Kind == "app") {
    // The rule's own core text is split at its first comma: the front is compared with the type,
    // dashes aside, and the rest with the payload.
    std::string m = r.Mihomo();
    size_t comma = m.find(',');
    if (comma == std::string::npos) return false;
    return EqualFoldAscii(ReplaceAll(std::string_view(m).substr(0, comma), "-", ""), type) &&
           EqualFoldAscii(payload, std::string_view(m).substr(comma + 1));
  }
  if (r.Kind == "geo") return EqualFoldAscii(type, "GeoSite") && EqualFoldAscii(payload, r.Value);
  if (r.Kind == "geoip") return EqualFoldAscii(type, "GeoIP") && EqualFoldAscii(payload, r.Value);
  if (r.Kind == "port") {
    auto [network, ports] = splitPorts(r.Value);
    // With a network the rule is a logical one in the core: tcp and 443 are expected as type AND
    // with payload "((Network,tcp) && (DstPort,443))".
    if (!network.empty())
      return EqualFoldAscii(type, "AND") &&
             EqualFoldAscii(payload, "((Network," + network + ") && (DstPort," + ports + "))");
    return EqualFoldAscii(type, "DstPort") && payload == ports;
  }
  std::string word;
  if (r.Kind == "suffix") word = "domainsuffix";
  else if (r.Kind == "domain") word = "domain";
  else if (r.Kind == "keyword") word = "domainkeyword";
  else if (r.Kind == "ip") word = "ipcidr";
  else return false;
  std::string t = NoDashes(type);
  // User rules have one kind for both address families, so the IPv6 type is folded into the common
  // one.
  if (r.Kind == "ip" && t == "ipcidr6") t = "ipcidr";
  return t == word && EqualFoldAscii(payload, r.Value);
}

bool takes(const Line& l, std::string_view host, int port, bool udp, std::string_view address) {
  if (!l.Set.empty()) return false;
  Rule rule = ruleOf(l.Text);
  if (rule.Kind.empty() || rule.Kind == "geo" || rule.Kind == "geoip") return false;
  return MatchesConn(UserRule{.Kind = rule.Kind, .Value = rule.Value}, host, port, udp, address);
}

bool Takes(const Line& l, std::string_view text) {
  if (ReadAddr(text)) return takes(l, "", 0, false, text);
  return takes(l, text, 0, false, "");
}

Explained ExplainConn(std::string_view host, int port, bool udp, const std::vector<UserRule>& rules,
                      const SetMatch& match, const std::vector<Route>& routes) {
  std::string name, address;
  if (ReadAddr(host)) address = std::string(host);
  else name = std::string(host);
  bool sure = true;
  for (const Line& l : Lines(routes, rules)) {
    if (l.Set.empty()) {
      if (takes(l, name, port, udp, address)) return {l.Route, l.Text, "", l.Mine, sure};
      // The line would look the name up and test its address, which is unknown here, so it might
      // have taken the connection. Answers from later lines are therefore not sure.
      if (l.Resolve && !name.empty()) sure = false;
      continue;
    }
    // With a port alone there is nothing to ask a set about.
    if (!match || (name.empty() && address.empty())) continue;
    if (auto text = match(l.Set, name, address)) return {l.Route, *text, l.Set, false, sure};
  }
  return {};
}

Result<Conn> ParseConn(std::string_view input) {
  Conn out;
  std::string text(TrimAsciiSpace(input));
  std::string lower = AsciiLower(text);
  // Only a network word in front, with its separator, is taken off: "tcpshield.com" is a host,
  // and a word behind the address ("example.com/udp") is not a leading one.
  for (std::string_view network : {"tcp", "udp"}) {
    // The strict size test keeps the index behind the word in range.
    if (lower.size() > network.size() && lower.starts_with(network) &&
        (lower[network.size()] == ' ' || lower[network.size()] == ':' || lower[network.size()] == '/')) {
      text = std::string(TrimAsciiSpace(std::string_view(text).substr(network.size() + 1)));
      out.UDP = network == "udp";
      break;
    }
  }
  // A link gives its host (with the port it names); a "://" further in, as in a query that
  // holds a link, belongs to the path and leaves the host in front.
  if (text.find("://") != std::string::npos)
    if (auto l = parseLink(text); l && !l->hostname.empty()) text = l->host;
  text = text.substr(0, text.find('/'));

  // A host and a port: "name:port", "[v6]:port" or ":port".
  std::optional<std::pair<std::string, std::string>> split;
  // Brackets set an IPv6 address off from its port. Without them only a single colon splits, so
  // "::1" stays whole.
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
      split = std::make_pair(text.substr(1, close - 1), text.substr(close + 2));
  } else if (size_t colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    split = std::make_pair(text.substr(0, colon), text.substr(colon + 1));
  }
  if (split) {
    const std::string& p = split->second;
    int n = 0;
    // At most five digits keep n below 100000, so it cannot overflow; 70000 passes here and is
    // refused by the range test.
    bool ok = !p.empty() && p.size() <= 5;
    for (size_t i = 0; ok && i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') ok = false;
      else n = n * 10 + (p[i] - '0');
    }
    if (!ok || n < 1 || n > 65535) return Fail(Sprintf(T("不是端口: %s", "Not a port: %s"), p));
    out.Port = n;
    // ":443" asks about a port alone and leaves Host empty.
    if (split->first.empty()) return out;
    text = split->first;
  }
  if (auto r = ParseRule("domain", text, ""); r) {
    out.Host = r->Value;
    return out;
  }
  auto r = ParseRule("ip", text, "");
  if (!r) return Fail(r.error());
  out.Host = r->Value.substr(0, r->Value.find('/'));
  return out;
}

std::optional<Service> FindMatched(const std::vector<Route>& routes, std::string_view type, std::string_view payload) {
  bool ruleSet = AsciiLower(type) == "ruleset";
  for (const auto& r : routes) {
    for (const auto& s : r.Services) {
      // A rule set is reported by its provider name: a service with id "x" and a source answers to
      // "rs-x", case-sensitively.
      if (ruleSet && !s.Source.empty() && payload == "rs-" + s.ID) return s;
      for (const auto& rule : s.Rules) {
        if ((rule.Builtin && rule.Off) || rule.Kind.empty()) continue;
        if (Matched(UserRule{.Kind = rule.Kind, .Value = rule.Value}, type, payload)) return s;
      }
    }
  }
  return std::nullopt;
}

}  // namespace zorel::routes
