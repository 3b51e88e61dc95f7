/*
 * Builds DNS sections from small hand-made inputs and checks the keys and lists that come out.
 * Tests of the whole section start from BaseInput, change the fields they are about and go through
 * filled and section, so dnsSection gets options that Fill has already completed. Where just the
 * policy entries matter, dnsPolicy, lockedDNS and policyPattern are called directly. The listen
 * port set through SetDNSListenPort outlives a single call, so the test that changes it has to put
 * it back.
 */
#include "config/dns.h"

#include <gtest/gtest.h>

#include "config/fixture.h"

namespace zorel::config {
namespace {

using testing::BaseInput;
using testing::FindRoute;

// A null node gives an empty list, so a lookup that found nothing ends as a failed comparison and
// not as a null dereference.
std::vector<std::string> strings(const Node* n) {
  std::vector<std::string> out;
  if (!n) return out;
  for (const auto& s : n->seq()) out.push_back(s.str());
  return out;
}

// Fill works on a clone, so the input keeps its options as the test wrote them and can be changed
// and built again.
core::Options filled(const Input& in) {
  core::Options o = in.Options.Clone();
  o.Fill();
  return o;
}

Node section(const Input& in) { return dnsSection(in, filled(in), false); }

TEST(DNS, BasicSectionKeepsTheUsersPolicy) {
  Input in = BaseInput();
  in.Options.NameserverPolicy = std::vector<std::string>{"corp.example = 10.0.0.53", "broken"};
  Node dns = section(in);
  EXPECT_TRUE(dns.Find("enable")->integer());
  EXPECT_EQ(dns.Find("enhanced-mode")->str(), "normal");
  EXPECT_EQ(strings(dns.Find("nameserver")), core::Items(core::DefaultOptions().Nameservers));
  EXPECT_FALSE(dns.Has("fake-ip-range"));
  EXPECT_FALSE(dns.Has("listen"));
  ASSERT_TRUE(dns.Has("nameserver-policy"));
  const Node& p = *dns.Find("nameserver-policy");
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(strings(p.Find("corp.example")), std::vector<std::string>{"10.0.0.53"});
}

TEST(DNS, FullSectionByTunAndGateway) {
  // The gateway outranks TUN: with it on, the port is 53 and the host is the LAN address; without
  // it the listener stays on loopback port 1053, even when a LAN address is known, as in the last
  // case. An IPv6 address needs brackets, so "fd00::20" becomes "[fd00::20]:53".
  struct Case {
    bool tun, gateway;
    std::string lan, listen;
  };
  // The gateway's listener is on this computer's LAN address only (not on every interface),
  // on every address while that is not known.
  for (const auto& c : {Case{true, false, "", "127.0.0.1:1053"}, Case{true, true, "", "0.0.0.0:53"},
                        Case{true, true, "192.168.1.20", "192.168.1.20:53"}, Case{true, true, "fd00::20", "[fd00::20]:53"},
                        Case{true, false, "192.168.1.20", "127.0.0.1:1053"}}) {
    Input in = BaseInput();
    in.TunOn = c.tun;
    in.GatewayOn = c.gateway;
    in.GatewayAddr = c.lan;
    // Every case asks for redir-host, yet the gateway cases expect fake-ip: the gateway overrides
    // the user's mode and brings the fake-ip range and filter with it.
    in.Options.DNSMode = "redir-host";
    Node dns = section(in);
    EXPECT_EQ(dns.Find("listen")->str(), c.listen);
    EXPECT_EQ(dns.Find("enhanced-mode")->str(), c.gateway ? "fake-ip" : "redir-host");
    EXPECT_EQ(dns.Has("fake-ip-range"), c.gateway);
    EXPECT_EQ(dns.Has("fake-ip-filter"), c.gateway);
  }
  // A development run listens on its own port; the gateway's listener stays.
  {
    SetDNSListenPort(11053);
    Input in = BaseInput();
    in.TunOn = true;
    EXPECT_EQ(section(in).Find("listen")->str(), "127.0.0.1:11053");
    // Without this, sections built with TUN later in the same process would listen on 11053 and
    // fail the cases above.
    SetDNSListenPort(kDNSListenPort);
  }
  // The DNS option alone gives the full section without a listen address.
  Input in = BaseInput();
  in.Options.DNS = true;
  Node dns = section(in);
  // No mode was set here, so the full section's default is fake-ip, where the basic section has
  // "normal".
  EXPECT_EQ(dns.Find("enhanced-mode")->str(), "fake-ip");
  EXPECT_FALSE(dns.Has("listen"));
  EXPECT_TRUE(dns.Has("default-nameserver"));
}

TEST(DNS, StunFilterAndOverlayFilter) {
  struct Case {
    bool block, tun, gateway;
    std::string mode;
    bool stunKept;
  };
  // The STUN pattern leaves the filter in the first case alone: blocking on, TUN on, no gateway,
  // rule mode. Turning the gateway on, switching to global mode or not blocking each brings it
  // back.
  const Case cases[] = {
      {true, true, false, "rule", false},
      {true, true, true, "rule", true},
      {true, true, false, "global", true},
      {false, true, false, "rule", true},
  };
  for (const auto& c : cases) {
    Input in = BaseInput();
    in.Options.BlockSTUN = c.block;
    in.TunOn = c.tun;
    in.GatewayOn = c.gateway;
    in.Mode = c.mode;
    in.Overlay.FakeIPFilter = {"*.lan", "+.ts.net"};
    // The section is a temporary. Its strings are copied out before it is destroyed at the end of
    // this statement, so the list stays usable.
    auto filter = strings(section(in).Find("fake-ip-filter"));
    EXPECT_EQ(std::count(filter.begin(), filter.end(), "+.stun.*.*"), c.stunKept ? 1 : 0) << c.mode;
    // One "*.lan" must remain however many sources name it, and the overlay's own entry goes to
    // the end of the list.
    EXPECT_EQ(std::count(filter.begin(), filter.end(), "*.lan"), 1);
    EXPECT_EQ(filter.back(), "+.ts.net");
  }
}

TEST(DNS, PolicyUserWinsOverlayAccumulates) {
  auto p = dnsPolicy({"+.corp=1.1.1.1", "+.corp=2.2.2.2"},
                     {{"+.corp", "9.9.9.9"}, {"+.ts.net", "100.100.100.100"}, {"+.ts.net", "100.100.100.101"}});
  EXPECT_EQ(p["+.corp"], (std::vector<std::string>{"1.1.1.1", "2.2.2.2"}));
  EXPECT_EQ(p["+.ts.net"], (std::vector<std::string>{"100.100.100.100", "100.100.100.101"}));
}

TEST(DNS, OverlayOnlySectionAndSystemDomains) {
  Input in = BaseInput();
  // An overlay policy is enough to get a section without TUN or the DNS option; ordinary names
  // then stay with the system's resolver.
  in.Overlay.Policy = {{"+.ts.net", "100.100.100.100#Tailscale-net"}};
  Node dns = section(in);
  EXPECT_EQ(strings(dns.Find("nameserver")), std::vector<std::string>{"system"});
  EXPECT_TRUE(dns.Find("nameserver-policy")->Has("+.ts.net"));

  // With TUN the system domains map to the machine's own servers.
  in.TunOn = true;
  in.Overlay.SystemDNS = {"+.lan"};
  in.Overlay.LocalDNS = {"192.168.1.1", "192.168.1.2"};
  in.Options.DirectNameservers = std::vector<std::string>{"system", "223.5.5.5", "192.168.1.1"};
  dns = section(in);
  EXPECT_EQ(strings(dns.Find("nameserver-policy")->Find("+.lan")),
            (std::vector<std::string>{"192.168.1.1", "192.168.1.2"}));
  EXPECT_EQ(strings(dns.Find("direct-nameserver")),
            (std::vector<std::string>{"192.168.1.1", "192.168.1.2", "223.5.5.5"}));
  EXPECT_TRUE(dns.Find("direct-nameserver-follow-policy")->integer());

  // Without TUN "system" stays as written.
  in.TunOn = false;
  dns = section(in);
  EXPECT_EQ(strings(dns.Find("direct-nameserver")),
            (std::vector<std::string>{"system", "223.5.5.5", "192.168.1.1"}));
}

TEST(DNS, NodeNameServers) {
  Input in = BaseInput();
  // A node policy without node servers of its own still gets a server list, taken from the default
  // nameservers.
  in.Options.ProxyNameserverPolicy = std::vector<std::string>{"+.node.example=1.1.1.1"};
  Node dns = section(in);
  EXPECT_EQ(strings(dns.Find("proxy-server-nameserver")), core::Items(core::DefaultOptions().Nameservers));
  EXPECT_TRUE(dns.Find("proxy-server-nameserver-policy")->Has("+.node.example"));
  in.Options.ProxyNameservers = std::vector<std::string>{"tls://8.8.8.8"};
  dns = section(in);
  EXPECT_EQ(strings(dns.Find("proxy-server-nameserver")), std::vector<std::string>{"tls://8.8.8.8"});
}

TEST(DNS, LockedGroupsSendTheirDomainsThroughTheGroup) {
  Input in = BaseInput();
  // The pointer goes into in.RouteGroups and stays valid because this test never adds or removes a
  // route.
  Route* ai = FindRoute(in, "ai");
  ai->Name = "A%I";
  ai->Locked = true;
  in.Options.Fallback = std::vector<std::string>{"system", "https://dns.google/dns-query", "doq://x", "8.8.8.8#G"};
  auto locked = lockedDNS(in, filled(in));
  ASSERT_TRUE(locked);
  EXPECT_EQ((*locked)["+.openai.com"], std::vector<std::string>{"https://dns.google/dns-query#A%25I"});
  // Two entries, one for each of the group's domain suffix rules in the fixture.
  EXPECT_EQ(locked->size(), 2u);

  // Nothing proxiable in the fallback: the built-in servers.
  in.Options.Fallback = std::vector<std::string>{"system", "doq://x"};
  locked = lockedDNS(in, filled(in));
  EXPECT_EQ((*locked)["+.openai.com"].size(), 2u);
  EXPECT_TRUE((*locked)["+.openai.com"][0].starts_with("https://"));

  // A name that would break the "#" form gets nothing.
  ai->Name = "A=I";
  // Here the result holds a value, an empty map. Under the guard below there is no value at all,
  // so callers must tell the two apart.
  EXPECT_TRUE(lockedDNS(in, filled(in))->empty());

  // While the lock guards there is no such policy at all.
  ai->Name = "AI";
  in.Guard = true;
  EXPECT_FALSE(lockedDNS(in, filled(in)));

  // The locked policy joins the section's policy.
  in.Guard = false;
  Node dns = section(in);
  EXPECT_TRUE(dns.Find("nameserver-policy")->Has("+.anthropic.com"));
}

TEST(DNS, PolicyPatterns) {
  // Keyed by the rule set's id, the last field of the line, while the pattern takes the name from
  // the rule text: id "names" is looked up, "rs-names" is written. Just the domain set gives a
  // pattern; an ipcidr set or an id missing here gives none, and ",no-resolve" is cut off.
  std::map<std::string, std::string> behaviors = {{"ips", "ipcidr"}, {"names", "domain"}};
  struct Case {
    Line line;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"DOMAIN,a.com", "g"}, "a.com"},
      {{"DOMAIN-SUFFIX,a.com", "g"}, "+.a.com"},
      {{"GEOSITE,netflix", "g"}, "geosite:netflix"},
      {{"IP-CIDR,1.0.0.0/8,no-resolve", "g"}, std::nullopt},
      {{"RULE-SET,rs-ips,no-resolve", "g", false, "ips"}, std::nullopt},
      {{"RULE-SET,rs-names,no-resolve", "g", false, "names"}, "rule-set:rs-names"},
      {{"RULE-SET,rs-gone,no-resolve", "g", false, "gone"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(policyPattern(c.line, behaviors), c.want) << c.line.Text;
}

}  // namespace
}  // namespace zorel::config
