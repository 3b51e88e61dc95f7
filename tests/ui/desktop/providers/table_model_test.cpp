// The node table's logic: rows and states under a test target, search words, filters, the
// sort cycle, groups and folding, the list's message, "more" row and note, the filter counts
// and toggles, and chip fitting.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "i18n/i18n.h"
#include "ui/desktop/providers/table_model.h"

namespace zorel::ui::providers {
namespace {

// Stands between a node's plain name and its provider's ID in the full name. N and the expected
// hidden rows both join it the same way, so full names can be compared as text.
const std::string kMark = "\u200b\u2039";

// Makes a node of provider p. Name is the full, marked name that route groups and row ids use,
// while Display stays plain. A place is set only when a flag is given, and its city is the same
// whatever the flag, so tests tell places apart by the flag.
NodeView N(const std::string& name, int64_t delay, bool tested = true, std::string type = "ss", std::string flag = "") {
  NodeView n;
  n.Name = name + kMark + "p";
  n.Display = name;
  n.Provider = "p";
  n.Type = std::move(type);
  n.Delay = delay;
  n.Tested = tested;
  if (!flag.empty()) {
    app::Place pl;
    pl.Flag = flag;
    pl.City = "东京";
    n.Where.edit().Place = pl;
  }
  return n;
}

// The nodes argument is only the number the provider reports. It is not tied to the nodes a test
// lists, and a larger number than those listed is what brings up the "more" row.
ProviderView Pv(int64_t nodes = 0, std::vector<std::string> hidden = {}, bool on = true) {
  ProviderView p;
  p.ID = "p";
  p.Name = "P";
  p.Kind = "subscription";
  p.Enabled = on;
  p.Nodes = nodes;
  p.Hidden = std::move(hidden);
  return p;
}

// Plain names in row order, for tests that look at order and filtering.
std::vector<std::string> Names(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r->n.Display);
  return out;
}

// A node row's id is its marked name; the other rows have the fixed ids "msg", "more" and "note".
std::vector<std::string> Ids(const std::vector<ListRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// A flag is two regional indicator characters, one for each letter of the country code, which is
// how a code and its flag can be turned into each other.
const std::string JP = "\U0001F1EF\U0001F1F5";
const std::string US = "\U0001F1FA\U0001F1F8";

// The expected words are English and the language is global. TearDown runs even when an ASSERT
// ends a test early, so the next test doesn't inherit it.
class ProvidersTable : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

TEST_F(ProvidersTable, RowsStatesRegionsAndUse) {
  // The delays sit on both sides of the limit: 199 ms is good, 200 ms is slow. A tested node with
  // delay 0 is bad, and an untested one stays untested even with a delay of 50.
  std::vector<NodeView> nodes = {N("a", 150), N("b", 199), N("c", 200), N("d", 0), N("e", 50, false), N("f", 30, true, "vmess", JP)};
  // At 150 ms this node would be good by its delay. Zeros in the history are failures, and they
  // need not follow each other to count.
  nodes[0].History = {100, 0, 120, 0, 0, 90};  // three failures: slow
  nodes[1].History = {100, 0, 0};              // two: still up
  std::vector<app::RouteView> routes(3);
  // Route groups name their node by the full name. Two groups pick the last node, so its row says
  // 2; the group with an empty node adds to no row.
  routes[0].Node = nodes[5].Name;
  routes[1].Node = nodes[5].Name;
  routes[2].Node = "";
  // The provider's hidden list holds plain names, as the snapshot gives them; a hidden row is
  // named with the provider's mark and ID like the listed nodes.
  auto rows = provRows(nodes, Pv(6, {"x", "y"}), "", routes);
  // Six listed nodes and then the two hidden names. This has to stop the test, since the lines
  // below read rows up to index 7.
  ASSERT_EQ(rows.size(), 8u);
  std::vector<std::string> st;
  for (const auto& r : rows) st.push_back(r->st);
  EXPECT_EQ(st, (std::vector<std::string>{"slow", "good", "slow", "bad", "untested", "good", "off", "off"}));
  EXPECT_EQ(rows[5]->cc, "JP");
  EXPECT_EQ(rows[5]->used, 2);
  EXPECT_EQ(rows[0]->cc, "");
  EXPECT_EQ(rows[0]->used, 0);
  EXPECT_TRUE(rows[6]->hidden);
  EXPECT_EQ(rows[6]->n.Display, "x");
  EXPECT_EQ(rows[6]->n.Name, "x" + kMark + "p");

  // A target without a result for the node: untested, no delay, no history.
  nodes[0].Routes["yt"] = speed::NodeTest{80, true, false, "", {80}};
  // Under "yt" the first node is judged by that test alone: 80 ms with no failure is good, though
  // its own history makes it slow.
  auto on = provRows(nodes, Pv(), "yt", {});
  EXPECT_EQ(on[0]->st, "good");
  EXPECT_EQ(on[0]->n.Delay, 80);
  EXPECT_EQ(on[1]->st, "untested");
  EXPECT_TRUE(on[1]->n.History.empty());
  // The node has no separate entry for "default", so its own result is used and the three failures
  // count again.
  EXPECT_EQ(provRows(nodes, Pv(), "default", {})[0]->st, "slow");

  EXPECT_EQ(provFlagOf("JP"), JP);
  EXPECT_EQ(provFlagOf(""), "");
  // Only a two-letter code makes a flag; other lengths give an empty string.
  EXPECT_EQ(provFlagOf("JPN"), "");
  EXPECT_EQ(ccOfFlag(JP), "JP");
  EXPECT_EQ(provRegionName(""), "Unknown location");
  // Blanks around the code and its case don't matter. A code with no known name comes back as it
  // is.
  EXPECT_EQ(provRegionName(" jp "), "Japan");
  EXPECT_EQ(provRegionName("QQ"), "QQ");
  EXPECT_EQ(provRegionName("  "), "  ") << "blanks only: not empty, and no country";
}

TEST_F(ProvidersTable, SearchWordsAndFilters) {
  // Words are split at commas, the full-width one included, then trimmed and lowered. The blank
  // inside "tokyo 2" stays, so it is one word, and empty pieces are dropped.
  EXPECT_EQ(provKeywords("HK， Tokyo 2,,  "), (std::vector<std::string>{"hk", "tokyo 2"}));
  EXPECT_TRUE(provKeywords(" ,，、 ").empty());
  // White space of both kinds, in any order, around a word.
  EXPECT_EQ(provKeywords("JP，\u3000 Osaka \u3000、\u00a0hk\t"), (std::vector<std::string>{"jp", "osaka", "hk"}));
  EXPECT_TRUE(provKeywords(" \u3000 \u3000").empty());
  // Only two nodes have a place, and no name says "japan", so that word can match only through the
  // region's name.
  std::vector<NodeView> nodes = {N("HK 01", 40), N("Tokyo 2", 300, true, "trojan", JP), N("US 9", 0, true, "vmess", US)};
  auto rows = provRows(nodes, Pv(3, {"trojan-spare"}), "", {});
  struct Case {
    const char* name;
    // Views here are filled by position: search text, states, regions, sort column, direction (1
    // up, -1 down, 0 none), group. A part left empty doesn't restrict anything.
    View v;
    std::vector<std::string> want;
  };
  // Words are joined by "or", and so are the states within the state filter, but a row must pass
  // every kind of filter. With slow or bad in JP, "US 9" is bad yet in another region, so only
  // "Tokyo 2" at 300 ms is left.
  std::vector<Case> cases = {
      {"no words: all", {}, {"HK 01", "Tokyo 2", "US 9", "trojan-spare"}},
      {"either word", {"hk，us"}, {"HK 01", "US 9"}},
      {"protocol, or a hidden node by its name", {"trojan"}, {"Tokyo 2", "trojan-spare"}},
      {"place name", {"japan"}, {"Tokyo 2"}},
      {"only off", {"", {"off"}}, {"trojan-spare"}},
      {"state and region", {"", {"slow", "bad"}, {"JP"}}, {"Tokyo 2"}},
      {"nothing matches", {"zz"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(provShown(rows, c.v)), c.want) << c.name;
}

TEST_F(ProvidersTable, SortCycleAndGroups) {
  std::string col;
  int dir = 0;
  std::vector<std::pair<std::string, int>> seen;
  // provSortBy changes both variables in place, so each click starts from the last result. The
  // same column goes up, down, off and up again; another column starts at up whatever the old
  // direction was.
  for (const char* c : {"delay", "delay", "delay", "delay", "name"}) {
    provSortBy(c, col, dir);
    seen.emplace_back(col, dir);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"delay", 1}, {"delay", -1}, {"", 0}, {"delay", 1}, {"name", 1}}));

  std::vector<NodeView> nodes = {N("u", 0, false), N("x", 420, true, "ss", JP), N("d", 0, true, "vmess", US), N("k", 35, true, "ss", US),
                                 N("m", 80, true, "vmess", JP), N("b", 150)};
  // A ping of 0 counts as no ping. This node therefore goes behind the pings of 10 and 20 and
  // keeps its input place among the nodes without one.
  nodes[5].Ping = 0;
  nodes[1].Ping = 20;
  nodes[3].Ping = 10;
  auto rows = provRows(nodes, Pv(6, {"h"}), "", {});
  struct Case {
    const char* name;
    View v;
    std::vector<std::string> want;
  };
  // Sorting down is the full reverse of sorting up, so the hidden row comes first there. Grouping
  // by place or protocol takes groups in the order the sorted rows first show them: names from the
  // end give x, u, m, k, d, b, so the ss group of x leads and vmess follows with m. Under any of
  // these groupings the hidden row is last, apart from the sort.
  std::vector<Case> cases = {
      {"delay up: measured, down, untested, hidden", {"", {}, {}, "delay", 1}, {"k", "m", "b", "x", "d", "u", "h"}},
      {"delay down", {"", {}, {}, "delay", -1}, {"h", "u", "d", "x", "b", "m", "k"}},
      {"ping up: no ping last, stable", {"", {}, {}, "ping", 1}, {"k", "x", "u", "d", "m", "b", "h"}},
      {"by delay, names sorted within", {"", {}, {}, "name", 1, "ms"}, {"k", "m", "b", "x", "d", "u", "h"}},
      {"by place, first showing order, hidden last", {"", {}, {}, "", 0, "place"}, {"u", "b", "x", "m", "d", "k", "h"}},
      {"by protocol under a name sort", {"", {}, {}, "name", -1, "proto"}, {"x", "u", "k", "b", "m", "d", "h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(provShown(rows, c.v)), c.want) << c.name;

  View byPlace{"", {}, {}, "", 0, "place"};
  auto shown = provShown(rows, byPlace);
  // Folding JP removes its member rows but not its head, which still has to give the full number:
  // "g:JP/2" is followed directly by the US head. The key "" is for nodes without a place and
  // "~off" for hidden ones.
  auto items = provTableItems(shown, "place", {foldKey("place", "JP")});
  std::vector<std::string> keys;
  for (const auto& it : items) keys.push_back(it.head ? "g:" + it.key + "/" + std::to_string(it.members->size()) : it.r->n.Display.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"g:/2", "u", "b", "g:JP/2", "g:US/2", "d", "k", "g:~off/1", "h"}));
  EXPECT_EQ(provGroupWord("place", "JP"), "Japan");
  EXPECT_EQ(provGroupWord("place", "~off"), "Not in use");
  // Grouping by delay uses other keys than grouping by place, its hidden group being "f~off", so
  // the word is looked up by grouping and key together.
  EXPECT_EQ(provGroupWord("ms", "f~off"), "Not in use");
  EXPECT_EQ(provGroupWord("ms", "b"), "100–199 ms");
  EXPECT_EQ(provGroupWord("proto", ""), "—");
}

TEST_F(ProvidersTable, ListRowsMessageMoreAndNote) {
  struct Case {
    const char* name;
    ProviderView pv;
    size_t nodes;
    View v;
    std::vector<std::string> want;
    int64_t more;
  };
  ProviderView err = Pv(0);
  err.Error = "HTTP 403";
  // The "more" number is what the provider reports less what is listed: 10 - 8 = 2, whatever the
  // search hides. When nothing is shown the message takes the place of both the rows and "more",
  // but the note can still stand below it. The text "n0,n1,n2" is three search words, which pick
  // three of the eight nodes.
  std::vector<Case> cases = {
      {"no rows: message only", Pv(0), 0, {}, {"msg"}, 0},
      {"disabled with two hidden", Pv(0, {"h1", "h2"}, false), 0, {}, {"h1" + kMark + "p", "h2" + kMark + "p", "note"}, 0},
      {"disabled, hidden filtered away", Pv(0, {"h1"}, false), 0, {"zz"}, {"msg", "note"}, 0},
      {"ten nodes, eight listed, three shown", Pv(10), 8, {"n0,n1,n2"}, {"n0" + kMark + "p", "n1" + kMark + "p", "n2" + kMark + "p", "more", "note"}, 2},
      {"ten nodes, eight listed, none shown", Pv(10), 8, {"zz"}, {"msg", "note"}, 0},
      {"fetch failed", err, 0, {}, {"msg"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<NodeView> nodes;
    for (size_t i = 0; i < c.nodes; ++i) nodes.push_back(N("n" + std::to_string(i), 50));
    auto rows = provRows(nodes, c.pv, "", {});
    auto shown = provShown(rows, c.v);
    // Both counts are passed because an empty list has two meanings: no rows at all, or rows that
    // the filters took away.
    auto list = provListRows(rows.size(), shown.size(), provTableItems(shown, c.v.group, {}), c.pv);
    EXPECT_EQ(Ids(list), c.want) << c.name;
    // Kind 2 is the "more" row, the one whose number is compared.
    for (const auto& r : list)
      if (r.kind == 2) {
        EXPECT_EQ(r.more, c.more) << c.name;
      }
  }
  // With no rows, being disabled or having a fetch error is named in place of the general "no
  // nodes yet". Once there are rows but none is shown, the message is about the search.
  EXPECT_EQ(provTableMsg(0, 0, Pv(0, {}, false)), "Disabled: enable it and its nodes show up here.");
  EXPECT_EQ(provTableMsg(0, 0, err), "Couldn't get nodes: HTTP 403");
  EXPECT_EQ(provTableMsg(0, 0, Pv()), "This source has no nodes yet.");
  EXPECT_EQ(provTableMsg(3, 0, Pv()), "No node matches.");
}

TEST_F(ProvidersTable, FilterCountsAndToggles) {
  // Three nodes are up and one is down; two are in JP, one in US and one has no place. The hidden
  // name is added as a row that counts as off.
  std::vector<NodeView> nodes = {N("a", 40, true, "ss", JP), N("b", 0, true, "ss", JP), N("c", 40, true, "ss", US), N("d", 40)};
  auto rows = provRows(nodes, Pv(4, {"h"}), "", {});
  auto all = provFilterCounts(rows, "", {});
  // The figures stand in the order good, slow, bad, untested, off.
  EXPECT_EQ(all.states, (Count{3, 0, 1, 0, 1}));
  EXPECT_EQ(all.order, (std::vector<std::string>{"JP", "US", ""}));
  // Slow is offered although no row is slow. Untested at zero is offered only while it is ticked,
  // so that a choice made earlier can still be taken back.
  EXPECT_EQ(stateOptions(all, {}), (std::vector<std::string>{"good", "slow", "bad", "off"}));
  EXPECT_EQ(stateOptions(all, {"untested"}), (std::vector<std::string>{"good", "slow", "bad", "untested", "off"}));
  // A search word lowers the state counts, not the region counts.
  auto searched = provFilterCounts(rows, "b", {});
  EXPECT_EQ(searched.states.bad, 1);
  EXPECT_EQ(searched.total(), 1);
  // The search leaves only b, yet JP still counts both of its nodes.
  EXPECT_EQ(searched.regions.at("JP"), 2);
  // The chosen region does narrow the state counts: only c is in US.
  EXPECT_EQ(provFilterCounts(rows, "", {"US"}).total(), 1);

  std::vector<std::string> opts = {"good", "slow", "bad", "off"};
  struct Case {
    const char* name;
    std::set<std::string> sel;
    std::string key;
    std::set<std::string> want;
  };
  // An empty set means no filter, which the menu shows as everything ticked. Unticking "bad" from
  // there must therefore give the other three keys, and ticking the last missing key must fold the
  // full set back to empty. Keys that are no longer among the options are dropped on the way, as
  // "untested" is here.
  std::vector<Case> cases = {
      {"untick one of all", {}, "bad", {"good", "slow", "off"}},
      {"tick the last again: no choice", {"good", "slow", "off"}, "bad", {}},
      {"untick the only one: empty, no filter", {"bad"}, "bad", {}},
      {"a stale key drops out", {"untested", "good"}, "slow", {"good", "slow"}},
  };
  for (const auto& c : cases) EXPECT_EQ(msToggle(c.sel, opts, c.key), c.want) << c.name;
  // The code is put before the name only when there is a name; an unknown code isn't written
  // twice.
  EXPECT_EQ(regionMenuLabel("JP"), "JP · Japan");
  EXPECT_EQ(regionMenuLabel(""), "Unknown location");
  EXPECT_EQ(regionMenuLabel("QQ"), "QQ");
}

TEST_F(ProvidersTable, ChipFittingAndManyTicks) {
  auto w40 = [](int) { return 40; };
  // The "+n" count gets wider with a second digit, so its width has to be asked for the number of
  // chips left out.
  auto cw = [](int n) { return n >= 10 ? 30 : 24; };
  struct Case {
    const char* name;
    int count, avail, want;
  };
  // Three chips need 3 * 40 and two gaps of 6, which is 132. At 120 two chips and "+1" fit: 40 + 6
  // + 40 + 6 + 24 = 116. At 60 one chip and its count would need 70, so no chip is shown. A width
  // of 0 means there is no layout yet, and then no chip is held back.
  std::vector<Case> cases = {
      {"before layout: all", 5, 0, 5},
      {"all fit exactly", 3, 40 * 3 + 12, 3},
      {"two and +1", 3, 120, 2},
      {"not even one beside the count", 3, 60, 0},
      {"none", 0, 100, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fitChips(c.count, w40, cw, c.avail), c.want) << c.name;

  std::vector<NodeView> nodes = {N("a", 40), N("b", 40)};
  nodes[1].Composite = true;
  auto rows = provRows(nodes, Pv(2), "", {});
  // The first flag says every row is in use, the second that at least one is, the third that there
  // are no rows to tick. One row in use beside a hidden one gives only the second.
  EXPECT_EQ(manyOf(rows), (Many{true, true, false}));
  // manyNames sets this along with the names it returns: true when those names are to be hidden,
  // false when they are to come back.
  bool hide = false;
  EXPECT_EQ(manyNames(rows, &hide), (std::vector<std::string>{"a" + kMark + "p"}));  // the composite is skipped
  EXPECT_TRUE(hide);
  auto some = provRows({N("a", 40)}, Pv(1, {"h"}), "", {});
  EXPECT_EQ(manyOf(some), (Many{false, true, false}));
  // With a in use and h hidden, the next click brings back what is missing, so only h is named.
  EXPECT_EQ(manyNames(some, &hide), (std::vector<std::string>{"h" + kMark + "p"}));  // partly ticked comes back whole
  EXPECT_FALSE(hide);
  EXPECT_EQ(manyOf({}), (Many{false, false, true}));
  EXPECT_EQ(removedManyWord(3, {"Video", "AI"}),
            "Removed 3 nodes; they stay removed when the subscription updates. Route groups that picked them by hand: Video, AI");
}

TEST_F(ProvidersTable, CountsOfEveryProviderInOnePass) {
  app::Snapshot s;
  s.Nodes = {N("a", 40), N("b", 0), N("c", 40, false)};
  // Moved to another provider so that one pass has to keep two counts apart.
  s.Nodes[2].Provider = "q";
  auto c = countsByProvider(s, "");
  // p has one node up and one down. The node of q is untested, so its 40 ms don't make it good.
  EXPECT_EQ(c["p"], (Count{1, 0, 1, 0, 0}));
  EXPECT_EQ(c["q"], (Count{0, 0, 0, 1, 0}));
  EXPECT_EQ(nodesByProvider(s)["p"], 2);
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

TEST_F(ProvidersTable, EqualRowsKeepTheirPointerAcrossSnapshots) {
  std::vector<NodeView> nodes = {N("a", 40), N("b", 80), N("c", 0)};
  // With no earlier rows to take from, each row is a new one; these are the pointers the later
  // rows are compared with.
  Rows first = internRows(provRows(nodes, Pv(3), "", {}), {});
  nodes[1].Delay = 300;
  // All rows are built afresh, then each one equal to its earlier row is replaced by that one. The
  // checks below compare pointers, not contents, which is how a reused row is told from an equal
  // copy.
  Rows second = internRows(provRows(nodes, Pv(3), "", {}), first);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_NE(second[1], first[1]);
  EXPECT_EQ(second[1]->st, "slow");
  EXPECT_EQ(second[2], first[2]);
  // One changed row out of three is enough to make the lists differ. Building again from the same
  // nodes gives back every pointer, and the lists count as the same.
  EXPECT_FALSE(sameRows(first, second));
  EXPECT_TRUE(sameRows(second, internRows(provRows(nodes, Pv(3), "", {}), second)));
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The list held as positions gives, row by row, what the list of copies gives: under every
// grouping, with a folded group, the message, "more" and the note.
TEST_F(ProvidersTable, SlotsGiveTheSameRowsAsTheListOfCopies) {
  std::vector<NodeView> nodes = {N("u", 0, false), N("x", 420, true, "ss", JP), N("d", 0, true, "vmess", US),
                                 N("k", 35, true, "ss", US), N("m", 80, true, "vmess", JP), N("b", 150)};
  struct Case {
    const char* name;
    View v;
    std::set<std::string> shut;
    ProviderView pv;
  };
  // Between them the cases bring up each kind of row. Eight reported nodes against six listed give
  // a "more" row of 2, the folded JP gives a head without members, and "zz" leaves only the
  // message's list.
  std::vector<Case> cases = {
      {"plain", {}, {}, Pv(6, {"h"})},
      {"by place, JP folded, two not listed", {"", {}, {}, "", 0, "place"}, {foldKey("place", "JP")}, Pv(8, {"h"})},
      {"by delay under a name sort", {"", {}, {}, "name", -1, "ms"}, {}, Pv(6)},
      {"by protocol, searched", {"x,k,h"}, {}, Pv(6, {"h"})},
      {"nothing matches", {"zz"}, {}, Pv(6)},
  };
  for (const auto& c : cases) {
    Rows rows = provRows(nodes, c.pv, "", {});
    // These are positions in rows, in the order provShown gives its copies, so the two sizes must
    // agree before anything is built from them.
    Idx at = provShownAt(rows, c.v);
    Rows shown = provShown(rows, c.v);
    ASSERT_EQ(at.size(), shown.size()) << c.name;
    auto want = provListRows(rows.size(), shown.size(), provTableItems(shown, c.v.group, c.shut), c.pv);
    // A slot holds no row itself. Reading one later needs the same rows, positions and grouping it
    // was made with, which is why they are passed again below.
    auto slots = provSlots(rows, at, c.v.group, c.shut, c.pv);
    ASSERT_EQ(slots.size(), want.size()) << c.name;
    for (size_t i = 0; i < slots.size(); ++i) {
      // The key can be had without building the row, and it must equal the id of the row that
      // would be built.
      EXPECT_EQ(provSlotKey(slots[i], rows, at, c.v.group), want[i].id) << c.name << " row " << i;
      EXPECT_EQ(provSlotRow(slots[i], rows, at, c.v.group, c.pv), want[i]) << c.name << " row " << i;
    }
  }
}

// A table keeps what it shows only when no changed row moves, leaves or joins a group, a
// filter's choice or a sorted place.
TEST_F(ProvidersTable, ShownKeptOnlyWhenTheChangeCannotMoveARow) {
  // One node in each of two places and one without; the delays 40 and 80 share the step below 100
  // ms, and 150 is in the next.
  std::vector<NodeView> base = {N("a", 40, true, "ss", JP), N("b", 80, true, "vmess", US), N("c", 150)};
  Rows before = provRows(base, Pv(3), "", {});
  struct Case {
    const char* name;
    std::function<void(std::vector<NodeView>&)> change;
    View v;
    bool kept;
  };
  // A "no" means a row could have moved, not that it did: 40 to 60 ms still sorts before 80, but
  // the sorted value changed, so what is shown is worked out again. Grouped by delay, 80 to 90
  // stays in its step and 80 to 120 leaves it. A change of state is refused even with no state
  // filter, and so are a changed name and a changed number of rows.
  std::vector<Case> cases = {
      {"nothing changed", [](auto&) {}, {"", {}, {}, "delay", 1, "ms"}, true},
      {"a delay, grouped by place", [](auto& n) { n[0].Delay = 60; }, {"", {}, {}, "", 0, "place"}, true},
      {"a delay, sorted by delay", [](auto& n) { n[0].Delay = 60; }, {"", {}, {}, "delay", 1}, false},
      {"a delay, sorted by name", [](auto& n) { n[0].Delay = 60; }, {"", {}, {}, "name", 1}, true},
      {"a delay across the 100 ms step, grouped by delay", [](auto& n) { n[1].Delay = 120; }, {"", {}, {}, "", 0, "ms"}, false},
      {"a delay within its step, grouped by delay", [](auto& n) { n[1].Delay = 90; }, {"", {}, {}, "", 0, "ms"}, true},
      {"good to slow, no state filter", [](auto& n) { n[0].Delay = 300; }, {}, false},
      {"a failure", [](auto& n) { n[2].Delay = 0; }, {}, false},
      {"a ping, sorted by ping", [](auto& n) { n[2].Ping = 7; }, {"", {}, {}, "ping", 1}, false},
      {"a ping, not sorted", [](auto& n) { n[2].Ping = 7; }, {}, true},
      {"a new place, searched", [](auto& n) { n[2].Where.edit().Place = app::Place{}; n[2].Where.edit().Place->City = "Oslo"; }, {"oslo"}, false},
      {"a renamed node", [](auto& n) { n[1].Name = "z" + kMark + "p"; }, {}, false},
      {"a node less", [](auto& n) { n.pop_back(); }, {}, false},
  };
  for (const auto& c : cases) {
    auto nodes = base;
    c.change(nodes);
    // Unchanged rows get their earlier pointers back, so only the edited row is a new one.
    Rows now = internRows(provRows(nodes, Pv(3), "", {}), before);
    EXPECT_EQ(provShowsAsBefore(now, before, c.v), c.kept) << c.name;
    // Only a "kept" answer is a promise that can be checked: the positions worked out from the new
    // rows must equal the earlier ones.
    if (c.kept) {
      EXPECT_EQ(provShownAt(now, c.v), provShownAt(before, c.v)) << c.name;
    }
  }
}

// The rows of a snapshot reuse the last ones by position and by name: a node that moved keeps
// its row, a changed one gets a new row, and a hidden name keeps its row too.
TEST_F(ProvidersTable, RowsOfASnapshotReuseTheLastByPositionAndName) {
  app::Snapshot s;
  s.Nodes = {N("a", 40), N("b", 80), N("c", 150)};
  ProviderView pv = Pv(3, {"h"});
  // Nothing to reuse yet. The rows are a, b, c and the hidden h, at 0 to 3.
  Rows first = provRowsOf(s, pv, "", {});
  // The first and last nodes change places without changing themselves, and the middle one stays
  // in place with a new delay. So the first two can be found again only by name, and the middle
  // one must not be reused although its position and name both match.
  std::swap(s.Nodes[0], s.Nodes[2]);
  s.Nodes[1].Delay = 90;
  Rows second = provRowsOf(s, pv, "", first);
  // Checks the order and the number of rows before they are read by index.
  ASSERT_EQ(Names(second), (std::vector<std::string>{"c", "b", "a", "h"}));
  EXPECT_EQ(second[0], first[2]);
  EXPECT_NE(second[1], first[1]);
  EXPECT_EQ(second[1]->n.Delay, 90);
  EXPECT_EQ(second[2], first[0]);
  EXPECT_EQ(second[3], first[3]);
  // Asking again with nothing changed keeps the shape; after the swap the rows stand in another
  // order and it is not the same.
  EXPECT_TRUE(sameShape(second, provRowsOf(s, pv, "", second)));
  EXPECT_FALSE(sameShape(first, second));
}

}  // namespace
}  // namespace zorel::ui::providers
