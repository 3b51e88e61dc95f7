#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <stdexcept>
#include <set>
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
    "odd":{"name":7,"all":"x","history":{"delay":1},"udp":"yes","type":"Vmess"},
    "renamed":{"name":"other","type":"Direct"}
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
  // A record's name is its key; one that differs from the key is kept.
  EXPECT_EQ(g.name, "");
  EXPECT_EQ(a.name, "");
  EXPECT_EQ(r->at("renamed").name, "other");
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
  EXPECT_EQ(p.names, (std::vector<std::string>{"n1", "n2"}));
}

// A reader told which nodes are known keeps only their names, in order among the others; a
// node whose name can't be read that way is read whole.
TEST(Answers, KnownNodesOfAProvidersAnswerKeepOnlyTheirNames) {
  std::string answer = R"({"providers":{"p":{"name":"p","proxies":[
    {"type":"Trojan","name":"k\u00e9","history":[{"delay":5}]},
    {"name":"new","type":"Vless","udp":true},
    {"name":"k2","type":"Ss"},
    {"type":"Ss"},
    7]}}})";
  std::set<std::string> asked;
  for (size_t size : {size_t{0}, size_t{3}}) {
    mihomo::ProvidersReader reader([&](std::string_view n) {
      asked.emplace(n);
      return n == "k\xC3\xA9" || n == "k2";
    });
    for (size_t at = 0; at < answer.size(); at += size ? size : answer.size()) ASSERT_TRUE(reader.Feed(answer.substr(at, size ? size : answer.size())));
    auto r = reader.Finish();
    ASSERT_TRUE(r) << r.error().message();
    const auto& p = r->at("p");
    EXPECT_EQ(p.names, (std::vector<std::string>{"k\xC3\xA9", "new", "k2", "", ""})) << size;
    ASSERT_EQ(p.proxies.size(), 3u) << size;
    EXPECT_EQ(p.proxies[0].name, "new");
    EXPECT_EQ(p.proxies[0].type, "Vless");
    EXPECT_TRUE(p.proxies[0].udp);
    EXPECT_EQ(p.proxies[1].type, "Ss");  // no name: read whole
    EXPECT_EQ(p.proxies[2].name, "");    // no record at all
  }
  EXPECT_EQ(asked, (std::set<std::string>{"k\xC3\xA9", "new", "k2"}));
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

// A pool keeps each name once, and what it handed out stays where it was while it grows.
TEST(Answers, APoolKeepsEachNameOnceAndInPlace) {
  NamePool pool;
  std::vector<const std::string*> first;
  for (int i = 0; i < 5000; i++) first.push_back(pool.Intern("节点 " + std::to_string(i)));
  const std::string* empty = pool.Intern("");
  for (int i = 0; i < 5000; i++) {
    std::string name = "节点 " + std::to_string(i);
    ASSERT_EQ(pool.Intern(name), first[i]) << name;
    ASSERT_EQ(*first[i], name);
  }
  EXPECT_EQ(pool.Intern(""), empty);
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(pool.size(), 5001u);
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

// A read's state is dropped whole when the next read replaces it: nothing it made stays
// behind but the few texts kept for every read (a type's name, a test URL).
TEST(Answers, WhatAReadDecodedGoesBackWholeWhenDropped) {
  auto heap = [] {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
  };
  std::string answer = R"({"proxies":{)";
  for (int i = 0; i < 3000; i++) {
    std::string n = "a node with a long name " + std::to_string(i);
    answer += "\"" + n + "\":{\"name\":\"" + n + "\",\"type\":\"Shadowsocks\",\"history\":[{\"delay\":" +
              std::to_string(i) + "}],\"extra\":{\"http://once.region.test/" + std::to_string(i % 3) +
              "\":{\"alive\":true,\"history\":[{\"delay\":1},{\"delay\":2}]}}},";
  }
  answer += R"("all":{"type":"Selector","all":["a node with a long name 1","a node with a long name 2"]}}})";
  // A first decode makes the texts kept for good; what the next ones make goes back whole.
  ASSERT_TRUE(DecodeProxies(answer));
  size_t before = heap();
  auto first = DecodeProxies(answer);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_GT(heap(), before + 200 * 1024);
  auto second = DecodeProxies(answer);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("a node with a long name 7").extra.begin()->second.history.size(), 2u);
  EXPECT_EQ(second->at("a node with a long name 7").type.c_str(), first->at("a node with a long name 8").type.c_str())
      << "a type's text is kept once for every record";
  first = Fail("");
  second = Fail("");
  EXPECT_LE(heap(), before + 4096) << "the dropped reads left " << heap() - before << " bytes behind";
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

namespace zorel::mihomo {
namespace {

// Everything a decoded answer holds, written out to compare two decodings of it.
std::string Describe(const Proxy& p) {
  std::string s = "{" + p.name + "|" + p.type.str() + "|" + p.now.str() + "|" + p.icon.str() + "|" + p.dialerProxy.str() + "|" +
                  std::to_string(p.udp) + std::to_string(p.alive) + std::to_string(p.hidden) + "|all:";
  for (const auto& m : p.all) s += m + ",";
  auto history = [&](const std::vector<History>& h) {
    for (const auto& x : h) s += std::to_string(x.time.time_since_epoch().count()) + "/" + std::to_string(x.delay) + ",";
  };
  s += "|history:";
  history(p.history);
  for (const auto& [url, t] : p.extra) {
    s += "|extra " + url.str() + ":" + std::to_string(t.alive) + ":";
    history(t.history);
  }
  return s + "}";
}

std::string Describe(const Result<ProxyMap>& r) {
  if (!r) return "error: " + r.error().message();
  std::string s;
  for (const auto& [k, p] : *r) s += k + "=" + Describe(p) + "\n";
  return s;
}

std::string Describe(const Result<std::map<std::string, ProxyProvider>>& r) {
  if (!r) return "error: " + r.error().message();
  std::string s;
  for (const auto& [k, p] : *r) {
    s += k + "=" + p.name + "|" + p.type + "|" + p.vehicleType + "|" +
         std::to_string(p.updatedAt.time_since_epoch().count()) + "\n";
    for (const auto& n : p.proxies) s += "  " + Describe(n) + "\n";
  }
  return s;
}

// Feeds the answer in pieces of `size` bytes (0: whole), stopping at the first error as a read does.
template <class Reader>
auto Chunked(std::string_view answer, size_t size) {
  Reader r;
  if (size == 0) size = answer.size() + 1;
  for (size_t at = 0; at < answer.size(); at += size)
    if (auto st = r.Feed(answer.substr(at, size)); !st) return decltype(r.Finish())(std::unexpected(st.error()));
  return r.Finish();
}

const std::vector<std::string> kProxiesAnswers = {
    // records of every kind, mistyped members, numbers in all their forms
    R"({"proxies":{
      "g":{"all":["a","b"],"history":[],"name":"g","now":"b","type":"Selector","udp":true,"hidden":true,"icon":"i"},
      "a":{"alive":true,"extra":{"https://t/":{"alive":false,"history":[{"time":"2026-01-02T03:04:05.5Z","delay":0}]}},
           "history":[{"time":"2026-01-02T03:04:05Z","delay":120},{"delay":80.0},{"delay":-1.5e2},{"delay":18446744073709551615}],
           "name":"a","type":"Shadowsocks","udp":false,"dialer-proxy":"via"},
      "odd":{"name":7,"all":"x","history":{"delay":1},"udp":"yes","type":"Vmess"}}})",
    // escapes and characters of every length, in keys, values and skipped members
    "\t{\"meta\":{\"a\":[1,{\"b\":\"}]\\\"\"}],\"c\":\"{\\\\\"},\r\n \"proxies\" : {"
    "\"n\\\"a\\\\me \\u00e9 \\ud83d\\ude00 \\/\\b\\f\\n\\r\\t\":{\"name\":\"x}],:\\\"y\",\"type\":\"Shadowsocks\"},"
    "\"\xE8\x8A\x82\xE7\x82\xB9 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\":{\"name\":\"\xE2\x80\x8B\xE2\x80\xB9p\\u2039\","
    "\"all\":[\"a]\", \"b}\" , \"\\u00E9\\ud83d\\ude00\"],\"now\":\"\\\\\"},"
    "\"lone \\ud800\":{\"name\":\"\\udc00 x\"},\"empty\":{}, \"list\":[1,2], \"null\":null},"
    "\"after\":[{\"proxies\":{\"nope\":{}}}], \"proxies\":{\"twice\":{}}} \n",
    // the same name twice: the later member counts
    R"({"proxies":{"a":{"type":"Direct"},"a":{"type":"Reject"}}})",
    R"({"other":1})",
    R"({})",
    // broken answers
    R"({"proxies":{"a":{"name":)",
    "not json",
    "",
    R"({"proxies":{}} x)",
    R"({"proxies":{"a" {}}})",
    R"({"proxies":{"a":{"name":"x}}})",
    R"({"proxies":{"\q":{}}})",
    R"({"proxies":{"a\u12":{}}})",
    R"({"proxies":{"a":{},}})",
    R"({"proxies":{"a":{"name":"x"]}})",
    R"({"proxies":{"a":{"all":[1 2]}}})",
    R"({"proxies":{"a":{"all":[1 2]}}},)",  // a member's own error, then the answer's
    R"({"proxies":{"a":{"all":[1 2]}},"b":})",
    R"({"proxies":{"a":tru})",
    std::string(R"({"proxies":{"a":"x)") + '\0' + R"("}})",
    std::string(R"({"proxies":{"a":)") + '\0' + "}}",
    R"({"proxies":{"x":)" + std::string(2000, '[') + "}}",
    R"({"proxies":{"x":)" + std::string(511, '[') + std::string(511, ']') + "}}",
    R"({"proxies":{"x":)" + std::string(512, '[') + std::string(512, ']') + "}}",
    R"({"deep":)" + std::string(512, '[') + std::string(512, ']') + R"(,"proxies":{"a":{}}})",
    R"({"deep":)" + std::string(513, '[') + std::string(513, ']') + R"(,"proxies":{"a":{}}})",
};

const std::vector<std::string> kProvidersAnswers = {
    R"({"providers":{"p-x":{"name":"p-x","type":"Proxy","vehicleType":"File",
      "updatedAt":"2026-01-02T03:04:05Z","proxies":[{"name":"n1","type":"Trojan"},{"name":"n2","type":"Vless"}]},
      "default":{"proxies":[]}}})",
    R"({"providers":{"p":{"name":"p\u0041","proxies":[{"name":"a,b"} , {"name":"]"}],"type":7,
      "proxies":[{"name":"\ud83d\ude00 \u00e9"}],"vehicleType":"\"x\"","updatedAt":5},
      "q":[1,2], "r":{"name":"r","name":{"x":1}}, "s":{"updatedAt":"2026-01-02T03:04:05Z","updatedAt":""}}})",
    R"({"providers":{"p":{"proxies":{"a":{}}}}, "x":{"providers":{"no":{}}}})",
    R"({"providers":{"p":{"proxies":[{"name":"a"},]}}})",
    R"({"providers":{"p":{"proxies":[{"name":"a"} {"name":"b"}]}}})",
    R"({"providers":{"p":{"proxies":[1:2]}}})",
    R"({"providers":{"p":{"proxies":[{"all":[1 2]}]}}})",
    R"({"providers":{"p":{"proxies":[{"all":[1 2]}]},"q":{"proxies":[}}})",
    R"({"providers":{"p":{"proxies":[)" + std::string(509, '[') + std::string(509, ']') + "]}}}",
    R"({"providers":{"p":{"proxies":[)" + std::string(510, '[') + std::string(510, ']') + "]}}}",
};

// However the text is cut on its way, the records and the errors are those of the whole text.
TEST(Answers, PiecesOfAnySizeDecodeAsTheWholeText) {
  for (const auto& answer : kProxiesAnswers) {
    std::string whole = Describe(DecodeProxies(answer));
    for (size_t size : {1, 2, 3, 7, 64, 0})
      EXPECT_EQ(Describe(Chunked<ProxiesReader>(answer, size)), whole) << "pieces of " << size << ": " << answer;
  }
  for (const auto& answer : kProvidersAnswers) {
    std::string whole = Describe(DecodeProviders(answer));
    for (size_t size : {1, 2, 3, 7, 64, 0})
      EXPECT_EQ(Describe(Chunked<ProvidersReader>(answer, size)), whole) << "pieces of " << size << ": " << answer;
  }
  // What the table must show: its answers decode to what they say, and fail as they should.
  auto odd = DecodeProxies(kProxiesAnswers[1]);
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(odd->size(), 6u);
  EXPECT_EQ(odd->at("n\"a\\me \xC3\xA9 \xF0\x9F\x98\x80 /\b\f\n\r\t").name, "x}],:\"y");
  const auto& jp = odd->at("\xE8\x8A\x82\xE7\x82\xB9 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
  EXPECT_EQ(jp.all, (std::vector<std::string>{"a]", "b}", "\xC3\xA9\xF0\x9F\x98\x80"}));
  EXPECT_EQ(jp.now, "\\");
  EXPECT_EQ(odd->at("lone \xEF\xBF\xBD").name, "");  // a key's lone half is replaced, a value's is not read
  EXPECT_EQ(DecodeProxies(kProxiesAnswers[2])->at("a").type, "Reject");
  EXPECT_EQ(DecodeProxies(kProxiesAnswers[0])->at("a").history.size(), 4u);
  auto providers = DecodeProviders(kProvidersAnswers[1]);
  ASSERT_TRUE(providers) << providers.error().message();
  EXPECT_EQ(providers->at("p").name, "pA");
  EXPECT_EQ(providers->at("p").vehicleType, "\"x\"");
  EXPECT_EQ(providers->at("p").proxies.size(), 3u);
  EXPECT_EQ(providers->at("r").name, "");
  EXPECT_NE(providers->at("s").updatedAt, SysTime{});
  EXPECT_TRUE(providers->at("q").proxies.empty());
  EXPECT_TRUE(DecodeProviders(kProvidersAnswers[2])->at("p").proxies.empty());

  const std::string broken = "mihomo: the answer is not valid JSON";
  for (size_t i : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 20, 21, 23, 25})
    EXPECT_EQ(Describe(DecodeProxies(kProxiesAnswers[i])), "error: " + broken) << kProxiesAnswers[i];
  for (size_t i : {15, 16, 17, 19}) {
    auto r = DecodeProxies(kProxiesAnswers[i]);
    ASSERT_FALSE(r) << kProxiesAnswers[i];
    EXPECT_NE(r.error().message(), broken) << "a member that fails its parse is that member's error";
  }
  EXPECT_EQ(Describe(DecodeProxies(kProxiesAnswers[22])), "x=" + Describe(Proxy{}) + "\n");
  EXPECT_TRUE(DecodeProxies(kProxiesAnswers[24]));
  for (size_t i : {3, 4, 5, 7})
    EXPECT_EQ(Describe(DecodeProviders(kProvidersAnswers[i])), "error: " + broken) << kProvidersAnswers[i];
  EXPECT_NE(Describe(DecodeProviders(kProvidersAnswers[6])), "error: " + broken);
  EXPECT_TRUE(DecodeProviders(kProvidersAnswers[8]));
  EXPECT_FALSE(DecodeProviders(kProvidersAnswers[9]));
}

// A group of thousands of members is read as a small one is (its list from its text, the rest
// through the parser), however the answer is cut, with or without the last read's lists; a
// big member whose "all" is not a list is read the usual way.
TEST(Answers, AGroupOfThousandsReadsAsASmallOneDoes) {
  const int n = 5000;
  std::string members;
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) {
    members += (i ? ",\"" : "\"") + std::string("香港 ") + std::to_string(i) + R"( \"q\\ \u00e9")";
    names.push_back("香港 " + std::to_string(i) + " \"q\\ é");
  }
  auto answer = [&](const std::string& list) {
    return R"({"proxies":{"Big":{"type":"Selector","now":"香港 3 \"q\\ \u00e9","all":[)" + list +
           R"(],"udp":true,"history":[]},"node":{"type":"Shadowsocks","all":["x"]}}})";
  };
  std::string text = answer(members);
  ASSERT_GT(text.size(), size_t{64 << 10});
  auto check = [&](const Result<ProxyMap>& r, size_t count, const std::string& at) {
    ASSERT_TRUE(r) << at << ": " << r.error().message();
    const Proxy& big = r->at("Big");
    EXPECT_EQ(big.type, "Selector") << at;
    EXPECT_EQ(big.now, names[3]) << at;
    EXPECT_TRUE(big.udp) << at;
    ASSERT_EQ(big.all.size(), count) << at;
    EXPECT_EQ(big.all[0], names[0]) << at;
    EXPECT_EQ(big.all[n - 1], names[n - 1]) << at;
    EXPECT_EQ(r->at("node").all.size(), 1u) << at;
  };
  for (size_t size : {size_t{7}, size_t{4096}, text.size()}) check(Chunked<ProxiesReader>(text, size), n, std::to_string(size));

  // With the last read's lists: an unchanged list is taken over, a changed one read anew.
  std::shared_ptr<const KnownLists> lists;
  {
    ProxiesReader r(nullptr);
    ASSERT_TRUE(r.Feed(text));
    lists = r.Lists();
    check(r.Finish(), n, "first");
  }
  for (const std::string& list : {members, members + ",\"one more\""}) {
    ProxiesReader r(lists);
    ASSERT_TRUE(r.Feed(answer(list)));
    check(r.Finish(), list == members ? n : n + 1, "again");
  }

  // "all" that is not a list, in a member as big: read the usual way (no members).
  std::string odd = R"({"proxies":{"Odd":{"type":"Selector","icon":")" + std::string(70 << 10, 'i') +
                    R"(","all":"nope"}}})";
  auto r = DecodeProxies(odd);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->at("Odd").all.empty());
  EXPECT_EQ(r->at("Odd").icon.size(), size_t{70 << 10});
}

// Lists read in pieces share their names and their runs as those of a whole text do.
TEST(Answers, ListsReadInPiecesShareTheirRuns) {
  std::string nodes;
  for (int i = 0; i < 100; i++) nodes += (i ? ",\"" : "\"") + std::string("node ") + std::to_string(i) + "\"";
  std::string answer = R"({"proxies":{"A":{"type":"Selector","all":["A·auto",)" + nodes +
                       R"(]},"A·auto":{"type":"URLTest","all":[)" + nodes + "]}}}";
  auto r = Chunked<ProxiesReader>(answer, 7);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(&r->at("A").all[1], &r->at("A·auto").all[0]);
  EXPECT_EQ(&r->at("A").all[100], &r->at("A·auto").all[99]);
  EXPECT_EQ(r->at("A").all.size(), 101u);
}

// The node signature is FNV-1a (64-bit) over the names in ascending byte order, each with a
// zero byte after it and then its members in order, each with a zero byte. A read's records
// give the same one however the text is cut and whether the lists came from the last read;
// it follows the groups' members and their order, not selections or results.
TEST(Answers, TheNodeSignatureIsFnv1aOverTheSortedNamesAndTheirMembers) {
  // Known values: the offset basis for no entries; "A\0b\0c\0B\0" for these, given in any order.
  EXPECT_EQ(MembersSignature({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(MembersSignature({{"B", Proxy{}}, {"A", Proxy{.all = {"b", "c"}}}}), 0x19ee6dd7d1eb0717ull);

  std::string nodes;
  for (int i = 0; i < 100; i++) nodes += (i ? ",\"" : "\"") + std::string("node ") + std::to_string(i) + "\"";
  auto answer = [&](const std::string& now, const std::string& history, const std::string& members) {
    return R"({"proxies":{"A":{"type":"Selector","now":")" + now + R"(","all":["A·auto",)" + members +
           R"(]},"A·auto":{"type":"URLTest","all":[)" + nodes + R"(]},"node 1":{"type":"Shadowsocks","history":)" +
           history + "}}}";
  };
  std::string base = answer("node 1", "[]", nodes);
  uint64_t sig = 0;
  for (size_t size : {1, 7, 64, 0}) {
    ProxiesReader r;
    for (size_t at = 0; at < base.size(); at += size ? size : base.size())
      ASSERT_TRUE(r.Feed(std::string_view(base).substr(at, size ? size : base.size())));
    auto records = r.Finish();
    ASSERT_TRUE(records) << records.error().message();
    uint64_t got = MembersSignature(*records);
    if (!sig) sig = got;
    EXPECT_EQ(got, sig) << size;
  }
  auto sigOf = [](const std::string& text) {
    ProxiesReader r;
    EXPECT_TRUE(r.Feed(text));
    auto records = r.Finish();
    EXPECT_TRUE(records);
    return records ? MembersSignature(*records) : 0;
  };
  EXPECT_EQ(sigOf(answer("node 2", R"([{"delay":80,"time":"2026-01-02T03:04:05Z"}])", nodes)), sig);
  std::string swapped = nodes;
  swapped.replace(0, std::string("\"node 0\",\"node 1\"").size(), "\"node 1\",\"node 0\"");
  EXPECT_NE(sigOf(answer("node 1", "[]", swapped)), sig);
  EXPECT_NE(sigOf(answer("node 1", "[]", nodes + ",\"node 100\"")), sig);
  // A read that takes its lists over from the last one gives the records a read anew does,
  // whether a list is kept or changed.
  {
    ProxiesReader first(nullptr);
    ASSERT_TRUE(first.Feed(base));
    std::shared_ptr<const KnownLists> lists = first.Lists();
    ASSERT_TRUE(first.Finish());
    ASSERT_TRUE(lists);
    for (const std::string& text : {answer("node 2", "[]", nodes), answer("node 1", "[]", swapped)}) {
      for (size_t size : {size_t{7}, text.size()}) {
        ProxiesReader r(lists);
        for (size_t at = 0; at < text.size(); at += size) ASSERT_TRUE(r.Feed(std::string_view(text).substr(at, size)));
        auto records = r.Finish();
        ASSERT_TRUE(records) << records.error().message();
        EXPECT_EQ(MembersSignature(*records), sigOf(text)) << size;
      }
    }
  }
  // a name moved from one entry's end to the next one's start is another list
  ProxyMap a = {{"g", Proxy{.all = {"a", "b"}}}, {"h", Proxy{.all = {"c"}}}};
  ProxyMap b = {{"g", Proxy{.all = {"a"}}}, {"h", Proxy{.all = {"b", "c"}}}};
  EXPECT_NE(MembersSignature(a), MembersSignature(b));
  EXPECT_NE(MembersSignature({}), MembersSignature(a));
}

// A read handed the lists of the last one decodes as a plain read does, however its text is
// cut; a group whose list reads as before keeps that list (not a copy read anew), and one whose
// list changed gets the new one.
TEST(Answers, AListThatReadsAsBeforeIsTakenFromTheLastRead) {
  std::string nodes;
  for (int i = 0; i < 100; i++) nodes += (i ? ",\"" : "\"") + std::string("node ") + std::to_string(i) + "\"";
  auto answer = [&](const std::string& aMembers, const std::string& delay) {
    return R"({"proxies":{"A":{"type":"Selector","now":"node 1","all":[)" + aMembers +
           R"(]},"B":{"type":"URLTest","all":["B·own",)" + nodes +
           R"(]},"S":{"type":"Selector","all":["x\"y","\u00e9"]},"node 1":{"type":"Shadowsocks","history":[{"delay":)" +
           delay + R"(,"time":"2026-01-02T03:04:05Z"}]}}})";
  };
  auto read = [](const std::string& text, std::shared_ptr<const KnownLists> last, size_t size,
                 std::shared_ptr<const KnownLists>* found) {
    ProxiesReader r(std::move(last));
    for (size_t at = 0; at < text.size(); at += size)
      if (auto st = r.Feed(std::string_view(text).substr(at, size)); !st)
        return Result<ProxyMap>(std::unexpected(st.error()));
    *found = r.Lists();
    return r.Finish();
  };
  std::string first = answer(nodes, "80");
  std::shared_ptr<const KnownLists> lists;
  auto one = read(first, nullptr, 64, &lists);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(Describe(one), Describe(DecodeProxies(first)));
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->size(), 3u);

  // Only a result changed: every list is the last read's own.
  std::string second = answer(nodes, "90");
  for (size_t size : {size_t{1}, size_t{7}, second.size()}) {
    std::shared_ptr<const KnownLists> next;
    auto two = read(second, lists, size, &next);
    ASSERT_TRUE(two) << two.error().message();
    EXPECT_EQ(Describe(two), Describe(DecodeProxies(second))) << size;
    for (const char* g : {"A", "B", "S"}) EXPECT_EQ(&two->at(g).all[0], &one->at(g).all[0]) << g << " " << size;
  }

  // A's members changed: A's list is read anew, B's is kept.
  std::string third = answer(nodes + ",\"node 100\"", "90");
  std::shared_ptr<const KnownLists> next;
  auto three = read(third, lists, 7, &next);
  ASSERT_TRUE(three) << three.error().message();
  EXPECT_EQ(Describe(three), Describe(DecodeProxies(third)));
  EXPECT_EQ(three->at("A").all.size(), 101u);
  EXPECT_EQ(three->at("A").all.back(), "node 100");
  EXPECT_NE(&three->at("A").all[0], &one->at("A").all[0]);
  EXPECT_EQ(&three->at("B").all[0], &one->at("B").all[0]);
  // and the next read finds A's new list
  std::shared_ptr<const KnownLists> after;
  auto four = read(third, next, 3, &after);
  ASSERT_TRUE(four);
  EXPECT_EQ(&four->at("A").all[0], &three->at("A").all[0]);

  // A broken list is an error as in a plain read, with or without the last lists.
  std::string broken = R"({"proxies":{"A":{"all":["a",}}})";
  std::shared_ptr<const KnownLists> none;
  EXPECT_FALSE(read(broken, lists, 4, &none));
  EXPECT_FALSE(DecodeProxies(broken));
}

TEST(Answers, StreamHashIsTheSameHoweverTheTextIsCut) {
  std::string text;
  for (int i = 0; i < 1000; i++) text += static_cast<char>('a' + i * 7 % 26);
  auto hashOf = [](std::string_view s, size_t size) {
    StreamHash h;
    for (size_t at = 0; at < s.size(); at += size) h.Add(s.substr(at, size));
    EXPECT_EQ(h.size(), s.size());
    return h.Value();
  };
  uint64_t whole = hashOf(text, text.size());
  for (size_t size : {1, 2, 3, 7, 15, 16, 17, 63, 64, 65, 100, 999}) EXPECT_EQ(hashOf(text, size), whole) << size;
  // Any change shows: one byte more, less or different, and texts that differ only in zeros.
  EXPECT_NE(hashOf(text + "a", 7), whole);
  EXPECT_NE(hashOf(text.substr(1), 7), whole);
  // a byte changed in any of the lanes of a block, or in the bytes short of the last one
  for (size_t at : {0, 8, 16, 24, 32, 40, 48, 56, 63, 150, 999}) {
    std::string other = text;
    other[at] = 'A';
    EXPECT_NE(hashOf(other, 3), whole) << at;
  }
  // two lanes' blocks swapped
  std::string swapped = text;
  std::swap_ranges(swapped.begin(), swapped.begin() + 16, swapped.begin() + 16);
  EXPECT_NE(hashOf(swapped, 64), whole);
  EXPECT_NE(hashOf(std::string(5, '\0'), 1), hashOf(std::string(6, '\0'), 1));
  EXPECT_NE(hashOf("", 1), hashOf(std::string(16, '\0'), 1));
  StreamHash empty;
  EXPECT_EQ(empty.Value(), hashOf("", 1));
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

// Results are kept packed: what comes back out is the time to the millisecond and the delay
// as the core counts it, for any time a core may write.
TEST(Answers, ResultsKeepTheirTimeToTheMillisecondAndTheirDelay) {
  using std::chrono::milliseconds;
  SysTime now = std::chrono::system_clock::now();
  SysTime nowMs = std::chrono::time_point_cast<milliseconds>(now);
  struct Case {
    History in, out;
  } cases[] = {
      {{now, 123}, {nowMs, 123}},
      {{SysTime{}, 0}, {SysTime{}, 0}},                                          // never tested
      {{SysTime(milliseconds(-86400000)), 5}, {SysTime(milliseconds(-86400000)), 5}},  // before 1970
      {{nowMs, 65535}, {nowMs, 65535}},
      {{nowMs, 90000}, {nowMs, 65535}},  // past what a core counts
      {{nowMs, -1}, {nowMs, 0}},
  };
  Histories h;
  for (const auto& c : cases) {
    h.push_back(c.in);
    EXPECT_EQ(h.back(), c.out);
  }
  ASSERT_EQ(h.size(), std::size(cases));
  std::vector<History> all = h;
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(all[i], cases[i].out) << i;

  Histories copy = h;
  EXPECT_EQ(copy, h);
  copy.push_back({nowMs, 1});
  EXPECT_NE(copy, h);
  EXPECT_EQ(Histories(all), h);
  EXPECT_EQ(Histories{}, Histories(std::vector<History>{}));
  EXPECT_TRUE(Histories{}.empty());
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

// A node's results and those of its only test URL are one list, kept once.
TEST(Answers, ANodesResultsAndThoseOfItsOnlyUrlAreKeptOnce) {
  std::string results = "[";
  for (int i = 0; i < 10; i++) results += std::string(i ? "," : "") + R"({"time":"2026-12-17T10:0)" + std::to_string(i) + R"(:00Z","delay":)" + std::to_string(100 + i) + "}";
  results += "]";
  auto answer = [&](bool same) {
    std::string a = R"({"proxies":{)";
    for (int i = 0; i < 2000; i++) {
      std::string n = "n" + std::to_string(i);
      a += "\"" + n + "\":{\"name\":\"" + n + "\",\"type\":\"Shadowsocks\",\"extra\":{\"http://t.test/\":{\"alive\":true,\"history\":" +
           (same ? results : "[]") + "}},\"history\":" + results + "},";
    }
    a.back() = '}';
    return a + "}";
  };
  auto kept = [&](bool same) {
    size_t before = mallinfo2().uordblks;
    auto r = DecodeProxies(answer(same));
    EXPECT_TRUE(r);
    if (!r) return size_t{0};
    const Proxy& p = r->at("n1999");
    EXPECT_EQ(p.history.size(), 10u);
    EXPECT_EQ(p.history.back().delay, 109);
    EXPECT_EQ(p.extra.at("http://t.test/").history, same ? p.history : Histories{});
    return mallinfo2().uordblks - before;
  };
  size_t one = kept(false), both = kept(true);
  EXPECT_LT(both, one + 2000 * 40) << "the URL's results take " << (both - one) / 2000 << " bytes a node";
}

}  // namespace
}  // namespace zorel::mihomo

namespace zorel::mihomo {
namespace {

Proxy Typed(std::string name, std::string type) {
  Proxy p;
  p.name = std::move(name);
  p.type = type;
  return p;
}

// The records by name: sorted whatever order they came in, one per name, looked up by any of
// the text types the records use.
TEST(ProxyMapTest, SortedOnePerNameAndLookedUpByAnyText) {
  ProxyMap later({{"b", Typed("b", "1")}, {"a", Typed("a", "1")}, {"b", Typed("b", "2")}, {"c", {}}}, true);
  ProxyMap first({{"b", Typed("b", "1")}, {"a", Typed("a", "1")}, {"b", Typed("b", "2")}}, false);
  std::vector<std::string> names;
  for (const auto& [n, p] : later) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(later.at("b").type, "2");
  EXPECT_EQ(first.at("b").type, "1");
  EXPECT_EQ(first.size(), 2u);
  // already in order (as the core writes them), with or without a name given twice in a row
  for (bool laterWins : {false, true}) {
    ProxyMap sorted({{"a", Typed("a", "1")}, {"b", Typed("b", "1")}, {"c", Typed("c", "1")}}, laterWins);
    EXPECT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted.at("c").type, "1");
    ProxyMap again({{"a", Typed("a", "1")}, {"b", Typed("b", "1")}, {"b", Typed("b", "2")}, {"c", {}}}, laterWins);
    names.clear();
    for (const auto& [n, p] : again) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"})) << laterWins;
    EXPECT_EQ(again.at("b").type, laterWins ? "2" : "1");
  }
  names.clear();
  for (const auto& [n, p] : later) names.push_back(n);

  SparseText sparse("a");
  std::string text = "b";
  EXPECT_TRUE(later.count(sparse));
  EXPECT_TRUE(later.contains(text));
  EXPECT_TRUE(later.contains(std::string_view("c")));
  EXPECT_FALSE(later.contains("d"));
  EXPECT_EQ(later.find("d"), later.end());
  EXPECT_THROW((void)later.at("d"), std::out_of_range);

  // Added one by one out of order, in place; a name already there keeps its record.
  EXPECT_TRUE(later.emplace("0", Typed("0", "x")).second);
  EXPECT_FALSE(later.emplace("a", Typed("a", "other")).second);
  later["bb"].type = "y";
  names.clear();
  for (const auto& [n, p] : later) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "a", "b", "bb", "c"}));
  EXPECT_EQ(later.at("a").type, "1");
  EXPECT_EQ(later.erase("bb"), 1u);
  EXPECT_EQ(later.erase("bb"), 0u);

  // Many at once: only the names the map lacks, the first of a name given twice.
  std::vector<ProxyMap::value_type> more;
  more.emplace_back("z", Typed("z", "1"));
  more.emplace_back("a", Typed("a", "new"));
  more.emplace_back("ab", Typed("ab", "1"));
  more.emplace_back("z", Typed("z", "2"));
  EXPECT_EQ(later.addMissing(std::move(more)), 2u);
  names.clear();
  for (const auto& [n, p] : later) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "a", "ab", "b", "c", "z"}));
  EXPECT_EQ(later.at("a").type, "1");
  EXPECT_EQ(later.at("z").type, "1");
  EXPECT_EQ(later.addMissing({}), 0u);
}

}  // namespace
}  // namespace zorel::mihomo
