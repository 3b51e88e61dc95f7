/*
 * Gathers routes from two sources, the text of the ip program and /proc/net/route, into the same
 * Route records, and classifies interfaces by the entries sysfs holds for them. Routes runs IP
 * once for IPv4 and once for IPv6 and feeds the text to ParseRoutes. DefaultRoute goes through
 * parseProcRoute instead and lets Default pick the winner, with Tunnel as its filter. The
 * functions taking a directory do the sysfs checks, and Tunnel and WiFi call them with the real
 * /sys/class/net. No state is kept between calls.
 */
#include "netif/routes.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/files.h"
#include "base/process.h"
#include "base/strings.h"

namespace zorel::netif {
namespace {

using namespace std::chrono_literals;

// The whole text must be a number: a trailing character or an overflow gives false. For "12x" out
// already holds 12 by then, so callers that go on after a failure must set their own value.
bool ParseInt(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The destination of a route in slash or bare form, masked; empty when it is neither.
std::string Destination(std::string_view d, bool& zeroLen) {
  zeroLen = false;
  std::string addr(d.substr(0, d.find('/')));
  // Stays -1 for a bare address, which is how the family branches below know to use 32 or 128; a
  // written negative length is refused.
  int bits = -1;
  if (size_t slash = d.find('/'); slash != std::string_view::npos) {
    if (!ParseInt(d.substr(slash + 1), bits) || bits < 0) return {};
  }
  if (auto v4 = ParseIPv4(addr)) {
    if (bits < 0) bits = 32;
    if (bits > 32) return {};
    zeroLen = bits == 0;
    return Prefix{*v4, bits}.Masked().String();
  }
  if (size_t pct = addr.find('%'); pct != std::string::npos) addr.resize(pct);
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET6, addr.c_str(), b.data()) != 1) return {};
  if (bits < 0) bits = 128;
  if (bits > 128) return {};
  zeroLen = bits == 0;
  // Masks byte by byte: for /20, bytes 0 and 1 keep 8 bits, byte 2 keeps 4 (mask 0xf0) and the
  // rest become 0.
  for (int i = 0; i < 16; i++) {
    int keep = std::clamp(bits - i * 8, 0, 8);
    b[i] &= static_cast<unsigned char>(keep == 0 ? 0 : (0xff << (8 - keep)));
  }
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, b.data(), buf, sizeof buf);
  return std::string(buf) + "/" + std::to_string(bits);
}

// Names are joined into sysfs paths, so one that is empty, a dot entry or holds a slash would
// point at something other than an interface's entry.
bool ValidName(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".."; }

}  // namespace

std::vector<Route> ParseRoutes(std::string_view text) {
  static const std::array<std::string_view, 9> kSkip = {"nat",       "local",   "throw",     "anycast",    "prohibit",
                                                        "blackhole", "broadcast", "multicast", "unreachable"};
  static const std::array<std::string_view, 6> kFlags = {"dead", "notify", "onlink", "offload", "linkdown", "pervasive"};
  std::vector<Route> out;
  for (std::string_view line : Lines(text)) {
    if (line.size() > (1u << 20)) break;
    auto f = Fields(line);
    if (f.size() < 3) continue;
    if (std::find(kSkip.begin(), kSkip.end(), f[0]) != kSkip.end()) continue;
    // The type word is optional; dropping it puts the destination at f[0] in both forms.
    if (f[0] == "unicast") f.erase(f.begin());
    if (f.empty()) continue;
    Route r;
    bool zeroLen = false;
    if (f[0] == "default") {
      r.Default = true;
    } else {
      r.Prefix = Destination(f[0], zeroLen);
      if (r.Prefix.empty()) continue;
    }
    // Words come as key and value, apart from the flags, which stand alone. An unknown key such as
    // proto still uses up its value; otherwise the value would be read as the next key.
    for (size_t i = 1; i < f.size(); i++) {
      std::string_view k = f[i];
      if (std::find(kFlags.begin(), kFlags.end(), k) != kFlags.end()) continue;
      if (i + 1 >= f.size()) break;
      std::string_view v = f[++i];
      // A route that names no table keeps Main true.
      if (k == "dev") r.Iface = v;
      else if (k == "via") r.Gateway = v;
      else if (k == "table") r.Main = v == "main";
      else if (k == "metric") {
        if (!ParseInt(v, r.Metric)) r.Metric = 0;
      }
    }
    if (r.Iface.empty()) continue;
    if (!r.Default && zeroLen) {
      r.Default = true;
      r.Prefix.clear();
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Route> Routes(const Context& ctx) {
  std::vector<Route> out;
  for (const char* fam : {"-4", "-6"}) {
    auto text = IP(ctx, {fam, "route", "show", "table", "all"});
    // A family whose listing fails adds nothing; the other is still returned.
    if (!text) continue;
    for (auto& r : ParseRoutes(*text)) out.push_back(std::move(r));
  }
  return out;
}

// On a little-endian machine "0101A8C0" reads as 0x0101A8C0 and is swapped to 0xC0A80101,
// 192.168.1.1.
std::optional<IPv4> hexAddr(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = (v << 4) | uint32_t(d);
  }
  // The kernel prints the address as the 32-bit number it stores, in this machine's order.
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

std::vector<Route> parseProcRoute(std::string_view text) {
  std::vector<Route> out;
  auto lines = Lines(text);
  for (size_t li = 1; li < lines.size(); li++) {
    auto f = Fields(lines[li]);
    if (f.size() < 8) continue;
    uint32_t flags = 0;
    {
      std::string_view fs = f[3];
      if (fs.empty() || fs.size() > 8) continue;
      auto r = std::from_chars(fs.data(), fs.data() + fs.size(), flags, 16);
      if (r.ec != std::errc() || r.ptr != fs.data() + fs.size()) continue;
    }
    if (!(flags & 0x1)) continue;
    auto dst = hexAddr(f[1]), gw = hexAddr(f[2]), mask = hexAddr(f[7]);
    if (!dst || !gw || !mask) continue;
    Route r;
    r.Iface = f[0];
    r.Main = true;
    if (!ParseInt(f[6], r.Metric)) r.Metric = 0;
    if (flags & 0x2) r.Gateway = IPv4String(*gw);
    int bits = 0;
    for (int byte = 3; byte >= 0; byte--) {
      uint8_t b = uint8_t(*mask >> (byte * 8));
      for (int bit = 7; bit >= 0 && (b >> bit) & 1; bit--) bits++;
    }
    if (bits == 0 && *dst == 0) r.Default = true;
    else r.Prefix = IPv4String(*dst) + "/" + std::to_string(bits);
    out.push_back(std::move(r));
  }
  return out;
}

std::pair<std::string, std::string> Default(const std::vector<Route>& routes,
                                            const std::function<bool(const std::string&)>& tunnel) {
  const Route* best = nullptr;
  for (const auto& r : routes) {
    if (!r.Default || !r.Main || r.Iface.empty()) continue;
    if (!r.Prefix.empty() && r.Prefix.find(':') != std::string::npos) continue;
    if (tunnel(r.Iface)) continue;
    // The strict comparison lets the first listed route win when metrics are equal.
    if (!best || r.Metric < best->Metric) best = &r;
  }
  if (!best) return {};
  return {best->Iface, best->Gateway};
}

std::pair<std::string, std::string> DefaultRoute() {
  auto text = ReadRegularFile("/proc/net/route", 1 << 20);
  if (!text) {
    // /proc files report size 0; read them the plain way.
    auto t2 = ReadFile("/proc/net/route");
    if (!t2) return {};
    text = std::move(t2);
  }
  return Default(parseProcRoute(*text), [](const std::string& n) { return Tunnel(n); });
}

bool tunnelIn(const std::string& dir, const std::string& name) {
  if (!ValidName(name)) return false;
  if (PathExists(JoinPath(dir, name, "tun_flags"))) return true;
  auto t = ReadFile(JoinPath(dir, name, "type"));
  if (!t) return false;
  int v = 0;
  // The trim is needed: sysfs ends the value with a newline, which ParseInt would refuse.
  if (!ParseInt(TrimAsciiSpace(*t), v)) return false;
  for (int k : {512, 768, 769, 776, 778, 823, 65534})
    if (v == k) return true;
  return false;
}

bool Tunnel(const std::string& iface) { return tunnelIn("/sys/class/net", iface); }

bool physicalIn(const std::string& dir, const std::string& name) {
  if (!ValidName(name)) return false;
  return PathExists(JoinPath(dir, name, "device")) && !tunnelIn(dir, name);
}

bool wifiIn(const std::string& dir, const std::string& name) {
  if (!ValidName(name)) return false;
  return PathExists(JoinPath(dir, name, "wireless")) || PathExists(JoinPath(dir, name, "phy80211"));
}

bool WiFi(const std::string& iface) { return wifiIn("/sys/class/net", iface); }

Result<std::string> IP(const Context& ctx, const std::vector<std::string>& args) {
  std::string bin = LookPath("ip");
  if (bin.empty()) {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      struct stat st{};
      if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) {
        bin = p;
        break;
      }
    }
  }
  if (bin.empty()) return Fail("exec: \"ip\": executable file not found in $PATH");
  std::vector<std::string> argv{bin};
  argv.insert(argv.end(), args.begin(), args.end());
  return Output({.argv = argv, .timeout = 3s, .ctx = &ctx, .maxOutput = 4 << 20});
}

bool Leased(const Context& ctx, const std::string& iface) {
  if (!ValidName(iface)) return false;
  // -o puts the address on one line, so the flag has a space on both sides; the spaces keep a
  // longer word from matching. A failed run counts as not leased.
  auto out = IP(ctx, {"-o", "-4", "addr", "show", "dev", iface});
  return out && out->find(" dynamic ") != std::string::npos;
}

}  // namespace zorel::netif
