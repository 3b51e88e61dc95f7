/*
 * Checks when a route's download round is due, which node the results select, and that picks
 * survive encoding to text and back. Times derive from one constant, so no case reads the clock.
 */
#include "speed/bandwidth.h"

#include <gtest/gtest.h>

namespace zorel::speed {
namespace {

using namespace std::chrono_literals;

const SysTime T = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 10h;

routes::Route ByDownload(int64_t every) {
  routes::Route r;
  r.ID = "g1";
  r.Name = "Work";
  r.Policy.Mode = "auto";
  // In hours: 6 makes a pick taken at T due again at exactly T + 6h.
  r.Policy.DownloadEvery = every;
  return r;
}

TEST(Picks, WhenARoundIsDue) {
  auto r = ByDownload(6);
  downloadPick p{"n", 1, T};
  EXPECT_FALSE(downloadDue(p, true, r, {}, T + 5h + 59min));
  EXPECT_TRUE(downloadDue(p, true, r, {}, T + 6h));
  EXPECT_FALSE(downloadDue(p, true, r, T + 6h - 100s, T + 6h));  // attempted within 3 minutes
  EXPECT_TRUE(downloadDue(p, true, r, T + 6h - 181s, T + 6h));
  EXPECT_TRUE(downloadDue(p, true, r, {}, T - 1h));  // the pick lies in the future
  EXPECT_TRUE(downloadDue({}, false, r, {}, T));
  // Zero turns rounds off, even with no pick yet.
  EXPECT_FALSE(downloadDue({}, false, ByDownload(0), {}, T));
  auto follows = ByDownload(6);
  follows.Policy.Follow = true;
  EXPECT_FALSE(downloadDue({}, false, follows, {}, T));
}

TEST(Picks, Choose) {
  auto res = [](std::initializer_list<std::tuple<const char*, int64_t, bool>> l) {
    std::map<std::string, bandwidthResult> m;
    for (auto [n, bps, failed] : l) m[n] = bandwidthResult{bps, failed, T};
    return m;
  };
  // B is 1.6 times as fast as the current node A, enough to switch.
  auto p = choosePick(res({{"A", 50000000, false}, {"B", 80000000, false}}), "A", T);
  EXPECT_EQ(p.Node, "B");
  EXPECT_EQ(p.Bps, 80000000);
  // Only about 1.14 times as fast, so A stays, with its newly measured speed.
  p = choosePick(res({{"A", 70000000, false}, {"B", 80000000, false}}), "A", T);
  EXPECT_EQ(p.Node, "A");
  EXPECT_EQ(p.Bps, 70000000);
  p = choosePick(res({{"Z", 10, false}, {"M", 10, false}}), "", T);
  EXPECT_EQ(p.Node, "M");
  p = choosePick(res({{"A", 90000000, true}, {"B", 10000000, false}}), "A", T);
  EXPECT_EQ(p.Node, "B");
  // With every result failed the node is empty, yet the pick still carries the time passed in.
  p = choosePick(res({{"A", 0, true}}), "A", T + 1s);
  EXPECT_EQ(p.Node, "");
  EXPECT_EQ(p.Bps, 0);
  EXPECT_EQ(p.At, T + 1s);
}

TEST(Picks, FileForm) {
  // Lists g2 first although the text must have g1 first; the non-ASCII name and the 1500 ns must
  // survive decoding.
  Picks p{{"g2", {"", 0, T}}, {"g1", {"n\u200b\u2039p1", 80000000, T + std::chrono::nanoseconds(1500)}}};
  std::string text = EncodePicks(p);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_LT(text.find("\"g1\""), text.find("\"g2\""));
  EXPECT_NE(text.find(R"("g2":{"at":)"), std::string::npos);
  EXPECT_LT(text.find("\"node\""), text.find("\"bps\""));
  EXPECT_EQ(DecodePicks(text), p);
  EXPECT_TRUE(DecodePicks("{\"g1\":{\"bps\":\"fast\"}}").empty());
  EXPECT_TRUE(DecodePicks("[").empty());
}

}  // namespace
}  // namespace zorel::speed
