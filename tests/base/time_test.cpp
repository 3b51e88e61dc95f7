/*
 * Checks how durations and time stamps are printed and parsed, partly with fixed tables and partly
 * by feeding printed durations back to the parser. The RFC 3339 test sets the process's time zone,
 * since the local forms depend on it, and clears it again at the end.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace zorel {
namespace {

// Below a minute one unit is used, with a fraction if needed. From a minute up, smaller units are
// printed even when zero: 120s is "2m0s". 3723500ms is 3600 + 120 + 3.5 seconds, so "1h2m3.5s".
TEST(Duration, String) {
  struct {
    Duration d;
    const char* want;
  } cases[] = {
      {Duration(0), "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5µs"},
      {100us, "100µs"},
      {1500us, "1.5ms"},
      {1500ms, "1.5s"},
      {12s, "12s"},
      {120s, "2m0s"},
      {3600s, "1h0m0s"},
      {3723500ms, "1h2m3.5s"},
      {-1500ms, "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationString(c.d), c.want) << c.want;
}

TEST(Duration, Parse) {
  struct {
    const char* in;
    Duration want;
  } good[] = {
      {"0", Duration(0)}, {"1.5s", 1500ms}, {"2m0s", 120s}, {"1h30m", 5400s},
      {"300ms", 300ms},   {"-1.5h", -5400s}, {"100µs", 100us}, {"10us", 10us}, {".5s", 500ms},
  };
  for (const auto& c : good) {
    auto r = ParseDuration(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  // A number needs a unit, except for the plain "0" above, and a sign may stand only at the front.
  for (const char* bad : {"", "5", "1x", "s", "1.s.", "abc", "1h-5m"}) {
    EXPECT_FALSE(ParseDuration(bad)) << bad;
  }
  // printing and parsing agree
  for (Duration d : {Duration(1), Duration(1234567), Duration(90061000000000LL)}) {
    // The largest value is 90061 seconds, that is 25h1m1s: hours run past 24, as there is no unit
    // for days.
    EXPECT_EQ(*ParseDuration(DurationString(d)), d);
  }
}

TEST(RFC3339, FormatAndParse) {
  testing::ScopedEnv tz("TZ", "Asia/Shanghai");
  // Makes the C library read the TZ just set.
  tzset();
  auto t = std::chrono::system_clock::from_time_t(1781600000) + 500ms;  // 2026-06-16T08:53:20Z
  EXPECT_EQ(FormatRFC3339(t, true), "2026-06-16T08:53:20Z");
  EXPECT_EQ(FormatRFC3339Nano(t, true), "2026-06-16T08:53:20.5Z");
  EXPECT_EQ(FormatRFC3339(t), "2026-06-16T16:53:20+08:00");
  // Four spellings of one instant: 16:53 less 8 hours and 03:53 plus 5 hours are both 08:53 UTC.
  // Lower-case t and z are accepted too.
  for (const char* s : {"2026-06-16T08:53:20.5Z", "2026-06-16T16:53:20.5+08:00", "2026-06-16t08:53:20.500z",
                        "2026-06-16T03:53:20.5-05:00"}) {
    auto r = ParseRFC3339(s);
    ASSERT_TRUE(r) << s;
    EXPECT_EQ(*r, t) << s;
  }
  for (const char* s : {"2026-06-16", "2026-13-01T00:00:00Z", "2026-06-16T08:53:20", "x", "2026-06-16T08:53:20Zjunk"})
    EXPECT_FALSE(ParseRFC3339(s)) << s;
  EXPECT_EQ(LogStamp(std::chrono::system_clock::from_time_t(1781600000)), "2026/06/16 16:53:20");
  ::unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace zorel
