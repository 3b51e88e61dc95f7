#include "devnet/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "settings/core_options.h"

namespace zorel::devnet {
namespace {

bool Has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

size_t IndexOf(const Overlay& o, const std::string& text) {
  for (size_t i = 0; i < o.Rules.size(); i++)
    if (o.Rules[i].Text == text) return i;
  return SIZE_MAX;
}

TEST(Compile, BuiltInScenariosOnly) {
  Overlay o = Compile({}, {}, {}, Env{});
  ASSERT_FALSE(o.Rules.empty());
  for (const auto& r : o.Rules) EXPECT_EQ(r.Target, "DIRECT") << r.Text;
  EXPECT_TRUE(o.Outbounds.empty());
  EXPECT_TRUE(o.Policy.empty());
  // Suffix rules first, longest first, so a deeper domain comes before the one above it.
  EXPECT_LT(IndexOf(o, "DOMAIN-SUFFIX,home.arpa"), IndexOf(o, "DOMAIN-SUFFIX,home"));
  EXPECT_EQ(o.Rules.front().Text.rfind("DOMAIN-SUFFIX,", 0), 0u);
  // Network rules after them, longest prefix first, 224.0.0.0/4 last.
  EXPECT_EQ(o.Rules.back().Text, "IP-CIDR,224.0.0.0/4,no-resolve");
  size_t first = IndexOf(o, "IP-CIDR6,::1/128,no-resolve");
  ASSERT_NE(first, SIZE_MAX);
  for (size_t i = 0; i < first; i++) EXPECT_EQ(o.Rules[i].Text.rfind("DOMAIN", 0), 0u);
  // fc00::/7 follows the /8s; equal lengths keep the catalog's order.
  EXPECT_LT(IndexOf(o, "IP-CIDR,10.0.0.0/8,no-resolve"), IndexOf(o, "IP-CIDR6,ff00::/8,no-resolve"));
  EXPECT_LT(IndexOf(o, "IP-CIDR6,ff00::/8,no-resolve"), IndexOf(o, "IP-CIDR6,fc00::/7,no-resolve"));

  // Loopback: names and addresses in both lists, 127/8 only in the bypass list's IPv4 form.
  for (auto e : {"localhost", "127.0.0.1", "::1"}) {
    EXPECT_TRUE(Has(o.Bypass, e)) << e;
    EXPECT_TRUE(Has(o.NoProxy, e)) << e;
  }
  EXPECT_TRUE(Has(o.Bypass, "*.localhost"));
  EXPECT_TRUE(Has(o.NoProxy, ".localhost"));
  EXPECT_TRUE(Has(o.Bypass, "127.0.0.0/8"));
  EXPECT_FALSE(Has(o.Bypass, "::1/128"));
  EXPECT_TRUE(Has(o.NoProxy, "::1/128"));
  EXPECT_FALSE(Has(o.SniffSkip, "127.0.0.0/8"));
  EXPECT_FALSE(Has(o.SniffSkip, "::1/128"));
  // LAN networks: all kept out of TUN and sniffing; the IPv6 ones not in the bypass list.
  for (auto n : {"10.0.0.0/8", "fc00::/7", "fe80::/10", "224.0.0.0/4"}) {
    EXPECT_TRUE(Has(o.TunExclude, n)) << n;
    EXPECT_TRUE(Has(o.SniffSkip, n)) << n;
  }
  EXPECT_FALSE(Has(o.Bypass, "fc00::/7"));
  // Without a detected Tailscale the mesh ranges still go direct, and out of TUN.
  EXPECT_EQ(o.Rules[IndexOf(o, "IP-CIDR,100.64.0.0/10,no-resolve")].Target, "DIRECT");
  EXPECT_TRUE(Has(o.TunExclude, "100.64.0.0/10"));
  // No repeats in the lists.
  auto sorted = o.Bypass;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(o.Fingerprint(), Compile({}, {}, {}, Env{}).Fingerprint());
}

TEST(Compile, ProxiedRulesStayOutOfTheBypassLists) {
  Overlay o = Compile({}, {}, {"DOMAIN-SUFFIX,dev.corp,Proxy", "IP-CIDR,10.1.0.0/16,Proxy,no-resolve"}, Env{});
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN-SUFFIX,corp")].Target, "DIRECT");
  EXPECT_FALSE(Has(o.Bypass, "*.corp"));
  EXPECT_FALSE(Has(o.NoProxy, ".corp"));
  EXPECT_NE(IndexOf(o, "IP-CIDR,10.0.0.0/8,no-resolve"), SIZE_MAX);
  EXPECT_TRUE(Has(o.SniffSkip, "10.0.0.0/8"));
  EXPECT_FALSE(Has(o.Bypass, "10.0.0.0/8"));
  EXPECT_FALSE(Has(o.NoProxy, "10.0.0.0/8"));
  EXPECT_FALSE(Has(o.TunExclude, "10.0.0.0/8"));
}

TEST(Compile, OwnNetworksAndDomains) {
  Env env;
  env.LocalDNS = {"192.168.1.1"};
  Overlay o = Compile({}, {"192.168.50.7", " +.Intra.Test. ", "no good/entry", "10.9.8.7/16"}, {}, env);
  EXPECT_LT(IndexOf(o, "IP-CIDR,192.168.50.7/32,no-resolve"), IndexOf(o, "IP-CIDR,192.168.0.0/16,no-resolve"));
  EXPECT_NE(IndexOf(o, "DOMAIN-SUFFIX,intra.test"), SIZE_MAX);
  EXPECT_NE(IndexOf(o, "IP-CIDR,10.9.0.0/16,no-resolve"), SIZE_MAX);
  EXPECT_TRUE(Has(o.SystemDNS, "+.intra.test"));
  EXPECT_TRUE(Has(o.TunExclude, "192.168.50.7/32"));
  EXPECT_EQ(o.LocalDNS, env.LocalDNS);
  Overlay off = Compile({"lan-names", "dev-tld", "containers"}, {}, {}, env);
  EXPECT_TRUE(off.SystemDNS.empty());
  EXPECT_TRUE(off.LocalDNS.empty());
  EXPECT_FALSE(parseExtra("a b"));
  EXPECT_EQ(parseExtra("fe80::1%eth0")->Net->Text(), "fe80::1/128");
}

// The settings check refuses an own network exactly when the overlay would drop it: an entry
// that passes the check and is then left out of the configuration without a word, or one the
// overlay could use that the check refuses, is a fault either way.
TEST(Extra, TheSettingsCheckAcceptsWhatTheOverlayTakes) {
  const char* entries[] = {
      "10.8.0.0/16", "10.0.0.0/08", "10.0.0.0/8/8", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/+8",
      "::ffff:10.0.0.0/8", "::ffff:10.0.0.0/104", "::ffff:10.0.0.1", "fd00::/8", "fd00::/129", "fe80::1%eth0",
      "fe80::1%eth0/64", "fe80::1%", "1.2.3.4%x", "1.2.3.4%x/8", "010.1.2.3", "010.1.2.3/8", "1.2.3", "1.2.3.4",
      " 192.168.1.0/24 ", "+.corp.example", "*.dev.test", "a=b", "a b", "host:80", "[::1]", "::1", ":::1",
      "10.8.0.0/16\u3000", "corp.example.", "..", "",
  };
  for (const char* e : entries) {
    core::Options o;
    o.Fill();
    o.DevExtra = std::vector<std::string>{e};
    EXPECT_EQ(bool(o.Validate()), parseExtra(e).has_value()) << '"' << e << '"';
  }
}

Env Tailnet(int peers) {
  Env e;
  e.Tailscale.Installed = true;
  e.Tailscale.State = "Running";
  e.Tailscale.Iface = "tailscale0";
  e.Tailscale.Suffix = "tailnet-x.ts.net";
  e.Tailscale.MagicDNS = true;
  e.Tailscale.Subnets = {MustPrefix("192.168.50.0/24")};
  for (int i = 0; i < peers; i++) {
    Peer p;
    char name[16];
    std::snprintf(name, sizeof name, "p%03d", i);
    p.Name = name;
    p.FQDN = std::string(name) + ".tailnet-x.ts.net";
    p.IPs = {*ParseAddr("100.64.1." + std::to_string(i % 250 + 1)), *ParseAddr("fd7a:115c:a1e0::1")};
    e.Tailscale.Peers.push_back(p);
  }
  return e;
}

TEST(Compile, DetectedTailscale) {
  Overlay o = Compile({}, {}, {}, Tailnet(2));
  ASSERT_EQ(o.Outbounds.size(), 1u);
  EXPECT_EQ(o.Outbounds[0], (Outbound{"Tailscale-net", "tailscale0", std::nullopt}));
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN-SUFFIX,tailnet-x.ts.net")].Target, "Tailscale-net");
  EXPECT_EQ(o.Rules[IndexOf(o, "IP-CIDR,100.64.0.0/10,no-resolve")].Target, "Tailscale-net");
  EXPECT_EQ(o.Rules[IndexOf(o, "IP-CIDR,192.168.50.0/24,no-resolve")].Target, "Tailscale-net");
  EXPECT_FALSE(Has(o.TunExclude, "192.168.50.0/24"));
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN,p000")].Target, "Tailscale-net");
  EXPECT_EQ(o.Hosts.at("p000"), std::vector<std::string>{"100.64.1.1"});  // IPv4 wins
  EXPECT_FALSE(o.Hosts.contains("p000.tailnet-x.ts.net"));               // MagicDNS resolves those
  ASSERT_FALSE(o.Policy.empty());
  EXPECT_EQ(o.Policy[0], (Policy{"+.tailnet-x.ts.net", "100.100.100.100#Tailscale-net"}));
  EXPECT_EQ(o.Rules.front().Text.rfind("DOMAIN,", 0), 0u);  // exact names first
  // A 300-peer tailnet: 256 hosts and rules, 64 short names in the bypass list.
  Overlay big = Compile({}, {}, {}, Tailnet(300));
  EXPECT_EQ(big.Hosts.size(), 256u);
  EXPECT_NE(IndexOf(big, "DOMAIN,p255"), SIZE_MAX);
  EXPECT_EQ(IndexOf(big, "DOMAIN,p256"), SIZE_MAX);
  EXPECT_TRUE(Has(big.Bypass, "p063"));
  EXPECT_FALSE(Has(big.Bypass, "p064"));
  // Shadowed: rules stay, nothing of the tailnet reaches the bypass lists.
  Env sh = Tailnet(3);
  sh.Tailscale.Shadowed = true;
  Overlay s = Compile({}, {}, {}, sh);
  EXPECT_NE(IndexOf(s, "DOMAIN,p000"), SIZE_MAX);
  EXPECT_FALSE(Has(s.Bypass, "p000"));
  EXPECT_FALSE(Has(s.Bypass, "*.tailnet-x.ts.net"));
  EXPECT_FALSE(Has(s.Bypass, "100.64.0.0/10"));
  EXPECT_FALSE(Has(s.TunExclude, "100.64.0.0/10"));
  // Two peers with one short name: the first one only.
  Env twice = Tailnet(0);
  twice.Tailscale.Peers = {Peer{"nas", "nas.a.ts.net", {*ParseAddr("100.64.0.1")}},
                           Peer{"nas", "nas.b.ts.net", {*ParseAddr("100.64.0.2")}}};
  EXPECT_EQ(Compile({}, {}, {}, twice).Hosts.at("nas"), std::vector<std::string>{"100.64.0.1"});
}

TEST(Compile, MeshOffSendsTailscaleResolversDirect) {
  Env e = Tailnet(1);
  e.Resolvers = {Resolver{"tailnet-x.ts.net", {"100.100.100.100"}, "tailscale0"}};
  Overlay o = Compile({"mesh"}, {}, {}, e);
  for (const auto& r : o.Rules) EXPECT_NE(r.Target, "Tailscale-net") << r.Text;
  for (const auto& p : o.Policy) EXPECT_EQ(p.Server.find('#'), std::string::npos) << p.Server;
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN-SUFFIX,tailnet-x.ts.net")].Target, "DIRECT");
  EXPECT_TRUE(o.Outbounds.empty());
  EXPECT_EQ(IndexOf(o, "IP-CIDR,100.64.0.0/10,no-resolve"), SIZE_MAX);  // the mesh scenario is off too
}

TEST(Compile, VPNResolvers) {
  Env e;
  e.VPNs = {Tunnel{"wg0", "wireguard", {MustPrefix("10.8.0.0/16")}}};
  e.Resolvers = {Resolver{"intra.test", {"10.8.0.53"}, "wg0"}, Resolver{"other.test", {"10.9.0.53"}, "tun9"}};
  Overlay o = Compile({}, {}, {}, e);
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN-SUFFIX,intra.test")].Target, "VPN-wg0");
  EXPECT_EQ(o.Rules[IndexOf(o, "DOMAIN-SUFFIX,other.test")].Target, "DIRECT");
  EXPECT_EQ(o.Rules[IndexOf(o, "IP-CIDR,10.8.0.0/16,no-resolve")].Target, "VPN-wg0");
  EXPECT_TRUE(Has(o.SniffSkip, "10.8.0.0/16"));
  EXPECT_EQ(o.Policy, (std::vector<Policy>{{"+.intra.test", "10.8.0.53#VPN-wg0"}, {"+.other.test", "10.9.0.53"}}));
  // The tunnel's network is taken before the LAN's 10/8: the longer prefix comes first.
  EXPECT_LT(IndexOf(o, "IP-CIDR,10.8.0.0/16,no-resolve"), IndexOf(o, "IP-CIDR,10.0.0.0/8,no-resolve"));
  Overlay vpnOff = Compile({"vpn"}, {}, {}, e);
  EXPECT_TRUE(vpnOff.Outbounds.empty());
  EXPECT_TRUE(vpnOff.Policy.empty());
}

TEST(Overlay, CoversKeepsMatch) {
  Env e;
  e.VPNs = {Tunnel{"wg0", "wireguard", {MustPrefix("10.8.0.0/16")}}};
  Overlay o = Compile({}, {}, {}, e);
  EXPECT_TRUE(o.Covers("DOMAIN,a.b.lan"));
  EXPECT_TRUE(o.Covers("DOMAIN-SUFFIX,LAN,Proxy"));
  EXPECT_TRUE(o.Covers("IP-CIDR,10.2.0.0/16"));
  EXPECT_FALSE(o.Covers("IP-CIDR,10.0.0.0/7"));
  EXPECT_FALSE(o.Covers("GEOIP,private"));
  EXPECT_FALSE(o.Covers("DOMAIN-SUFFIX,notlan"));

  auto m = o.Match("Printer.LAN.");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, std::make_pair(std::string("DOMAIN-SUFFIX,lan"), std::string("DIRECT")));
  m = o.Match("10.9.8.7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, "IP-CIDR,10.0.0.0/8,no-resolve");
  EXPECT_EQ(o.Match("10.8.1.1")->second, "VPN-wg0");
  EXPECT_FALSE(o.Match("example.com"));

  EXPECT_TRUE(o.Keeps("", {"VPN-wg0"}));
  EXPECT_TRUE(o.Keeps("10.0.0.0/8", {"node-a"}));
  EXPECT_FALSE(o.Keeps("", {"node-a", "Proxy"}));
  EXPECT_FALSE(o.Keeps("example.com", {"Proxy"}));

  EXPECT_EQ(o.MergeBypass({"x", "x", "localhost"}).front(), "x");
  EXPECT_EQ(Merge({"a", "a"}, {"b", "a", "b"}), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_TRUE(Valid("mesh"));
  EXPECT_FALSE(Valid("Mesh"));
}

}  // namespace
}  // namespace zorel::devnet
