/*
 * Checks how a core Options record is filled, cloned, decoded, encoded and validated. Validation
 * runs through tables: a lambda makes one change to a fresh DefaultOptions(), and the loop below
 * the table compares what Validate() returns. Error text depends on the current i18n language,
 * state shared between tests, so the tests that compare wording set it through LangGuard, which
 * restores the earlier value when its scope ends. The small parsers are called directly with
 * strings at the edges of what they accept.
 */
#include "settings/core_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "i18n/i18n.h"

namespace zorel::core {
namespace {

using Strings = std::vector<std::string>;

// Runs a block with a language set, putting the previous one back.
class LangGuard {
 public:
  // The old language is read in the initializer list, before the body calls Set. old_ is a
  // std::string, so the saved name does not depend on storage that Set may change.
  explicit LangGuard(std::string_view lang) : old_(i18n::Lang()) { i18n::Set(lang); }
  // Runs on scope exit, also when a failed ASSERT returns from the test early, so the next test
  // does not inherit this language.
  ~LangGuard() { i18n::Set(old_); }

 private:
  std::string old_;
};

TEST(CoreOptions, FillRestoresOnlyTheFilledMembers) {
  Options o;  // all empty
  // A tolerance of 0 is a legal value, so Fill must leave it. The MTU of -5 on the next line
  // counts as not set and has to become 9000.
  o.URLTestTolerance = 0;
  o.TunMTU = -5;
  // A list that is present but empty. Fill must neither replace it with defaults nor drop it.
  o.FakeIPFilter = Strings{};
  o.Fill();
  EXPECT_EQ(o.IPv6, "auto");
  EXPECT_EQ(o.FindProcess, "always");
  EXPECT_EQ(o.DNSMode, "fake-ip");
  EXPECT_EQ(o.FakeIPRange, "198.18.0.1/16");
  EXPECT_EQ(o.TunStack, "mixed");
  EXPECT_EQ(o.KeepAliveInterval, 15);
  EXPECT_EQ(o.URLTestInterval, 300);
  EXPECT_EQ(o.HealthInterval, 600);
  EXPECT_EQ(o.TunMTU, 9000);
  EXPECT_EQ(o.GeoUpdateInterval, 24);
  // Compared with DefaultOptions() instead of literals, so Fill and the defaults have to agree on
  // the list.
  EXPECT_EQ(o.Nameservers, DefaultOptions().Nameservers);
  EXPECT_EQ(o.DefaultNameservers, (Strings{"223.5.5.5", "119.29.29.29"}));
  EXPECT_EQ(o.LanAllowedIPs, (Strings{"0.0.0.0/0", "::/0"}));
  EXPECT_EQ(o.SniffHTTP, (Strings{"80", "8080-8880"}));
  EXPECT_EQ(o.SniffTLS, (Strings{"443", "8443"}));
  EXPECT_EQ(o.SniffQUIC, (Strings{"443", "8443"}));
  // Checks just that some URL was filled in; its text is left open.
  EXPECT_FALSE(o.GeoIPURL.empty());
  // Not filled: the tolerance, the other lists, every boolean.
  EXPECT_EQ(o.URLTestTolerance, 0);
  EXPECT_EQ(o.FakeIPFilter, Strings{});
  EXPECT_FALSE(o.DNSHijack);
  // SniffSkip is a list, not a boolean: this checks that it is still absent after Fill.
  EXPECT_FALSE(o.SniffSkip);
  EXPECT_FALSE(o.UnifiedDelay);
  EXPECT_FALSE(o.UseHosts);

  Options n = DefaultOptions();
  // Fill does not clamp: a tolerance of -3 survives it and is left for Validate, which refuses
  // negative tolerances in ValidateMessages below.
  n.URLTestTolerance = -3;
  n.Fill();
  EXPECT_EQ(n.URLTestTolerance, -3);
}

TEST(CoreOptions, DefaultNameserversArePinnedResolvers) {
  for (const auto& ns : Items(DefaultOptions().Nameservers)) {
    // The lookup key is the host taken out of the server URL, so resolverAddrs() has to be keyed
    // by bare lower-case names in the form dns.google, without scheme, port or path.
    std::string host = nameserverHost(ns);
    EXPECT_TRUE(resolverAddrs().contains(host)) << ns;
  }
  // Pins the size of the table, so adding or removing a resolver means changing this count as
  // well.
  EXPECT_EQ(resolverAddrs().size(), 5u);
  // gtest evaluates the streamed part only when the check fails, so error() is not called on a
  // valid result.
  EXPECT_TRUE(DefaultOptions().Validate()) << DefaultOptions().Validate().error().message();
}

TEST(CoreOptions, CloneKeepsAbsentAndEmptyApart) {
  Options o = DefaultOptions();
  // Hosts is present but empty and Fallback is absent. The clone has to keep the two states
  // distinct.
  o.Hosts = Strings{};
  o.Fallback.reset();
  // The fields are, in order, the port, the route and the LAN flag.
  o.ExtraPorts = std::vector<ExtraPort>{{7000, "g1", true}};
  Options c = o.Clone();
  ASSERT_TRUE(c.Hosts);
  EXPECT_TRUE(c.Hosts->empty());
  EXPECT_FALSE(c.Fallback);
  // The clone is changed and then the source is checked. If the two shared their lists, the source
  // would show route g2 and three nameservers instead of g1 and two.
  c.ExtraPorts->at(0).Route = "g2";
  c.Nameservers->push_back("1.1.1.1");
  EXPECT_EQ(o.ExtraPorts->at(0).Route, "g1");
  EXPECT_EQ(o.Nameservers->size(), 2u);
}

TEST(CoreOptions, SmallParsers) {
  // Ports run from 1 to 65535, so 0 and 65536 fall just outside. A range may start and end on the
  // same port, as 65535-65535, but may not run backwards or lack an end.
  struct {
    std::string in;
    bool ok;
  } ranges[] = {
      {"443", true},   {"8080-8880", true}, {"65535-65535", true}, {"0", false},      {"8880-8080", false},
      {"65536", false}, {"80-", false},     {"", false},           {"-80", false},    {"a", false},
  };
  for (const auto& c : ranges) EXPECT_EQ(portRange(c.in), c.ok) << c.in;

  // The host must be an IP literal, with an optional scheme and port; the IPv6 hosts in the table
  // stand in brackets. The shorthand 1.1.1, which some address parsers expand, is refused.
  struct {
    std::string in;
    bool ok;
  } servers[] = {
      {"223.5.5.5", true},       {"[2001:db8::1]:53", true},     {"udp://8.8.8.8:53", true},
      {"tls://[::1]:853", true}, {"dns.google", false},          {"https://dns.google/dns-query", false},
      {"1.1.1", false},
  };
  for (const auto& c : servers) EXPECT_EQ(ipServer(c.in), c.ok) << c.in;

  // Blanks around both halves are trimmed, while an empty key or a missing equals sign makes ok
  // false.
  auto p = Pair("  example.com =  1.2.3.4 ");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.key, "example.com");
  EXPECT_EQ(p.value, "1.2.3.4");
  EXPECT_FALSE(Pair("example.com").ok);
  EXPECT_FALSE(Pair("=1.2.3.4").ok);
  // The split is made at the first equals sign, so the rest, b=c, stays whole as the value.
  auto two = Pair("a=b=c");
  EXPECT_TRUE(two.ok);
  EXPECT_EQ(two.value, "b=c");

  // An empty name passes. The limit of 15 comes from Linux, whose 16-byte interface name buffer
  // includes the closing zero byte.
  EXPECT_TRUE(checkTunDevice("", "linux"));
  EXPECT_TRUE(checkTunDevice(std::string(15, 'a'), "linux"));
  EXPECT_FALSE(checkTunDevice(std::string(16, 'a'), "linux"));
  // Linux refuses both dot names for an interface, as it does names with a slash or a space.
  EXPECT_FALSE(checkTunDevice(".", "linux"));
  EXPECT_FALSE(checkTunDevice("..", "linux"));
  EXPECT_FALSE(checkTunDevice("tun/0", "linux"));
  EXPECT_FALSE(checkTunDevice("tun 0", "linux"));

  // The host comes back in lower case with the port and path removed.
  EXPECT_EQ(nameserverHost("https://DNS.Google:443/dns-query"), "dns.google");
  // An empty result means there is no name to look up: the host is already an IP, or, as with the
  // bare dns.google below, the entry has no scheme.
  EXPECT_EQ(nameserverHost("tls://1.1.1.1"), "");
  EXPECT_EQ(nameserverHost("https://[2001:db8::1]/dns-query"), "");
  EXPECT_EQ(nameserverHost("dns.google"), "");

  // ExtPort() returns 0 for an unset address, a port that is not a number and an address without a
  // port. An empty host, as in ":9090", still yields its port.
  Options o;
  EXPECT_EQ(o.ExtPort(), 0);
  o.ExtController = ":9090";
  EXPECT_EQ(o.ExtPort(), 9090);
  o.ExtController = "127.0.0.1:x";
  EXPECT_EQ(o.ExtPort(), 0);
  o.ExtController = "127.0.0.1";
  EXPECT_EQ(o.ExtPort(), 0);
  o.ExtraPorts = std::vector<ExtraPort>{{7001, "a", false}, {7002, "b", false}};
  EXPECT_EQ(o.ExtraPortNumbers(), (std::vector<int>{7001, 7002}));

  // The second argument decides for "auto" alone; "on" and "off" override it.
  EXPECT_TRUE(Enabled("on", false));
  EXPECT_TRUE(Enabled("auto", true));
  EXPECT_FALSE(Enabled("auto", false));
  EXPECT_FALSE(Enabled("off", true));
}

TEST(CoreOptions, IPv6Json) {
  // The before column matters because the mode is decoded in place: null and an empty text leave
  // it as it was, and so does a refused value. Matching is exact, so "On" and " on" are refused.
  struct {
    std::string json;
    std::string before;
    std::string after;
    bool ok;
  } cases[] = {
      {"true", "auto", "on", true},   {"false", "auto", "off", true}, {"\"on\"", "auto", "on", true},
      {"\"off\"", "on", "off", true}, {"\"auto\"", "on", "auto", true}, {"\"\"", "on", "on", true},
      {"null", "off", "off", true},   {"\"On\"", "auto", "auto", false}, {"\" on\"", "auto", "auto", false},
      {"1", "auto", "auto", false},
  };
  for (const auto& c : cases) {
    IPv6Mode m = c.before;
    auto st = DecodeIPv6(Json::parse(c.json), m);
    EXPECT_EQ(bool(st), c.ok) << c.json;
    EXPECT_EQ(m, c.after) << c.json;
    if (!c.ok) {
      // The message quotes the JSON as written, including its quotation marks, so the text On is
      // reported as not "On".
      EXPECT_EQ(st.error().message(), "ipv6 must be off, auto or on, not " + c.json);
    }
  }
  // Off is written as the boolean false, which decodes to off again. On must stay a text: the
  // settings decoder reads a bare true as auto, so writing true would lose the choice.
  EXPECT_EQ(EncodeIPv6("off"), Json(false));
  EXPECT_EQ(EncodeIPv6("on"), Json("on"));
  EXPECT_EQ(EncodeIPv6("auto"), Json("auto"));
}

// One broken setting and the complete message expected for it in English and in Chinese.
struct Case {
  std::string name;
  std::function<void(Options&)> change;
  std::string en;
  std::string zh;
};

TEST(CoreOptions, ValidateMessages) {
  std::vector<Case> cases = {
      {"http port", [](Options& o) { o.HTTPPort = 65536; }, "The HTTP port must be between 0 and 65535",
       "HTTP 端口要在 0 到 65535 之间"},
      {"socks port", [](Options& o) { o.SocksPort = -1; }, "The SOCKS port must be between 0 and 65535",
       "SOCKS 端口要在 0 到 65535 之间"},
      {"extra port zero before route",
       [](Options& o) { o.ExtraPorts = std::vector<ExtraPort>{{0, "", false}}; },
       "The port must be between 1 and 65535", "端口要在 1 到 65535 之间"},
      {"extra port route", [](Options& o) { o.ExtraPorts = std::vector<ExtraPort>{{7001, "", false}}; },
       "Port 7001 names no route group", "端口 7001 没有写路由组"},
      // The password of a malformed entry never reaches the message.
      {"auth no user", [](Options& o) { o.Authentication = Strings{":pw"}; },
       "Authentication must be user:password: :••••", "认证要写成 用户名:密码: :••••"},
      {"auth no colon", [](Options& o) { o.Authentication = Strings{"s3cret"}; },
       "Authentication must be user:password: ••••", "认证要写成 用户名:密码: ••••"},
      {"auth no password", [](Options& o) { o.Authentication = Strings{"ok:a:b", "user:"}; },
       "Authentication must be user:password: user:", "认证要写成 用户名:密码: user:"},
      {"lan networks", [](Options& o) { o.LanAllowedIPs = Strings{"192.168.0.0/16", "10.0.0.1"}; },
       "Allowed addresses must be networks, as 192.168.0.0/16: 10.0.0.1",
       "允许的地址要写成网段, 如 192.168.0.0/16: 10.0.0.1"},
      {"find process", [](Options& o) { o.FindProcess = "never"; }, "Unknown process matching mode: never",
       "未知进程匹配模式: never"},
      {"fingerprint", [](Options& o) { o.Fingerprint = "opera"; }, "Unknown TLS fingerprint: opera",
       "未知 TLS 指纹: opera"},
      {"interface", [](Options& o) { o.Interface = "eth0,eth1"; }, "Malformed interface name: eth0,eth1",
       "网卡名写法不对: eth0,eth1"},
      {"keep-alive", [](Options& o) { o.KeepAliveInterval = 3601; },
       "The keep-alive interval must be between 1 and 3600", "Keep-alive 间隔要在 1 到 3600 之间"},
      {"test interval", [](Options& o) { o.URLTestInterval = 9; }, "The test interval must be between 10 and 86400",
       "自动测速间隔要在 10 到 86400 之间"},
      {"tolerance", [](Options& o) { o.URLTestTolerance = -1; }, "The tolerance must be between 0 and 5000",
       "切换容差要在 0 到 5000 之间"},
      {"health", [](Options& o) { o.HealthInterval = 86401; },
       "The health check interval must be between 10 and 86400", "健康检查间隔要在 10 到 86400 之间"},
      {"mtu", [](Options& o) { o.TunMTU = 575; }, "The MTU must be between 576 and 65535", "MTU要在 576 到 65535 之间"},
      {"geo interval", [](Options& o) { o.GeoUpdateInterval = 721; }, "The GeoData interval must be between 1 and 720",
       "GeoData 更新间隔要在 1 到 720 之间"},
      {"dns mode", [](Options& o) { o.DNSMode = "mapping"; }, "Unknown DNS mode: mapping", "未知 DNS 模式: mapping"},
      {"no nameservers", [](Options& o) { o.Nameservers = Strings{}; }, "At least one DNS server is needed",
       "至少要有一个 DNS 服务器"},
      {"no bootstrap", [](Options& o) { o.DefaultNameservers.reset(); }, "At least one bootstrap DNS server is needed",
       "至少要有一个引导 DNS 服务器"},
      {"bootstrap by name", [](Options& o) { o.DefaultNameservers = Strings{"223.5.5.5", "dns.google"}; },
       "Bootstrap DNS servers must be IPs: dns.google", "引导 DNS 要写 IP: dns.google"},
      {"separator", [](Options& o) { o.SniffSkip = Strings{"a.com b.com"}; }, "Malformed entry: a.com b.com",
       "写法不对: a.com b.com"},
      {"respect rules", [](Options& o) { o.RespectRules = true; },
       "Following the rules needs DNS servers for the nodes' names first",
       "DNS 遵循规则要先填写节点域名的 DNS 服务器"},
      {"policy", [](Options& o) { o.ProxyNameserverPolicy = Strings{"example.com"}; },
       "DNS policy entries must be domain=server: example.com", "DNS 策略要写成 域名=服务器: example.com"},
      {"fake ip range", [](Options& o) { o.FakeIPRange = "198.18.0.1"; }, "Malformed Fake-IP range: 198.18.0.1",
       "Fake-IP 网段写法不对: 198.18.0.1"},
      {"hosts", [](Options& o) { o.Hosts = Strings{"a.com=1.2.3.4 5.6.7.8"}; },
       "Hosts entries must be domain=IP: a.com=1.2.3.4 5.6.7.8", "Hosts 要写成 域名=IP: a.com=1.2.3.4 5.6.7.8"},
      {"stack", [](Options& o) { o.TunStack = "lwip"; }, "Unknown stack: lwip", "未知协议栈: lwip"},
      {"tun device", [](Options& o) { o.TunDevice = "a-very-long-name"; },
       "On Linux a device name is at most 15 characters, with no space or slash",
       "Linux 的网卡名最长 15 个字符，不能有空格和斜杠"},
      {"sniff ports", [](Options& o) { o.SniffQUIC = Strings{"443", "0"}; },
       "Sniffing ports must be like 443 or 8080-8880: 0", "嗅探端口要写成 443 或 8080-8880: 0"},
      {"scenario", [](Options& o) { o.DevOffScenarios = Strings{"vpn", "wifi"}; },
       "Unknown developer network scenario: wifi", "未知的开发者网络场景: wifi"},
      {"dev extra", [](Options& o) { o.DevExtra = Strings{"corp.example", "a=b"}; },
       "Must be a domain suffix or a network, as corp.example or 10.8.0.0/16: a=b",
       "要写成域名后缀或网段, 如 corp.example 或 10.8.0.0/16: a=b"},
      // The developer networks read an entry trimmed of ASCII blanks only: a network ending in
      // a full-width space is no network to them, and would be dropped without a word.
      {"dev extra, full-width space", [](Options& o) { o.DevExtra = Strings{"10.8.0.0/16\u3000"}; },
       "Must be a domain suffix or a network, as corp.example or 10.8.0.0/16: 10.8.0.0/16\u3000",
       "要写成域名后缀或网段, 如 corp.example 或 10.8.0.0/16: 10.8.0.0/16\u3000"},
      {"geo url", [](Options& o) { o.MMDBURL = "ftp://example.com/a.mmdb"; },
       "GeoData URLs must be http or https links: ftp://example.com/a.mmdb",
       "GeoData 下载地址要是 http 或 https 链接: ftp://example.com/a.mmdb"},
      {"controller range", [](Options& o) { o.ExtController = "127.0.0.1:9090-9091"; },
       "The controller address must be like 127.0.0.1:9090", "外部控制地址要写成 127.0.0.1:9090"},
      {"controller no port", [](Options& o) { o.ExtController = "127.0.0.1"; },
       "The controller address must be like 127.0.0.1:9090", "外部控制地址要写成 127.0.0.1:9090"},
      {"secret", [](Options& o) { o.ExtSecret = "a b"; }, "The secret cannot have spaces", "密钥不能有空格"},
      {"open controller", [](Options& o) { o.ExtController = "0.0.0.0:9090"; },
       "A controller address that other machines can reach needs a secret", "外部控制地址不在本机时必须设置密钥"},
      {"open controller empty host", [](Options& o) { o.ExtController = ":9090"; },
       "A controller address that other machines can reach needs a secret", "外部控制地址不在本机时必须设置密钥"},
  };
  for (const auto& c : cases) {
    // A fresh valid record per case, so the error can come from this case's change alone.
    Options o = DefaultOptions();
    c.change(o);
    {
      // Both Validate() and message() run while the guard is alive, so the text is in this
      // language. The block ends before the next guard is made, so the two do not overlap.
      LangGuard g("en");
      auto st = o.Validate();
      // A success has no error to read, so the test stops here instead of going on to error().
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.en) << c.name;
    }
    {
      LangGuard g("zh");
      auto st = o.Validate();
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.zh) << c.name;
    }
  }
}

// Every range's label is in the catalogue: in Japanese and Traditional Chinese the message
// carries no English label.
TEST(CoreOptions, RangeLabelsSpeakEveryLanguage) {
  std::vector<std::pair<std::string, std::function<void(Options&)>>> cases = {
      {"keep-alive", [](Options& o) { o.KeepAliveInterval = 0; }},
      {"test interval", [](Options& o) { o.URLTestInterval = 1; }},
      {"tolerance", [](Options& o) { o.URLTestTolerance = -1; }},
      {"health", [](Options& o) { o.HealthInterval = 1; }},
      {"mtu", [](Options& o) { o.TunMTU = 100; }},
      {"geo interval", [](Options& o) { o.GeoUpdateInterval = 0; }},
  };
  for (const auto& [name, change] : cases) {
    Options o = DefaultOptions();
    change(o);
    for (std::string_view lang : {"ja", "zh-Hant"}) {
      LangGuard g(lang);
      auto st = o.Validate();
      ASSERT_FALSE(st) << name;
      // The English range messages start with a label such as "The MTU", so "The " in the text
      // means a label was left untranslated.
      EXPECT_EQ(st.error().message().find("The "), std::string::npos) << name << " " << lang << ": " << st.error().message();
    }
  }
  // The loop above looks only for leftover English; this pins one whole Japanese sentence, label
  // and limits included.
  LangGuard g("ja");
  Options o = DefaultOptions();
  o.TunMTU = 100;
  EXPECT_EQ(o.Validate().error().message(), "MTUは 576 から 65535 の間にしてください");
}

TEST(CoreOptions, ValidateAccepts) {
  std::vector<std::pair<std::string, std::function<void(Options&)>>> cases = {
      {"ports zero", [](Options& o) { o.HTTPPort = 0; o.SocksPort = 65535; }},
      {"auth two colons", [](Options& o) { o.Authentication = Strings{"user:pa:ss"}; }},
      {"v6 network", [](Options& o) { o.LanAllowedIPs = Strings{"fd00::/8", "10.1.2.3/16"}; }},
      {"redir-host", [](Options& o) { o.DNSMode = "redir-host"; }},
      {"respect rules with servers", [](Options& o) {
         // This switch alone is refused in ValidateMessages; naming a server for the nodes' own
         // names makes it valid.
         o.RespectRules = true;
         o.ProxyNameservers = Strings{"223.5.5.5"};
       }},
      {"loopback controller", [](Options& o) { o.ExtController = "127.0.0.1:9090"; }},
      {"localhost controller", [](Options& o) { o.ExtController = "localhost:9090"; }},
      {"v6 loopback controller", [](Options& o) { o.ExtController = "[::1]:9090"; }},
      {"open controller with secret", [](Options& o) {
         // The same address fails without a secret, so the next line is what makes the record
         // pass.
         o.ExtController = ":9090";
         o.ExtSecret = "s3cret";
       }},
      {"dev extras", [](Options& o) { o.DevExtra = Strings{"+.corp.example", "10.8.0.0/16", "fd00::1", " .lan. "}; }},
      {"hosts value", [](Options& o) { o.Hosts = Strings{"router.lan = gateway.lan"}; }},
      // The length of an entry's domain is not judged here.
      {"long hosts key", [](Options& o) { o.Hosts = Strings{std::string(1025, 'a').append(".com=1.2.3.4")}; }},
      {"long policy key", [](Options& o) { o.NameserverPolicy = Strings{std::string(1100, 'b').append("=1.1.1.1")}; }},
      {"tun device 15", [](Options& o) { o.TunDevice = "abcdefghijklmno"; }},
  };
  for (const auto& [name, change] : cases) {
    Options o = DefaultOptions();
    change(o);
    auto st = o.Validate();
    EXPECT_TRUE(st) << name << ": " << (st ? "" : st.error().message());
  }
}

}  // namespace
}  // namespace zorel::core
