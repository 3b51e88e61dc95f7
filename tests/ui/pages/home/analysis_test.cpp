#include "ui/pages/home/analysis.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::ui::home {
namespace {

using namespace std::chrono_literals;

app::Spent Held(int rng, SysTime since) {
  app::Spent s;
  s.Range = rangeOf(rng);
  s.Since = since;
  s.Hosts = {{"127.0.0.1", "curl", "g1", 500}, {"127.0.0.1", "wget", "g1", 400}, {"example.org", "curl", "", 10}};
  s.ByRoute = {{"g1", 900}, {"default", 300}};
  s.Blocked = 3;
  return s;
}

TEST(Analysis, FreshnessAfterARangeChange) {
  auto s = Held(0, SysTime{});
  EXPECT_TRUE(spentFresh(s, 0));
  EXPECT_EQ(siteRows(s, 0).size(), 3u);
  // Right after 24 hours is picked, the one-minute record is stale: no sites, no note.
  EXPECT_FALSE(spentFresh(s, 3));
  EXPECT_TRUE(siteRows(s, 3).empty());
  EXPECT_FALSE(keepFetched(s, 3));
  EXPECT_TRUE(keepFetched(Held(3, SysTime{}), 3));
  EXPECT_EQ(rangeIndex("3"), 3);
  EXPECT_EQ(rangeIndex("x"), 0);
}

TEST(Analysis, StartNoteByRange) {
  i18n::Set("en");
  SysTime now = std::chrono::system_clock::now();
  SysTime since = now - 5min;  // the ledger started five minutes ago
  struct Case {
    int rng;
    bool note;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    auto s = Held(c.rng, since);
    EXPECT_EQ(!startNote(s, c.rng, now).empty(), c.note) << c.rng;
  }
  // Ten minutes shows it only during the first nine.
  EXPECT_FALSE(startNote(Held(1, now - 8min), 1, now).empty());
  EXPECT_TRUE(startNote(Held(1, now - 9min - 1s), 1, now).empty());
  EXPECT_EQ(startNote(Held(2, since), 2, now).rfind("Counted from ", 0), 0u);
  // Not fresh: no note.
  EXPECT_TRUE(startNote(Held(2, since), 3, now).empty());
}

TEST(Analysis, PeakWordsAndSiteKeys) {
  i18n::Set("en");
  auto s = Held(0, SysTime{});
  EXPECT_EQ(spentPeak(s), 900);
  EXPECT_EQ(spentPeak(app::Spent{}), 1);
  app::RouteView g1, block, none;
  g1.ID = "g1";
  block.ID = "block";
  block.Reject = true;
  none.ID = "g9";
  EXPECT_EQ(spentWord(s, g1), "900 B");
  EXPECT_EQ(spentWord(s, block), "Blocked 3×");
  EXPECT_EQ(spentWord(s, none), "0 B");
  // One host used by two apps is two rows.
  EXPECT_NE(siteKey(s.Hosts[0]), siteKey(s.Hosts[1]));
}

}  // namespace
}  // namespace zorel::ui::home
