/*
 * Draws the TV tabs, the full providers page and the routes page at 1280 by 720 with awkward
 * sample data, and keeps the pictures for looking at. The tabs are also checked for text that was
 * cut short. Language and text scale are global, so they are set before a view is built and put
 * back afterwards.
 */
#include <gtest/gtest.h>

#include "base/time.h"
#include "support.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/routes/page.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using namespace std::chrono_literals;
using testing::Keep;

// Large text on TV comes from the TV scale alone (the theme's own scale stays off).
struct TextSize {
  // Takes the old scale before the constructor's body changes it, as members are initialised
  // first; the destructor puts it back.
  TvScale was = tvScale;
  explicit TextSize(bool large) { tvScale = tvScaleFor(large); }
  ~TextSize() { tvScale = was; }
};

// Has no spaces to break at, so a row must cope with one run far wider than itself.
const char* kLongCJK =
    "我的机场订阅（香港・日本・新加坡・美国・英国・德国・法国・加拿大・澳大利亚）超长的名字一直写下去直到一行放不下为"
    "止";
const char* kRTL = "\u05e1\u05e4\u05e7 \u05d4\u05d1\u05d9\u05ea \u05e9\u05dc \u05d3\u05e0\u05d4";

// Puts a different strain on each row: an overlong name, a right-to-left name that is also busy,
// an error with no nodes and no update time, and a local file. Update times are taken back from
// the present, so the ages shown do not depend on the day of the run.
app::Snapshot Sample() {
  app::Snapshot s = OkFixture();
  auto now = std::chrono::system_clock::now();
  s.Version = "1.4.0";
  s.Providers = {Prov("p1", kLongCJK, "subscription", 128, FormatRFC3339(now - 3h)),
                 Prov("p2", kRTL, "subscription", 9, FormatRFC3339(now - 20s)),
                 Prov("p3", "Office", "subscription", 0, "",
                      "HTTP 403: the subscription has expired, renew it at the provider's site"),
                 Prov("p4", "Local nodes", "file", 4)};
  s.Pending = {"provider:p2"};
  s.Takeover.On = true;
  s.Takeover.Tun.Wanted = true;
  s.UpdateInfo = Json{{"can", true}};
  s.Update = Json{{"status", "downloading"}, {"version", "1.5.0"}, {"percent", 42}};
  return s;
}

app::Tick SampleTick() {
  app::Tick t;
  // Not a round figure: 5,542,880 bytes, about 5.29 times 1024 * 1024, so the decimals are filled.
  t.Down = 5 * 1024 * 1024 + 300000;
  t.Up = 420 * 1024;
  t.Active = 48;
  t.Failed = 3;
  t.Apps = {{"firefox", "", "g1", 3000000, 200000, 12},
            {"微信开发者工具（测试版）一个很长很长的应用名字", "", "g2", 900000, 10000, 3},
            {"\u05d3\u05e4\u05d3\u05e4\u05df \u05e9\u05dc\u05d9", "", "direct", 12000, 400, 1},
            {"", "", "g1", 0, 0, 1}};
  auto now = std::chrono::system_clock::now();
  t.Events = {{now, "firefox → www.example.com", "g1", "HK 01", false},
              {now - 40s, "git → gitlab.com", "g1", "HK 01", true},
              {now - 2min, "微信开发者工具 → 超长的中文域名例子.很长的二级域名.中国", "g2", "JP 02", false},
              {now - 5min, "\u05d3\u05e4\u05d3\u05e4\u05df → \u05d0\u05ea\u05e8.\u05d9\u05e9\u05e8\u05d0\u05dc",
               "direct", "", false}};
  return t;
}

struct Page {
  const char* name;
  const char* tab;
  std::function<QWidget*(UI&, const theme::Pal&, QWidget*)> make;
};

TEST(TvPagesRender, ThreeTabsInBothLooksLanguagesAndSizes) {
  tvSetNative();
  const Page pages[] = {
      {"activity", "activity", [](UI& u, const theme::Pal& p, QWidget* at) { return tvActivity(u, p, at); }},
      {"providers", "providers", [](UI& u, const theme::Pal& p, QWidget* at) { return tvProviders(u, p, at); }},
      {"settings", "settings", SettingsPage},
  };
  for (const auto& pg : pages)
    for (bool dark : {false, true})
      for (const char* lang : {"en", "zh"})
        for (bool large : {false, true}) {
          // Leaves six pictures a page, four in normal size and two large ones in light, so 18 in
          // all.
          if (large && dark) continue;  // large text once per language is enough to look at
          i18n::Set(lang);
          // Declared before the view, so it is destroyed after it: the scale goes back only when
          // the widgets are gone.
          TextSize size(large);
          auto ui = MakeUI(Sample(), nullptr, pg.tab);
          ui->setTick(SampleTick());
          auto v = Build(ui, dark, 1280, 720, pg.make);
          std::string tag =
              std::string("tv-") + pg.name + "-" + (dark ? "dark" : "light") + "-" + lang + (large ? "-large" : "");
          Keep(testing::Grab(v.host.get(), 1280, 720), tag);
          // The second call to CutShort runs only on failure, to name the texts concerned.
          EXPECT_TRUE(testing::CutShort(v.host.get()).isEmpty())
              << tag << ": " << testing::CutShort(v.host.get()).join(", ").toStdString();
        }
  i18n::Set("en");
}

// Pairs dark with Chinese and light with English, two pictures a page instead of four.
TEST(TvPagesRender, FullProvidersPageWithReorderButtons) {
  tvSetNative();
  providers::RegisterProvidersPage();
  for (bool dark : {false, true}) {
    i18n::Set(dark ? "zh" : "en");
    auto v = Build(MakeUI(Sample(), nullptr, "providers"), dark, 1280, 720,
                   [](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, "providers"); });
    Keep(testing::Grab(v.host.get(), 1280, 720), std::string("tv-full-providers-") + (dark ? "dark-zh" : "light-en"));
    EXPECT_TRUE(v.has("tv-moves:prov:p2"));
    auto r = Build(MakeUI(Sample(), nullptr, "routes"), dark, 1280, 720,
                   [](UI& u, const theme::Pal& p, QWidget* at) { return RoutesPage(u, p, at); });
    Keep(testing::Grab(r.host.get(), 1280, 720), std::string("tv-routes-moves-") + (dark ? "dark-zh" : "light-en"));
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
