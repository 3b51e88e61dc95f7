/*
 * Turns a provider's text into nodes. ReadLinks unwraps a Base64 list if needed, hands the lines
 * one by one to ReadLink, then renumbers repeated names. ReadLink picks the node type from the
 * scheme and reads vmess as Base64 over JSON, ssr as Base64 over its own text form and the rest as
 * URLs. Only the type, the name and the UDP flag are kept: a server or port is at most checked and
 * then dropped.
 */
#include "links.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "http.h"

namespace standin {

namespace {

// The core's proxy type of a link's scheme; empty for a scheme it doesn't convert.
std::string TypeOfScheme(std::string scheme) {
  scheme = zorel::AsciiLower(scheme);
  // Several schemes share one type, such as "hy2" and "hysteria2". Each value must also be a key
  // of Types in model.cpp, because nodes made here don't pass through ParseNode's type check.
  static const std::map<std::string, std::string> types = {
      {"ss", "ss"},           {"ssr", "ssr"},         {"vmess", "vmess"},   {"vless", "vless"},
      {"trojan", "trojan"},   {"hysteria", "hysteria"}, {"hysteria2", "hysteria2"}, {"hy2", "hysteria2"},
      {"tuic", "tuic"},       {"socks", "socks5"},    {"socks5", "socks5"}, {"socks5h", "socks5"},
      {"http", "http"},       {"https", "http"},      {"anytls", "anytls"},
      {"wireguard", "wireguard"}, {"wg", "wireguard"}};
  auto it = types.find(scheme);
  return it == types.end() ? "" : it->second;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// What is wrong with an authority's server and port; empty when both are usable.
std::string AuthorityProblem(std::string_view authority) {
  // The last colon is the one before the port, so "[2001:db8::1]:443" splits into the bracketed
  // address and "443".
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= authority.size()) return "missing port";
  std::string_view host = authority.substr(0, colon);
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  if (host.empty()) return "missing server";
  std::string_view p = authority.substr(colon + 1);
  // A port may be a list or range; only its first number is checked, so "8443,9000-9100" is judged
  // by 8443.
  std::string_view first = p.substr(0, p.find_first_of(",-"));
  // At most five digits keeps stoi from overflowing; 99999 gets through here and is refused by the
  // range test below.
  bool digits = !first.empty() && first.size() <= 5 && first.find_first_not_of("0123456789") == std::string_view::npos;
  int v = digits ? std::stoi(std::string(first)) : 0;
  if (v <= 0 || v >= 65536) return "invalid port \"" + std::string(p) + "\"";
  return "";
}

// One link: its node, or false when the line isn't one the converter takes. A line the
// converter takes whose server or port is unusable gives its node with the problem set: the
// core's provider parser refuses such a record, and with it the whole provider.
bool ReadLink(const std::string& line, NodeCfg* out, std::string* problem) {
  auto sep = line.find("://");
  if (sep == std::string::npos) return false;
  std::string type = TypeOfScheme(line.substr(0, sep));
  if (type.empty()) return false;
  std::string rest = line.substr(sep + 3);
  out->type = type;
  out->udp = true;
  if (type == "vmess") {
    std::string raw;
    if (!DecodeB64(rest, &raw)) return false;
    auto j = zorel::ParseJson(raw);
    if (!j || !j->is_object()) return false;
    out->name = zorel::GetString(*j, "ps");
    if (zorel::GetString(*j, "add").empty()) *problem = "missing server";
    return true;
  }
  if (type == "ssr") {
    // ssr://base64(host:port:protocol:method:obfs:base64pass/?remarks=base64name…)
    std::string raw;
    if (!DecodeB64(rest, &raw)) return false;
    auto q = raw.find("remarks=");
    if (q != std::string::npos) {
      // The value ends at the next "&" or at the end of the text; 8 is the length of "remarks=".
      // "remarks=SlA&x=1" gives "SlA", which decodes to "JP".
      std::string enc = raw.substr(q + 8, raw.find('&', q) == std::string::npos ? std::string::npos : raw.find('&', q) - q - 8);
      DecodeB64(enc, &out->name);
    }
    return raw.find(':') != std::string::npos;
  }
  std::string name;
  // The name is cut off first, so that a "/", "?" or "@" inside it can't be taken for a part of
  // the authority.
  if (auto h = rest.find('#'); h != std::string::npos) {
    name = PercentDecode(rest.substr(h + 1), false);
    rest = rest.substr(0, h);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?"));
  // An ss link without "@" has its whole authority in Base64, credentials and server together.
  if (type == "ss" && authority.find('@') == std::string::npos) {
    std::string raw;
    if (!DecodeB64(authority, &raw)) return false;
    authority = raw;
  }
  // The last "@" ends the credentials, so a password may contain one.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  out->name = name;
  *problem = AuthorityProblem(authority);
  return true;
}

}  // namespace

bool DecodeB64(std::string_view text, std::string* out) {
  std::string s;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  // One character left over after groups of four carries six bits, too few for a byte.
  if (s.empty() || s.size() % 4 == 1) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string r;
  uint32_t acc = 0;
  int bits = 0;
  // Each character adds six bits and a byte is taken once eight are there. "SlA" has the values
  // 18, 37 and 0: after two, 1189 >> 4 is 74 ("J"), and after the third the low byte is 80 ("P").
  // The two bits left over are ignored.
  for (char c : s) {
    int v = value(c);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  *out = std::move(r);
  return true;
}

std::vector<NodeCfg> ReadLinks(std::string_view content, std::string* err) {
  std::string text = Trim(content);
  // Base64 has no ":", so "://" marks a plain list. If decoding fails the text stays as it is and
  // yields no links.
  if (text.find("://") == std::string::npos) {
    std::string decoded;
    if (DecodeB64(text, &decoded)) text = decoded;
  }
  std::vector<NodeCfg> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = Trim(std::string_view(text).substr(i, j - i));
    i = j + 1;
    NodeCfg n;
    std::string problem;
    if (line.empty() || !ReadLink(line, &n, &problem)) continue;
    if (!problem.empty()) {
      if (err) *err = zorel::Sprintf("proxy %d error: %s", out.size(), problem);
      return {};
    }
    out.push_back(std::move(n));
  }
  // The first link of a name keeps it and the k-th later one is "name-0k"; a link whose name is
  // then taken is dropped, the first keeping it.
  std::map<std::string, int> later;
  std::set<std::string> taken;
  std::vector<NodeCfg> kept;
  kept.reserve(out.size());
  for (auto& n : out) {
    // Counted under the name as written, before a suffix is added, so the third "JP" becomes
    // "JP-02" and not a variant of "JP-01".
    int k = later[n.name]++;
    if (k > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02d", k);
      n.name += suffix;
    }
    if (taken.insert(n.name).second) kept.push_back(std::move(n));
  }
  return kept;
}

}  // namespace standin
