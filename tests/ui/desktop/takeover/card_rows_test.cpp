// The takeover card's developer networks row and section, the mode icons of its mode line,
// and the route tag of the activity page's device rows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/device_route.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// Starts from the ok.json fixture and then forces the takeover and its system way on, so the tests
// built on it don't depend on what the file says in those fields. The open is checked with EXPECT
// because ASSERT needs a function that returns void.
app::Snapshot RowsFixture() {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  app::Snapshot s = SnapshotFromJson(Json::parse(f.readAll().toStdString()));
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  return s;
}

// Holds the still flag for the length of a scope. Declare it before the board: locals die in
// reverse order, so the page is then torn down while the flag is still set. The destructor sets
// false rather than the earlier value, so guards must not be nested.
struct StillRows {
  StillRows() { kit::SetStill(true); }
  ~StillRows() { kit::SetStill(false); }
};

// A home page at a fixed 1062 x 690, built on a fixture UI. The card is registered and the
// language set before the page is built, because the texts and the card are picked up from there
// on. The language is global and is not put back here; tests set "zh" themselves at their end.
struct RowsBoard {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> page;
  RowsBoard(const app::Snapshot& s, bool dark, const std::string& lang) {
    RegisterCard();
    i18n::Set(lang);
    RenderOptions o;
    o.dark = dark;
    o.lang = lang;
    o.width = 1062;
    o.height = 690;
    ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    page.reset(home::HomePage(*ui, p, nullptr));
    // Lets show() run the real polish and layout passes without putting a window on the screen.
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(1062, 690);
    page->show();
    Settle();
  }
  // The page was built on *ui, so it goes first, and the events it leaves behind are run while ui
  // is still alive.
  ~RowsBoard() {
    page.reset();
    Settle();
  }
  // Searches by object name and type, at any depth, but only inside the takeover cell, so a widget
  // of the same name elsewhere on the page is not picked up. Gives null when the cell or the
  // widget is absent; call it again after a change rather than keeping a pointer that a rebuild
  // could leave behind.
  template <class W = QWidget>
  W* in(const char* name) {
    QWidget* c = page->findChild<QWidget*>("cell-takeover");
    return c ? c->findChild<W*>(name) : nullptr;
  }
};

TEST(DevnetRow, LineFollowsTheSettingAndTheFirstFact) {
  i18n::Set("en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  // The three entries in "peers" are what the first case expects to read as "3 devices"; their
  // values don't matter to the text.
  Json dev = {{"env",
               {{"tailscale",
                 {{"installed", true}, {"state", "Running"}, {"iface", "tailscale0"}, {"peers", Json::array({1, 2, 3})}}}}}};
  struct Case {
    const char* name;
    bool off;
    Json dev;
    std::string text;
    bool lit;
    theme::Color dot;
  };
  // The last case passes the same connected Tailscale as the first but with DevOff set: the
  // setting wins, the Tailscale fact is dropped from the text, and the dot turns faint.
  std::vector<Case> cases = {
      {"kept direct, Tailscale connected", false, dev, "Kept direct · Tailscale Connected · 3 devices", true, p.good},
      {"kept direct, nothing detected", false, Json::object(), "Kept direct · Tailscale Not found", true, p.good},
      {"switched off: the state alone", true, dev, "Not kept direct", false, p.faint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings st;
    st.DevOff = c.off;
    SideLine l = devnetLine(p, st, c.dev);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.lit, c.lit);
    EXPECT_EQ(l.dot, c.dot);
  }
  i18n::Set("zh");
}

TEST(DevnetRow, StandsLastInTheFoldAndItsSwitchChangesTheSetting) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
      RowsBoard b(s, dark, lang);
      b.ui->home.devOpen.Set(true);
      Settle();
      ASSERT_TRUE(b.in("dev-row"));
      auto* sw = b.in<QAbstractButton>("devnet-switch");
      ASSERT_TRUE(sw);
      // The test flips whatever the fixture starts with instead of assuming a value. The switch
      // shows the opposite of DevOff: checked means kept direct.
      bool before = b.ui->shownSettings().DevOff;
      EXPECT_EQ(sw->isChecked(), !before);
      EXPECT_TRUE(Shows(b.in("dev-row"), lang == "en" ? "Developer networks" : "开发者网络"));
      Keep(RenderWidget(b.page.get(), 1062, 690),
           std::string("takeover-devnet-row-") + (dark ? "dark-" : "light-") + lang);
      sw->click();
      Settle();
      EXPECT_EQ(b.ui->shownSettings().DevOff, !before) << "the switch writes the shown settings at once";
      // The setting is checked straight after settling, but the switch's own state is polled, as
      // it may follow a moment later. With DevOff false before, the switch starts checked, and
      // after the click it must be unchecked, which equals before.
      EXPECT_TRUE(WaitUntil([&] { return sw->isChecked() == before; }));
      EXPECT_TRUE(Shows(b.in("dev-row"), lang == "en" ? (before ? "Kept direct" : "Not kept direct")
                                                      : (before ? "自动直连" : "没有自动放行")));
      // A click on the row's body opens the expanded card on the section.
      b.ui->home.open("takeover", "");
      Settle();
      ASSERT_TRUE(b.in("sec-dev"));
      EXPECT_TRUE(b.in("devnet-section"));
      EXPECT_TRUE(Shows(b.in("sec-dev"), lang == "en" ? "Kept off the proxy" : "不走代理的网络"));
    }
  }
  i18n::Set("zh");
}

TEST(DevnetRow, ARowClickOpensTheExpandedCardOnTheDevSection) {
  StillRows still;
  RowsBoard b(RowsFixture(), false, "en");
  b.ui->home.devOpen.Set(true);
  Settle();
  auto* row = b.in<QAbstractButton>("dev-row");
  ASSERT_TRUE(row);
  row->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "takeover");
  // goSec is a pending request to scroll to a section: the click sets it and the expanded card
  // empties it once served, so an empty value means the request was handled. That may take more
  // than one pass, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return panelOf(*b.ui).goSec.Peek().empty(); }));
  EXPECT_TRUE(b.in("sec-dev"));
  i18n::Set("zh");
}

TEST(SourcesRow, OpensTheExpandedCardOnTheUnfoldedList) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  // The fixture's own sources are dropped so that the count in the row's text comes from the two
  // added below alone.
  s.Sources.clear();
  for (auto [id, tool] : {std::pair{"npm", "npm"}, {"pypi", "pip"}}) {
    devtools::Source src;
    src.ID = id;
    src.Tool = tool;
    src.Mirrors = {std::string("https://m1.example/") + id + "/"};
    // In each source the first probe ends in false and the one for its mirror in true. The row
    // still has to count both, giving "2 download sources can't be reached": a working mirror
    // doesn't make up for the failed first probe.
    src.Probes = {{"", 0, false}, {src.Mirrors[0], 30, true}};
    s.Sources.push_back(src);
  }
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
      RowsBoard b(s, dark, lang);
      // Folded on purpose beforehand, so that finding srcList true after the click proves the
      // click unfolded it.
      panelOf(*b.ui).srcList.Set(false);
      b.ui->home.devOpen.Set(true);
      Settle();
      auto* row = b.in<QAbstractButton>("sources-row");
      ASSERT_TRUE(row);
      EXPECT_TRUE(Shows(row, lang == "en" ? "2 download sources can't be reached" : "2 个下载源连不上"));
      row->click();
      Settle();
      EXPECT_EQ(b.ui->home.x.Peek(), "takeover");
      EXPECT_TRUE(panelOf(*b.ui).srcList.Peek());
      EXPECT_TRUE(WaitUntil([&] { return panelOf(*b.ui).goSec.Peek().empty(); }));
      QWidget* sec = b.in("sec-sources");
      ASSERT_TRUE(sec);
      EXPECT_TRUE(b.in("src-head"));
      EXPECT_TRUE(Shows(sec, lang == "en" ? "Official source · via Dev" : "官方源 · 经 开发"));
      Keep(RenderWidget(b.page.get(), 1062, 690),
           std::string("takeover-cell-sources-") + (dark ? "dark-" : "light-") + lang);
      // A second request, made while the card is already expanded, must be served too. Waiting for
      // it to empty keeps the picture below from being taken before the view has moved.
      panelOf(*b.ui).goSec.Set("dev");
      EXPECT_TRUE(WaitUntil([&] { return panelOf(*b.ui).goSec.Peek().empty(); }));
      Keep(RenderWidget(b.page.get(), 1062, 690), std::string("takeover-cell-dev-") + (dark ? "dark-" : "light-") + lang);
    }
  }
  i18n::Set("zh");
}

// In the board's cell of a window of the default size the way status is one line: a long
// status (an error's detail) is cut with "…" and its tooltip holds it whole.
TEST(WayLine, TheStatusIsOneLineCutShortOnTheBoard) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  s.Takeover.System.Status = "error";
  s.Takeover.System.Detail = "The desktop refused the proxy settings: org.gnome.system.proxy is not writable by this user";
  RowsBoard b(s, false, "en");
  auto* status = b.in<controls::Text>("way-status");
  ASSERT_NE(status, nullptr);
  // text() gives the whole string even when the drawn line is cut; the cut shows only in elided().
  // Both are checked, so neither a shortened text nor a wrapped one would pass.
  EXPECT_EQ(status->text().toStdString(), s.Takeover.System.Detail);
  EXPECT_TRUE(status->elided());
  // One line's spacing rounded up, with 2 px to spare; a status wrapped onto a second line would
  // be about twice as high and fail.
  EXPECT_LE(status->height(), std::ceil(QFontMetricsF(status->font()).lineSpacing()) + 2) << "one line";
  EXPECT_EQ(status->toolTip().toStdString(), s.Takeover.System.Detail);
  i18n::Set("zh");
}

// In the board's cell of a window of the default size the three segments keep 6 px of padding
// a side and equal thirds in every language; a word longer than its third (Japanese) is cut
// with "…", the segment's name keeping it whole.
TEST(ModeLine, EqualThirdsAndFullPaddingInEveryLanguage) {
  StillRows still;
  for (const char* lang : {"en", "zh", "ja"}) {
    SCOPED_TRACE(lang);
    app::Snapshot s = RowsFixture();
    s.Mode = "rule";
    RowsBoard b(s, false, lang);
    std::vector<int> widths;
    for (const char* mode : {"rule", "global", "direct"}) {
      auto* seg = b.in((std::string("mode-") + mode).c_str());
      ASSERT_TRUE(seg && seg->layout()) << mode;
      EXPECT_EQ(seg->layout()->contentsMargins().left(), 6) << mode;
      EXPECT_EQ(seg->layout()->contentsMargins().right(), 6) << mode;
      widths.push_back(seg->width());
      // The name is compared only for a word that is really cut, so languages whose words fit pass
      // this loop without a check.
      for (auto* w : seg->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<controls::Text*>(w); t && t->elided()) {
          EXPECT_EQ(seg->accessibleName(), t->text()) << mode;
        }
    }
    // One pixel of slack, because a width that doesn't divide by three leaves a remainder: 100 px
    // gives 34, 33 and 33.
    for (int w : widths) EXPECT_LE(std::abs(w - widths[0]), 1) << "equal thirds";
  }
  i18n::Set("zh");
}

// Where the words fit, the mode line spans the card in three equal segments, each with its
// icon and word together in its middle.
TEST(ModeLine, EqualThirdsAcrossTheCardWhereTheWordsFit) {
  StillRows still;
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    app::Snapshot s = RowsFixture();
    s.Mode = "rule";
    RowsBoard b(s, false, lang);
    auto* track = b.in("home-mode");
    ASSERT_TRUE(track && track->parentWidget() && track->parentWidget()->layout());
    QWidget* par = track->parentWidget();
    QMargins pm = par->layout()->contentsMargins();
    // contentsRect() leaves out the parent widget's own margins but not its layout's, so those are
    // taken off separately.
    EXPECT_EQ(track->width(), par->contentsRect().width() - pm.left() - pm.right()) << "the track spans the card";
    std::vector<int> widths;
    for (const char* mode : {"rule", "global", "direct"}) {
      auto* seg = b.in((std::string("mode-") + mode).c_str());
      ASSERT_TRUE(seg) << mode;
      widths.push_back(seg->width());
      auto* icon = seg->findChild<QWidget*>(QString("modeicon-") + mode);
      ASSERT_TRUE(icon) << mode;
      // The icon and the word sit as one group in the middle of the segment.
      int left = icon->mapTo(seg, QPoint(0, 0)).x();
      int right = 0;
      for (auto* w : seg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* t = dynamic_cast<controls::Text*>(w)) {
          EXPECT_FALSE(t->elided()) << mode;
          right = t->geometry().left() + t->sizeHint().width();
        }
      EXPECT_LE(std::abs(left - (seg->width() - right)), 2) << mode << ": " << left << " / " << seg->width() - right;
    }
    for (int w : widths) EXPECT_LE(std::abs(w - widths[0]), 1) << "equal thirds";
  }
  i18n::Set("zh");
}

TEST(ModeLine, EachSegmentCarriesItsIconInkOnTheCurrentMode) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  // Starting on "global" leaves "direct" muted, which gives the later comparison its baseline.
  s.Mode = "global";
  RowsBoard b(s, false, "en");
  for (const char* mode : {"rule", "global", "direct"}) {
    SCOPED_TRACE(mode);
    auto* seg = b.in((std::string("mode-") + mode).c_str());
    ASSERT_TRUE(seg);
    auto* icon = seg->findChild<QWidget*>(QString("modeicon-") + mode);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(12, 12));
  }
  // The icons' colour follows the snapshot's mode: the "direct" icon darkens (ink over
  // muted ink) when its mode becomes the current one.
  auto darkness = [&] {
    auto* icon = b.in("mode-direct")->findChild<QWidget*>("modeicon-direct");
    EXPECT_TRUE(icon);
    QImage img = icon ? icon->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    double sum = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) {
        QColor c = img.pixelColor(x, y);
        sum += c.alphaF() * (1.0 - c.lightnessF());
      }
    return sum;
  };
  double muted = darkness();
  Keep(RenderWidget(b.page.get(), 1062, 690), "takeover-mode-icons-light-en");
  s.Mode = "direct";
  b.ui->setSnapshot(s);
  Settle();
  double inked = darkness();
  EXPECT_GT(muted, 0) << "the icon draws something";
  // Asks for over a tenth more ink, so a muted sum of 40 needs more than 44; a stray difference in
  // edge pixels is not enough.
  EXPECT_GT(inked, muted * 1.1);
  i18n::Set("zh");
}

TEST(DeviceRouteTag, WordAndColourFollowTheDevice) {
  i18n::Set("en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  struct Case {
    const char* name;
    Json dev;
    std::string word;  // empty: no tag
    bool faint;
  };
  // "Left out" stays the same word whether the device is present or away, and only the colour
  // tells them apart. A group's name is preferred, with its id as the fallback: "→ AI 路由" against
  // "→ ai".
  std::vector<Case> cases = {
      {"follows the rules", {{"ip", "192.168.7.20"}}, "", false},
      {"left out", {{"ip", "192.168.7.21"}, {"bypass", true}}, "Left out", false},
      {"left out while away", {{"mac", "aa:bb"}, {"bypass", true}, {"away", true}}, "Left out", true},
      {"named route group", {{"ip", "192.168.7.22"}, {"route", "ai"}, {"routeName", "AI 路由"}}, "→ AI 路由", false},
      {"group without a name", {{"ip", "192.168.7.23"}, {"route", "ai"}}, "→ ai", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    QWidget* t = DeviceRouteTag(&host, p, deviceOf(c.dev));
    // No word means no widget at all, not an empty label, so a device that follows the rules takes
    // no room for a tag.
    if (c.word.empty()) {
      EXPECT_FALSE(t);
      continue;
    }
    auto* text = dynamic_cast<controls::Text*>(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text().toStdString(), c.word);
    EXPECT_EQ(text->color(), c.faint ? p.faint : p.ink2);
    EXPECT_EQ(text->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed) << "never shrinks";
  }
  // A skin with a label face of its own writes the tag in it, not in the body face.
  theme::Pal machine = p;
  machine.font = "Inter, sans-serif";
  machine.label = "mono";
  QWidget host;
  QWidget* t = DeviceRouteTag(&host, machine, deviceOf({{"ip", "192.168.7.21"}, {"bypass", true}}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->font().families().value(0), "IBM Plex Mono");
  i18n::Set("zh");
}

TEST(DeviceRouteTag, StandsInTheDeviceRowsOfTheActivityPage) {
  // Must come before the partBuilder lookup, which finds the tag's builder by its name.
  RegisterDeviceRoute();
  i18n::Set("en");
  app::Snapshot s = RowsFixture();
  s.Devices = Json::array({Json{{"ip", "192.168.7.20"}, {"name", "Phone"}, {"online", true}, {"bypass", true}},
                           Json{{"ip", "192.168.7.21"}, {"name", "TV"}, {"online", true}}});
  RenderOptions o;
  auto ui = FixtureUI(s, o);
  auto build = UI::partBuilder("actDevRouteTag");
  ASSERT_TRUE(build);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  // The builder takes no device argument: it reads the address from the activity state's devFor,
  // so that has to be set before each build.
  Act(*ui).devFor = "192.168.7.20";
  QWidget* tag = build(*ui, p, &host);
  ASSERT_TRUE(tag);
  EXPECT_EQ(dynamic_cast<controls::Text*>(tag)->text().toStdString(), "Left out");
  Act(*ui).devFor = "192.168.7.21";
  EXPECT_FALSE(build(*ui, p, &host));
  Act(*ui).devFor = "192.168.7.99";
  EXPECT_FALSE(build(*ui, p, &host)) << "a device that left has no tag";
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover

namespace zorel::ui::takeover {
namespace {

// A section asked for while it has no height yet (its list not there) is scrolled to once it
// has one, and the request is kept until then.
TEST(TakeoverExpanded, ASectionAskedForBeforeItHasAHeightIsScrolledToOnceItHasOne) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  s.Sources.clear();
  RowsBoard b(s, false, "en");
  b.ui->home.open("takeover", "");
  Settle();
  QWidget* sec = b.in("sec-sources");
  ASSERT_TRUE(sec);
  // The precondition of the whole test: without sources the section exists but is empty. With any
  // height, the request would be served at once and nothing would be tested.
  ASSERT_EQ(sec->height(), 0);
  panelOf(*b.ui).goSec.Set("sources");
  // Two rounds of events give a premature scroll the chance to run; the request must outlive both.
  Settle();
  Settle();
  EXPECT_EQ(panelOf(*b.ui).goSec.Peek(), "sources");
  b.ui->snap.Update([](app::Snapshot& s) {
    for (const char* id : {"npm", "pypi", "cargo", "go"}) {
      devtools::Source src;
      src.ID = id;
      src.Tool = id;
      src.Mirrors = {std::string("https://m1.example/") + id + "/"};
      src.Probes = {{"", 0, true}};
      s.Sources.push_back(src);
    }
  });
  // New sources alone may leave the list folded; unfolding it gives the section the height the
  // request waits for.
  panelOf(*b.ui).srcList.Set(true);
  ASSERT_TRUE(WaitUntil([&] { return panelOf(*b.ui).goSec.Peek().empty(); }));
  auto* scroll = b.in<QScrollArea>("takeover-body");
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  // The target is the section's top, capped at the end of the scroll range: a top at 900 with a
  // maximum of 600 means 600. Both are read anew on each poll, since layout can still shift them,
  // and the test for more than 0 rules out a view that never moved. sec was fetched before the
  // sources arrived, so the card has to keep that widget rather than replace it.
  EXPECT_TRUE(WaitUntil([&] { return bar->value() == std::min(sec->y(), bar->maximum()) && bar->value() > 0; }))
      << bar->value() << " " << sec->y() << " " << bar->maximum();
}

// Without the still flag the view glides to the section rather than jumping there.
TEST(TakeoverExpanded, TheViewGlidesToTheSectionAskedFor) {
  // Set here explicitly, so the test doesn't lean on what an earlier one left.
  kit::SetStill(false);
  app::Snapshot s = RowsFixture();
  RowsBoard b(s, false, "en");
  b.ui->home.open("takeover", "");
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return b.in("sec-dev") && b.in("sec-dev")->height() > 0; }));
  auto* scroll = b.in<QScrollArea>("takeover-body");
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  // With no range to scroll, the view could not move and the glide could not be seen.
  ASSERT_GT(bar->maximum(), 0);
  std::vector<int> seen;
  QObject::connect(bar, &QScrollBar::valueChanged, bar, [&](int v) { seen.push_back(v); });
  panelOf(*b.ui).goSec.Set("dev");
  QWidget* sec = b.in("sec-dev");
  int want = std::min(sec->y(), bar->maximum());
  ASSERT_TRUE(WaitUntil([&] { return bar->value() == want; })) << bar->value() << " " << want;
  EXPECT_TRUE(panelOf(*b.ui).goSec.Peek().empty());
  // valueChanged fires only on a real change, so a jump would record a single value; more than two
  // means the bar passed through positions in between.
  EXPECT_GT(seen.size(), 2u) << "the view jumped to the section";
}

// The fold's summary names the gateway as its switch shows it: on while a switch-on is in
// flight, before any snapshot says so.
TEST(DevFold, TheSummaryFollowsAGatewaySwitchInFlight) {
  StillRows still;
  app::Snapshot s = RowsFixture();
  // Tools and sources are emptied and the gateway is off in the snapshot, so "Gateway" can enter
  // the summary only through the switch state set below.
  s.Tools.clear();
  s.Sources.clear();
  s.Takeover.Lan = false;
  s.Takeover.Gateway = Json::object();
  RowsBoard b(s, false, "en");
  auto* summary = b.in<controls::Text>("dev-summary");
  ASSERT_TRUE(summary);
  EXPECT_FALSE(summary->text().contains("Gateway")) << summary->text().toStdString();
  GatewayUI& g = gatewayOf(*b.ui);
  g.want.Set(true);
  g.flipping.Set(true);
  Settle();
  EXPECT_TRUE(summary->text().contains("Gateway")) << summary->text().toStdString();
  // want stays true here and only flipping ends, yet the name must go: the wanted state counts
  // only during the flight, and afterwards the snapshot, which still says off, decides again.
  g.flipping.Set(false);
  Settle();
  EXPECT_FALSE(summary->text().contains("Gateway")) << summary->text().toStdString();
}

}  // namespace
}  // namespace zorel::ui::takeover
