#include "provider/nodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "base/format.h"
#include "helpers.h"
#include "provider/text.h"

namespace zorel::provider {
namespace {

std::string Enc64(std::string_view s, provider::B64 a = provider::B64::kStd) { return EncodeBase64(s, a); }

TEST(ParseLink, ShareLinkFormats) {
  std::string ssAuthority = Enc64("aes-256-gcm:secret@192.0.2.9:8388");
  std::string vmessJSON = R"({"v":"2","PS":"JP","add":"192.0.2.20","port":"443","id":"x"})";
  struct Case {
    std::string line;
    std::string name, host;
    bool usable;
  } cases[] = {
      {"trojan://pw@[2001:db8::1]:443?sni=x#Tokyo%201", "Tokyo 1", "2001:db8::1", true},
      {"hysteria2://auth@192.0.2.7:20000-30000/?obfs=salamander#H", "H", "192.0.2.7", true},
      {"hy2://auth@192.0.2.7:0/?x=1#H", "H", "", false},
      {"hysteria2://auth@192.0.2.7:70000#H", "H", "", false},
      {"ss://" + ssAuthority + "#SS", "SS", "192.0.2.9", true},
      {"ss://" + Enc64("aes-256-gcm:secret", provider::B64::kRawURL) + "@192.0.2.9:8388#SS", "SS", "192.0.2.9", true},
      {"ss://!!!notbase64#SS", "", "", false},
      {"vmess://" + Enc64(vmessJSON), "JP", "192.0.2.20", true},
      {"vmess://" + Enc64(vmessJSON) + "#extra", "", "", false},
      {"VMESS://" + Enc64(R"({"ps":"no host"})"), "no host", "", false},
      {"vless://uuid@node.example:443?security=reality&type=tcp#VL+1", "VL+1", "node.example", true},
      {"tuic://uuid:pw@192.0.2.30:443?congestion_control=bbr#T", "T", "192.0.2.30", true},
      {"socks5://u:p@192.0.2.31:1080#S", "S", "192.0.2.31", true},
      {"trojan://pw@a:b:443#broken", "broken", "", false},
      {"trojan://pw@host.example:443#bad%zzescape", "bad%zzescape", "host.example", true},
      {"ssr://" + Enc64("192.0.2.1:443:origin:aes:plain:cHc/"), "", "", false},
      {"no scheme here", "", "", false},
  };
  for (auto& c : cases) {
    LinkInfo li = parseLink(c.line);
    EXPECT_EQ(li.name, c.name) << c.line;
    EXPECT_EQ(li.host, c.host) << c.line;
    EXPECT_EQ(li.usable, c.usable) << c.line;
  }
}

TEST(ParseLink, Ports) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"443", true},   {"443,8443", true}, {"20000-30000", true}, {"0", false}, {"65536", false},
               {"+80", true},   {"", false},        {"x1", false},         {" 22 ", true}, {"99999999999999999999", false}};
  for (auto& c : cases) EXPECT_EQ(validPort(c.text), c.want) << c.text;
}

TEST(LinkLines, Base64BodiesInEveryAlphabet) {
  std::string links = testhelp::kTwoLinks;
  std::string std64 = Enc64(links);
  std::string wrapped = std64.substr(0, 20) + "\n" + std64.substr(20, 30) + "\r\n " + std64.substr(50);
  for (const std::string& body : {links, wrapped, Enc64(links, provider::B64::kRawURL), "\n\n" + std64 + "\n"}) {
    EXPECT_EQ(parseNames(body), (std::vector<std::string>{"HK 01", "JP 02"})) << body;
  }
}

TEST(ParseNames, InformationEntriesAndDuplicates) {
  std::string body =
      "trojan://p@192.0.2.1:443#%E5%89%A9%E4%BD%99%E6%B5%81%E9%87%8F%EF%BC%9A10%20GB\n"  // 剩余流量：10 GB
      "trojan://p@192.0.2.1:443#EXPIRE%3A%202026-01-01\n"
      "trojan://p@192.0.2.2:443#A\n"
      "trojan://p@192.0.2.3:443#A\n"
      "trojan://p@192.0.2.4:443\n"
      "trojan://p@192.0.2.5:443\n";
  // the first link of a name keeps it and the later ones are numbered, as the core names them
  EXPECT_EQ(parseNames(body), (std::vector<std::string>{"A", "A-01", "", "-01"}));
  auto servers = parseServers(body);
  EXPECT_EQ(servers, (std::map<std::string, std::string>{
                         {"A", "192.0.2.2"}, {"A-01", "192.0.2.3"}, {"", "192.0.2.4"}, {"-01", "192.0.2.5"}}));
  std::string three = "ss://YWVzLTEyOC1nY206cA@192.0.2.1:1#JP\nvless://u@192.0.2.2:2#HK\ntrojan://p@192.0.2.3:3#JP\n"
                      "trojan://p@192.0.2.4:4#JP\nhttp://[::1]:0#JP\n";
  EXPECT_EQ(parseNames(three), (std::vector<std::string>{"JP", "HK", "JP-01", "JP-02"}));

  std::string config =
      "proxies:\n"
      "  - {name: A, type: ss, server: 192.0.2.1, port: 1}\n"
      "  - {name: A, type: ss, server: 192.0.2.2, port: 1}\n"
      "  - {name: 'Traffic: 1 GB', type: ss, server: 192.0.2.3, port: 1}\n"
      "  - {name: 12, type: ss, server: 192.0.2.4, port: 1}\n"
      "  - {type: ss, server: 192.0.2.5, port: 1}\n";
  // the core keeps the first node of a name
  EXPECT_EQ(parseNames(config), (std::vector<std::string>{"A", "12"}));
  EXPECT_EQ(parseServers(config),
            (std::map<std::string, std::string>{{"A", "192.0.2.1"}, {"12", "192.0.2.4"}, {"", "192.0.2.5"}}));
}

// Links of one name are named as the core's link reader names them: the first keeps the name,
// the k-th later one gets "-0k", and a link whose name is then taken is dropped, the first of
// the two keeping it (with its own server).
TEST(ParseNames, LinksSharingANameAreNamedAsTheCoreNamesThem) {
  struct Case {
    std::vector<std::string> links;                          // the links' names, in order
    std::vector<std::pair<std::string, int>> want;           // the names kept, each with its link
  };
  std::vector<std::string> twelve(12, "JP");
  std::vector<std::pair<std::string, int>> twelveWant = {{"JP", 0}};
  for (int i = 1; i < 12; i++) twelveWant.push_back({Sprintf("JP-%02d", i), i});
  const Case cases[] = {
      {{"JP", "HK"}, {{"JP", 0}, {"HK", 1}}},
      {{"JP", "JP"}, {{"JP", 0}, {"JP-01", 1}}},
      {{"JP", "JP", "JP"}, {{"JP", 0}, {"JP-01", 1}, {"JP-02", 2}}},
      {{"JP", "HK", "JP", "HK"}, {{"JP", 0}, {"HK", 1}, {"JP-01", 2}, {"HK-01", 3}}},
      // a link already called "JP-01" comes first: the second "JP" would be one too
      {{"JP", "JP-01", "JP"}, {{"JP", 0}, {"JP-01", 1}}},
      {{"JP-01", "JP", "JP"}, {{"JP-01", 0}, {"JP", 1}}},
      // the numbered name comes first: the later link of that name is dropped
      {{"JP", "JP", "JP-01"}, {{"JP", 0}, {"JP-01", 1}}},
      // a dropped link still counts among its name's later ones
      {{"JP", "JP-01", "JP", "JP"}, {{"JP", 0}, {"JP-01", 1}, {"JP-02", 3}}},
      // numbering goes by the name a link gives: a second "A-01" is "A-01-01"
      {{"A-01", "A", "A", "A-01"}, {{"A-01", 0}, {"A", 1}, {"A-01-01", 3}}},
      {twelve, twelveWant},
  };
  for (const Case& c : cases) {
    std::string body;
    for (size_t i = 0; i < c.links.size(); i++) body += Sprintf("trojan://p@192.0.2.%d:443#%s\n", int(i) + 1, c.links[i]);
    std::vector<std::string> names;
    std::map<std::string, std::string> servers;
    for (const auto& [name, link] : c.want) {
      names.push_back(name);
      servers[name] = Sprintf("192.0.2.%d", link + 1);
    }
    EXPECT_EQ(parseNames(body), names) << body;
    EXPECT_EQ(parseServers(body), servers) << body;
    std::vector<std::string> linked;
    for (const auto& li : linkNodes(body)) linked.push_back(li.name);
    EXPECT_EQ(linked, names) << body;
  }
}

// Names that YAML reads as numbers or booleans are the text the core prints for them.
TEST(ParseNames, NamesThatAreNotText) {
  struct Case {
    std::string yaml;
    std::string want;
  } cases[] = {
      {"0x1F", "31"}, {"+12", "12"},     {"-7", "-7"},         {"0o17", "15"},    {"0b101", "5"},
      {"1_000", "1000"}, {"True", "true"}, {"FALSE", "false"}, {"'0x1F'", "0x1F"}, {"\"True\"", "True"},
      {"yes", "yes"},  {"1.5", "1.5"},   {"JP 01", "JP 01"},  {"0", "0"},
  };
  for (const auto& c : cases) {
    std::string config = "proxies:\n  - {name: " + c.yaml + ", type: ss, server: 192.0.2.1, port: 1}\n";
    EXPECT_EQ(parseNames(config), std::vector<std::string>{c.want}) << c.yaml;
    EXPECT_EQ(parseServers(config), (std::map<std::string, std::string>{{c.want, "192.0.2.1"}})) << c.yaml;
  }
}

// Servers as the core reads them from links: percent-encoding in the host is decoded.
TEST(ParseServers, PercentEncodedHostsAreDecoded) {
  std::string body =
      "trojan://p@%E4%BE%8B%E5%AD%90.example:443#CN\n"
      "trojan://p@[fe80::1%25eth0]:443#Zone\n"
      "trojan://p@bad%zz.example:443#Bad\n";
  EXPECT_EQ(parseServers(body),
            (std::map<std::string, std::string>{{"CN", "例子.example"}, {"Zone", "fe80::1%eth0"}}));
  EXPECT_EQ(parseNames(body), (std::vector<std::string>{"CN", "Zone"}));
}

TEST(InlineProviders, FiltersAndOrder) {
  std::string config = R"(
proxies:
  - {name: Own, type: ss, server: 192.0.2.1, port: 1}
proxy-providers:
  b:
    type: inline
    filter: "HK`JP"
    exclude-filter: JP
    payload:
      - {name: HK 1, type: ss, server: 192.0.2.10, port: 1}
      - {name: JP 1, type: ss, server: 192.0.2.11, port: 1}
      - {name: US 1, type: ss, server: 192.0.2.12, port: 1}
      - {name: Shared, type: ss, server: 192.0.2.13, port: 1}
  a:
    type: INLINE
    filter: "(unclosed"
    payload:
      - {name: Shared, type: ss, server: 192.0.2.20, port: 1}
      - {name: US 2, type: ss, server: 192.0.2.21, port: 1}
      - {type: ss, server: 192.0.2.22, port: 1}
      - just text
  c:
    type: http
    url: https://x.example/sub
    payload:
      - {name: Never, type: ss, server: 192.0.2.30, port: 1}
)";
  EXPECT_EQ(parseNames(config), (std::vector<std::string>{"Own", "Shared", "US 2", "HK 1"}));
  EXPECT_EQ(parseServers(config).at("Shared"), "192.0.2.20");
  ClashProxies cp = clashProxies(config);
  EXPECT_TRUE(cp.inlined);
  ASSERT_EQ(cp.records.size(), 4u);
  EXPECT_EQ(cp.records[3]["port"].as<int>(), 1);
}

// A filter that is not a text (a number, a boolean, a null) is no filter; the same quoted is.
TEST(InlineProviders, AFilterThatIsNotATextFiltersNothing) {
  struct Case {
    std::string filter;
    std::vector<std::string> kept;
  };
  for (const auto& c : std::vector<Case>{{"1", {"HK 1", "JP 2"}},
                                         {"true", {"HK 1", "JP 2"}},
                                         {"~", {"HK 1", "JP 2"}},
                                         {"1.5e3", {"HK 1", "JP 2"}},
                                         {"0b101", {"HK 1", "JP 2"}},
                                         {"1_000", {"HK 1", "JP 2"}},
                                         {"+0x1F", {"HK 1", "JP 2"}},
                                         {"!!int 1", {"HK 1", "JP 2"}},
                                         {"'1'", {"HK 1"}},
                                         {"\"2\"", {"JP 2"}},
                                         {"HK", {"HK 1"}}}) {
    std::string config = "proxy-providers:\n  p:\n    type: inline\n    filter: " + c.filter +
                         "\n    payload:\n      - {name: HK 1, type: ss, server: 192.0.2.1, port: 1}\n"
                         "      - {name: JP 2, type: ss, server: 192.0.2.2, port: 1}\n";
    EXPECT_EQ(parseNames(config), c.kept) << c.filter;
  }
}

TEST(InlineProviders, CatastrophicPatternReturnsWithinItsBound) {
  std::string evil(40, 'a');
  std::string config = "proxy-providers:\n  p:\n    type: inline\n    filter: '(a+)+$'\n    payload:\n"
                       "      - {name: '" + evil + "!', type: ss, server: 192.0.2.1, port: 1}\n"
                       "      - {name: 'aaa', type: ss, server: 192.0.2.2, port: 1}\n";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(parseNames(config), std::vector<std::string>{"aaa"});
  // Unbounded, this match would run for hours; the bound keeps it to a fraction of that.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// \w, \d and \s match as the filters' .NET-compatible syntax has them: Unicode letters too.
TEST(InlineProviders, WordClassesAreUnicode) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {R"(^\w+$)", "香港", true},
      {R"(^\w+\s\d+$)", "東京\u3000０１", true},
      {R"(^\w+$)", "HK-1", false},
  };
  for (const auto& c : cases) {
    auto p = Pattern::Compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->Match(c.name), c.want) << c.pattern << " " << c.name;
  }
}

// Merge keys are expanded where Zorel reads the records (the core expands them too).
TEST(Configs, MergeKeysAreExpanded) {
  std::string config = R"(
base: &base {type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
opts: &opts {path: /ws}
proxies:
  - {<<: *base, name: A}
  - <<: [*base]
    name: B
    server: 192.0.2.2
    ws-opts: {<<: *opts, headers: {Host: h}}
proxy-providers:
  i:
    type: inline
    payload:
      - {<<: *base, name: C}
)";
  EXPECT_EQ(parseNames(config), (std::vector<std::string>{"A", "B", "C"}));
  auto servers = parseServers(config);
  EXPECT_EQ(servers.at("A"), "192.0.2.1");
  EXPECT_EQ(servers.at("B"), "192.0.2.2");
  EXPECT_EQ(servers.at("C"), "192.0.2.1");
  ClashProxies cp = clashProxies(config);
  ASSERT_EQ(cp.records.size(), 3u);
  for (const auto& r : cp.records) {
    EXPECT_EQ(textOf(r["type"]), "ss");
    EXPECT_FALSE(r["<<"].IsDefined());
  }
  EXPECT_EQ(textOf(cp.records[1]["ws-opts"]["path"]), "/ws");
}

TEST(Configs, WhatCountsAsAConfiguration) {
  struct Case {
    const char* content;
    bool isConfig;
    size_t proxies, providers;
  } cases[] = {
      {"proxies: []\n", true, 0, 0},
      {"proxy-groups: []\nproxy-providers: {a: {type: http}}\n", true, 0, 1},
      {"proxies:\n  - {name: a}\n  - {name: b}\n", true, 2, 0},
      {"proxies: []\nproxies: []\n", false, 0, 0},  // a repeated key
      {"- a\n- b\n", false, 0, 0},
      {"mode: rule\n", false, 0, 0},
      {"", false, 0, 0},
      {"proxies: [unclosed\n", false, 0, 0},
  };
  for (auto& c : cases) {
    ConfigNodes got = configNodes(c.content);
    EXPECT_EQ(got.isConfig, c.isConfig) << c.content;
    EXPECT_EQ(got.proxies, c.proxies) << c.content;
    EXPECT_EQ(got.providers, c.providers) << c.content;
  }
}

// Node lists are read quickly where the file allows it; whatever the file, they are what
// reading it with yaml-cpp as the records (clashProxies) gives.
TEST(Configs, QuickReadingAgreesWithTheRecords) {
  const char* cases[] = {
      "proxies:\n  - {name: A, server: 192.0.2.1}\n  - {name: B, server: 192.0.2.2}\n",
      "proxies:\n  - name: \"東京 01\"\n    server: \"192.0.2.1\"\n  - name: 'x: y'\n    server: h.example\n",
      "proxies:\r\n  - {name: CRLF, server: 192.0.2.1}\r\n",
      "# comment\nproxies: # trailing\n  - {name: A, server: 192.0.2.1} # more\n",
      "proxies:\n  - {\"name\": Quoted, 'server': 192.0.2.1}\n",
      "proxies:\n  - {name: First, name: Second, server: 192.0.2.1}\n",
      "proxies:\n  - {name: ~, server: 192.0.2.1}\n  - {name: null, server: 192.0.2.2}\n  - {name: '', server: x}\n",
      "proxies:\n  - {name: !!str 0x10, server: !!str 010}\n  - {name: 010, server: 1_0}\n",
      "proxies:\n  - {name: yes, server: on}\n  - {name: TRUE, server: False}\n",
      "proxies:\n  - {name: \"\\u9999\\u6e2f\", server: 192.0.2.1}\n",
      "proxies:\n  - name: >-\n      folded\n      name\n    server: 192.0.2.1\n",
      "proxies:\n  - just text\n  - [1, 2]\n  - {name: Kept, server: {a: b}}\n",
      "proxies:\n  - {name: [a], server: 192.0.2.1}\n  - {name: B}\n",
      "proxies: {a: {name: A, server: 192.0.2.1}}\n",
      "proxies:\n  - {name: A, server: 192.0.2.1}\n---\nproxies: [{name: B, server: 192.0.2.2}]\n",
      "proxies:\n  - {name: A, server: 192.0.2.1}\nproxies: []\n",
      "? [complex]\n: key\nproxies:\n  - {name: A, server: 192.0.2.1}\n",
      "~: null key\nproxies:\n  - {name: A, server: 192.0.2.1}\n",
      "proxy-groups: []\nproxies:\n  - {name: A, server: 192.0.2.1}\nproxy-providers: {h: {type: http}}\n",
      "proxies:\n  - {name: A, server: 192.0.2.1}\n  - {name: A, server: 192.0.2.2}\n  - {name: 'Expire: 2030', server: x}\n",
      "proxies:\n\t- {name: Tab, server: 192.0.2.1}\n",
      "x: &a {name: A, server: 192.0.2.1}\nproxies: [*a]\n",
      "proxies:\n  - {name: A, server: 192.0.2.1\n",
      "proxies:\n  - {name: A, opts: {deep: [1, {x: [2, {y: z}]}]}, server: 192.0.2.1}\n  - {o: [a], name: B, server: C}\n",
      "proxy-providers: {a: x, b: {url: u, type: INLINE, payload: [{name: P, server: 192.0.2.9}]}}\nproxies: [{name: A}]\n",
      "proxy-providers: {h: {type: http, url: u}}\nproxies: [{name: A, server: 192.0.2.1}]\nrest: [unclosed\n",
      "- proxies\n- {name: A, server: 192.0.2.1}\n",
      "proxies\n",
  };
  std::string deep = "proxies:\n  - {name: A, server: 192.0.2.1, x: " + std::string(300, '[') + std::string(300, ']') + "}\n";
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.push_back(deep);
  for (const std::string& text : all) {
    const char* c = text.c_str();
    std::vector<std::string> names;
    std::map<std::string, std::string> servers;
    std::set<std::string> seen;
    for (const auto& r : clashProxies(c).records) {
      std::string name = textOf(r["name"]);
      if (!seen.insert(name).second || isInfoName(name)) continue;
      if (std::string server = textOf(r["server"]); !server.empty()) servers[name] = server;
      if (!name.empty()) names.push_back(name);
    }
    if (clashProxies(c).records.empty()) {
      names = {};
      servers = {};
    }
    EXPECT_EQ(parseNames(c), names) << c;
    EXPECT_EQ(parseServers(c), servers) << c;
    auto config = decodeConfig(c);
    bool isConfig = config && ((*config)["proxies"].IsDefined() || (*config)["proxy-groups"].IsDefined());
    EXPECT_EQ(configNodes(c).isConfig, isConfig) << c;
    if (isConfig && (*config)["proxies"].IsSequence()) { EXPECT_EQ(configNodes(c).proxies, (*config)["proxies"].size()) << c; }
  }
}

TEST(StoreNodes, NamesServersAndPayload) {
  testhelp::StoreDir s;
  Provider rec;
  rec.Kind = "link";
  auto links = s->create(testhelp::kTwoLinks, rec).result();
  ASSERT_TRUE(links);
  EXPECT_EQ(s->Names(links->ID), (std::vector<std::string>{"HK 01", "JP 02"}));
  s->Hide(links->ID, "HK 01", true);
  EXPECT_EQ(s->Names(links->ID), std::vector<std::string>{"JP 02"});
  EXPECT_EQ(s->Servers(links->ID), (std::map<std::string, std::string>{{"JP 02", "192.0.2.2"}}));
  // The table looked up one node at a time says the same, a hidden node having none.
  auto table = s->ServersOf(links->ID);
  EXPECT_EQ(table.find("JP 02"), "192.0.2.2");
  EXPECT_EQ(table.find("HK 01"), "");
  EXPECT_EQ(table.find("nobody"), "");
  EXPECT_EQ(s->ServersOf("abcdef").find("JP 02"), "");
  EXPECT_FALSE(s->Payload(links->ID));

  auto onlyProxies = s->create("proxies:\n  - {name: A, server: 192.0.2.1}\n", rec).result();
  EXPECT_FALSE(s->Payload(onlyProxies->ID));
  auto withInline = s->create(
      "proxies:\n  - {name: A, server: 192.0.2.1}\nproxy-providers:\n  i: {type: inline, payload: [{name: B, server: 192.0.2.2}]}\n",
      rec).result();
  auto payload = s->Payload(withInline->ID);
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->size(), 2u);
  EXPECT_EQ((*payload)[0]["name"].as<std::string>(), "A");
  EXPECT_EQ((*payload)[1]["name"].as<std::string>(), "B");

  // A composite keeps its landing alone.
  Provider comp;
  comp.Kind = "composite";
  comp.Chain = Chain{"JP 02", links->ID, links->ID, ""};
  auto c = s->create(testhelp::kTwoLinks, comp).result();
  EXPECT_EQ(s->Names(c->ID), std::vector<std::string>{"JP 02"});
  EXPECT_EQ(s->ServersOf(c->ID).find("JP 02"), "192.0.2.2");
  EXPECT_EQ(s->ServersOf(c->ID).find("HK 01"), "");
  s->Hide(c->ID, "JP 02", true);
  EXPECT_TRUE(s->Names(c->ID).empty());
  EXPECT_TRUE(s->Names("abcdef").empty());

  // The lists are parsed once per content, and follow it when the file changes.
  std::string path = s.tmp / "nodes.yaml";
  testing::WriteFile(path, "proxies:\n  - {name: A, server: 192.0.2.1}\n");
  auto file = s->AddFile(Context::Background(), path);
  ASSERT_TRUE(file);
  EXPECT_EQ(s->Names(file->ID), std::vector<std::string>{"A"});
  EXPECT_EQ(s->ServersOf(file->ID).find("A"), "192.0.2.1");
  testing::WriteFile(path, "proxies:\n  - {name: B, server: 192.0.2.9}\n");
  ASSERT_TRUE(s->Reload(file->ID, "").ok());
  EXPECT_EQ(s->Names(file->ID), std::vector<std::string>{"B"});
  EXPECT_EQ(s->Servers(file->ID).at("B"), "192.0.2.9");
  EXPECT_EQ(s->ServersOf(file->ID).find("B"), "192.0.2.9");
  EXPECT_EQ(s->ServersOf(file->ID).find("A"), "");
  // The index answers after the lists were let go when idle, and goes with its provider,
  // whether deleted or left out of a restore.
  s->forgetIdleLists(std::chrono::steady_clock::now() + std::chrono::hours(1), std::chrono::minutes(1));
  EXPECT_EQ(s->ServersOf(file->ID).find("B"), "192.0.2.9");
  size_t kept = s->keptIndexes();
  ASSERT_TRUE(s->Delete(file->ID));
  EXPECT_EQ(s->ServersOf(file->ID).find("B"), "");
  EXPECT_EQ(s->keptIndexes(), kept - 1);
  auto snap = s->Snapshot();
  ASSERT_GE(snap.records.size(), 2u);
  for (const auto& r : snap.records) (void)s->ServersOf(r.ID);
  EXPECT_EQ(s->keptIndexes(), snap.records.size());
  snap.records.pop_back();
  ASSERT_TRUE(s->Replace(snap.records, snap.contents));
  EXPECT_EQ(s->keptIndexes(), snap.records.size());
}

// Names that begin alike, or sort by bytes past ASCII, each find their own server.
TEST(StoreNodes, TheServerIndexFindsEachNameExactly) {
  std::map<std::string, std::string> servers = {
      {"A", "a.example"}, {"A 1", "a1.example"}, {"AB", ""}, {"香港 01", "192.0.2.1"}, {"", "empty.example"}};
  Store::ServerIndex index(servers);
  EXPECT_EQ(index.size(), servers.size());
  for (const auto& [name, server] : servers) {
    auto got = index.find(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, server) << name;
  }
  for (const char* missing : {"A ", "A 10", "B", "香港", "\xff"}) EXPECT_FALSE(index.find(missing)) << missing;
  EXPECT_FALSE(Store::ServerIndex({}).find("A"));
}

// The readings kept for an add and for builds are let go once no one asks for them: a large
// subscription reads to megabytes. A reading in use stays; one let go is read again.
TEST(StoreNodes, ReadingsAreNotKeptForGood) {
  std::string content = "proxies:\n  - {name: A, server: 192.0.2.1}\n  - {name: B, server: 192.0.2.2}\n";
  auto first = readNodes(content);
  std::weak_ptr<const FileNodes> watch = first;
  EXPECT_EQ(readNodes(content), first) << "read once for an add's several looks";
  first.reset();
  SteadyTime now = std::chrono::steady_clock::now();
  EXPECT_FALSE(forgetLastRead(now, std::chrono::minutes(1)));
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(forgetLastRead(now + std::chrono::minutes(2), std::chrono::minutes(1)));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(readNodes(content)->lists->names, (std::vector<std::string>{"A", "B"}));

  testhelp::StoreDir s;
  Provider rec;
  rec.Kind = "link";
  auto links = s->create(testhelp::kTwoLinks, rec).result();
  ASSERT_TRUE(links);
  EXPECT_EQ(s->Names(links->ID), (std::vector<std::string>{"HK 01", "JP 02"}));
  forgetLastRead(std::chrono::steady_clock::now() + std::chrono::hours(1), std::chrono::minutes(1));
  s->forgetIdleLists(std::chrono::steady_clock::now(), std::chrono::minutes(1));
  EXPECT_EQ(s->Names(links->ID), (std::vector<std::string>{"HK 01", "JP 02"}));
  s->forgetIdleLists(std::chrono::steady_clock::now() + std::chrono::minutes(2), std::chrono::minutes(1));
  EXPECT_EQ(s->Names(links->ID), (std::vector<std::string>{"HK 01", "JP 02"})) << "read again when asked";
}

}  // namespace
}  // namespace zorel::provider
