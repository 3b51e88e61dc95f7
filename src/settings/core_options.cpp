/*
 * Builds the default options, ties each option to its JSON name, fills blanks and checks the
 * result. One field table serves both directions: EncodeOptions runs its encoders and
 * DecodeOptionMember looks up a single key in it. The decoders written here check the JSON's
 * shape, while ranges and formats are left to Validate. Fill should run before Validate, because
 * Validate refuses blanks and zeros that Fill would have replaced. The defaults, the field table
 * and the resolver table are function statics, built on first use and then shared read-only.
 */
#include "settings/core_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "settings/json_fields.h"
#include "settings/text_util.h"

namespace zorel::core {

using i18n::T;
using settings::detail::Field;

namespace {

// Options not named here keep whatever their declaration gives them. Fill copies many of these
// values into user options, so a new default must also pass Validate, as a HealthInterval of 600
// does within 10 to 86400.
Options MakeDefaults() {
  Options o;
  o.LanAllowedIPs = std::vector<std::string>{"0.0.0.0/0", "::/0"};
  o.IPv6 = std::string(kIPv6Auto);
  o.UnifiedDelay = true;
  o.TCPConcurrent = true;
  o.FindProcess = "always";
  o.KeepAliveInterval = 15;
  o.URLTestInterval = 300;
  o.URLTestTolerance = 30;
  o.HealthInterval = 600;
  o.DNSMode = "fake-ip";
  // Both resolvers stand in resolverAddrs, so the built configuration can pin them.
  o.Nameservers = std::vector<std::string>{"https://dns.alidns.com/dns-query", "https://doh.pub/dns-query"};
  o.DefaultNameservers = std::vector<std::string>{"223.5.5.5", "119.29.29.29"};
  o.FakeIPRange = "198.18.0.1/16";
  o.FakeIPFilter = std::vector<std::string>{
      "*.lan",          "*.local",         "localhost.ptlogin2.qq.com", "+.stun.*.*", "+.msftconnecttest.com",
      "+.msftncsi.com", "time.*.com",      "+.pool.ntp.org",
  };
  o.UseHosts = true;
  o.UseSystemHosts = true;
  o.TunStack = "mixed";
  o.TunMTU = 9000;
  o.AutoDetectInterface = true;
  o.DNSHijack = std::vector<std::string>{"any:53", "tcp://any:53"};
  o.SniffHTTP = std::vector<std::string>{"80", "8080-8880"};
  o.SniffTLS = std::vector<std::string>{"443", "8443"};
  o.SniffQUIC = std::vector<std::string>{"443", "8443"};
  o.SniffForceDNSMapping = true;
  o.SniffParsePureIP = true;
  o.SniffSkip = std::vector<std::string>{"+.push.apple.com", "api.push.mi.com"};
  o.GeoUpdateInterval = 24;
  o.GeoIPURL = "https://cdn.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/geoip-lite.dat";
  o.GeoSiteURL = "https://cdn.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/geosite.dat";
  o.MMDBURL = "https://cdn.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/country-lite.mmdb";
  return o;
}

// An unset list and a present list without entries count the same, so Fill restores a default over
// either.
bool Empty(const StringList& l) { return !l || l->empty(); }

// Space, tab or comma.
bool HasSeparator(std::string_view s) { return s.find_first_of(" \t,") != std::string_view::npos; }

// A decimal number made of digits only; nullopt when empty, not digits or too large.
std::optional<int> Digits(std::string_view s) {
  // Nine digits make at most 999999999, which fits a 32-bit int, so the loop below can't overflow.
  // Leading zeros count towards the nine: ten characters ending in 80 are refused.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The domain form of a developer network entry: lower case, without a leading "+." or
// "*." and dots around it; empty when it is not usable as a domain.
std::string CleanDomain(std::string_view in) {
  std::string s = AsciiLower(TrimAsciiSpace(in));
  std::string_view v = s;
  // The order matters: "+." goes first, then "*.". So "+.*.Corp.Example." becomes "corp.example",
  // while "*.+.corp" keeps its plus sign and is refused below.
  if (v.size() > 1 && v.starts_with("+.")) v.remove_prefix(2);
  if (v.starts_with("*.")) v.remove_prefix(2);
  while (!v.empty() && v.front() == '.') v.remove_prefix(1);
  while (!v.empty() && v.back() == '.') v.remove_suffix(1);
  // Whatever still holds a wildcard, slash or colon is no domain. This also keeps a failed
  // network, such as one with the length /40 on an IPv4 address, from passing as a name in
  // DevExtraUsable.
  if (v.empty() || v.find_first_of(" \t,;/:=#*+@") != std::string_view::npos) return {};
  return std::string(v);
}

// The developer networks' reading of an address: what inet_pton takes once a zone ("%eth0")
// is cut off, an IPv4-mapped IPv6 address counting as IPv4. The bits of the family, or nullopt.
std::optional<int> DevAddrBits(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view doesn't promise, and the zone is cut
  // from this copy rather than from the caller's text.
  std::string s(text);
  if (auto pct = s.find('%'); pct != std::string::npos) s.resize(pct);
  unsigned char b[16] = {};
  if (inet_pton(AF_INET, s.c_str(), b) == 1) return 32;
  if (inet_pton(AF_INET6, s.c_str(), b) != 1) return std::nullopt;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(b, kMapped, 12) == 0 ? 32 : 128;
}

// Their reading of a network: address "/" decimal length, no zone; an IPv4-mapped network keeps
// its IPv6 length, taken as the IPv4 one.
bool DevPrefix(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos || slash + 1 >= text.size()) return false;
  std::string_view host = text.substr(0, slash), len = text.substr(slash + 1);
  // Refused before DevAddrBits is asked, since that function would cut the zone off and accept the
  // rest.
  if (host.find('%') != std::string_view::npos) return false;
  auto bits = DevAddrBits(host);
  if (!bits) return false;
  int n = -1;
  auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), n);
  // The whole length must be consumed, so "8/8" or "8x" fails. from_chars does take a minus sign;
  // the range test at the end refuses the negative number.
  if (ec != std::errc() || end != len.data() + len.size()) return false;
  if (*bits == 32 && host.find(':') != std::string_view::npos) n -= 96;
  return n >= 0 && n <= *bits;
}

// Whether one of the user's own internal networks is usable: a network, an address or a
// domain. The developer networks' parser of these entries lives above the settings, so this
// reads them by the same rules (tests/devnet holds the two to one table of entries); both trim
// ASCII blanks only, so an entry ending in a full-width space is one neither can use.
bool DevExtraUsable(std::string_view entry) {
  std::string_view s = TrimAsciiSpace(entry);
  if (DevPrefix(s)) return true;
  if (DevAddrBits(s)) return true;
  return !CleanDomain(s).empty();
}

// The ids Validate accepts in DevOffScenarios. They are compared exactly, so an id removed or
// renamed here makes options that still hold it fail.
constexpr std::string_view kDevScenarios[] = {"loopback", "lan", "lan-names", "dev-tld",
                                              "containers", "rebind", "mesh", "vpn"};

// Exact, case-sensitive comparison. An empty value matches none of the lists used below, so an
// option that may be blank has to be tested for that before the call.
bool OneOf(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Judged from the text alone, without a name lookup. The whole 127 block counts, but of the IPv6
// loopback just the two spellings below do; another spelling is treated as reachable from outside,
// and Validate then asks for a secret.
bool LoopbackHost(std::string_view host) {
  std::string h = AsciiLower(host);
  if (h == "localhost") return true;
  if (auto v4 = settings::detail::ParseIPv4(h)) return (*v4)[0] == 127;
  return h == "::1" || h == "0:0:0:0:0:0:0:1";
}

// Both texts receive the same arguments, so their placeholders must agree in number, kind and
// order.
template <class... A>
Error Msg(std::string_view zh, std::string_view en, const A&... args) {
  return Error(Sprintf(T(zh, en), args...));
}

// The names are the keys of the stored JSON. DecodeOptionMember reports an unknown key as
// unmatched and not as an error, so after a rename here the values stored under the old key would
// no longer be read.
std::vector<Field<Options>> MakeFields() {
  using namespace settings::detail;
  using O = Options;
  std::vector<Field<O>> f;
  f.push_back(IntField<O>("httpPort", &O::HTTPPort));
  f.push_back(IntField<O>("socksPort", &O::SocksPort));
  f.push_back(StringsField<O>("authentication", &O::Authentication));
  f.push_back(StringsField<O>("lanAllowedIps", &O::LanAllowedIPs));
  // Written out by hand because the entries are objects. An unset list is encoded as null and an
  // empty one as [], and the decoder keeps the two apart.
  f.push_back({"extraPorts",
               [](const O& o, Json& j) {
                 if (!o.ExtraPorts) {
                   j["extraPorts"] = nullptr;
                   return;
                 }
                 Json a = Json::array();
                 for (const auto& p : *o.ExtraPorts) a.push_back(EncodeExtraPort(p));
                 j["extraPorts"] = std::move(a);
               },
               [](const Json& v, O& o) -> Status {
                 // Null clears the list here, unlike "ipv6", where null leaves the current mode
                 // alone.
                 if (v.is_null()) {
                   o.ExtraPorts.reset();
                   return Ok();
                 }
                 if (!v.is_array()) return Fail(TypeError(v, "extraPorts", "[]ExtraPort"));
                 static const std::vector<Field<ExtraPort>> pf = {
                     IntField<ExtraPort>("port", &ExtraPort::Port),
                     StringField<ExtraPort>("route", &ExtraPort::Route),
                     BoolField<ExtraPort>("lan", &ExtraPort::Lan, true),
                 };
                 // The entries are gathered aside and moved in at the end, so one bad entry leaves
                 // the earlier list untouched. Port numbers and empty routes are not judged here
                 // but in Validate.
                 std::vector<ExtraPort> list;
                 for (const auto& e : v) {
                   // A new object for each entry, so no value carries over from the one before.
                   ExtraPort p;
                   if (auto st = DecodeObject(e, pf, p, "extraPorts"); !st) return st;
                   list.push_back(std::move(p));
                 }
                 o.ExtraPorts = std::move(list);
                 return Ok();
               }});
  // Has its own encoder and decoder because the mode may be stored as a boolean or as a string.
  f.push_back({"ipv6", [](const O& o, Json& j) { j["ipv6"] = EncodeIPv6(o.IPv6); },
               [](const Json& v, O& o) { return DecodeIPv6(v, o.IPv6); }});
  f.push_back(BoolField<O>("unifiedDelay", &O::UnifiedDelay));
  f.push_back(BoolField<O>("tcpConcurrent", &O::TCPConcurrent));
  f.push_back(StringField<O>("findProcess", &O::FindProcess));
  f.push_back(StringField<O>("interface", &O::Interface));
  f.push_back(IntField<O>("keepAliveInterval", &O::KeepAliveInterval));
  f.push_back(BoolField<O>("disableKeepAlive", &O::DisableKeepAlive));
  f.push_back(StringField<O>("fingerprint", &O::Fingerprint));
  f.push_back(IntField<O>("urlTestInterval", &O::URLTestInterval));
  f.push_back(IntField<O>("urlTestTolerance", &O::URLTestTolerance));
  f.push_back(IntField<O>("healthInterval", &O::HealthInterval));
  f.push_back(BoolField<O>("dns", &O::DNS));
  f.push_back(StringField<O>("dnsMode", &O::DNSMode));
  f.push_back(StringsField<O>("nameservers", &O::Nameservers));
  f.push_back(StringsField<O>("defaultNameservers", &O::DefaultNameservers));
  f.push_back(StringsField<O>("fallback", &O::Fallback));
  f.push_back(StringsField<O>("proxyNameservers", &O::ProxyNameservers));
  f.push_back(StringsField<O>("proxyNameserverPolicy", &O::ProxyNameserverPolicy));
  f.push_back(StringsField<O>("directNameservers", &O::DirectNameservers));
  f.push_back(StringsField<O>("nameserverPolicy", &O::NameserverPolicy));
  f.push_back(StringField<O>("fakeIpRange", &O::FakeIPRange));
  f.push_back(StringsField<O>("fakeIpFilter", &O::FakeIPFilter));
  f.push_back(StringsField<O>("hosts", &O::Hosts));
  f.push_back(BoolField<O>("respectRules", &O::RespectRules));
  f.push_back(BoolField<O>("useHosts", &O::UseHosts));
  f.push_back(BoolField<O>("useSystemHosts", &O::UseSystemHosts));
  f.push_back(BoolField<O>("preferH3", &O::PreferH3));
  f.push_back(StringField<O>("tunStack", &O::TunStack));
  f.push_back(BoolField<O>("strictRoute", &O::StrictRoute));
  f.push_back(StringField<O>("tunDevice", &O::TunDevice));
  f.push_back(IntField<O>("tunMtu", &O::TunMTU));
  f.push_back(BoolField<O>("autoDetectInterface", &O::AutoDetectInterface));
  f.push_back(StringsField<O>("dnsHijack", &O::DNSHijack));
  f.push_back(BoolField<O>("endpointIndependentNat", &O::EndpointIndependentNAT));
  f.push_back(BoolField<O>("blockStun", &O::BlockSTUN));
  f.push_back(BoolField<O>("sniff", &O::Sniff));
  f.push_back(StringsField<O>("sniffHttp", &O::SniffHTTP));
  f.push_back(StringsField<O>("sniffTls", &O::SniffTLS));
  f.push_back(StringsField<O>("sniffQuic", &O::SniffQUIC));
  f.push_back(BoolField<O>("sniffOverride", &O::SniffOverride));
  f.push_back(BoolField<O>("sniffForceDnsMapping", &O::SniffForceDNSMapping));
  f.push_back(BoolField<O>("sniffParsePureIp", &O::SniffParsePureIP));
  f.push_back(StringsField<O>("sniffSkip", &O::SniffSkip));
  f.push_back(BoolField<O>("devNetOff", &O::DevOff));
  f.push_back(StringsField<O>("devNetOffScenarios", &O::DevOffScenarios));
  f.push_back(StringsField<O>("devNetExtra", &O::DevExtra));
  f.push_back(BoolField<O>("geoAutoUpdate", &O::GeoAutoUpdate));
  f.push_back(IntField<O>("geoUpdateInterval", &O::GeoUpdateInterval));
  f.push_back(StringField<O>("geoipUrl", &O::GeoIPURL));
  f.push_back(StringField<O>("geositeUrl", &O::GeoSiteURL));
  f.push_back(StringField<O>("mmdbUrl", &O::MMDBURL));
  f.push_back(StringField<O>("extController", &O::ExtController));
  f.push_back(StringField<O>("extSecret", &O::ExtSecret));
  return f;
}

// Built by the first call; C++ makes that initialisation safe when several threads arrive
// together.
const std::vector<Field<Options>>& Fields() {
  static const std::vector<Field<Options>> f = MakeFields();
  return f;
}

}  // namespace

// Auto follows the caller's finding in "usable". An empty or unknown mode falls through to false,
// the same as off.
bool Enabled(const IPv6Mode& mode, bool usable) {
  if (mode == kIPv6On) return true;
  if (mode == kIPv6Auto) return usable;
  return false;
}

// The reference is to the one shared object, so a caller that wants to alter values must copy it
// first.
const Options& DefaultOptions() {
  static const Options d = MakeDefaults();
  return d;
}

// Keys are bare lower-case host names, the form nameserverHost returns, and the map compares
// exactly. A resolver added to the defaults by host name needs an entry here as well.
const std::map<std::string, std::pair<std::string, std::string>>& resolverAddrs() {
  static const std::map<std::string, std::pair<std::string, std::string>> t = {
      {"cloudflare-dns.com", {"1.1.1.1", "1.0.0.1"}},
      {"dns.google", {"8.8.8.8", "8.8.4.4"}},
      {"dns.alidns.com", {"223.5.5.5", "223.6.6.6"}},
      {"doh.pub", {"1.12.12.12", "120.53.53.53"}},
      {"dot.pub", {"1.12.12.12", "120.53.53.53"}},
  };
  return t;
}

// Replaces blanks, not wrong values: a KeepAliveInterval of 0 becomes 15, while 5000 stays and is
// refused by Validate. URLTestTolerance is left out because 0 is a valid tolerance. Booleans are
// left out too, since false can't be told from unset.
void Options::Fill() {
  const Options& d = DefaultOptions();
  if (IPv6.empty()) IPv6 = d.IPv6;
  if (FindProcess.empty()) FindProcess = d.FindProcess;
  if (DNSMode.empty()) DNSMode = d.DNSMode;
  if (FakeIPRange.empty()) FakeIPRange = d.FakeIPRange;
  if (TunStack.empty()) TunStack = d.TunStack;
  if (GeoIPURL.empty()) GeoIPURL = d.GeoIPURL;
  if (GeoSiteURL.empty()) GeoSiteURL = d.GeoSiteURL;
  if (MMDBURL.empty()) MMDBURL = d.MMDBURL;
  if (KeepAliveInterval <= 0) KeepAliveInterval = d.KeepAliveInterval;
  if (URLTestInterval <= 0) URLTestInterval = d.URLTestInterval;
  if (HealthInterval <= 0) HealthInterval = d.HealthInterval;
  if (TunMTU <= 0) TunMTU = d.TunMTU;
  if (GeoUpdateInterval <= 0) GeoUpdateInterval = d.GeoUpdateInterval;
  // Just the lists named from here on come back when emptied. Others that have a default, such as
  // FakeIPFilter, DNSHijack and SniffSkip, stay empty if the user cleared them.
  if (Empty(Nameservers)) Nameservers = d.Nameservers;
  if (Empty(DefaultNameservers)) DefaultNameservers = d.DefaultNameservers;
  if (Empty(LanAllowedIPs)) LanAllowedIPs = d.LanAllowedIPs;
  if (Empty(SniffHTTP)) SniffHTTP = d.SniffHTTP;
  if (Empty(SniffTLS)) SniffTLS = d.SniffTLS;
  if (Empty(SniffQUIC)) SniffQUIC = d.SniffQUIC;
}

// The lists are held by value, so changing the copy leaves the original as it was.
Options Options::Clone() const { return *this; }

// Gives 0 when the address is empty, can't be split or has a port that isn't all digits. The range
// isn't checked here: a port of 99999 is returned as it stands, and only after Validate is a
// non-zero result sure to lie within 1 to 65535.
int Options::ExtPort() const {
  std::string host, port;
  if (!settings::detail::SplitHostPort(ExtController, host, port)) return 0;
  return Digits(port).value_or(0);
}

// Keeps the order and any duplicates; an unset list gives an empty result.
std::vector<int> Options::ExtraPortNumbers() const {
  std::vector<int> out;
  if (ExtraPorts)
    for (const auto& p : *ExtraPorts) out.push_back(p.Port);
  return out;
}

// Changes nothing and stops at the first failure, so the order of the checks decides which message
// the user sees. Some checks also rely on earlier ones having returned.
Status Options::Validate() const {
  // 1. listener ports
  if (HTTPPort < 0 || HTTPPort > 65535)
    return Fail(Msg("%s要在 0 到 65535 之间", "%s must be between 0 and 65535", T("HTTP 端口", "The HTTP port")));
  if (SocksPort < 0 || SocksPort > 65535)
    return Fail(Msg("%s要在 0 到 65535 之间", "%s must be between 0 and 65535", T("SOCKS 端口", "The SOCKS port")));
  // 2. extra ports
  if (ExtraPorts) {
    for (const auto& p : *ExtraPorts) {
      // An extra port must be at least 1, whereas the two listener ports above may also be 0.
      if (p.Port < 1 || p.Port > 65535)
        return Fail(Msg("端口要在 1 到 65535 之间", "The port must be between 1 and 65535"));
      if (p.Route.empty()) return Fail(Msg("端口 %d 没有写路由组", "Port %d names no route group", p.Port));
    }
  }
  // 3. authentication
  for (const auto& a : Items(Authentication)) {
    // The first colon divides the entry, so a password may hold colons itself: "user:a:b" passes.
    // "user:" and ":pw" fail, the first shown whole because it holds no secret, the second as a
    // colon followed by dots.
    size_t colon = a.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == a.size()) {
      // The entry is named without its secret: without a colon it may be a password
      // typed alone, so nothing of it is shown; after a colon only dots stand in.
      std::string shown = colon == std::string::npos ? std::string("••••")
                          : colon + 1 == a.size()    ? a
                                                     : a.substr(0, colon + 1) + "••••";
      return Fail(Msg("认证要写成 用户名:密码: %s", "Authentication must be user:password: %s", shown));
    }
  }
  // 4. networks allowed in
  for (const auto& n : Items(LanAllowedIPs)) {
    if (!settings::detail::ParsePrefix(n))
      return Fail(Msg("允许的地址要写成网段, 如 192.168.0.0/16: %s",
                      "Allowed addresses must be networks, as 192.168.0.0/16: %s", n));
  }
  // 5, 6, 7
  if (!OneOf(FindProcess, {"always", "strict", "off"}))
    return Fail(Msg("未知进程匹配模式: %s", "Unknown process matching mode: %s", FindProcess));
  // Empty is allowed here and Fill leaves it so, unlike FindProcess just above, which must hold
  // one of the listed modes.
  if (!Fingerprint.empty() && !OneOf(Fingerprint, {"chrome", "firefox", "safari", "ios", "android", "edge", "random"}))
    return Fail(Msg("未知 TLS 指纹: %s", "Unknown TLS fingerprint: %s", Fingerprint));
  if (HasSeparator(Interface)) return Fail(Msg("网卡名写法不对: %s", "Malformed interface name: %s", Interface));
  // 8. ranges
  struct Range {
    int value;
    std::string_view zh, en;
    int lo, hi;
  };
  // Both ends are inclusive. Fill doesn't lift small values into range: a URLTestInterval of 0 has
  // become 300 by now if Fill ran, but 5 is still 5 and fails against the minimum of 10.
  const Range ranges[] = {
      {KeepAliveInterval, "Keep-alive 间隔", "The keep-alive interval", 1, 3600},
      {URLTestInterval, "自动测速间隔", "The test interval", 10, 86400},
      {URLTestTolerance, "切换容差", "The tolerance", 0, 5000},
      {HealthInterval, "健康检查间隔", "The health check interval", 10, 86400},
      {TunMTU, "MTU", "The MTU", 576, 65535},
      {GeoUpdateInterval, "GeoData 更新间隔", "The GeoData interval", 1, 720},
  };
  for (const auto& r : ranges) {
    if (r.value < r.lo || r.value > r.hi)
      return Fail(Msg("%s要在 %d 到 %d 之间", "%s must be between %d and %d", T(r.zh, r.en), r.lo, r.hi));
  }
  // 9-12. DNS
  if (DNSMode != "fake-ip" && DNSMode != "redir-host")
    return Fail(Msg("未知 DNS 模式: %s", "Unknown DNS mode: %s", DNSMode));
  // Fill restores both server lists when they are empty, so these two checks fail just for options
  // that didn't go through it.
  if (Empty(Nameservers)) return Fail(Msg("至少要有一个 DNS 服务器", "At least one DNS server is needed"));
  if (Empty(DefaultNameservers))
    return Fail(Msg("至少要有一个引导 DNS 服务器", "At least one bootstrap DNS server is needed"));
  // The list is dereferenced without a test, which holds because an unset one has already returned
  // above. Bootstrap servers look up the names of the other servers, so they can't be names
  // themselves.
  for (const auto& s : *DefaultNameservers)
    if (!ipServer(s)) return Fail(Msg("引导 DNS 要写 IP: %s", "Bootstrap DNS servers must be IPs: %s", s));
  // 13. entries without separators
  for (const StringList* l : {&Nameservers, &DefaultNameservers, &Fallback, &ProxyNameservers, &DirectNameservers,
                              &FakeIPFilter, &DNSHijack, &SniffSkip}) {
    // The policy lists are not among these, so a policy's value may contain spaces or commas.
    for (const auto& e : Items(*l))
      if (HasSeparator(e)) return Fail(Msg("写法不对: %s", "Malformed entry: %s", e));
  }
  // 14
  if (RespectRules && Empty(ProxyNameservers))
    return Fail(Msg("DNS 遵循规则要先填写节点域名的 DNS 服务器",
                    "Following the rules needs DNS servers for the nodes' names first"));
  // 15
  for (const StringList* l : {&NameserverPolicy, &ProxyNameserverPolicy}) {
    // Only the shape is checked: an equals sign with something on both sides.
    for (const auto& e : Items(*l))
      if (!Pair(e).ok)
        return Fail(Msg("DNS 策略要写成 域名=服务器: %s", "DNS policy entries must be domain=server: %s", e));
  }
  // 16, 17
  if (!settings::detail::ParsePrefix(FakeIPRange))
    return Fail(Msg("Fake-IP 网段写法不对: %s", "Malformed Fake-IP range: %s", FakeIPRange));
  for (const auto& h : Items(Hosts)) {
    PairResult p = Pair(h);
    // Stricter than the policies above: after trimming, the value may hold no space, tab or comma.
    if (!p.ok || HasSeparator(p.value))
      return Fail(Msg("Hosts 要写成 域名=IP: %s", "Hosts entries must be domain=IP: %s", h));
  }
  // 18, 19. TUN
  if (!OneOf(TunStack, {"mixed", "system", "gvisor", "mips"}))
    return Fail(Msg("未知协议栈: %s", "Unknown stack: %s", TunStack));
  if (!checkTunDevice(TunDevice, "linux"))
    return Fail(Msg("Linux 的网卡名最长 15 个字符，不能有空格和斜杠",
                    "On Linux a device name is at most 15 characters, with no space or slash"));
  // 20. sniffing ports
  for (const StringList* l : {&SniffHTTP, &SniffTLS, &SniffQUIC}) {
    for (const auto& e : Items(*l))
      if (!portRange(e))
        return Fail(Msg("嗅探端口要写成 443 或 8080-8880: %s", "Sniffing ports must be like 443 or 8080-8880: %s", e));
  }
  // 21, 22. developer networks
  for (const auto& id : Items(DevOffScenarios)) {
    if (std::find(std::begin(kDevScenarios), std::end(kDevScenarios), id) == std::end(kDevScenarios))
      return Fail(Msg("未知的开发者网络场景: %s", "Unknown developer network scenario: %s", id));
  }
  for (const auto& e : Items(DevExtra)) {
    if (!DevExtraUsable(e))
      return Fail(Msg("要写成域名后缀或网段, 如 corp.example 或 10.8.0.0/16: %s",
                      "Must be a domain suffix or a network, as corp.example or 10.8.0.0/16: %s", e));
  }
  // 23. geodata downloads
  for (const std::string* u : {&GeoIPURL, &GeoSiteURL, &MMDBURL}) {
    if (!settings::detail::IsHTTPURL(*u))
      return Fail(Msg("GeoData 下载地址要是 http 或 https 链接: %s", "GeoData URLs must be http or https links: %s", *u));
  }
  // 24, 25. external controller
  std::string ctlHost;
  // The host is declared outside this block because the secret check at the end needs it.
  if (!ExtController.empty()) {
    std::string port;
    // portRange alone would accept "9090-9100", so the dash is refused first to hold the
    // controller to a single port.
    if (!settings::detail::SplitHostPort(ExtController, ctlHost, port) || port.find('-') != std::string::npos ||
        !portRange(port))
      return Fail(Msg("外部控制地址要写成 127.0.0.1:9090", "The controller address must be like 127.0.0.1:9090"));
  }
  // Checked even when no controller address is set.
  if (ExtSecret.find_first_of(" \t") != std::string::npos)
    return Fail(Msg("密钥不能有空格", "The secret cannot have spaces"));
  // A controller reachable from other machines without a secret hands the core to anyone
  // on the network.
  if (!ExtController.empty() && !LoopbackHost(ctlHost) && ExtSecret.empty())
    return Fail(Msg("外部控制地址不在本机时必须设置密钥",
                    "A controller address that other machines can reach needs a secret"));
  return Ok();
}

// Splits at the first equals sign, so "a = b=c" gives the key "a" and the value "b=c". Without a
// sign everything stays empty. With a blank side ok is false although the other side is filled in,
// so callers must test ok first.
PairResult Pair(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return {};
  PairResult p;
  p.key = std::string(zorel::TrimSpace(s.substr(0, eq)));
  p.value = std::string(zorel::TrimSpace(s.substr(eq + 1)));
  p.ok = !p.key.empty() && !p.value.empty();
  return p;
}

bool ipServer(std::string_view s) {
  if (size_t i = s.find("://"); i != std::string_view::npos) s = s.substr(i + 3);
  std::string host, port;
  std::string h = settings::detail::SplitHostPort(s, host, port) ? host : std::string(s);
  std::string_view v = h;
  while (!v.empty() && (v.front() == '[' || v.front() == ']')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '[' || v.back() == ']')) v.remove_suffix(1);
  return settings::detail::ParseAddr(v);
}

bool portRange(std::string_view s) {
  size_t dash = s.find('-');
  // Without a dash the position is npos, and substr then takes the whole text. Empty input fails
  // because Digits refuses it.
  auto first = Digits(s.substr(0, dash));
  if (!first || *first < 1 || *first > 65535) return false;
  if (dash == std::string_view::npos) return true;
  auto second = Digits(s.substr(dash + 1));
  // The second number needs no lower limit of its own, as it can't be below the first. "8080-8880"
  // and "443-443" pass, "8880-8080" doesn't, and "1-2-3" fails because "2-3" isn't all digits.
  return second && *second >= *first && *second <= 65535;
}

// An empty name passes on every system, and for a system other than "linux" so does any other
// name.
bool checkTunDevice(std::string_view name, std::string_view goos) {
  if (name.empty()) return true;
  if (goos == "linux") {
    // Linux keeps a device name in 16 bytes including the final zero, which leaves 15 characters.
    if (name.size() >= 16) return false;
    if (name.find_first_of("/ \t") != std::string_view::npos) return false;
    // The kernel refuses these two as well, since a device name also serves as a directory name in
    // sysfs.
    if (name == "." || name == "..") return false;
  }
  return true;
}

// Gives a host only when the server is written with a scheme and its host is a name. A plain
// server, a link that can't be parsed and a host that is already an IP address all give an empty
// string.
std::string nameserverHost(std::string_view server) {
  if (server.find("://") == std::string_view::npos) return {};
  auto u = settings::detail::ParseURL(server);
  if (!u || u->host.empty()) return {};
  if (settings::detail::ParseAddr(u->host)) return {};
  // Lower case, so that the result can be looked up among the keys of resolverAddrs.
  return AsciiLower(u->host);
}

// Off is written as the boolean false and the other modes as strings; DecodeIPv6 reads both forms.
Json EncodeIPv6(const IPv6Mode& m) {
  if (m == kIPv6Off) return false;
  return m;
}

// Null and the empty string succeed and keep the mode the caller already had, so m should hold a
// sensible value beforehand. True means on and false means off. On failure m is unchanged.
Status DecodeIPv6(const Json& v, IPv6Mode& m) {
  if (v.is_null()) return Ok();
  if (v.is_boolean()) {
    m = std::string(v.get<bool>() ? kIPv6On : kIPv6Off);
    return Ok();
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return Ok();
    // Compared exactly, so "Auto" is refused. Unknown strings, numbers, lists and objects all end
    // at the error below.
    if (s == kIPv6On || s == kIPv6Off || s == kIPv6Auto) {
      m = s;
      return Ok();
    }
  }
  return Fail(Error(Sprintf("ipv6 must be off, auto or on, not %s", DumpJson(v, -1))));
}

Json EncodeExtraPort(const ExtraPort& p) {
  Json j = Json::object();
  j["port"] = p.Port;
  j["route"] = p.Route;
  // Left out when false, so a reader must take a missing "lan" as false.
  if (p.Lan) j["lan"] = true;
  return j;
}

// Writes into the caller's object instead of returning a new one, so the options can sit beside
// other members.
void EncodeOptions(const Options& o, Json& obj) {
  for (const auto& f : Fields()) f.encode(o, obj);
}

// An unknown key returns success, so a caller that must tell "not an option" from "decoded" has to
// pass matched. It is set before decoding and is therefore true even when the value is then
// refused.
Status DecodeOptionMember(std::string_view key, const Json& value, Options& o, bool fold, bool* matched) {
  const Field<Options>* f = settings::detail::FindField(Fields(), key, fold);
  if (matched) *matched = f != nullptr;
  if (!f) return Ok();
  return f->decode(value, o);
}

}  // namespace zorel::core
