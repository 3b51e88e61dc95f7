/*
 * Tests network detection in three layers: text parsers, rules applied to hand-built routes and
 * resolvers, and whole Detector runs on real interfaces inside a network namespace. The first two
 * layers work on recorded or inline data. For the third, FakeBin writes shell scripts that print
 * such data in place of the real tools, and Ip and Link build the interfaces. Setup helpers and
 * namespace bodies share one convention: an empty string means success, other text says what
 * failed and ends up in r.why.
 */
#include "devnet/detect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::devnet {
namespace {

std::string Data(const std::string& name) {
  return testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/tests/devnet/testdata/" + name);
}

// Keeps the order of the addresses, so comparing the result checks order as well as content.
std::vector<std::string> Texts(const std::vector<Addr>& v) {
  std::vector<std::string> out;
  for (const auto& a : v) out.push_back(a.Text());
  return out;
}

// The first case shows the steps together: outer spaces go, then the "+." mark and the final dot,
// and the rest is put in lower case. An empty result means refused, either for a character that
// cannot stand in a domain or because nothing is left after the wildcard.
TEST(CleanDomain, Cases) {
  EXPECT_EQ(cleanDomain("  +.Intra.Test. "), "intra.test");
  EXPECT_EQ(cleanDomain("*.corp.example"), "corp.example");
  EXPECT_EQ(cleanDomain("..lan.."), "lan");
  EXPECT_EQ(cleanDomain("a b.test"), "");
  EXPECT_EQ(cleanDomain("a/b"), "");
  EXPECT_EQ(cleanDomain("*"), "");
  EXPECT_EQ(cleanDomain("+"), "");
  EXPECT_EQ(cleanDomain("user@host"), "");
}

TEST(ParseStatus, RunningPeersAreNamedSortedAndFiltered) {
  Tailscale t = parseStatus(Data("tailscale-running.json"));
  EXPECT_EQ(t.State, "Running");
  EXPECT_EQ(t.Tailnet, "dev@example.com");
  EXPECT_EQ(t.Suffix, "tailnet-x.ts.net");
  EXPECT_TRUE(t.MagicDNS);
  EXPECT_EQ(Texts(t.Self), (std::vector<std::string>{"100.101.1.2", "fd7a:115c:a1e0::6f01:102"}));
  // The sharee without a name and the peer without addresses are left out; the one with an
  // empty DNS name is named by its host name in lower case.
  ASSERT_EQ(t.Peers.size(), 2u);
  // This order is not alphabetical by Name, as "my-pc" comes before "laptop"; code that looks for
  // a peer should not assume it is.
  EXPECT_EQ(t.Peers[0].Name, "my-pc");
  EXPECT_EQ(t.Peers[0].FQDN, "");
  EXPECT_EQ(t.Peers[1].Name, "laptop");
  EXPECT_EQ(t.Peers[1].FQDN, "laptop.tailnet-x.ts.net");
  EXPECT_EQ(Texts(t.Peers[1].IPs), (std::vector<std::string>{"100.101.2.3", "fd7a:115c:a1e0::6f01:203"}));
  // The exit node is given by the same name as its peer entry, here the one taken from the host
  // name because its DNS name is empty.
  EXPECT_EQ(t.ExitNode, "my-pc");
}

TEST(ParseStatus, StoppedAndGarbage) {
  Tailscale t = parseStatus(Data("tailscale-stopped.json"));
  EXPECT_EQ(t.State, "Stopped");
  EXPECT_TRUE(t.Peers.empty());
  EXPECT_TRUE(t.Self.empty());
  // The suffix is kept while Tailscale is stopped, although peers and own addresses are empty.
  EXPECT_EQ(t.Suffix, "tailnet-x.ts.net");
  EXPECT_EQ(parseStatus("not json"), Tailscale{});
  // Nesting this deep could exhaust the stack of a recursive parser.
  EXPECT_EQ(parseStatus(std::string(100000, '[')), Tailscale{});  // refused before any parse
  // Valid JSON with wrong types: a number for the state, a string and an array for the lists. The
  // result must equal a default Tailscale, with nothing half filled in.
  EXPECT_EQ(parseStatus(R"({"BackendState": 5, "TailscaleIPs": "x", "Peer": []})"), Tailscale{});
}

TEST(Resolved, LinksAndSplitDomains) {
  // Decides how a plain search domain is treated: it counts on a tunnel link and is ignored on
  // others, while a "~" domain can count on both.
  auto tunnel = [](const std::string& n) { return n == "tun0" || n == "wg0" || n == "tailscale0"; };
  auto rs = parseResolved(Data("resolvectl-dns.txt"), Data("resolvectl-domain.txt"), proxyDNS, tunnel);
  // eth0: the search domain "lan" is not a tunnel's, ~svc.test is routing-only; tun0's only
  // server is the proxy's own; ~. and the reverse zone give nothing.
  ASSERT_EQ(rs.size(), 4u);
  // The results come by interface name and then by domain: eth0, tailscale0 twice, wg0. That is
  // why svc.test stands before corp.example.
  EXPECT_EQ(rs[0], (Resolver{"svc.test", {"192.168.1.1", "fe80::1"}, "eth0"}));
  EXPECT_EQ(rs[1].Domain, "tailnet-x.ts.net");
  EXPECT_EQ(rs[1].Servers, std::vector<std::string>{"100.100.100.100"});
  EXPECT_EQ(rs[2].Domain, "ts.net");
  EXPECT_EQ(rs[3], (Resolver{"corp.example", {"10.8.0.53"}, "wg0"}));
}

TEST(Resolved, TableOfSmallCases) {
  auto tun0 = [](const std::string& n) { return n == "tun0"; };
  struct Case {
    // Text in the form resolvectl prints for its dns and domain commands; the two are matched by
    // link.
    std::string dns, domain;
    std::vector<std::string> want;  // domain@iface
  } cases[] = {
      {"Link 7 (tun0): 10.20.0.53#dns.intra.test\n", "Link 7 (tun0): intra.test ~svc.test\n",
       {"intra.test@tun0", "svc.test@tun0"}},
      {"Link 2 (eth0): 10.20.0.53#dns.intra.test\n", "Link 2 (eth0): intra.test ~svc.test\n", {"svc.test@eth0"}},
      {"Link 2 (eth0): 10.0.0.1\n", "Link 2 (eth0): ~. local ~10.in-addr.arpa\n", {}},
      // Only names ending in ".arpa" go: the bare name is an ordinary routing domain.
      {"Link 2 (eth0): 10.0.0.1\n", "Link 2 (eth0): ~arpa ~home.arpa\n", {"arpa@eth0"}},
      {"Link 2 (eth0): 198.18.0.2\n", "Link 2 (eth0): ~corp\n", {}},
      // Two links name one domain: the link whose name sorts first keeps it.
      {"Link 3 (b0): 10.0.0.2\nLink 2 (a0): 10.0.0.1\n", "Link 3 (b0): ~x.test\nLink 2 (a0): ~x.test\n", {"x.test@a0"}},
      // Continuation lines and a line that ends the link.
      {"Link 2 (eth0):\n  10.0.0.1\nGlobal: 9.9.9.9\n  8.8.8.8\n", "Link 2 (eth0): ~a.test\n", {"a.test@eth0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : parseResolved(c.dns, c.domain, proxyDNS, tun0)) {
      got.push_back(r.Domain + "@" + r.Iface);
      if (c.dns.find("10.20.0.53") != std::string::npos) { EXPECT_EQ(r.Servers, std::vector<std::string>{"10.20.0.53"}); }
    }
    EXPECT_EQ(got, c.want) << c.domain;
  }
}

TEST(ResolvConf, Nameservers) {
  // The comment, the nameserver line without an address and the search line give nothing, while
  // indentation, extra spaces and a trailing comment do no harm.
  EXPECT_EQ(parseResolvConf("# x\nnameserver 1.1.1.1\nnameserver\nsearch lan\n  nameserver   ::1  # c\n"),
            (std::vector<std::string>{"1.1.1.1", "::1"}));
}

// Builds a route table from pairs of network and interface. "default" sets only the flag and
// leaves Net as it was created; other networks are masked, so host bits in a test's text would not
// matter.
std::vector<Route> R(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<Route> out;
  for (auto [net, dev] : list) {
    Route r;
    r.Iface = dev;
    if (std::string(net) == "default") r.Default = true;
    else r.Net = MustPrefix(net).Masked();
    out.push_back(r);
  }
  return out;
}

// Matches by prefix, so an entry "tun" would cover both tun0 and tun1.
bool NameTunnel(const std::string& n) {
  for (auto p : kTunnelNames)
    if (n.starts_with(p)) return true;
  return false;
}

TEST(Routes, TunnelsDefaultsAndPrimary) {
  Env e;
  applyRoutes(e, R({{"default", "eth0"}, {"0.0.0.0/1", "wg0"}, {"128.0.0.0/1", "wg0"}, {"10.8.0.0/24", "wg0"},
                    {"10.20.0.0/16", "tun0"}, {"10.20.0.0/16", "tun0"}, {"10.20.5.7/32", "tun0"},
                    {"fe80::/64", "tun0"}, {"192.168.1.0/24", "eth0"}}),
              NameTunnel);
  EXPECT_EQ(e.DefaultTunnels, std::vector<std::string>{"wg0"});
  ASSERT_EQ(e.VPNs.size(), 1u);
  EXPECT_EQ(e.VPNs[0].Iface, "tun0");
  EXPECT_EQ(e.VPNs[0].Kind, "vpn");
  ASSERT_EQ(e.VPNs[0].Prefixes.size(), 1u);
  EXPECT_EQ(e.VPNs[0].Prefixes[0].Text(), "10.20.0.0/16");
  EXPECT_EQ(e.PrimaryIface, "eth0");
}

TEST(Routes, TailscaleSubnetsAndShadow) {
  Env e;
  // Set before applyRoutes, which needs it to tell Tailscale's routes from those of other tunnels.
  e.Tailscale.Iface = "tailscale0";
  applyRoutes(e, R({{"100.64.0.0/10", "tailscale0"}, {"192.168.50.0/24", "tailscale0"}, {"100.100.0.0/16", "wg0"},
                    {"fd7a:115c:a1e0::/48", "tailscale0"}}),
              NameTunnel);
  ASSERT_EQ(e.Tailscale.Subnets.size(), 1u);
  EXPECT_EQ(e.Tailscale.Subnets[0].Text(), "192.168.50.0/24");
  EXPECT_TRUE(e.Tailscale.Shadowed);
  EXPECT_TRUE(e.PrimaryIface.empty());
  // Equal lengths on both interfaces: Tailscale's wins.
  Env f;
  f.Tailscale.Iface = "tailscale0";
  applyRoutes(f, R({{"100.64.0.0/10", "wg0"}, {"100.64.0.0/10", "tailscale0"}}), NameTunnel);
  EXPECT_FALSE(f.Tailscale.Shadowed);
  EXPECT_TRUE(isHalf(MustPrefix("1.0.0.0/8")));
  EXPECT_FALSE(isHalf(MustPrefix("10.0.0.0/7")));
  EXPECT_FALSE(worthRouting(MustPrefix("224.0.0.0/4")));
}

TEST(Tailscale, RecognisedByInterfaceAndDNS) {
  Tailscale t;
  tailscaleByInterface("tailscale0", {Resolver{"ts.net", {"100.100.100.100"}, "tailscale0"}}, t);
  EXPECT_TRUE(t.Installed);
  EXPECT_EQ(t.State, "Running");
  EXPECT_EQ(t.Iface, "tailscale0");
  EXPECT_TRUE(t.MagicDNS);
  Tailscale stopped;
  stopped.State = "Stopped";
  // The same interface and resolver as above, but a state that is already known wins, so the
  // interface is not taken over.
  tailscaleByInterface("tailscale0", {Resolver{"ts.net", {"100.100.100.100"}, "tailscale0"}}, stopped);
  EXPECT_TRUE(stopped.Iface.empty());
}

// ---- the real system, inside a network namespace ----

// A folder of fake programs printing recorded outputs, and the files they print.
struct FakeBin {
  testing::TempDir dir;
  // The mode set at the end matters: without the execute bit the script could not be started as a
  // program.
  void program(const std::string& name, const std::string& script) {
    std::string p = dir / name;
    testing::WriteFile(p, "#!/bin/sh\n" + script);
    ::chmod(p.c_str(), 0755);
  }
  void data(const std::string& name, const std::string& text) { testing::WriteFile(dir / name, text); }
  // The fakes come first and so hide installed programs of the same name; the system folders stay,
  // because the scripts need cat and the setup needs ip.
  std::string path() const { return dir.path() + ":/usr/sbin:/usr/bin:/sbin:/bin"; }
};

std::string Ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  if (testing::Sh(args) != 0) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    return "failed: " + line;
  }
  return "";
}

// An interface of that name (one end of a veth pair whose other end is "p-" and the name), up.
std::string Link(const std::string& name) {
  // Linux allows 15 characters in an interface name, so with "p-" in front the name may have at
  // most 13. Both ends are set up because a veth end has no carrier while its peer is down.
  if (auto e = Ip({"link", "add", name, "type", "veth", "peer", "name", "p-" + name}); !e.empty()) return e;
  if (auto e = Ip({"link", "set", "p-" + name, "up"}); !e.empty()) return e;
  return Ip({"link", "set", name, "up"});
}

// Takes variable arguments because the preprocessor splits a braced list at its commas. It returns
// from the enclosing function, which must therefore return a string.
#define IP_OR_RETURN(...)                              \
  do {                                                 \
    if (auto e = Ip(__VA_ARGS__); !e.empty()) return e; \
  } while (0)

TEST(DetectNetns, MeshTunnelSplitDNSAndTool) {
  FakeBin bin;
  bin.data("status.json", Data("tailscale-running.json"));
  bin.data("dns.txt", Data("resolvectl-dns.txt"));
  bin.data("domain.txt", Data("resolvectl-domain.txt"));
  // Answers only "status --json" and exits with 2 otherwise, so a call with other arguments gets
  // no data.
  bin.program("tailscale", "[ \"$1 $2\" = \"status --json\" ] || exit 2\ncat \"" + bin.dir / "status.json" + "\"\n");
  bin.program("resolvectl", "case \"$1\" in dns) cat \"" + bin.dir / "dns.txt" + "\";; domain) cat \"" +
                                bin.dir / "domain.txt" + "\";; *) exit 1;; esac\n");
  auto r = testing::InNetns([&]() -> std::string {
    ::setenv("PATH", bin.path().c_str(), 1);
    if (auto e = Link("eth0"); !e.empty()) return e;
    IP_OR_RETURN({"addr", "add", "192.168.1.20/24", "dev", "eth0"});
    IP_OR_RETURN({"route", "add", "default", "via", "192.168.1.1", "dev", "eth0"});
    if (auto e = Link("tailscale0"); !e.empty()) return e;
    IP_OR_RETURN({"addr", "add", "100.101.1.2/32", "dev", "tailscale0"});
    // The /32 address above brings no route to the other peers, so the range is added by hand.
    IP_OR_RETURN({"route", "add", "100.64.0.0/10", "dev", "tailscale0"});
    IP_OR_RETURN({"route", "add", "192.168.50.0/24", "dev", "tailscale0"});
    // A veth like the others, so the kind "wireguard" expected below cannot come from the kernel's
    // link type.
    if (auto e = Link("wg0"); !e.empty()) return e;
    IP_OR_RETURN({"addr", "add", "10.8.0.2/32", "dev", "wg0"});
    IP_OR_RETURN({"route", "add", "10.8.0.0/24", "dev", "wg0"});
    Detector d;
    d.tailscaleTools = {"tailscale"};
    Env e = d.Detect(Context::Background(), true);
    std::string why;
    auto check = [&](bool ok, const std::string& what) {
      // Keeps only the first failure, together with all that was detected; later checks still run
      // but do not overwrite it.
      if (!ok && why.empty()) why = what + "\n" + DumpJson(ToJson(e));
    };
    check(e.Tailscale.Installed && e.Tailscale.State == "Running", "tailscale state");
    check(e.Tailscale.Iface == "tailscale0", "tailscale interface");
    check(e.Tailscale.Peers.size() == 2, "peers");
    check(e.Tailscale.Subnets.size() == 1 && e.Tailscale.Subnets[0].Text() == "192.168.50.0/24", "subnets");
    check(!e.Tailscale.Shadowed, "not shadowed");
    check(e.VPNs.size() == 1 && e.VPNs[0].Iface == "wg0" && e.VPNs[0].Kind == "wireguard" &&
              e.VPNs[0].Prefixes.size() == 1 && e.VPNs[0].Prefixes[0].Text() == "10.8.0.0/24",
          "the wireguard tunnel");
    check(e.PrimaryIface == "eth0", "primary interface");
    // The same four as in the parser test, since the recorded files and the interface names are
    // the same.
    check(e.Resolvers.size() == 4, "resolvers");
    check(e.DefaultDNS.empty(), "resolved answered, so no resolv.conf");
    check(e.Detected(), "detected");
    return why;
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

TEST(DetectNetns, RunningTailscaleWithoutToolAndNoResolved) {
  FakeBin bin;
  bin.data("dns.txt", "Link 3 (tailscale0): 100.100.100.100\n");
  bin.data("domain.txt", "Link 3 (tailscale0): ~ts.net\n");
  bin.data("resolv.conf", "nameserver 192.168.1.1\n");
  bin.program("resolvectl", "case \"$1\" in dns) cat \"" + bin.dir / "dns.txt" + "\";; domain) cat \"" +
                                bin.dir / "domain.txt" + "\";; *) exit 1;; esac\n");
  auto r = testing::InNetns([&]() -> std::string {
    ::setenv("PATH", bin.path().c_str(), 1);
    if (auto e = Link("tailscale0"); !e.empty()) return e;
    IP_OR_RETURN({"addr", "add", "100.90.0.7/32", "dev", "tailscale0"});
    IP_OR_RETURN({"route", "add", "100.64.0.0/10", "dev", "tailscale0"});
    Detector d;
    d.tailscaleTools = {"tailscale"};
    d.resolvConf = bin.dir / "resolv.conf";
    Env e = d.Detect(Context::Background(), true);
    if (!(e.Tailscale.Installed && e.Tailscale.State == "Running" && e.Tailscale.Iface == "tailscale0" &&
          e.Tailscale.MagicDNS && e.Tailscale.Peers.empty()))
      return "not recognised by its interface: " + DumpJson(ToJson(e));
    // Without a working resolvectl, resolv.conf gives the default DNS.
    d.resolvectlTools = {"/nonexistent/resolvectl"};
    // The same Detector is used again, so the changed tool path must take effect and the resolvers
    // found before must not linger.
    Env f = d.Detect(Context::Background(), true);
    if (f.DefaultDNS != std::vector<std::string>{"192.168.1.1"} || !f.Resolvers.empty())
      return "resolv.conf not read: " + DumpJson(ToJson(f));
    // The tunnel goes away: Tailscale is no longer running here.
    IP_OR_RETURN({"link", "del", "tailscale0"});
    // Deleting one veth end also removes its peer and the routes on it. The Running state found by
    // the earlier calls must not keep Tailscale alive in this result.
    Env g = d.Detect(Context::Background(), false);
    if (!g.Tailscale.Iface.empty() || g.Detected()) return "a gone tunnel still counts: " + DumpJson(ToJson(g));
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::devnet
