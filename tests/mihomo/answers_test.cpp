#include <gtest/gtest.h>

#include <malloc.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mihomo/answers.h"

namespace zorel::mihomo {
namespace {

TEST(Answers, ProxiesIntoRecords) {
  auto r = DecodeProxies(R"({"proxies":{
    "g":{"all":["a","b"],"history":[],"name":"g","now":"b","type":"Selector","udp":true,"hidden":true,"icon":"i"},
    "a":{"alive":true,"extra":{"https://t/":{"alive":false,"history":[{"time":"2026-01-02T03:04:05.5Z","delay":0}]}},
         "history":[{"time":"2026-01-02T03:04:05Z","delay":120},{"delay":80.0}],"name":"a","type":"Shadowsocks",
         "udp":false,"dialer-proxy":"via"},
    "odd":{"name":7,"all":"x","history":{"delay":1},"udp":"yes","type":"Vmess"}
  }})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto& g = r->at("g");
  EXPECT_EQ(g.now, "b");
  EXPECT_EQ(g.all, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(g.hidden);
  EXPECT_EQ(g.icon, "i");
  const auto& a = r->at("a");
  EXPECT_EQ(a.type, "Shadowsocks");
  EXPECT_EQ(a.dialerProxy, "via");
  ASSERT_EQ(a.history.size(), 2u);
  EXPECT_EQ(a.history[0].delay, 120);
  EXPECT_EQ(a.history[0].time, *ParseRFC3339("2026-01-02T03:04:05Z"));
  EXPECT_EQ(a.history[1].delay, 80);
  ASSERT_EQ(a.extra.count("https://t/"), 1u);
  EXPECT_FALSE(a.extra.at("https://t/").alive);
  EXPECT_EQ(a.ResultsFor("https://t/").size(), 1u);
  // Mistyped members stay empty, as the lenient decoding has it.
  const auto& odd = r->at("odd");
  EXPECT_EQ(odd.name, "");
  EXPECT_TRUE(odd.all.empty());
  EXPECT_TRUE(odd.history.empty());
  EXPECT_FALSE(odd.udp);
  EXPECT_EQ(odd.type, "Vmess");
}

TEST(Answers, ProvidersIntoRecords) {
  auto r = DecodeProviders(R"({"providers":{"p-x":{"name":"p-x","type":"Proxy","vehicleType":"File",
    "updatedAt":"2026-01-02T03:04:05Z","proxies":[{"name":"n1","type":"Trojan"},{"name":"n2","type":"Vless"}]},
    "default":{"proxies":[]}}})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto& p = r->at("p-x");
  EXPECT_EQ(p.vehicleType, "File");
  ASSERT_EQ(p.proxies.size(), 2u);
  EXPECT_EQ(p.proxies[1].name, "n2");
  EXPECT_EQ(p.updatedAt, *ParseRFC3339("2026-01-02T03:04:05Z"));
  EXPECT_TRUE(r->at("default").proxies.empty());
}

TEST(Answers, BrokenOrTooDeepAnswersAreErrors) {
  EXPECT_FALSE(DecodeProxies(R"({"proxies":{"a":{"name":)").has_value());
  EXPECT_FALSE(DecodeProxies("not json").has_value());
  std::string deep(2000, '[');
  EXPECT_FALSE(DecodeProxies(R"({"proxies":{"x":)" + deep + "}}").has_value());
  auto empty = DecodeProxies(R"({"other":1})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

// Groups listing the same nodes share one copy of each name, and the lists stay independent
// values: growing a copy leaves the decoded list and its neighbours as they were.
TEST(Answers, GroupMembersShareTheirNames) {
  auto r = DecodeProxies(R"({"proxies":{
    "g1":{"name":"g1","all":["n1","n2"]},
    "g2":{"name":"g2","all":["g1","n1","n2"]}}})");
  ASSERT_TRUE(r.has_value());
  const auto& g1 = r->at("g1").all;
  const auto& g2 = r->at("g2").all;
  EXPECT_EQ(&g1[0], &g2[1]);
  EXPECT_EQ(g2, (std::vector<std::string>{"g1", "n1", "n2"}));
  NameList grown = g1;
  grown.push_back("n3");
  EXPECT_EQ(grown, (std::vector<std::string>{"n1", "n2", "n3"}));
  EXPECT_EQ(g1, (std::vector<std::string>{"n1", "n2"}));
  EXPECT_NE(std::find(g2.begin(), g2.end(), "n2"), g2.end());
  NameList built = {"a", "b"};
  NameList other = built;
  other.push_back("c");
  EXPECT_EQ(built.size(), 2u);
  EXPECT_EQ(other.back(), "c");
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

TEST(Answers, GroupsEndingInTheSameNodesShareThemAndStayApart) {
  std::string nodes, want;
  std::vector<std::string> listed;
  for (int i = 0; i < 200; i++) {
    std::string n = "node " + std::to_string(i);
    nodes += (i ? ",\"" : "\"") + n + "\"";
    listed.push_back(n);
  }
  std::string answer = R"({"proxies":{"A":{"type":"Selector","now":"A·auto","all":["A·auto",)" + nodes +
                       R"(]},"A·auto":{"type":"URLTest","all":[)" + nodes + R"(]},"B":{"type":"Selector","all":["B·auto","x",)" +
                       nodes + R"(]},"C":{"type":"Selector","all":[)" + nodes + R"(,"last"]}}})";
  auto r = DecodeProxies(answer);
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::string> a = {"A·auto"}, b = {"B·auto", "x"}, c = listed;
  a.insert(a.end(), listed.begin(), listed.end());
  b.insert(b.end(), listed.begin(), listed.end());
  c.push_back("last");
  EXPECT_EQ(r->at("A").all, a);
  EXPECT_EQ(r->at("A·auto").all, listed);
  EXPECT_EQ(r->at("B").all, b);
  EXPECT_EQ(r->at("C").all, c);
  EXPECT_EQ(r->at("B").all[2], "node 0");
  EXPECT_EQ(r->at("B").all.back(), "node 199");
  // Growing one list leaves the lists it shared names with as they were.
  NameList grown = r->at("A·auto").all;
  grown.push_back("extra");
  EXPECT_EQ(grown.size(), 201u);
  EXPECT_EQ(grown.back(), "extra");
  EXPECT_EQ(r->at("A·auto").all, listed);
  EXPECT_EQ(r->at("A").all, a);
}

// Nodes tested against the same URL share its text; the results read as a map by URL.
TEST(Answers, ResultsByTestUrlShareTheUrlAndReadAsAMap) {
  auto r = DecodeProxies(R"({"proxies":{
    "a":{"extra":{"https://t/x":{"alive":true,"history":[{"delay":5}]},"http://b/":{"alive":false,"history":[]}}},
    "b":{"extra":{"https://t/x":{"alive":false,"history":[{"delay":0}]}}}}})");
  ASSERT_TRUE(r) << r.error().message();
  const Extra& a = r->at("a").extra;
  const Extra& b = r->at("b").extra;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(&a.find("https://t/x")->first.str(), &b.find("https://t/x")->first.str());
  EXPECT_EQ(a.begin()->first, "http://b/");  // in the order of their URLs
  EXPECT_TRUE(a.at("https://t/x").alive);
  EXPECT_FALSE(b.at("https://t/x").alive);
  EXPECT_EQ(a.count("https://t/"), 0u);
  EXPECT_THROW((void)a.at("https://t/"), std::out_of_range);

  Extra e = a;
  e["https://t/"].alive = true;  // added in its place
  e["https://t/x"].history.clear();
  std::vector<std::string> urls;
  for (const auto& [url, tests] : e) urls.push_back(url);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://b/", "https://t/", "https://t/x"}));
  EXPECT_EQ(a.at("https://t/x").history.size(), 1u);  // the copy changed alone
  EXPECT_NE(e, a);
  EXPECT_EQ(Extra(a), a);
}

// What a decoded answer keeps: 200 groups over the same 2,000 nodes cost about one list of
// them, not 200 (1.6 MB of member lists if each group kept its own, or kept room for one).
TEST(Answers, ManyGroupsOfTheSameNodesKeepTheirMembersOnce) {
  std::string nodes, answer = R"({"proxies":{)";
  for (int i = 0; i < 2000; i++) {
    std::string n = "node " + std::to_string(i);
    nodes += (i ? ",\"" : "\"") + n + "\"";
    answer += "\"" + n + "\":{\"name\":\"" + n + "\",\"type\":\"Shadowsocks\"},";
  }
  for (int g = 0; g < 100; g++) {
    std::string name = "group " + std::to_string(g);
    answer += "\"" + name + "·auto\":{\"type\":\"URLTest\",\"all\":[" + nodes + "]},";
    answer += "\"" + name + "\":{\"type\":\"Selector\",\"all\":[\"" + name + "·auto\"," + nodes + "]},";
  }
  answer.back() = '}';
  answer += "}";
  size_t before = mallinfo2().uordblks;
  auto r = DecodeProxies(answer);
  size_t kept = mallinfo2().uordblks - before;
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->at("group 99").all.size(), 2001u);
  EXPECT_EQ(r->at("group 99").all[1], "node 0");
  EXPECT_LT(kept, 1200u * 1024) << "the decoded answer keeps " << kept << " bytes";
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

// The answer is cut into members before each is parsed: escapes, brackets inside strings and
// members around the one read must not move a cut.
TEST(Answers, MembersAreCutWhereTheTextSaysNotWhereItLooksLike) {
  auto r = DecodeProxies(R"( {"meta":{"a":[1,{"b":"}]"}],"c":"{"},
    "proxies":{
      "n\"a\\me \u00e9 \ud83d\ude00":{"name":"x}],:\"y","type":"Shadowsocks","history":[{"delay":5}]},
      "plain":{"name":"plain","all":["a]", "b}"]},
      "empty":{}
    },
    "after":[{"proxies":{"nope":{}}}]} )");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  const auto& odd = r->at("n\"a\\me \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(odd.name, "x}],:\"y");
  ASSERT_EQ(odd.history.size(), 1u);
  EXPECT_EQ(odd.history[0].delay, 5);
  EXPECT_EQ(r->at("plain").all, (std::vector<std::string>{"a]", "b}"}));
  EXPECT_EQ(r->at("empty").name, "");

  auto p = DecodeProviders(R"({"providers":{"p":{"name":"p\u0041","proxies":[{"name":"a,b"} , {"name":"]"}],"type":7}}})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->at("p").name, "pA");
  EXPECT_EQ(p->at("p").type, "");
  ASSERT_EQ(p->at("p").proxies.size(), 2u);
  EXPECT_EQ(p->at("p").proxies[0].name, "a,b");
  EXPECT_EQ(p->at("p").proxies[1].name, "]");

  for (const char* broken : {
           R"({"proxies":{}} x)",                // text after the answer
           R"({"proxies":{"a" {}}})",            // no colon
           R"({"proxies":{"a":{"name":"x}}})",   // string never closed
           R"({"proxies":{"\q":{}}})",           // unknown escape in a name
           R"({"proxies":{"a":{},}})",           // comma before the end
           R"({"proxies":{"a":{"name":"x"]}})",  // mismatched close
           R"({"proxies":{"a":{"all":[1 2]}}})",  // no comma inside a member
       }) {
    EXPECT_FALSE(DecodeProxies(broken)) << broken;
  }
  EXPECT_FALSE(DecodeProviders(R"({"providers":{"p":{"proxies":[{"name":"a"},]}}})"));
}

}  // namespace
}  // namespace zorel::mihomo
