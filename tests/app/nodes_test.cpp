#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/nodes.h"
#include "config/input.h"
#include "mihomo/answers.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

std::string Node(const std::string& shown, const std::string& provider) {
  return config::CoreNodeName(shown, provider);
}

// A proxy object of the core's answers.
std::string ProxyText(const std::string& name, const std::string& type, const std::string& history,
                      const std::string& more = "") {
  return "{\"alive\":true,\"extra\":{},\"history\":[" + history + "],\"id\":\"\",\"name\":\"" + name +
         "\",\"type\":\"" + type + "\",\"udp\":true" + more + "}";
}

std::string Sample(int delay) { return "{\"time\":\"2026-01-02T03:04:05.1Z\",\"delay\":" + std::to_string(delay) + "}"; }

std::string Providers(const std::string& body) { return "{\"providers\":{" + body + "}}"; }

std::string ProviderText(const std::string& id, const std::string& proxies) {
  return "\"p-" + id + "\":{\"name\":\"p-" + id + "\",\"type\":\"Proxy\",\"vehicleType\":\"File\",\"proxies\":[" +
         proxies + "]}";
}

TEST(NodeList, ReadInStoreOrderWithResultsAndNamesHeldOnce) {
  std::string a1 = Node("香港 1", "aa"), a2 = Node("香港 2", "aa"), b1 = Node("东京", "bb"), c1 = Node("x", "cc");
  std::string answer = Providers(
      ProviderText("bb", ProxyText(b1, "Vmess", Sample(0) + "," + Sample(80))) + "," +
      ProviderText("aa", ProxyText(a1, "Shadowsocks", Sample(120)) + "," + ProxyText(a2, "Tailscale", Sample(0))) +
      "," + ProviderText("cc", ProxyText(c1, "Trojan", "")) + ",\"default\":{\"proxies\":[" +
      ProxyText("DIRECT", "Direct", "") + "]}");
  auto list = ReadNodeList(answer, {"aa", "bb", "zz"});  // cc is disabled: not in the order
  ASSERT_TRUE(list.has_value()) << list.error().message();
  const NodeList& l = **list;
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].Name, a1);
  EXPECT_EQ(l[1].Name, a2);
  EXPECT_EQ(l[2].Name, b1);
  EXPECT_EQ(l[0].Display(), "香港 1");
  EXPECT_EQ(l[0].Provider, "aa");
  EXPECT_EQ(l[0].Type, "Shadowsocks");
  EXPECT_EQ(l[0].Delay, 120);
  EXPECT_TRUE(l[1].History.empty());  // a private node's failed test is left out
  EXPECT_EQ(l[2].History, (std::vector<int64_t>{0, 80}));
  EXPECT_EQ(l.CountOf("aa"), 2);
  EXPECT_EQ(l.CountOf("bb"), 1);
  EXPECT_EQ(l.CountOf("cc"), 0);
  // The index refers to the views' own names: no second copy.
  EXPECT_EQ(l.Get(b1), &l[2]);
  EXPECT_EQ(l.Get("nothing"), nullptr);
}

TEST(NodeList, ProxiesReadComparesBeforeRebuilding) {
  std::string a = Node("a", "p1"), b = Node("b", "p1");
  auto list = *ReadNodeList(Providers(ProviderText("p1", ProxyText(a, "Shadowsocks", "") + "," +
                                                             ProxyText(b, "Shadowsocks", ""))),
                            {"p1"});
  auto proxies = [&](const std::string& now, const std::string& members, const std::string& aHistory,
                     const std::string& extraNode = "") {
    std::string body = "{\"proxies\":{\"g\":" +
                       ProxyText("g", "Selector", "", ",\"now\":\"" + now + "\",\"all\":[" + members + "]") +
                       ",\"" + a + "\":" + ProxyText(a, "Shadowsocks", aHistory) + ",\"" + b +
                       "\":" + ProxyText(b, "Shadowsocks", "") + extraNode + "}}";
    auto r = ReadProxiesAnswer(body, *list);
    EXPECT_TRUE(r.has_value());
    return *r;
  };
  std::string ab = "\"" + a + "\",\"" + b + "\"";
  std::string ba = "\"" + b + "\",\"" + a + "\"";
  ProxiesRead base = proxies(a, ab, "");
  EXPECT_TRUE(SameNodeSet(base, *list));
  EXPECT_EQ(base.groups.at("g"), (GroupState{"Selector", a}));
  // Unchanged results keep the very list (and so the snapshot's digest).
  EXPECT_EQ(WithResults(list, base), list);

  // A selection is a group change, not a member change.
  ProxiesRead selected = proxies(b, ab, "");
  EXPECT_EQ(selected.members, base.members);
  EXPECT_NE(selected.groups, base.groups);
  // Members moved or added: the node set is read again.
  EXPECT_NE(proxies(a, ba, "").members, base.members);
  std::string c = Node("c", "p1");
  ProxiesRead grown = proxies(a, ab + ",\"" + c + "\"", "", ",\"" + c + "\":" + ProxyText(c, "Shadowsocks", ""));
  EXPECT_NE(grown.members, base.members);
  EXPECT_FALSE(SameNodeSet(grown, *list));

  // A test result makes a new list with it.
  ProxiesRead tested = proxies(a, ab, Sample(95));
  auto next = WithResults(list, tested);
  ASSERT_NE(next, list);
  EXPECT_EQ((*next)[0].Delay, 95);
  EXPECT_EQ((*next)[0].History, std::vector<int64_t>{95});
  EXPECT_NE(next->Digest(), list->Digest());
  EXPECT_EQ(next->Get(a), &(*next)[0]);
}

TEST(NodeList, HistoryKeepsTheLastTests) {
  std::string a = Node("a", "p");
  std::string history;
  for (int i = 1; i <= 20; i++) history += (i > 1 ? "," : "") + Sample(i);
  auto list = ReadNodeList(Providers(ProviderText("p", ProxyText(a, "Shadowsocks", history))), {"p"});
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ((**list)[0].History.size(), kHistoryKept);
  EXPECT_EQ((**list)[0].History.front(), 20 - static_cast<int64_t>(kHistoryKept) + 1);
  EXPECT_EQ((**list)[0].Delay, 20);
}

TEST(NodeList, ResultsOfTheTestURL) {
  std::string a = Node("a", "p"), b = Node("b", "p"), c = Node("c", "p");
  std::string url = "https://t.example/204";
  std::string extraA = ",\"extra\":{\"" + url + "\":{\"alive\":true,\"history\":[" + Sample(50) +
                       "]},\"https://other/\":{\"alive\":true,\"history\":[" + Sample(7) + "]}}";
  std::string extraB = ",\"extra\":{\"https://other/\":{\"alive\":true,\"history\":[" + Sample(7) + "]}}";
  // (ProxyText's own "extra" is empty, so the one added after "history" is the one that counts.)
  std::string answer = Providers(ProviderText(
      "p", ProxyText(a, "Shadowsocks", Sample(70), extraA) + "," + ProxyText(b, "Shadowsocks", Sample(70), extraB) +
               "," + ProxyText(c, "Shadowsocks", Sample(70))));
  auto list = ReadNodeList(answer, {"p"}, url);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((**list)[0].History, std::vector<int64_t>{50});  // the URL's own result
  EXPECT_TRUE((**list)[1].History.empty());                  // results kept per URL, none for this one
  EXPECT_EQ((**list)[2].History, std::vector<int64_t>{70});  // a core without per-URL results
  auto plain = ReadNodeList(answer, {"p"});
  EXPECT_EQ((**plain)[0].History, std::vector<int64_t>{70});
}

TEST(NodeList, BrokenAnswersAreErrors) {
  EXPECT_FALSE(ReadNodeList("{\"providers\":{\"p-a\":{\"proxies\":[{\"name\":", {"a"}).has_value());
  EXPECT_FALSE(ReadProxiesAnswer("not json", NodeList()).has_value());
  std::string deep(2000, '[');
  EXPECT_FALSE(ReadProxiesAnswer("{\"proxies\":{\"x\":" + deep + "}}", NodeList()).has_value());
}

TEST(NodeList, ReadPace) {
  struct Case {
    ReadPace pace;
    bool due;
  } cases[] = {
      {{.watched = false, .sinceRead = 2s, .idleRead = 60s, .asked = false}, false},
      {{.watched = false, .sinceRead = 60s, .idleRead = 60s, .asked = false}, true},
      {{.watched = true, .sinceRead = 1s, .idleRead = 60s, .asked = false}, true},
      {{.watched = false, .sinceRead = 0s, .idleRead = 60s, .asked = true}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(readDue(c.pace), c.due);
}

}  // namespace
}  // namespace zorel::app
