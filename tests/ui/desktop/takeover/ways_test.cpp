// The way line and the mode line drawn from snapshots and driven with a controller stand-in
// that holds its answers: quick second clicks start nothing, a click on the only wanted way
// or on the current mode starts nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBoxLayout>

#include <condition_variable>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/takeover/ways.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

app::Snapshot Ways(bool on, bool sys, bool tun, const std::string& status, std::vector<std::string> pending = {}) {
  app::Snapshot s;
  s.Mode = "global";
  s.Takeover.On = on;
  s.Takeover.System.Wanted = sys;
  s.Takeover.System.Status = sys ? status : "off";
  s.Takeover.Tun.Wanted = tun;
  s.Takeover.Tun.Status = tun ? status : "off";
  s.Pending = std::move(pending);
  return s;
}

// A controller stand-in whose answers wait until released.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = true;
  std::vector<std::string> calls;
  Status answer(const std::string& c) {
    std::unique_lock lock(mu);
    calls.push_back(c);
    cv.wait(lock, [&] { return !hold; });
    return {};
  }
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->setWay = [this](const std::string& w) { return answer("way " + w); };
    a->setMode = [this](const std::string& m) { return answer("mode " + m); };
    return a;
  }
};

struct Lines {
  std::shared_ptr<UI> ui;
  std::unique_ptr<controls::Box> host;
  QImage img;
  Lines(const app::Snapshot& s, const RenderOptions& o, const std::string& pick = "") {
    i18n::Set(o.lang);
    ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(o.dark), nullptr, false);
    p.pick = pick;
    host = std::make_unique<controls::Box>();
    host->look.fill = controls::Fixed(p.paper);
    host->follow();
    auto* l = host->column(4, {24, 14, 24, 14});
    AddWayLine(l, WayLineView(*ui, host.get(), p));
    l->addWidget(ModeLineView(*ui, host.get(), p));
    l->addStretch(1);
    Settle();
    img = RenderWidget(host.get(), 460, 130);
  }
  std::string status() { return host->findChild<controls::Text*>("way-status")->text().toStdString(); }
  QAbstractButton* button(const char* name) { return host->findChild<QAbstractButton*>(name); }
};

TEST(WayLine, StatusInEachStateBothAppearancesAndLanguages) {
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string en, zh;
  };
  std::vector<Case> cases = {
      {"sys-active", Ways(true, true, false, "on"), "Active", "生效中"},
      {"both", Ways(true, true, true, "on"), "Both are on · Change it in Settings", "两个都开着 · 在设置里改"},
      {"off", Ways(false, true, false, "on"), "Takes effect once taken over", "接管后生效"},
      {"hijacked", Ways(true, true, false, "hijacked"), "Changed by another app", "被其他程序改掉了"},
      {"installing", Ways(true, false, true, "install", {"entry:tun"}), "Installing; confirm in the system dialog…",
       "正在安装，请在系统弹窗中确认…"},
  };
  for (const auto& c : cases) {
    for (bool dark : {false, true}) {
      for (std::string lang : {"en", "zh"}) {
        SCOPED_TRACE(std::string(c.name) + (dark ? " dark " : " light ") + lang);
        RenderOptions o;
        o.dark = dark;
        o.lang = lang;
        Lines k(c.s, o);
        Keep(k.img, std::string("takeover-ways-") + c.name + (dark ? "-dark-" : "-light-") + lang);
        EXPECT_EQ(k.status(), lang == "en" ? c.en : c.zh);
      }
    }
  }
  i18n::Set("zh");
}

TEST(WayLine, QuickSecondClicksStartNothing) {
  struct Case {
    const char* name;
    app::Snapshot s;
    std::vector<const char*> clicks;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"tun twice", Ways(true, true, false, "on"), {"tun", "tun"}, {"way tun"}},
      {"tun then sys", Ways(true, true, false, "on"), {"tun", "sys"}, {"way tun"}},
      {"the only wanted way", Ways(true, true, false, "on"), {"sys"}, {}},
      {"both wanted: sys", Ways(true, true, true, "on"), {"sys", "sys"}, {"way sys"}},
      {"a way change pending", Ways(true, true, false, "on", {"entry:sys"}), {"tun"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Held h;
    RenderOptions o;
    Lines k(c.s, o);
    k.ui->app = h.actions();
    for (const char* b : c.clicks) {
      ASSERT_NE(k.button(b), nullptr);
      k.button(b)->click();
    }
    if (!c.calls.empty()) { ASSERT_TRUE(WaitUntil([&] { return !h.seen().empty(); })); }
    Settle();
    h.release();
    ASSERT_TRUE(WaitUntil([&] { return k.ui->inflight.Peek().empty(); }));
    EXPECT_EQ(h.seen(), c.calls);
  }
  i18n::Set("zh");
}

// Each way word is its way's shared element, so it flies to the way's title in the expanded
// card; the words' status line is not shared.
TEST(WayLine, EachWordIsItsWaysSharedElement) {
  RenderOptions o;
  o.lang = "en";
  Lines k(Ways(true, true, false, "on"), o);
  for (const char* id : {"sys", "tun"}) {
    SCOPED_TRACE(id);
    ASSERT_NE(k.button(id), nullptr);
    auto* word = k.button(id)->findChild<QWidget*>("word");
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(home::MatchOf(word), home::entryMatch(id));
  }
  std::vector<std::string> keys;
  for (QWidget* w : home::SharedUnder(k.host.get())) keys.push_back(home::MatchOf(w));
  EXPECT_EQ(keys, (std::vector<std::string>{home::entryMatch("sys"), home::entryMatch("tun")}));
  i18n::Set("zh");
}

// On a skin that picks with brackets the picked way stands in a bracket box 8 px wider and
// 3 px taller on each side than its word; the words, their underlines, the status and the
// line's height stay where they are on other skins, and the box follows the picked way.
TEST(WayLine, BracketSkinsBoxThePickedWayWithoutMovingAnything) {
  RenderOptions o;
  o.lang = "en";
  auto at = [](QWidget* w, QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); };
  struct Place {
    QRect sysWord, tunWord, sysBar, status, line;
  };
  auto placeOf = [&](Lines& k) {
    auto* sys = k.button("sys");
    auto* tun = k.button("tun");
    auto bar = [](QWidget* b) {
      for (auto* c : b->findChildren<controls::Box*>(Qt::FindDirectChildrenOnly))
        if (c->height() == 2) return c;
      return static_cast<controls::Box*>(nullptr);
    };
    EXPECT_TRUE(sys && tun && bar(sys));
    return Place{at(sys->findChild<QWidget*>("word"), k.host.get()), at(tun->findChild<QWidget*>("word"), k.host.get()),
                 at(bar(sys), k.host.get()), at(k.host->findChild<QWidget*>("way-status"), k.host.get()),
                 at(k.host->findChild<QWidget*>("ways"), k.host.get())};
  };
  // Painted pixels of a button's pick mark (none where there is no mark).
  auto marked = [](QWidget* b) {
    auto* mark = b->findChild<QWidget*>("pick-mark");
    if (!mark) return 0;
    QImage img = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
  };
  Lines plain(Ways(true, true, false, "on"), o);
  Lines boxed(Ways(true, true, false, "on"), o, "bracket");
  Keep(boxed.img, "takeover-ways-bracket-light-en");
  Place a = placeOf(plain), b = placeOf(boxed);
  EXPECT_EQ(a.sysWord, b.sysWord);
  EXPECT_EQ(a.tunWord, b.tunWord);
  EXPECT_EQ(a.sysBar, b.sysBar);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(b.line, a.line.adjusted(-8, 0, 0, 0)) << "the line reaches 8 px out on the left";
  EXPECT_EQ(at(boxed.button("sys"), boxed.host.get()), b.sysWord.united(b.sysBar).adjusted(-8, -3, 8, 3));
  EXPECT_EQ(plain.button("sys")->findChild<QWidget*>("pick-mark"), nullptr) << "no mark on other skins";
  EXPECT_GT(marked(boxed.button("sys")), 0);
  EXPECT_EQ(marked(boxed.button("tun")), 0);
  // The box moves with the picked way.
  boxed.ui->setSnapshot(Ways(true, false, true, "on"));
  Settle();
  EXPECT_EQ(marked(boxed.button("sys")), 0);
  EXPECT_GT(marked(boxed.button("tun")), 0);
  i18n::Set("zh");
}

// The mode line spans the card in three equal segments, whatever the words' lengths; on a
// skin that picks with brackets the current segment carries the bracket box (and no lifted
// card), and the box follows the snapshot's mode.
TEST(ModeLine, ThreeEqualSegmentsAcrossTheCardAndTheBracketOnTheCurrentMode) {
  auto marked = [](QWidget* b) {
    auto* mark = b ? b->findChild<QWidget*>("pick-mark") : nullptr;
    if (!mark) return 0;
    QImage img = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
  };
  for (std::string lang : {"en", "zh", "ja"}) {
    for (std::string pick : {"", "bracket"}) {
      SCOPED_TRACE(lang + " " + (pick.empty() ? "plain" : pick));
      RenderOptions o;
      o.lang = lang;
      Lines k(Ways(true, true, false, "on"), o, pick);
      Keep(k.img, "takeover-mode-" + (pick.empty() ? std::string("plain") : pick) + "-light-" + lang);
      auto* track = k.host->findChild<QWidget*>("home-mode");
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->width(), k.host->contentsRect().width() - 48) << "the track spans the card";
      std::vector<int> widths;
      for (const char* mode : {"rule", "global", "direct"}) {
        auto* seg = track->findChild<QWidget*>(QString("mode-") + mode);
        ASSERT_NE(seg, nullptr) << mode;
        widths.push_back(seg->width());
      }
      for (int w : widths) EXPECT_LE(std::abs(w - widths[0]), 1) << "equal thirds";
      EXPECT_GE(widths[0] * 3, track->width() - 4 - 2);
      auto* global = track->findChild<QWidget*>("mode-global");
      auto* direct = track->findChild<QWidget*>("mode-direct");
      if (pick.empty()) {
        EXPECT_EQ(global->findChild<QWidget*>("pick-mark"), nullptr) << "no mark on other skins";
        continue;
      }
      EXPECT_GT(marked(global), 0);
      EXPECT_EQ(marked(direct), 0);
      app::Snapshot s = Ways(true, true, false, "on");
      s.Mode = "direct";
      k.ui->setSnapshot(s);
      Settle();
      EXPECT_EQ(marked(global), 0);
      EXPECT_GT(marked(direct), 0);
    }
  }
  i18n::Set("zh");
}

// Where the line is too narrow for the words, each is cut with "…" inside its equal third
// instead of pushing the track past its row.
TEST(ModeLine, ANarrowLineCutsTheWordsInsideEqualThirds) {
  RenderOptions o;
  o.lang = "ja";
  i18n::Set(o.lang);
  auto ui = FixtureUI(Ways(true, true, false, "on"), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  controls::Box host;
  host.follow();
  auto* l = host.column(0, {24, 14, 24, 14});
  l->addWidget(ModeLineView(*ui, &host, p));
  Settle();
  Keep(RenderWidget(&host, 200, 60), "takeover-mode-narrow-light-ja");
  auto* track = host.findChild<QWidget*>("home-mode");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->width(), 200 - 48);
  std::vector<int> widths;
  bool cut = false;
  for (const char* mode : {"rule", "global", "direct"}) {
    auto* seg = track->findChild<QWidget*>(QString("mode-") + mode);
    ASSERT_NE(seg, nullptr);
    widths.push_back(seg->width());
    for (auto* w : seg->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w)) cut = cut || t->elided();
  }
  for (int w : widths) EXPECT_LE(std::abs(w - widths[0]), 1);
  EXPECT_TRUE(cut);
  i18n::Set("zh");
}

// A click on the current mode starts nothing; a click on another starts a change at once, also
// while one is pending (the snapshot listing "mode"): the newest choice is never held back.
TEST(ModeLine, TheCurrentModeStartsNothingAndAPendingChangeHoldsNoClickBack) {
  Held h;
  RenderOptions o;
  Lines k(Ways(true, true, false, "on", {"mode"}), o);
  k.ui->app = h.actions();
  auto* mode = k.host->findChild<QWidget*>("home-mode");
  ASSERT_NE(mode, nullptr);
  auto* global = mode->findChild<QAbstractButton*>("mode-global");
  auto* direct = mode->findChild<QAbstractButton*>("mode-direct");
  auto* rule = mode->findChild<QAbstractButton*>("mode-rule");
  ASSERT_TRUE(global && direct && rule);
  global->click();  // the current mode
  direct->click();
  ASSERT_TRUE(WaitUntil([&] { return h.seen().size() == 1; }));
  rule->click();
  EXPECT_TRUE(WaitUntil([&] { return h.seen().size() == 2; })) << "the second choice was dropped";
  Settle();
  h.release();
  ASSERT_TRUE(WaitUntil([&] { return k.ui->inflight.Peek().empty(); }));
  Settle();
  EXPECT_EQ(h.seen(), (std::vector<std::string>{"mode direct", "mode rule"}));
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
