/*
 * Builds core configurations from prepared inputs and checks the YAML that comes out. One test
 * compares whole files byte for byte with stored golden copies; the others change a few fields of
 * a base input, build it and look up single keys in the parsed result. Lookups go through small
 * helpers that parse the text, find a group by name and flatten lists. The interface language is
 * global state that shows up in the output, so tests that change it affect those that run after
 * them.
 */
#include "config/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "config/fixture.h"
#include "config/golden_cases.h"
#include "i18n/i18n.h"

namespace zorel::config {
namespace {

using ::testing::Contains;
using testing::BaseInput;
using testing::FindRoute;

// Update mode and comparison share this path, so what an update writes is what the next run reads.
std::string goldenPath(const std::string& name) {
  return std::string(ZOREL_SOURCE_DIR) + "/tests/config/golden/" + name + ".yaml";
}

// EXPECT is used because ASSERT cannot return from a function with a result. After a failed build
// the test goes on with a null node.
YAML::Node built(const Input& in) {
  auto yaml = BuildConfig(in);
  EXPECT_TRUE(yaml) << (yaml ? "" : yaml.error().message());
  if (!yaml) return YAML::Node();
  return YAML::Load(*yaml);
}

// A missing key gives an empty list, because iterating an undefined node yields nothing.
std::vector<std::string> strings(const YAML::Node& n) {
  std::vector<std::string> out;
  for (const auto& s : n) out.push_back(s.as<std::string>());
  return out;
}

// Looks a group up by its exact name, since its position depends on the input. The first match
// wins, and a group without a name makes the conversion throw.
YAML::Node groupNamed(const YAML::Node& doc, std::string_view name) {
  for (const auto& g : doc["proxy-groups"])
    if (g["name"].as<std::string>() == name) return g;
  return YAML::Node();
}

// Set ZOREL_UPDATE_GOLDEN=1 to write the files after a deliberate change.
TEST(BuildConfig, GoldenFiles) {
  // Generated names contain translated words, such as the ·自动 suffix, so the language must be
  // fixed before bytes are compared.
  i18n::Set("zh");
  // Only the presence of the variable counts: setting it to 0 or to nothing also switches to
  // writing.
  bool update = std::getenv("ZOREL_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : testing::GoldenCases()) {
    SCOPED_TRACE(c.name);
    auto yaml = BuildConfig(c.make());
    ASSERT_TRUE(yaml) << yaml.error().message();
    // The input is made afresh for the second build, so nothing left over from the first can hide
    // a difference.
    auto again = BuildConfig(c.make());
    ASSERT_TRUE(again);
    EXPECT_EQ(*yaml, *again) << "the same input must give the same bytes";
    if (update) {
      std::ofstream(goldenPath(c.name), std::ios::binary) << *yaml;
      // An update run skips the comparison and all structure checks below, so a normal run is
      // needed afterwards.
      continue;
    }
    auto want = ReadFile(goldenPath(c.name));
    ASSERT_TRUE(want) << "missing golden file " << goldenPath(c.name);
    EXPECT_EQ(*yaml, *want);

    // The structure reads back.
    YAML::Node doc = YAML::Load(*yaml);
    ASSERT_TRUE(doc.IsMap());
    for (auto key : {"mixed-port", "mode", "proxy-groups", "rules", "listeners", "dns"})
      EXPECT_TRUE(doc[key]) << key;
    // Rules are tried in order and MATCH takes everything, so it has to be last. rfind with
    // position 0 is a plain prefix test.
    EXPECT_EQ(doc["rules"][doc["rules"].size() - 1].as<std::string>().rfind("MATCH,", 0), 0u);
    // No rule on the destination's address, on its own or inside a logic rule, makes the
    // core resolve: none of these inputs asks for it.
    for (const auto& r : doc["rules"]) {
      std::string line = r.as<std::string>();
      for (std::string kind : {"GEOIP,", "IP-CIDR,", "IP-CIDR6,", "IP-SUFFIX,", "IP-ASN,"}) {
        if (line.starts_with(kind)) { EXPECT_TRUE(line.ends_with(",no-resolve")) << line; }
        for (size_t at = line.find("(" + kind); at != std::string::npos; at = line.find("(" + kind, at + 1)) {
          std::string sub = line.substr(at, line.find(')', at) - at);
          EXPECT_TRUE(sub.ends_with(",no-resolve")) << sub << " in " << line;
        }
      }
    }
    // The probe group is expected last among the groups and its listener first.
    YAML::Node probe = doc["proxy-groups"][doc["proxy-groups"].size() - 1];
    EXPECT_EQ(probe["name"].as<std::string>(), "KAVO-PROBE");
    EXPECT_EQ(doc["listeners"][0]["name"].as<std::string>(), "kavo-probe");
  }
}

TEST(BuildConfig, NamesWithMarksSurviveQuoting) {
  Input in = testing::WithProviders(BaseInput());
  // Unquoted, YAML would read ": " as a key separator and " #" as the start of a comment. Parsing
  // the output again shows whether the quoting held.
  FindRoute(in, "ai")->Name = "AI: #1 ‹x›";
  YAML::Node doc = built(in);
  EXPECT_TRUE(groupNamed(doc, "AI: #1 ‹x›·自动"));
  // The suffix is a zero-width space, the mark ‹ and the provider's name. Added to each node name,
  // it lets the filter below take US 01 from sub1 without also matching a US 01 elsewhere.
  EXPECT_EQ(doc["proxy-providers"]["p-sub1"]["override"]["additional-suffix"].as<std::string>(), "\u200b\u2039sub1");
  EXPECT_EQ(groupNamed(doc, "AI: #1 ‹x›·自动")["filter"].as<std::string>(),
            "^(?:US 01\u200b\u2039sub1|US 02\u200b\u2039file2)$");
  EXPECT_THAT(strings(doc["rules"]), Contains("DOMAIN-SUFFIX,openai.com,AI: #1 ‹x›"));
}

TEST(BuildConfig, ProvidersAndProbeGroup) {
  YAML::Node doc = built(BaseInput());
  EXPECT_FALSE(doc["proxy-providers"]);
  YAML::Node probe = groupNamed(doc, "KAVO-PROBE");
  EXPECT_FALSE(probe["use"]);
  // A group needs some member, so without providers DIRECT fills the place.
  EXPECT_EQ(strings(probe["proxies"]), std::vector<std::string>{"DIRECT"});

  doc = built(testing::WithProviders(BaseInput()));
  probe = groupNamed(doc, "KAVO-PROBE");
  EXPECT_EQ(strings(probe["use"]), (std::vector<std::string>{"p-sub1", "p-file2", "p-inl3", "p-chain4"}));
  YAML::Node hidden = doc["proxy-providers"]["p-file2"];
  // The core splits filters at backticks. One inside a node name is therefore written \x60, while
  // the bare one separates the general pattern from the hidden names. The dot is escaped so that
  // HK.01 does not also hide HK-01.
  EXPECT_EQ(hidden["exclude-filter"].as<std::string>(),
            std::string(kInfoPattern) + "`^(?:Old\\x60node|HK\\.01)\\z");
  EXPECT_EQ(doc["proxy-providers"]["p-sub1"]["exclude-filter"].as<std::string>(), std::string(kInfoPattern));
  YAML::Node inl = doc["proxy-providers"]["p-inl3"];
  EXPECT_EQ(inl["type"].as<std::string>(), "inline");
  EXPECT_FALSE(inl["path"]);
  EXPECT_EQ(inl["payload"][0]["port"].as<int>(), 8388);
  EXPECT_EQ(inl["payload"][0]["password"].as<std::string>(), "123");
  YAML::Node comp = doc["proxy-providers"]["p-chain4"];
  EXPECT_EQ(comp["filter"].as<std::string>(), "^(?:Landing 1)$");
  // The landing node dials through the entry group, so this name must equal that group's name
  // exactly.
  EXPECT_EQ(comp["override"]["dialer-proxy"].as<std::string>(), "zorel-entry-chain4");

  YAML::Node entry = groupNamed(doc, "zorel-entry-chain4");
  EXPECT_EQ(entry["type"].as<std::string>(), "url-test");
  EXPECT_TRUE(entry["hidden"].as<bool>());
  EXPECT_EQ(entry["filter"].as<std::string>(), "^(?:HK 01\u200b\u2039sub1|JP 02\u200b\u2039sub1)$");
  // If the filter matches no node, traffic is refused instead of leaving without the entry hop.
  EXPECT_EQ(entry["empty-fallback"].as<std::string>(), "REJECT");
  // With no entry node to offer, the group still exists, because a dialer-proxy may refer to it.
  // REJECT is its only member, so it needs neither providers nor a fallback.
  YAML::Node empty = groupNamed(doc, "zorel-entry-chain5");
  EXPECT_EQ(empty["type"].as<std::string>(), "select");
  EXPECT_EQ(strings(empty["proxies"]), std::vector<std::string>{"REJECT"});
  EXPECT_FALSE(empty["use"]);
  EXPECT_FALSE(empty["empty-fallback"]);
  EXPECT_TRUE(empty["hidden"].as<bool>());

  // An entry provider that is not in the configuration offers nothing.
  Input in = testing::WithProviders(BaseInput());
  in.Entries[0].Provider = "disabled9";
  doc = built(in);
  entry = groupNamed(doc, "zorel-entry-chain4");
  EXPECT_EQ(strings(entry["proxies"]), std::vector<std::string>{"REJECT"});
  EXPECT_FALSE(entry["use"]);

  // A fixed entry node picks the first of the nodes only.
  in = testing::WithProviders(BaseInput());
  // Two entry nodes are configured. Without the speed test only HK 01, the first, remains in the
  // filter.
  in.Entries[0].Fastest = false;
  doc = built(in);
  entry = groupNamed(doc, "zorel-entry-chain4");
  EXPECT_EQ(entry["type"].as<std::string>(), "select");
  EXPECT_EQ(entry["filter"].as<std::string>(), "^(?:HK 01\u200b\u2039sub1)$");
}

TEST(BuildConfig, ModeAndIPv6) {
  struct Case {
    std::string mode, ipv6;
    bool usable, tun, locked;
    std::string wantMode;
    bool wantIPv6;
  };
  // A locked route forces rule mode, since global and direct mode would pass over the rules that
  // hold it. IPv6 "auto" follows whether IPv6 is usable, and "on" ignores that. In the third row
  // TUN turns IPv6 on although the option is "off".
  const Case cases[] = {
      {"global", "off", false, false, false, "global", false},
      {"global", "off", false, false, true, "rule", false},
      {"direct", "off", false, true, true, "rule", true},
      {"rule", "auto", true, false, false, "rule", true},
      {"rule", "auto", false, false, false, "rule", false},
      {"rule", "on", false, false, false, "rule", true},
  };
  for (const auto& c : cases) {
    Input in = BaseInput();
    in.Mode = c.mode;
    in.Options.IPv6 = c.ipv6;
    in.IPv6Usable = c.usable;
    in.TunOn = c.tun;
    FindRoute(in, "ai")->Locked = c.locked;
    YAML::Node doc = built(in);
    EXPECT_EQ(doc["mode"].as<std::string>(), c.wantMode) << c.mode << c.ipv6;
    EXPECT_EQ(doc["ipv6"].as<bool>(), c.wantIPv6) << c.mode << c.ipv6;
  }
  // The overlay's own rules also force rule mode.
  Input in = BaseInput();
  in.Mode = "direct";
  in.Overlay.Rules = {{"DOMAIN-SUFFIX,corp.example", "DIRECT"}};
  EXPECT_EQ(built(in)["mode"].as<std::string>(), "rule");
}

TEST(BuildConfig, ControllerKeys) {
  Input in = BaseInput();
  in.Options.ExtController = "127.0.0.1:9090";
  in.Options.ExtSecret = "abc";
  YAML::Node doc = built(in);
  EXPECT_EQ(doc["external-controller-unix"].as<std::string>(), "/home/u/.local/share/zorel/core/mihomo.sock");
  EXPECT_EQ(doc["external-controller"].as<std::string>(), "127.0.0.1:9090");
  EXPECT_EQ(doc["secret"].as<std::string>(), "abc");

  in.ControllerFields = {{"external-controller", "127.0.0.1:41000"}, {"secret", "0123abcd"}};
  doc = built(in);
  EXPECT_EQ(doc["external-controller"].as<std::string>(), "127.0.0.1:41000");
  EXPECT_EQ(doc["secret"].as<std::string>(), "0123abcd");
  EXPECT_FALSE(doc["external-controller-unix"]);

  in = BaseInput();
  doc = built(in);
  EXPECT_FALSE(doc["external-controller"]) << "empty keys of the socket endpoint are left out";
  EXPECT_FALSE(doc["secret"]);
}

TEST(BuildConfig, ExtraPortListeners) {
  Input in = BaseInput();
  in.Options.ExtraPorts = std::vector<core::ExtraPort>{{7001, "ai", true}, {7002, "gone", false}, {7003, "ai", true}};
  YAML::Node doc = built(in);
  // The probe listener takes index 0, followed by 7001 and 7003. The entry for 7002, with route
  // "gone" and its flag false, gets no listener and leaves no gap.
  ASSERT_EQ(doc["listeners"].size(), 3u);
  EXPECT_EQ(doc["listeners"][1]["name"].as<std::string>(), "zorel-port-7001");
  EXPECT_EQ(doc["listeners"][1]["listen"].as<std::string>(), "127.0.0.1") << "LAN access is off";
  // The listener refers to the route's group by display name, AI, not by the id "ai" used in the
  // options.
  EXPECT_EQ(doc["listeners"][1]["proxy"].as<std::string>(), "AI");
  EXPECT_TRUE(doc["listeners"][1]["udp"].as<bool>());
  EXPECT_EQ(doc["listeners"][2]["name"].as<std::string>(), "zorel-port-7003");
  in.AllowLan = true;
  doc = built(in);
  EXPECT_EQ(doc["listeners"][1]["listen"].as<std::string>(), WildcardListen());
}

TEST(BuildConfig, HostsTable) {
  Input in = BaseInput();
  // Spaces around the name and the address are trimmed, and a line without "=" is skipped.
  in.Options.Hosts = std::vector<std::string>{" nas.lan = 192.168.1.5 ", "nothing", "doh.pub=1.2.3.4"};
  in.Options.Fallback = std::vector<std::string>{"https://dns.google/dns-query", "8.8.8.8"};
  in.Overlay.Hosts = {{"peer.ts.net", {"100.64.0.9"}}};
  YAML::Node hosts = built(in)["hosts"];
  EXPECT_EQ(hosts["nas.lan"].as<std::string>(), "192.168.1.5");
  EXPECT_EQ(hosts["doh.pub"].as<std::string>(), "1.2.3.4") << "a user line replaces the pinned pair";
  EXPECT_EQ(strings(hosts["dns.alidns.com"]), (std::vector<std::string>{"223.5.5.5", "223.6.6.6"}));
  EXPECT_EQ(strings(hosts["dns.google"]), (std::vector<std::string>{"8.8.8.8", "8.8.4.4"}));
  EXPECT_EQ(strings(hosts["peer.ts.net"]), std::vector<std::string>{"100.64.0.9"});
  // The five are the two valid user lines, dns.alidns.com, dns.google and the overlay's peer. A
  // total catches stray entries that the lookups above would miss.
  EXPECT_EQ(hosts.size(), 5u);
}

TEST(BuildConfig, OverlayOutbounds) {
  Input in = BaseInput();
  Tsnet t;
  t.Hostname = "zorel-box";
  // An outbound with an interface becomes a direct proxy bound to it, while one with Tsnet
  // settings becomes a tailscale proxy. Only the hostname is set here, so no auth-key may appear.
  in.Overlay.Outbounds = {{"VPN-wg0", "wg0", std::nullopt}, {"Tailnet", "", t}};
  YAML::Node proxies = built(in)["proxies"];
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(proxies[0]["type"].as<std::string>(), "direct");
  EXPECT_EQ(proxies[0]["interface-name"].as<std::string>(), "wg0");
  EXPECT_EQ(proxies[1]["type"].as<std::string>(), "tailscale");
  EXPECT_EQ(proxies[1]["state-dir"].as<std::string>(), "tailscale");
  EXPECT_EQ(proxies[1]["hostname"].as<std::string>(), "zorel-box");
  EXPECT_FALSE(proxies[1]["auth-key"]);
  EXPECT_FALSE(built(BaseInput())["proxies"]);
}

TEST(BuildConfig, MissingDefaultGroupFailsWithoutOutput) {
  i18n::Set("en");
  Input in = BaseInput();
  // The first group is the default route, without which the build has to fail with a message
  // instead of returning a partial configuration.
  in.RouteGroups.erase(in.RouteGroups.begin());
  auto yaml = BuildConfig(in);
  ASSERT_FALSE(yaml);
  EXPECT_EQ(yaml.error().message(), "The template has no default route");
  // Later tests look for Chinese group names, so the language goes back to zh.
  i18n::Set("zh");
}

TEST(BuildConfig, LeavesTheCallersOptionsAlone) {
  Input in = BaseInput();
  // A zero MTU and unset name servers are gaps that a builder may fill with defaults. Comparing
  // with the copy shows that filling them never reaches the caller's input.
  in.Options.TunMTU = 0;
  in.Options.Nameservers.reset();
  Input copy = in;
  ASSERT_TRUE(BuildConfig(in));
  EXPECT_EQ(in.Options, copy.Options);
}

}  // namespace
}  // namespace zorel::config
