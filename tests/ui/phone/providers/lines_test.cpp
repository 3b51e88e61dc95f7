// The phone providers pages' view model: the list's sections, a row's count and usage bar,
// the add dock's state and the more sheet's move rows.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/phone/providers/lines.h"

namespace zorel::ui {
namespace {

using app::ProviderView;

// Makes a provider from the fields that decide its section, kind and enabled state. The name
// repeats the id.
ProviderView P(const std::string& id, const std::string& kind, bool on = true) {
  ProviderView p;
  p.ID = id;
  p.Name = id;
  p.Kind = kind;
  p.Enabled = on;
  return p;
}

// Each line as "sec:<caption>[^]" (^ on the top line) or "<id>[-]" (- under a divider).
std::vector<std::string> Shape(const std::vector<provPhoneLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (!l.sec.empty())
      out.push_back("sec:" + l.sec + (l.top ? "^" : ""));
    else
      out.push_back(l.pv.ID + (l.rule ? "-" : "") + (l.top ? "^" : ""));
  }
  return out;
}

TEST(PhoneProviderLines, SectionsInSnapshotOrder) {
  i18n::Set("en");
  struct Case {
    const char* name;
    std::vector<ProviderView> ps;
    std::vector<std::string> shape;
  };
  // Being disabled decides first, then the kind: "link" and "composite" are local, and the rest,
  // "other" included, goes with the subscriptions. A list of enabled subscriptions alone gets no
  // header. Dividers start afresh in each section: l2, a, x, l1, b becomes a, b- then l2, l1- then
  // x.
  std::vector<Case> cases = {
      {"none", {}, {}},
      {"only subscriptions: no header", {P("a", "subscription"), P("b", "subscription")}, {"a", "b-"}},
      {"only links: the local header on top", {P("l", "link"), P("c", "composite")}, {"sec:Local nodes^", "l", "c-"}},
      {"subscriptions and a disabled one",
       {P("a", "subscription"), P("x", "subscription", false), P("b", "subscription")},
       {"sec:Subscriptions^", "a", "b-", "sec:Disabled", "x"}},
      {"a file turns the caption",
       {P("a", "subscription"), P("f", "file"), P("x", "subscription", false)},
       {"sec:Subscriptions and files^", "a", "f-", "sec:Disabled", "x"}},
      {"a disabled link is disabled, not local",
       {P("l", "link", false), P("a", "subscription")},
       {"sec:Subscriptions^", "a", "sec:Disabled", "l"}},
      {"all three, snapshot order kept inside each",
       {P("l2", "link"), P("a", "subscription"), P("x", "file", false), P("l1", "composite"), P("b", "other")},
       {"sec:Subscriptions and files^", "a", "b-", "sec:Local nodes", "l2", "l1-", "sec:Disabled", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(provPhoneLines(c.ps)), c.shape) << c.name;

  // Keys: headers by caption, providers by id.
  auto lines = provPhoneLines({P("a", "subscription"), P("l", "link")});
  // Two headers and two providers. The key prefixes "sec:" and "p:" keep a provider's id from
  // colliding with a caption.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].key(), "sec:Subscriptions");
  EXPECT_EQ(lines[1].key(), "p:a");
  // In Chinese the captions are the Chinese ones.
  i18n::Set("zh");
  EXPECT_EQ(Shape(provPhoneLines({P("a", "subscription"), P("l", "link")}))[0], "sec:订阅^");
  i18n::Set("en");
}

TEST(PhoneProviderLines, LinesCompareDeeply) {
  auto a = provPhoneLines({P("a", "subscription"), P("b", "subscription")});
  auto b = a;
  EXPECT_EQ(a, b);
  // Changes a value deep inside one provider. A comparison by id alone would call the lists equal
  // and miss the new usage.
  b[1].pv.Usage = Json{{"total", 5}};
  EXPECT_NE(a, b);
}

TEST(PhoneProviderLines, CountWordsAndUsageBar) {
  i18n::Set("en");
  using providers::Count;
  ProviderView sub = P("s", "subscription");
  sub.Nodes = 5;
  ProviderView off = P("o", "subscription", false);
  off.Nodes = 3;
  struct Case {
    const char* name;
    ProviderView pv;
    Count c;
    int64_t inSnapshot;
    std::string word;
  };
  // The first two counts are usable nodes, the fourth is untested and the last is off. {2, 1, 1,
  // 1, 0} gives 2 + 1 = 3 over 2 + 1 + 1 + 1 = 5. {2, 1, 0, 2, 4} also gives 3/5, since the 4 off
  // nodes are in neither number. A disabled provider shows the larger of the snapshot's 7 and its
  // own 3.
  std::vector<Case> cases = {
      {"nothing counted: the node count", sub, {}, 0, "5 nodes"},
      {"all untested: the counted total", sub, {0, 0, 0, 5, 0}, 5, "5 nodes"},
      {"some tested: usable over counted", sub, {2, 1, 1, 1, 0}, 5, "3/5"},
      {"off nodes are not counted", sub, {2, 1, 0, 2, 4}, 5, "3/5"},
      {"disabled: the larger of listed and known", off, {}, 7, "7 nodes"},
      {"disabled, one node", [] {
         ProviderView p = P("o", "file", false);
         p.Nodes = 1;
         return p;
       }(), {}, 0, "1 node"},
  };
  for (const auto& c : cases) EXPECT_EQ(provPhoneCount(c.pv, c.c, c.inSnapshot), c.word) << c.name;

  auto usage = [](Json u) {
    ProviderView p = P("s", "subscription");
    p.Usage = std::move(u);
    return provPhoneUsageLeft(p);
  };
  EXPECT_FALSE(provPhoneUsageLeft(P("s", "subscription")).has_value());
  // A total of 0 gives no bar at all, even with traffic counted, so nothing is divided by zero.
  EXPECT_FALSE(usage(Json{{"total", 0}, {"upload", 5}}).has_value());
  // What is left is total less upload and download: (100 - 20 - 30) / 100 = 0.5. A missing upload,
  // as in the next check, counts as 0.
  EXPECT_FLOAT_EQ(*usage(Json{{"total", 100}, {"upload", 20}, {"download", 30}}), 0.5f);
  EXPECT_FLOAT_EQ(*usage(Json{{"total", 100}, {"download", 95}}), 0.05f);
  EXPECT_FLOAT_EQ(*usage(Json{{"total", 100}, {"download", 250}}), 0.f);  // beyond the total: empty
}

TEST(PhoneProviderLines, DockStates) {
  struct Case {
    std::vector<std::string> pending;
    std::string input;
    int state;
  };
  // State 0 offers the scan, 1 has text ready to add and 2 is busy adding. Just the "add" key
  // makes the dock busy: in the last case other work is pending and the state is still 1.
  std::vector<Case> cases = {
      {{}, "", 0},
      {{}, "  \n\t ", 0},  // only spaces: still the scan button
      {{}, "https://x", 1},
      {{"add"}, "https://x", 2},
      {{"add"}, "", 2},  // the busy key first: still "Adding…" once the text is cleared
      {{"providers", "provider:a"}, "x", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(provPhoneDockState(c.pending, c.input), c.state) << c.input;
}

TEST(PhoneProviderLines, MoveRowsAndPillIndexes) {
  std::vector<std::string> ids = {"a", "b", "c"};
  // The fields are whether to show the rows, the id before and the id after. An empty id means
  // there is no neighbour on that side, so "a" can move down but not up.
  EXPECT_EQ(provPhoneMoveRows(ids, "a"), (provPhoneMoves{true, "", "b"}));
  EXPECT_EQ(provPhoneMoveRows(ids, "b"), (provPhoneMoves{true, "a", "c"}));
  EXPECT_EQ(provPhoneMoveRows(ids, "c"), (provPhoneMoves{true, "b", ""}));
  // A single provider has nowhere to move, and an id that is no longer in the list gets no rows
  // either.
  EXPECT_FALSE(provPhoneMoveRows({"a"}, "a").shown);
  EXPECT_FALSE(provPhoneMoveRows(ids, "gone").shown);

  std::vector<std::string> sortKeys;
  for (const auto& [k, w] : provPhoneSortWords()) sortKeys.push_back(k);
  // The order matters, because the pill is chosen by position in this list. The empty key, source
  // order, comes first.
  EXPECT_EQ(sortKeys, (std::vector<std::string>{"", "name", "place", "delay", "ping", "proto", "hist", "use"}));
  EXPECT_EQ(provPhoneIndex(sortKeys, "delay"), 3);
  // An unknown key falls back to 0, which is source order here.
  EXPECT_EQ(provPhoneIndex(sortKeys, "nonsense"), 0);

  ProviderView p = P("s", "subscription");
  p.AutoUpdateMinutes = 360;
  // Indexes start at 0, so 360 minutes is the fourth choice.
  EXPECT_EQ(provPhoneAutoIndex(p), 3);
  p.AutoUpdateMinutes = 90;  // not a choice: appended as the seventh, and current
  EXPECT_EQ(provPhoneAutoIndex(p), 6);
  p.AutoUpdateMinutes = -5;  // counts as off
  EXPECT_EQ(provPhoneAutoIndex(p), 0);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(PhoneProviderLines, HeldOrderOnlyOnASortedUngroupedListUnderTheSameFilters) {
  providers::View v;
  v.sortCol = "delay";
  v.sortDir = 1;
  // The signature stands for the provider and its filters; a held order is valid while the current
  // signature equals the one it was taken under.
  std::string sig = provPhoneSig("s1", v);
  // All four conditions must hold: the pointer is inside, the signatures match, a sort column is
  // set and there is no grouping. Each check below breaks one of them.
  EXPECT_TRUE(provPhoneHolds(true, sig, sig, "delay", ""));
  EXPECT_FALSE(provPhoneHolds(false, sig, sig, "delay", ""));  // the pointer left
  EXPECT_FALSE(provPhoneHolds(true, sig, sig, "", ""));        // source order
  EXPECT_FALSE(provPhoneHolds(true, sig, sig, "delay", "ms"));  // grouped
  providers::View typed = v;
  typed.q = "tokyo";  // a keyword typed: takes effect at once
  EXPECT_FALSE(provPhoneHolds(true, provPhoneSig("s1", typed), sig, "delay", ""));
  // The same filters on another provider give another signature, so an order held for s1 is not
  // applied to s2.
  EXPECT_NE(provPhoneSig("s2", v), sig);
}

}  // namespace
}  // namespace zorel::ui
