// The desktop's proxy settings as text: GVariant values, gsettings and kioslaverc readings,
// the writes they become, the bypass list, and what is kept of a saved state.
#include <gtest/gtest.h>

#include "sysproxy/sysproxy.h"

namespace zorel::sysproxy {
namespace {

TEST(GVariant, QuotedStringsAndListsReadBackWhatWasWritten) {
  // These are the characters that quoting can get wrong: the quote itself, the backslash, both
  // together, and a double quote, which needs no escape between single ones.
  for (std::string s : {"", "plain", "it's", "back\\slash", "both ' and \\ here", "\"double\""}) {
    EXPECT_EQ(gvString(gvQuote(s)), s) << s;
    // The second entry shows that the reader stops at the right closing quote; an escaped quote
    // taken for the end would spoil the "x".
    EXPECT_EQ(gvStrings(gvList({s, "x"})), (std::vector<std::string>{s, "x"})) << s;
  }
  EXPECT_EQ(gvQuote("it's"), "'it\\'s'");
  // An empty list carries its type, because GVariant text can't tell from a bare [] what the
  // elements would be.
  EXPECT_EQ(gvList({}), "@as []");
  EXPECT_TRUE(gvStrings("@as []").empty());
  EXPECT_EQ(gvString("unquoted"), "");
  // A missing closing quote isn't an error: the rest of the text is taken as the string.
  EXPECT_EQ(gvTake("'unterminated").first, "unterminated");
  EXPECT_EQ(gvTake("'a\\").first, "a\\");  // a backslash at the very end is kept
}

TEST(GSettings, ReadsModeHostsAndBypass) {
  const char* out =
      "org.gnome.system.proxy autoconfig-url 'http://pac/x.pac'\n"
      "org.gnome.system.proxy ignore-hosts ['localhost', '10.0.0.0/8']\n"
      "org.gnome.system.proxy mode 'manual'\n"
      "org.gnome.system.proxy use-same-proxy true\n"
      "org.gnome.system.proxy.http host 'proxy.corp'\n"
      "org.gnome.system.proxy.http port 3128\n"
      "org.gnome.system.proxy.https host ''\n"
      "org.gnome.system.proxy.https port 8443\n"
      "org.gnome.system.proxy.socks host 'socks.corp'\n"
      "org.gnome.system.proxy.socks port nonsense\n";
  Service s = parseGSettings(out);
  EXPECT_EQ(s.Name, "gnome");
  EXPECT_EQ(s.Web, (Endpoint{true, "proxy.corp", 3128}));
  EXPECT_FALSE(s.Secure.On);  // manual, but no host
  EXPECT_EQ(s.Secure.Port, 0);  // a port without a host reads as 0
  // The mode is manual and there is a host, yet the endpoint is off: "nonsense" reads as port 0,
  // and an endpoint without a port isn't on.
  EXPECT_EQ(s.Socks, (Endpoint{false, "socks.corp", 0}));
  EXPECT_EQ(s.Bypass, (std::vector<std::string>{"localhost", "10.0.0.0/8"}));
  // The address of the script is kept even while the mode is manual, so it isn't lost when the
  // settings are given back. PACOn follows the mode alone.
  EXPECT_EQ(s.PAC, "http://pac/x.pac");
  EXPECT_FALSE(s.PACOn);
  EXPECT_TRUE(parseGSettings("org.gnome.system.proxy mode 'auto'\n").PACOn);
}

TEST(GSettings, WritesNineSettingsAndTheModeFollowsTheEndpoints) {
  Service s;
  s.Name = "gnome";
  s.Web = {true, "127.0.0.1", 7890};
  auto sets = gnomeSets(s);
  ASSERT_EQ(sets.size(), 9u);
  EXPECT_EQ(sets[0].schema, "org.gnome.system.proxy.http");
  EXPECT_EQ(sets[0].value, "'127.0.0.1'");
  EXPECT_EQ(sets[1].value, "7890");
  EXPECT_EQ(sets[6].key, "ignore-hosts");
  EXPECT_EQ(sets[6].value, "@as []");
  // The mode is the last of the nine and is worked out from the rest: an endpoint that is on gives
  // 'manual', otherwise PACOn gives 'auto', otherwise it is 'none'. A script address with PACOn
  // false still gives 'none'.
  EXPECT_EQ(sets[8].value, "'manual'");
  s.Web.On = false;
  s.PAC = "http://pac";
  s.PACOn = true;
  EXPECT_EQ(gnomeSets(s)[8].value, "'auto'");
  s.PACOn = false;
  EXPECT_EQ(gnomeSets(s)[8].value, "'none'");
}

// The port may follow a space or a colon, and the scheme, the brackets of an IPv6 host and a final
// slash are dropped. On stays false in each case, since the text of one endpoint doesn't say
// whether the proxy is in use; a missing port reads as 0.
TEST(Kde, EndpointForms) {
  struct Case {
    const char* in;
    Endpoint want;
  } cases[] = {
      {"http://proxy.corp:3128/", {false, "proxy.corp", 3128}},
      {"http://proxy.corp 3128", {false, "proxy.corp", 3128}},
      {"proxy.corp:8080", {false, "proxy.corp", 8080}},
      {"http://[::1]:7890", {false, "::1", 7890}},
      {"socks://[fe80::1] 1080", {false, "fe80::1", 1080}},
      {"bare.host", {false, "bare.host", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(kdeEndpoint(c.in), c.want) << c.in;
}

TEST(Kde, ReadsOnlyTheProxyGroupAndPlainKeys) {
  // The first httpProxy stands in another group and must not win. The [$e] after the second is
  // KConfig's mark for a value to expand and isn't part of the key's name.
  const char* rc =
      "[Other]\nhttpProxy=http://wrong 1\n"
      "[Proxy Settings]\n"
      "ProxyType=1\n"
      "httpProxy[$e]=http://proxy.corp 3128\n"
      "httpsProxy=http://proxy.corp 3129\n"
      "NoProxyFor=localhost, ,.corp\n";
  Service s = parseKioslaverc(rc);
  EXPECT_EQ(s.Web, (Endpoint{true, "proxy.corp", 3128}));
  EXPECT_EQ(s.Secure, (Endpoint{true, "proxy.corp", 3129}));
  EXPECT_FALSE(s.Socks.On);
  // The blank entry between the two commas is dropped.
  EXPECT_EQ(s.Bypass, (std::vector<std::string>{"localhost", ".corp"}));
  Service none = parseKioslaverc("");
  EXPECT_EQ(none.Name, "kde");
  EXPECT_FALSE(none.Web.On);
  EXPECT_TRUE(parseKioslaverc("[Proxy Settings]\nProxyType=3\n").AutoDetect);
}

TEST(Kde, WritesSixKeys) {
  // An IPv6 host is held without brackets and gets them when written, so that its colons aren't
  // taken for the start of a port.
  Service s = pointed(parseKioslaverc(""), "::1", 7890, {"a", "b"});
  auto sets = kdeSets(s);
  ASSERT_EQ(sets.size(), 6u);
  EXPECT_EQ(sets[0], (std::pair<std::string, std::string>{"httpProxy", "http://[::1] 7890"}));
  EXPECT_EQ(sets[2].second, "socks://[::1] 7890");
  EXPECT_EQ(sets[3].second, "a,b");
  EXPECT_EQ(sets[5].second, "1");
  // A service read back from what was written is the same service.
  std::string rc = "[Proxy Settings]\n";
  for (const auto& [k, v] : sets) rc += k + "=" + v + "\n";
  EXPECT_EQ(parseKioslaverc(rc), s);
}

TEST(Bypass, Ipv4NetworksAreCompletedOthersKept) {
  EXPECT_EQ(linuxBypass({" 169.254/16 ", "192.168.1.7/24", "10/8", "fd00::/8", "*.local", "999.1/16", "", "host"}),
            (std::vector<std::string>{"169.254.0.0/16", "192.168.1.0/24", "10.0.0.0/8", "fd00::/8", "*.local",
                                      "999.1/16", "host"}));
}

TEST(Status, OursNeedsWebAndSecureOnOurPortWithoutPac) {
  Service s = pointed(parseKioslaverc(""), "LOCALHOST", 7890, {});
  // A socks endpoint that points elsewhere doesn't change the answer, nor does the upper case of
  // LOCALHOST above. A script that is on does, even with both endpoints ours.
  s.Socks = {true, "elsewhere", 1080};
  EXPECT_TRUE(serviceStatus(s, 7890).Ours);
  EXPECT_FALSE(serviceStatus(s, 7891).Ours);
  s.PACOn = true;
  EXPECT_FALSE(serviceStatus(s, 7890).Ours);
  Service off;
  auto st = serviceStatus(off, 7890);
  EXPECT_FALSE(st.On);
  EXPECT_FALSE(st.Ours);
}

// The first service has nothing left once our endpoints are cleared, so its bypass list goes back
// to the default. The second still has a remote socks proxy, so its list stays with it.
TEST(Saved, ForgetDropsOurOwnEndpointsOnly) {
  Saved s;
  Service ours = pointed(parseKioslaverc(""), "127.0.0.1", 7890, {"x"});
  Service mixed = ours;
  mixed.Name = "gnome";
  mixed.Socks = {true, "remote", 1080};
  s.Services = {ours, mixed};
  Forget(s, {7890});
  EXPECT_EQ(s.Services[0].Web, Endpoint{});
  EXPECT_EQ(s.Services[0].Bypass, DefaultBypass());
  EXPECT_EQ(s.Services[1].Web, Endpoint{});
  EXPECT_EQ(s.Services[1].Socks, (Endpoint{true, "remote", 1080}));
  EXPECT_EQ(s.Services[1].Bypass, std::vector<std::string>{"x"});
}

TEST(Saved, TurnOffDeadAsksEachAddressOnce) {
  Saved s;
  Service a = pointed(parseKioslaverc(""), "127.0.0.1", 9, {});
  a.Socks = {true, "remote", 1080};
  s.Services = {a};
  int asked = 0;
  TurnOffDead(s, [&](const std::string&, int) {
    asked++;
    return false;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(s.Services[0].Web.On);
  EXPECT_FALSE(s.Services[0].Secure.On);
  EXPECT_TRUE(s.Services[0].Socks.On);
}

TEST(Saved, JsonRoundTripAndStrictReading) {
  Saved s;
  Service g = pointed(parseKioslaverc(""), "h", 1, {});
  g.Name = "gnome";
  g.PAC = "http://pac";
  s.Services = {g};
  Json j = ToJson(s);
  // An empty bypass list is written as null, and pacOn is left out while it is false; reading has
  // to turn both back into the same service.
  EXPECT_TRUE(j["services"][0]["bypass"].is_null());
  EXPECT_FALSE(j["services"][0].contains("pacOn"));
  auto back = SavedFromJson(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // A null list is read as a valid saved state, unlike a missing one or a number. One bad service
  // fails the whole reading and isn't just passed over.
  EXPECT_TRUE(SavedFromJson(Json::parse(R"({"services": null})")));
  for (const char* bad : {R"([])", R"({})", R"({"services": 3})", R"({"services": [{"name": "gnome"}]})",
                          R"({"services": [{"name": "other", "web": {"on": true, "host": "", "port": 1}}]})"})
    EXPECT_FALSE(SavedFromJson(Json::parse(bad))) << bad;
}

}  // namespace
}  // namespace zorel::sysproxy
