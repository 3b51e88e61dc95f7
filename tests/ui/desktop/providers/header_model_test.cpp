// The provider header's words that depend on the clock and the time zone, and the usage
// warning's colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/time.h"
#include "i18n/i18n.h"
#include "ui/desktop/providers/header_model.h"

namespace zorel::ui::providers {
namespace {

// Runs the test body in a given time zone and puts the old one back.
class InZone {
 public:
  explicit InZone(const char* tz) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~InZone() {
    if (was_) setenv("TZ", was_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> was_;
};

class ProvidersHeaderWords : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    controls::SetNow([this] { return now; });
  }
  void TearDown() override {
    controls::SetNow(nullptr);
    i18n::Set("zh");
  }
  controls::Clock::time_point now = controls::Clock::from_time_t(1797000000);  // 2026-12-11 14:40 UTC
};

TEST_F(ProvidersHeaderWords, UpdatedReadsTheSameAgeInEveryTimeZone) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    controls::Clock::duration ago;
    std::string word;
  };
  const Case cases[] = {
      {"a moment ago", seconds(20), "Updated Just now"},
      {"minutes ago", minutes(7), "Updated 7 min ago"},
      {"hours ago", hours(5) + minutes(10), "Updated 5 h ago"},
      {"a day ago", hours(26), "Updated 1 d ago"},
  };
  for (const char* tz : {"America/New_York", "Asia/Tokyo", "UTC", "Asia/Kolkata", "Pacific/Chatham"}) {
    InZone zone(tz);
    for (const auto& c : cases) {
      app::ProviderView pv;
      pv.Kind = "subscription";
      pv.Usage = Json{{"total", 100}};
      // The store writes the local time with its offset; a UTC stamp must read the same.
      for (bool utc : {false, true}) {
        pv.UpdatedAt = FormatRFC3339(now - c.ago, utc);
        EXPECT_EQ(provMetaWord(pv, false), c.word) << tz << " " << c.name << " " << pv.UpdatedAt;
        EXPECT_EQ(provUpdatedAt(pv), now - c.ago - (now - c.ago).time_since_epoch() % seconds(1))
            << tz << " " << c.name;
      }
    }
  }
}

TEST_F(ProvidersHeaderWords, NeverUpdatedAndUnreadableStamps) {
  InZone zone("America/New_York");
  struct Case {
    const char* kind;
    const char* at;
    std::string word;
  };
  const Case cases[] = {
      {"subscription", "0001-01-01T00:00:00Z", "Updated — · Usage unknown"},
      {"subscription", "", "Updated — · Usage unknown"},
      {"subscription", "yesterday", "Updated — · Usage unknown"},
      {"file", "0001-01-01T00:00:00Z", ""},
      {"file", "", ""},
      {"file", "2026-12-11T07:40:00-05:00", "Updated 2 h ago"},
  };
  for (const auto& c : cases) {
    app::ProviderView pv;
    pv.Kind = c.kind;
    pv.UpdatedAt = c.at;
    EXPECT_EQ(provMetaWord(pv, false), c.word) << c.kind << " " << c.at;
  }
  app::ProviderView busy;
  busy.Kind = "subscription";
  busy.UpdatedAt = "2026-12-11T07:40:00-05:00";
  EXPECT_EQ(provMetaWord(busy, true), "Updating… · Usage unknown");
}

TEST(ProvidersHeaderColours, TheGaugeFollowsTheWarning) {
  theme::Pal pal;
  pal.warn = theme::Color{250, 180, 0, 255};
  pal.signal = theme::Color{230, 40, 40, 255};
  pal.good = theme::Color{20, 200, 80, 255};
  struct Case {
    const char* warn;
    theme::Color want;
  };
  for (const auto& c : {Case{"", pal.good}, Case{"quota", pal.warn}, Case{"expire", pal.warn}, Case{"spent", pal.signal},
                        Case{"expired", pal.signal}, Case{"something new", pal.good}}) {
    app::ProviderView pv;
    pv.Warn = c.warn;
    EXPECT_EQ(provWarnColor(pal, pv), c.want) << c.warn;
  }
}

}  // namespace
}  // namespace zorel::ui::providers
