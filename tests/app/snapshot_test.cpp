#include "app/snapshot.h"

#include "app/emitter.h"
#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <map>
#include <stdexcept>

namespace zorel::app {
namespace {

Snapshot WithNodes(int n) {
  Snapshot s;
  s.State = "on";
  s.Mode = "rule";
  RouteView r;
  r.ID = "default";
  r.Name = "Default";
  s.Routes.push_back(r);
  for (int i = 0; i < n; i++) {
    NodeView v;
    v.Name = "香港 " + std::to_string(i) + " \"quoted\"";
    v.Display = v.Name;
    v.Provider = "p1";
    v.Delay = 40 + i;
    v.History = {1, 2, 3};
    v.Routes["default"] = speed::NodeTest{.Delay = 40 + i, .Tested = true};
    s.Nodes.push_back(v);
  }
  ProviderView p;
  p.ID = "p1";
  p.Name = "nodes";  // a provider named like the list must not confuse the writer
  s.Providers.push_back(p);
  return s;
}

// The emission's text is the same as dumping the whole tree, with and without nodes.
TEST(Snapshot, EncodedTextIsTheDumpOfItsTree) {
  for (int n : {0, 1, 3}) {
    Snapshot s = WithNodes(n);
    EXPECT_EQ(EncodeSnapshot(s), DumpJson(ToJson(s), -1)) << n;
  }
}

// Node views are written without their tree: every member, and texts the writer must escape
// or repair, come out as the JSON library writes them.
TEST(Snapshot, NodesWrittenDirectlyMatchTheLibrary) {
  NodeView full;
  full.Name = "东京 01\u200b\u2039p1";
  full.Display = "东京 01";
  full.Provider = "p1";
  full.Type = "Vmess";
  full.UDP = true;
  full.Delay = -1;
  full.Tested = true;
  full.Refused = true;
  full.Error = "dns";
  full.History = {0, -1, 9223372036854775807};
  full.Where.edit().Place = Place{"JP", "Tokyo", "🇯🇵", 35.6895, -139.69171};
  full.Where.edit().Source = "probe";
  full.Where.edit().IP = "203.0.113.9";
  full.Where.edit().ASN = 4294967295u;
  full.Where.edit().Org = "Org \"Q\"";
  full.Ping = 33;
  full.Routes["default"] = speed::NodeTest{.Delay = 12, .Tested = true, .Refused = true, .Error = "tcp", .History = {12}};
  full.Routes["ai \"x\""] = speed::NodeTest{};
  full.Download = DownloadTest{12.5, true, SysTime{} + std::chrono::seconds(1700000000)};
  full.MissingDialer = "relay";
  full.Composite = true;
  full.Entry = "entry";
  std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" and \\ backslash",
      std::string("tab\tnew\nline\x01\x1f nul") + '\0' + "end",
      "del \x7f c1 \u0085 \u009f",
      "bad \xff\xfe utf-8",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80",
      "past the end \xf4\x90\x80\x80",
      "cut \xe6\x9d",
      "four bytes 😀 and 𝄞",
  };
  for (const auto& t : texts) {
    NodeView n = full;
    n.Error = n.Where.edit().Source = n.Entry = t;
    n.Name = n.Display = t;
    n.Routes[t] = speed::NodeTest{.Error = t};
    std::string out;
    AppendNodeJson(out, n);
    EXPECT_EQ(out, DumpJson(ToJson(n), -1)) << t;
  }
  std::string bare;
  AppendNodeJson(bare, NodeView{});
  EXPECT_EQ(bare, DumpJson(ToJson(NodeView{}), -1));
  Snapshot s = WithNodes(2);
  s.Nodes.push_back(full);
  EXPECT_EQ(EncodeSnapshot(s), DumpJson(ToJson(s), -1));
}

// The emission's digest follows the encoding: any change to a node, its order or the rest of
// the record gives another digest, and a hasher that remembers the last snapshot (writing out
// only the nodes that changed) gives the same digest as a fresh one for the same record.
TEST(Snapshot, HasherWritesOnlyChangedNodesAndFollowsEveryChange) {
  auto base = std::make_shared<const Snapshot>(WithNodes(50));
  struct Case {
    const char* what;
    std::function<void(Snapshot&)> change;
    size_t written;  // node views the remembering hasher writes out
  };
  std::vector<Case> cases = {
      {"nothing", [](Snapshot&) {}, 0},
      {"a delay", [](Snapshot& s) { s.Nodes[7].Delay = 999; }, 1},
      {"a history", [](Snapshot& s) { s.Nodes[3].History.push_back(4); }, 1},
      {"a group's test", [](Snapshot& s) { s.Nodes[9].Routes["default"] = speed::NodeTest{.Error = "tcp"}; }, 1},
      {"a place", [](Snapshot& s) { s.Nodes[0].Where.edit().Source = "probe"; }, 1},
      {"a download", [](Snapshot& s) { s.Nodes[49].Download = DownloadTest{3.5, false, SysTime{}}; }, 1},
      {"two nodes swapped", [](Snapshot& s) { std::swap(s.Nodes[1], s.Nodes[2]); }, 0},
      {"a node gone", [](Snapshot& s) { s.Nodes.erase(s.Nodes.begin() + 10); }, 0},
      {"a node added", [](Snapshot& s) { s.Nodes.push_back(NodeView{.Name = "new"}); }, 1},
      {"the mode", [](Snapshot& s) { s.Mode = "global"; }, 0},
      // A summary listing every node there is still is not the whole snapshot.
      {"a summary of it", [](Snapshot& s) { s.Summary = true; }, 0},
      {"the count of all nodes", [](Snapshot& s) { s.NodeCount += 100; }, 0},
  };
  Digest was = SnapshotHasher{}(base);
  for (const auto& c : cases) {
    SnapshotHasher remembering;
    EXPECT_EQ(remembering(base), was) << c.what;
    EXPECT_EQ(remembering.written(), base->Nodes.size()) << c.what;
    auto changed = std::make_shared<Snapshot>(*base);
    c.change(*changed);
    std::shared_ptr<const Snapshot> next = changed;
    Digest d = remembering(next);
    EXPECT_EQ(remembering.written(), c.written) << c.what;
    EXPECT_EQ(d, SnapshotHasher{}(next)) << c.what;
    if (std::string_view(c.what) == "nothing") EXPECT_EQ(d, was);
    else EXPECT_NE(d, was) << c.what;
  }
}

// A snapshot dropped as unchanged is not kept by the hasher: the next one is compared with the
// one before, which its holder still keeps.
TEST(Snapshot, HasherComparesWithASnapshotStillHeld) {
  SnapshotHasher h;
  auto held = std::make_shared<const Snapshot>(WithNodes(20));
  h(held);
  std::weak_ptr<const Snapshot> gone;
  {
    auto dropped = std::make_shared<const Snapshot>(*held);
    gone = dropped;
    h(dropped);
    EXPECT_EQ(h.written(), 0u);
  }
  EXPECT_TRUE(gone.expired());
  auto next = std::make_shared<Snapshot>(*held);
  next->Nodes[5].Ping = 12;
  h(std::shared_ptr<const Snapshot>(next));
  EXPECT_EQ(h.written(), 1u);
}

// A group testing the default group's address reads the default group's result; one testing
// another address has its own.
TEST(Snapshot, GroupsShareTheDefaultGroupsTest) {
  NodeView n;
  n.Routes["default"] = speed::NodeTest{.Delay = 50, .Tested = true};
  n.Routes["video"] = speed::NodeTest{.Delay = 0, .Tested = true, .Error = "tcp"};
  ASSERT_NE(testOf(n, "ai"), nullptr);
  EXPECT_EQ(testOf(n, "ai")->Delay, 50);
  EXPECT_EQ(testOf(n, "video")->Error, "tcp");
  EXPECT_EQ(testOf(NodeView{}, "ai"), nullptr);

  // The groups named as sharing the default group's entry are written out with it, in id
  // order among the node's own entries, by both encodings; without a default entry there is
  // nothing to share.
  n.Routes.shareDefault(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"ai", "zeta"}));
  Json routes = ToJson(n)["routes"];
  std::vector<std::string> ids;
  for (const auto& [id, t] : routes.items()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ai", "default", "video", "zeta"}));
  EXPECT_EQ(routes["ai"], speed::ToJson(n.Routes.at("default")));
  EXPECT_EQ(routes["zeta"], speed::ToJson(n.Routes.at("default")));
  EXPECT_EQ(routes["video"]["error"], "tcp");
  std::string written;
  AppendNodeJson(written, n);
  EXPECT_EQ(written, DumpJson(ToJson(n), -1));
  NodeView plain = n;
  plain.Routes.shareDefault(nullptr);
  EXPECT_NE(plain, n);
  EXPECT_FALSE(ToJson(plain)["routes"].contains("ai"));
  NodeView bare;
  bare.Routes["video"] = speed::NodeTest{.Delay = 9, .Tested = true};
  bare.Routes.shareDefault(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"ai"}));
  EXPECT_EQ(ToJson(bare)["routes"].size(), 1u);
}

// The encoding handed on in pieces is the same text, in pieces far smaller than the whole.
TEST(Snapshot, EncodingInPiecesIsTheWholeText) {
  for (int n : {0, 1, 3000}) {
    Snapshot s = WithNodes(n);
    std::string joined;
    size_t largest = 0;
    EncodeSnapshot(s, [&](std::string_view piece) {
      joined += piece;
      largest = std::max(largest, piece.size());
    });
    std::string whole = EncodeSnapshot(s);
    EXPECT_EQ(joined, whole) << n;
    EXPECT_EQ(whole, DumpJson(ToJson(s), -1)) << n;
    if (n == 3000) { EXPECT_LT(largest, whole.size() / 4) << n; }
  }
}

// A node's tests by group read like a sorted map whatever order they were set in; a test not
// yet run is shared by every node, and changing one node's copy leaves the others as they were.
TEST(Snapshot, RouteTestsReadLikeASortedMapAndCopiesStayApart) {
  struct Case {
    std::vector<std::pair<std::string, speed::NodeTest>> set;  // in this order
    std::vector<std::string> ids;                              // then read in this order
  };
  speed::NodeTest ran{.Delay = 80, .Tested = true, .History = {70, 80}};
  speed::NodeTest failed{.Delay = 0, .Tested = true, .Error = "dns"};
  std::vector<Case> cases = {
      {{}, {}},
      {{{"media", {}}, {"ai", ran}, {"default", failed}}, {"ai", "default", "media"}},
      {{{"b", ran}, {"a", ran}, {"b", {}}}, {"a", "b"}},  // set again: replaced, not added
      {{{"x", {}}, {"x", failed}}, {"x"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    RouteTests r;
    std::map<std::string, speed::NodeTest> want;
    for (const auto& [id, t] : c.set) {
      r.set(id, t);
      want[id] = t;
    }
    std::vector<std::string> ids;
    for (const auto& [id, t] : r) {
      ids.push_back(id);
      EXPECT_EQ(t, want.at(id)) << i << " " << id;
    }
    EXPECT_EQ(ids, c.ids) << i;
    EXPECT_EQ(r.size(), want.size()) << i;
    for (const auto& [id, t] : want) {
      ASSERT_NE(r.find(id), r.end()) << i << " " << id;
      EXPECT_EQ(r.find(id)->second, t) << i << " " << id;
      EXPECT_EQ(r.at(id), t) << i;
    }
    EXPECT_EQ(r.find("zz"), r.end()) << i;
    EXPECT_FALSE(r.contains("zz")) << i;
    EXPECT_THROW((void)r.at("zz"), std::out_of_range) << i;
  }

  NodeView a, b;
  a.Routes["default"] = ran;
  a.Routes.set("ai", {});
  b.Routes.set("ai", {});
  // The untested entry is one for both nodes.
  EXPECT_EQ(&a.Routes.find("ai")->second, &b.Routes.find("ai")->second);
  NodeView copy = a;
  EXPECT_EQ(copy.Routes, a.Routes);
  copy.Routes["ai"].Delay = 5;
  copy.Routes["default"].History.push_back(90);
  EXPECT_EQ(a.Routes.find("ai")->second, speed::NodeTest{});
  EXPECT_EQ(b.Routes.find("ai")->second, speed::NodeTest{});
  EXPECT_EQ(a.Routes.at("default").History, (std::vector<int64_t>{70, 80}));
  EXPECT_EQ(copy.Routes.at("ai").Delay, 5);
  EXPECT_NE(copy.Routes, a.Routes);
  EXPECT_EQ(copy.Routes.erase("ai"), 1u);
  EXPECT_EQ(copy.Routes.erase("ai"), 0u);
  EXPECT_EQ(testOf(copy, "ai")->Delay, 80);  // falls back to the default group's
  // The encodings list them as before.
  RouteTests built = {{"media", {}}, {"default", ran}};
  NodeView n;
  n.Routes = built;
  EXPECT_EQ(DumpJson(ToJson(n)["routes"], -1),
            R"({"default":)" + DumpJson(speed::ToJson(ran), -1) + R"(,"media":)" +
                DumpJson(speed::ToJson(speed::NodeTest{}), -1) + "}");
}

// A node's place reads as unknown until set; copies share the record until one of them is
// changed, and the change stays with that copy.
TEST(Snapshot, PlacesAreSharedUntilChanged) {
  NodeView none;
  EXPECT_EQ(none.Where->Source, "unknown");
  EXPECT_FALSE(none.Where->Place);
  EXPECT_EQ(DumpJson(ToJson(none)["where"], -1), DumpJson(ToJson(Located{}), -1));

  NodeView a;
  a.Where = Located{.Place = Place{"JP", "Tokyo", "🇯🇵", 35.7, 139.7}, .Source = "name"};
  NodeView b = a;
  EXPECT_EQ(b.Where.shared(), a.Where.shared());
  EXPECT_EQ(b.Where, a.Where);
  const Located& read = b.Where;
  EXPECT_EQ(read.Place->City, "Tokyo");

  b.Where.edit().Source = "probe";
  b.Where.edit().Place->City = "Osaka";
  EXPECT_NE(b.Where.shared(), a.Where.shared());
  EXPECT_EQ(a.Where->Source, "name");
  EXPECT_EQ(a.Where->Place->City, "Tokyo");
  EXPECT_EQ(b.Where->Place->City, "Osaka");
  EXPECT_FALSE(b.Where == a.Where);

  // The exit takes a node's place as a record of its own.
  Exit e;
  e.Where = b.Where;
  EXPECT_EQ(e.Where.Place->City, "Osaka");
  NodeView c;
  c.Where = e.Where;
  EXPECT_EQ(c.Where, b.Where);
}

// The system proxy's last-write report sits in the takeover record only when it says
// anything; the snapshot itself has no "written" of its own.
// The system proxy's entry: off while paused or not wanted, then on, the write's error, or
// taken by something else (pointing elsewhere, or turned off).
TEST(Snapshot, SystemEntryFollowsTheDesktopAndTheLastWrite) {
  i18n::Set("en");
  struct Case {
    std::string name;
    bool paused, wanted, sysOn, ours;
    std::string err, status, detail;
  } cases[] = {
      {"paused", true, true, true, true, "", "off", ""},
      {"paused with an error", true, true, false, false, "denied", "off", ""},
      {"not wanted", false, false, true, false, "denied", "off", ""},
      {"ours", false, true, true, true, "denied", "on", ""},
      {"write failed", false, true, false, false, "gsettings: denied", "error", "gsettings: denied"},
      {"points elsewhere", false, true, true, false, "", "hijacked", "Now points at 10.0.0.2:3128"},
      {"turned off", false, true, false, false, "", "hijacked", "The system proxy was turned off"},
  };
  for (const auto& c : cases) {
    settings::Settings s;
    s.Paused = c.paused;
    s.SystemProxy = c.wanted;
    Entry e = systemEntry(s, c.sysOn, "10.0.0.2", 3128, c.ours, c.err);
    EXPECT_EQ(e.Wanted, c.wanted) << c.name;
    EXPECT_EQ(e.Status, c.status) << c.name;
    EXPECT_EQ(e.Detail, c.detail) << c.name;
  }
  settings::Settings wanted;
  wanted.SystemProxy = true;
  i18n::Set("zh");
  EXPECT_EQ(systemEntry(wanted, true, "10.0.0.2", 3128, false, "").Detail, "现在指向 10.0.0.2:3128");
  EXPECT_EQ(systemEntry(wanted, false, "", 0, false, "").Detail, "系统代理被关掉了");
  i18n::Set("en");
}

TEST(Snapshot, TheLastWriteReportIsTheTakeoversOnlyWhenItSaysAnything) {
  Snapshot s = WithNodes(0);
  Json j = ToJson(s);
  EXPECT_FALSE(j.contains("written"));
  EXPECT_FALSE(j["takeover"].contains("written"));
  s.Takeover.Written = sysproxy::Written{.Bypass = "localhost,127.0.0.1",
                                         .Dropped = {{"fe80::/10", "ipv6"}},
                                         .Refused = std::nullopt};
  j = ToJson(s);
  EXPECT_FALSE(j.contains("written"));
  EXPECT_EQ(j["takeover"]["written"], sysproxy::ToJson(*s.Takeover.Written));
  EXPECT_EQ(j["takeover"]["written"]["bypass"], "localhost,127.0.0.1");
  EXPECT_EQ(EncodeSnapshot(s), DumpJson(j, -1));
}

}  // namespace
}  // namespace zorel::app
