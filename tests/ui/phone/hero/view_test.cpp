/*
 * Mounts the phone hero's widgets off screen over snapshots made for the case, then checks what
 * they show, what a tap changes and which controller calls it starts. Build() makes the UI, mounts
 * one widget and settles it; a test then clicks or passes a changed snapshot to setSnapshot,
 * settles again and reads texts, properties, geometry or pixels through View. Tests of controller
 * calls hang an Actions object with lambdas on the UI, and Held keeps such a call unfinished so
 * the state in between can be seen. The still flag, the language and phoneFlags() are shared by
 * the whole process, so they must be set before the widgets are built. The tests of the expanded
 * hero set up their own host instead of using Build().
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>

#include "app/gateway.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/home/flights.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"
#include "ui/support/render.h"
#include "support.h"

namespace zorel::ui {
namespace {

using phonetest::Base;
using phonetest::Fixture;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::Texts;
using ui::testing::WaitUntil;

// Holds the still flag for one test. It is declared ahead of the View, so it is destroyed after it
// and the widgets are still under the flag when they go. The destructor writes false whatever the
// flag was before.
struct HeroStillOn {
  HeroStillOn() { kit::SetStill(true); }
  ~HeroStillOn() { kit::SetStill(false); }
};

// What Build() hands to a test. The UI stands before the host so that it is destroyed after the
// widgets that refer to it.
struct View {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* w = nullptr;
  // The type is part of the question: a child with the right name but another class gives null.
  // That is how a test tells a tappable "hero-exit" from a plain one.
  template <class T = QWidget>
  T* find(const char* name) {
    return host->findChild<T*>(name);
  }
  std::string text(const char* name) {
    auto* t = host->findChild<controls::Text*>(name);
    return t ? t->text().toStdString() : "<none>";
  }
  // Renders the host at its present size, lets Keep store the image under the name, and reads the
  // picture back from the path Keep returns.
  QImage draw(const std::string& name) { return QImage(QString::fromStdString(Keep(RenderWidget(host.get(), host->width(), host->height()), name))); }
};

using Make = std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>;

// Sets up one widget for a test. The language and the UI's window width are set before the mount,
// so the widget is built for them from the start. The optional dress callback changes this view's
// own copy of the palette, also before the mount, which lets a test try a skin without touching
// the shared ones.
View Build(const app::Snapshot& s, bool dark, const std::string& lang, int w, int h, const Make& make,
           const std::function<void(theme::Pal&)>& dress = nullptr) {
  i18n::Set(lang);
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = w;
  o.height = h;
  View v;
  v.ui = FixtureUI(s, o);
  v.ui->winW.Set(w);
  theme::Pal p = dark ? phonetest::Dark() : phonetest::Light();
  if (dress) dress(p);
  v.host = std::make_unique<QWidget>();
  v.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  v.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  v.host->setPalette(qp);
  // The host has a fixed size and the layout ends in a stretch, so spare height goes below the
  // widget. Without the stretch a short row would be pulled to the host's full height and measured
  // wrongly.
  v.host->setFixedSize(w, h);
  auto* l = new QVBoxLayout(v.host.get());
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(v.host.get(), [&] { v.w = make(*v.ui, p, v.host.get()); });
  l->addWidget(v.w);
  l->addStretch(1);
  v.host->show();
  Settle();
  // By now the host has been shown and settled, so tests can read geometry at once.
  return v;
}

// A controller call that waits until released.
struct Held {
  std::mutex mu;
  // Waiting callers sleep here until release() wakes them.
  std::condition_variable cv;
  // Guarded by mu. Once true it stays true, so a call made after the release fails at once without
  // blocking.
  bool open = false;
  // Atomic because the test's thread reads it while the thread running the call raises it.
  std::atomic<int> calls{0};
  // The text the failed call reports. A test that wants another one has to set it before the first
  // call starts.
  std::string message = "the settings could not be written";
  // Stands in for a controller call that takes its time and then fails. It has to run off the
  // test's thread, or the click that starts it would block and nobody could release it. The count
  // goes up before the wait, so a test can see that the call has begun while it is still held.
  Status wait() {
    calls++;
    std::unique_lock l(mu);
    // The condition is checked before sleeping and after each wake-up, so a release that came
    // first, or a wake-up without cause, does no harm.
    cv.wait(l, [&] { return open; });
    return Fail(message);
  }
  // Lets the held calls end, however many there are. Calling it a second time changes nothing,
  // which the scope guard in the LAN test relies on.
  void release() {
    std::lock_guard l(mu);
    open = true;
    cv.notify_all();
  }
};

// ---- failures put the switches back on the snapshot ----

TEST(PhoneSwitches, AFailedTakeoverChangeToastsAndPutsTheSwitchBack) {
  HeroStillOn still;
  app::Snapshot s = Base();
  // The snapshot starts with the takeover off, so the one allowed request is to turn it on, and
  // "back" means unchecked.
  s.Takeover.On = false;
  s.State = "off";
  View v = Build(s, false, "en", 390, 120, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneMasterRow(ui, p, parent); });
  auto held = std::make_shared<Held>();
  held->message = "could not set the system proxy";
  auto acts = std::make_shared<Actions>();
  // The lambda shares ownership of the held state, so the state stays alive as long as the actions
  // that use it do.
  acts->setTakeover = [held](bool on) {
    EXPECT_TRUE(on);
    return held->wait();
  };
  v.ui->app = acts;
  // The UI is given the host as its window for the test and loses it again on the last line,
  // before the View destroys that host.
  v.ui->setWindow(v.host.get());
  auto* sw = v.find<QAbstractButton>("takeover");
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->accessibleName(), "Take over");
  EXPECT_EQ(v.text("master-line"), "Apps go online directly");
  sw->click();
  // From here until the release the call is under way. The checks that follow see the optimistic
  // state: the switch and the line already show the takeover on, while the snapshot still says
  // off.
  ASSERT_TRUE(WaitUntil([&] { return held->calls.load() == 1; }));
  Settle();
  EXPECT_TRUE(sw->isChecked()) << "the flip shows at once";
  EXPECT_EQ(v.text("master-line"), "Traffic goes through Zorel");
  EXPECT_FALSE(v.find<QWidget>("master")->isEnabled()) << "disabled while the change runs";
  held->release();
  ASSERT_TRUE(WaitUntil([&] { return !v.ui->toasts.Peek().empty(); }));
  Settle();
  EXPECT_EQ(v.ui->toasts.Peek().back(), "could not set the system proxy");
  // The count is still one. Putting the switch back is not taken for a tap and starts no second
  // change.
  EXPECT_EQ(held->calls.load(), 1);
  EXPECT_FALSE(sw->isChecked()) << "the flag never changed: the switch shows it again";
  EXPECT_EQ(v.text("master-line"), "Apps go online directly");
  EXPECT_EQ(v.text("master-word"), "Off");
  // The row itself flips the same way.
  auto* row = v.find<QAbstractButton>("master");
  row->click();
  // The held state is already open, so this second call fails without waiting, and its toast makes
  // two.
  ASSERT_TRUE(WaitUntil([&] { return v.ui->toasts.Peek().size() == 2; }));
  Settle();
  EXPECT_FALSE(sw->isChecked());
  v.ui->setWindow(nullptr);
}

TEST(PhoneSwitches, ATakeoverChangeThatWorkedKeepsTheFlipUntilTheFlagMoves) {
  HeroStillOn still;
  app::Snapshot s = Base();
  s.Takeover.On = false;
  View v = Build(s, false, "en", 390, 120, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneMasterRow(ui, p, parent); });
  auto acts = std::make_shared<Actions>();
  // The call reports success but no snapshot changes, which leaves a gap between the finished
  // change and the flag that should follow it. The flip has to survive that gap.
  acts->setTakeover = [](bool) { return Ok(); };
  v.ui->app = acts;
  auto* sw = v.find<QAbstractButton>("takeover");
  sw->click();
  // Waits for the end of the change. After this the switch is no longer held by a running call, so
  // the next checks are about snapshots alone.
  ASSERT_TRUE(WaitUntil([&] { return !v.ui->pending("takeover"); }));
  // A snapshot that says the same again leaves the flip alone; the new flag moves it.
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(sw->isChecked());
  // The flag first catches up with the flip, then goes off again. Going from on to off is a real
  // move of the flag, so the switch follows it, unlike the repeated off above.
  s.Takeover.On = true;
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(sw->isChecked());
  s.Takeover.On = false;
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(sw->isChecked());
  // While the change runs the row is disabled.
  s.Pending = {"takeover"};
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(v.find<QWidget>("master")->isEnabled());
  EXPECT_EQ(v.text("master-word"), "Stopping");
}

TEST(PhoneSwitches, AFailedLanChangeToastsAndPutsTheSwitchBack) {
  HeroStillOn still;
  app::Snapshot s = Base();
  // The LAN switch starts off in this snapshot, so off is the stored value that later flips are
  // compared with.
  s.Takeover.Port = 7890;
  View v = Build(s, false, "en", 390, 260, [](UI& ui, const theme::Pal& p, QWidget* parent) { return lanCards(ui, p, parent); });
  auto held = std::make_shared<Held>();
  auto acts = std::make_shared<Actions>();
  acts->setLan = [held](bool) { return held->wait(); };
  // A failed expectation still lets the held changes end, so the test never hangs at quit.
  std::unique_ptr<Held, void (*)(Held*)> releasing(held.get(), [](Held* h) { h->release(); });
  v.ui->app = acts;
  v.ui->setWindow(v.host.get());
  auto* sw = v.find<QAbstractButton>("lan");
  ASSERT_NE(sw, nullptr);
  sw->click();
  ASSERT_TRUE(WaitUntil([&] { return held->calls.load() == 1; }));
  Settle();
  EXPECT_TRUE(sw->isChecked());
  // The switch stays free while the change runs: flipping it back to the stored value starts
  // nothing, flipping it on again starts a second change.
  EXPECT_TRUE(sw->isEnabled());
  // Unlike the takeover, a running LAN change is not reported as pending, which goes with the
  // switch staying enabled.
  EXPECT_FALSE(v.ui->pending("lan"));
  sw->click();
  Settle();
  EXPECT_FALSE(sw->isChecked());
  // The first call is still held at this point. Had the flip back asked for a change too, the
  // count would be 2.
  EXPECT_EQ(held->calls.load(), 1);
  sw->click();
  // Two calls are now blocked in wait() at the same time, and a single release ends both.
  ASSERT_TRUE(WaitUntil([&] { return held->calls.load() == 2; }));
  Settle();
  EXPECT_TRUE(sw->isChecked());
  held->release();
  // Both calls fail and each adds a toast. Waiting for two makes sure neither is still running
  // when the final state of the switch is read.
  ASSERT_TRUE(WaitUntil([&] { return v.ui->toasts.Peek().size() >= 2; }));
  Settle();
  EXPECT_EQ(held->calls.load(), 2);
  EXPECT_EQ(v.ui->toasts.Peek().back(), "the settings could not be written");
  EXPECT_FALSE(sw->isChecked()) << "the stored value never changed: the switch shows it again";
  EXPECT_TRUE(sw->isEnabled());
  v.ui->setWindow(nullptr);
}

TEST(PhoneSwitches, FlippingLanBackToTheStoredValueStartsNoChange) {
  HeroStillOn still;
  app::Snapshot s = Base();
  View v = Build(s, false, "en", 390, 260, [](UI& ui, const theme::Pal& p, QWidget* parent) { return lanCards(ui, p, parent); });
  auto* sw = v.find<QAbstractButton>("lan");
  sw->click();  // headless: nothing starts, the switch keeps the flip
  Settle();
  EXPECT_TRUE(sw->isChecked());
  std::atomic<int> calls{0};
  auto acts = std::make_shared<Actions>();
  acts->setLan = [&](bool) {
    calls++;
    return Ok();
  };
  // The actions are attached after the first flip, so the tap back to off is the first one that
  // could reach setLan. A count of zero therefore speaks for that tap.
  v.ui->app = acts;
  sw->click();
  Settle();
  EXPECT_FALSE(sw->isChecked());
  EXPECT_EQ(calls.load(), 0);
  EXPECT_FALSE(v.ui->pending("lan"));
}

// ---- the mode line ----

TEST(PhoneModeLine, TapsAskForOtherModesOnly) {
  HeroStillOn still;
  app::Snapshot s = Base();
  View v = Build(s, false, "en", 390, 60, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneModeLine(ui, p, parent, 390); });
  std::mutex mu;
  // Collects the modes asked for. The lock is needed because the call may run on another thread
  // than the one that compares the list.
  std::vector<std::string> asked;
  auto acts = std::make_shared<Actions>();
  acts->setMode = [&](const std::string& m) {
    std::lock_guard l(mu);
    asked.push_back(m);
    return Ok();
  };
  v.ui->app = acts;
  auto* rule = v.find<QAbstractButton>("mode-rule");
  auto* global = v.find<QAbstractButton>("mode-global");
  ASSERT_TRUE(rule && global);
  EXPECT_TRUE(rule->isChecked());
  EXPECT_EQ(rule->accessibleName(), "Rule mode");
  // Two taps in a row: the one on the mode already in use must ask for nothing, the one on
  // "global" must ask once.
  rule->click();
  global->click();
  ASSERT_TRUE(WaitUntil([&] { return !v.ui->pending("mode"); }));
  Settle();
  // The call succeeded, yet the checked segment follows the snapshot and not the tap. Compare the
  // switches, which keep their flip.
  EXPECT_TRUE(rule->isChecked()) << "the snapshot still says rule";
  EXPECT_FALSE(global->isChecked());
  s.Pending = {"mode"};
  v.ui->setSnapshot(s);
  Settle();
  // With a mode change pending, a tap on a third mode is ignored.
  v.find<QAbstractButton>("mode-direct")->click();
  Settle();
  std::lock_guard l(mu);
  // Three taps were made, on rule, global and direct, and a single request came of them.
  EXPECT_EQ(asked, std::vector<std::string>{"global"});
  // The checked segment's label shimmers while the change runs.
  auto* label = rule->findChild<controls::Text*>("mode-label");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->property("shimmer").toBool());
}

TEST(PhoneModeLine, ChineseAt320) {
  HeroStillOn still;
  for (bool dark : {false, true}) {
    View v = Build(Base(), dark, "zh", 320, 60,
                   [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneModeLine(ui, p, parent, 320); });
    v.draw(std::string("phone-mode-320-zh-") + (dark ? "dark" : "light"));
    EXPECT_TRUE(Shows(v.host.get(), "规则模式"));
    EXPECT_TRUE(Shows(v.host.get(), "直连模式"));
  }
  // The checked pill: paper mixed 16 % toward ink on a dark skin, card on a light one, no fill
  // on a bracket skin (the track shows through).
  struct Fill {
    bool dark;
    std::string pick;
  };
  // One case for each branch of the expected color below. The empty string leaves the skin's pick
  // style unset.
  for (const Fill& f : std::vector<Fill>{{false, ""}, {true, ""}, {false, "bracket"}}) {
    theme::Pal p = f.dark ? phonetest::Dark() : phonetest::Light();
    View v = Build(Base(), f.dark, "zh", 320, 44,
                   [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneModeLine(ui, p, parent, 320); },
                   [&](theme::Pal& q) { q.pick = f.pick; });
    QImage img = RenderWidget(v.host.get(), 320, 44);
    // The outer palette p was not dressed, but the pick style is the one thing that differs, so
    // its colors still serve for the expected value.
    theme::Color want = !f.pick.empty() ? p.hair2 : f.dark ? theme::Mix(p.paper, p.ink, 0.16) : p.card;
    // Over the paper: a translucent role shows blended with it.
    QColor c = controls::Q(want), paper = controls::Q(p.paper);
    double a = c.alphaF();
    // Ordinary alpha blending, channel by channel. A channel of 0 at alpha 0.1 over paper of 255
    // gives 255 * 0.9 = 229.5, cut to 229. An opaque color has alpha 1 and comes out unchanged.
    QColor w(static_cast<int>(paper.red() * (1 - a) + c.red() * a), static_cast<int>(paper.green() * (1 - a) + c.green() * a),
             static_cast<int>(paper.blue() * (1 - a) + c.blue() * a));
    // Ten pixels from the left edge and halfway down the 44 px row: inside the first segment, the
    // checked one, and left of its label.
    QColor got = img.pixelColor(10, 22);
    std::string name = std::string(f.dark ? "dark" : "light") + " " + f.pick;
    // The margin of 6 steps per channel leaves room for rounding in the blend and in the renderer,
    // while a wrong fill should miss by more in some channel.
    EXPECT_NEAR(got.red(), w.red(), 6) << name;
    EXPECT_NEAR(got.green(), w.green(), 6) << name;
    EXPECT_NEAR(got.blue(), w.blue(), 6) << name;
  }
  // Narrow enough, the short words stand in.
  View v = Build(Base(), false, "zh", 200, 60, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneModeLine(ui, p, parent, 200); });
  v.draw("phone-mode-200-zh-light");
  EXPECT_TRUE(Shows(v.host.get(), "规则"));
}

// ---- the hero face ----

app::Snapshot HeroSnap(const std::string& state, bool rtl) {
  // Starts from the stored fixture and bends it to one state. With rtl the hero route is left
  // empty, so the hero falls back to the default group, whose node becomes the third one, with the
  // Hebrew name. Otherwise it shows "g1" and its long Chinese name.
  app::Snapshot s = Fixture("ok.json");
  s.Settings = settings::Defaults();
  s.Settings->HeroRoute = rtl ? "" : "g1";
  if (rtl)
    for (auto& r : s.Routes)
      if (r.ID == "default") r.Node = s.Nodes[2].Name;
  s.Exit = app::Exit{s.Nodes[2].Name, s.Nodes[2].Where};
  // Marks the nodes as tested, whatever the fixture says, so the delay row has results to show.
  for (auto& n : s.Nodes) n.Tested = true;
  // The three states need different fields: "starting" is a pending change, "off" clears the flag
  // along with the state word, and "tun" is a failed TUN with the takeover itself still on.
  if (state == "starting") s.Pending = {"takeover"};
  if (state == "off") {
    s.Takeover.On = false;
    s.State = "off";
  }
  if (state == "tun") s.Takeover.Tun.Status = "error";
  return s;
}

TEST(PhoneHeroFace, NormalFaceByState) {
  HeroStillOn still;
  struct Case {
    std::string state, en, zh;
  };
  // Three states, two headlines, two skins and two languages make 24 views, each kept as a picture
  // under its own name.
  const std::vector<Case> cases = {
      {"starting", "Starting", "正在开启"}, {"off", "Off", "未接管"}, {"tun", "TUN didn't start", "TUN 没有启动"}};
  for (const auto& c : cases)
    for (bool rtl : {false, true})
      for (bool dark : {false, true})
        for (const std::string lang : {"en", "zh"}) {
          app::Snapshot s = HeroSnap(c.state, rtl);
          View v = Build(s, dark, lang, 390, 400,
                         [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroNormal(ui, p, parent, 390); });
          std::string name = "phone-hero-" + c.state + (rtl ? "-rtl-" : "-cjk-") + (dark ? "dark-" : "light-") + lang;
          v.draw(name);
          std::string head = rtl ? "טל אביב 03" : "东京 01 · 很长很长的节点名字 Premium IPLC";
          // The headline depends on the group's node alone. Neither the state nor the language may
          // change it, not even when the takeover is off.
          EXPECT_EQ(v.text("hero-headline"), head) << name;
          EXPECT_EQ(v.text("master-word"), lang == "en" ? c.en : c.zh) << name;
          EXPECT_NE(v.find<QWidget>("phone-mode"), nullptr) << name;
          EXPECT_NE(v.find<QWidget>("way-row"), nullptr) << name;
          auto* word = v.host->findChild<controls::Text*>("master-word");
          // The word shimmers just while the change is pending; "off" and "tun" are settled
          // states.
          EXPECT_EQ(word->property("shimmer").toBool(), c.state == "starting") << name;
          // The shimmer stands still under the still flag.
          for (auto* a : word->findChildren<QVariantAnimation*>())
            EXPECT_NE(a->state(), QAbstractAnimation::Running) << name;
        }
}

TEST(PhoneHeroFace, GroupButtonPillAndBusyHeadline) {
  HeroStillOn still;
  app::Snapshot s = Base();
  s.Routes[0].Name = "Streaming";
  s.Settings->HeroRoute = "g1";
  // The pending switch belongs to the default group while the hero shows "g1". The headline must
  // not shimmer for another group's change.
  s.Pending = {"node:default"};
  View v = Build(s, false, "en", 390, 400, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroNormal(ui, p, parent, 390); });
  auto* group = v.find<QAbstractButton>("hero-route");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->accessibleName(), "Exit for Streaming · Show another route group");
  auto* pill = v.find<QAbstractButton>("pick-node");
  ASSERT_NE(pill, nullptr);
  // The visible label has little room, so the nine letters of "Streaming" are cut to seven and an
  // ellipsis. The accessible name keeps the whole word for a screen reader.
  EXPECT_TRUE(Shows(pill, "Change Streami…'s node")) << Texts(pill).join("|").toStdString();
  EXPECT_EQ(pill->accessibleName(), "Change Streaming's node");
  EXPECT_FALSE(v.host->findChild<controls::Text*>("hero-headline")->property("shimmer").toBool());
  // 230 is the delay of Frankfurt 02, the node of "g1". The default group's node would give 84.
  EXPECT_EQ(v.text("delay-ms"), "230");
  // The pill reaches 8 px above and below the delay row, which stays 28 high: the block under
  // the headline is 2 + 28 and the 8 px of padding the pill stands in, uncut.
  {
    QWidget* block = v.find<QWidget>("hero-block");
    QWidget* exit = v.find<QWidget>("hero-exit");
    QWidget* swap = v.find<QWidget>("hero-swap");
    QWidget* delay = v.find<QWidget>("delay");
    ASSERT_TRUE(block && exit && swap && delay);
    QWidget* col = swap->parentWidget();
    // 44 is the 28 px of the delay row plus 8 px above and 8 px below.
    EXPECT_EQ(pill->height(), 44);
    EXPECT_EQ(swap->height(), 44);
    // QRect::bottom() is the last pixel inside, so the edge is bottom() + 1. The row starts 2 px
    // below that edge and the pill reaches 8 px higher, so the swap area overlaps the exit by 6
    // px.
    EXPECT_EQ(swap->geometry().top(), exit->geometry().bottom() + 1 + 2 - 8);
    EXPECT_EQ(swap->geometry().bottom() + 1, col->height()) << "8 px under the row, inside the column";
    EXPECT_NEAR(delay->geometry().center().y(), swap->geometry().center().y(), 1);
    // The sum is the exit's height plus 42, with 76 as the least. An exit of 30 px gives 72, so
    // the block stays at 76; one of 40 px gives 82.
    EXPECT_EQ(block->height(), std::max(76, 4 + exit->height() + 2 + 28 + 8));
  }
  group->click();
  EXPECT_TRUE(v.ui->phone.heroPick.Peek());
  pill->click();
  // The pill leads to the detail page of the group the hero shows, which is "g1" and not the
  // default.
  EXPECT_EQ(v.ui->home.x.Peek(), "routes");
  EXPECT_EQ(v.ui->home.sub.Peek(), "g1");
  // This group's node switch shimmers the headline; direct mode offers no change at all.
  s.Pending = {"node:g1"};
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(v.host->findChild<controls::Text*>("hero-headline")->property("shimmer").toBool());
  s.Mode = "direct";
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_EQ(v.find<QWidget>("pick-node"), nullptr);
  // The lookup asks for a button, so a plain widget of that name may still be there.
  EXPECT_EQ(v.find<QAbstractButton>("hero-exit"), nullptr) << "the headline is not tappable";
  EXPECT_EQ(v.find<QAbstractButton>("hero-route")->accessibleName(), "Direct mode · no traffic goes by a node");
  v.find<QAbstractButton>("hero-route")->click();
  // The flag may still be set from the tap on the group button above. It is cleared so that the
  // next tap is judged by itself.
  v.ui->phone.heroPick.Set(false);
  v.find<QAbstractButton>("hero-route")->click();
  EXPECT_FALSE(v.ui->phone.heroPick.Peek()) << "no picker outside rule mode";
}

TEST(PhoneHeroFace, FailedTestShowsTheFailureWord) {
  HeroStillOn still;
  app::Snapshot s = Base();
  // A node that was tested and has a delay of 0 counts as failed: the failure word takes the place
  // of the number.
  s.Nodes[0].Delay = 0;
  View v = Build(s, false, "en", 390, 400, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroNormal(ui, p, parent, 390); });
  EXPECT_EQ(v.find<QWidget>("delay"), nullptr);
  EXPECT_TRUE(Shows(v.host.get(), "Timeout"));
}

// ---- chip and sheets ----

TEST(PhoneIssueChip, FirstItemAndTheCountOfTheRest) {
  HeroStillOn still;
  app::Snapshot s = Base();
  s.State = "degraded";
  app::Issue a{"warn", "Some nodes are down", "3 nodes down", "", "", ""};
  s.FirstIssue = a;
  // The count covers the further items alone: one first issue and three more read "+3", not "+4".
  s.More = {a, a, a};
  View v = Build(s, false, "en", 390, 60, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneIssueChip(ui, p, parent); });
  auto* chip = v.find<QAbstractButton>("state-issue");
  ASSERT_NE(chip, nullptr);
  // The state list's short text of an issue is its text (the window's state items).
  EXPECT_EQ(v.text("state-issue-text"), "Some nodes are down +3");
  EXPECT_EQ(chip->accessibleName(), "See how things stand · Some nodes are down +3");
  chip->click();
  EXPECT_TRUE(v.ui->stateOpen.Peek());
  // With no issue left the chip is taken out altogether, so the lookup finds nothing, not even a
  // hidden widget.
  s.FirstIssue.reset();
  s.More.clear();
  s.State = "ok";
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_EQ(v.find<QWidget>("state-issue"), nullptr);
}

TEST(PhoneStateSheet, BodyRendersAndOtherDialogsCloseIt) {
  HeroStillOn still;
  for (bool dark : {false, true})
    for (const std::string lang : {"en", "zh"}) {
      app::Snapshot s = Base();
      s.State = "degraded";
      s.FirstIssue = app::Issue{"error", "טל אביב 03 <b>down</b> 很长很长的节点名字不能用了", "节点不通", "", "", ""};
      s.More = {app::Issue{"warn", "Subscription “我的机场” failed to update", "Update failed", "", "", ""}};
      View v = Build(s, dark, lang, 390, 260,
                     [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneStateBody(ui, p, parent); });
      v.draw(std::string("phone-state-sheet-") + (dark ? "dark-" : "light-") + lang);
      EXPECT_TRUE(Shows(v.host.get(), "טל אביב 03 <b>down</b> 很长很长的节点名字不能用了")) << "as plain text";
      EXPECT_NE(v.find<QWidget>("issue-1"), nullptr);
      // The calm face and the list exclude each other: it is missing here and present in the view
      // without issues below.
      EXPECT_EQ(v.find<QWidget>("calm"), nullptr);
    }
  View calm = Build(Base(), false, "en", 390, 200, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneStateBody(ui, p, parent); });
  calm.draw("phone-state-sheet-calm-light-en");
  EXPECT_NE(calm.find<QWidget>("calm"), nullptr);
  // The sheet closes when the quit question, a dropped backup or a link's dialog opens.
  for (int which = 0; which < 3; ++which) {
    // Each pass builds a fresh view, so no dialog flag from the pass before is still set.
    View v = Build(Base(), false, "en", 390, 200, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneStateSheet(ui, p, parent); });
    v.ui->stateOpen.Set(true);
    Settle();
    // The sheet stays open after settling by itself, so the closing seen next is due to the other
    // dialog.
    EXPECT_TRUE(v.ui->stateOpen.Peek());
    if (which == 0) v.ui->quitOpen.Set(true);
    if (which == 1) v.ui->drop.open.Set(true);
    if (which == 2) v.ui->link.open.Set(true);
    Settle();
    EXPECT_FALSE(v.ui->stateOpen.Peek()) << which;
  }
}

TEST(PhoneHeroSheet, OptionsAndClosingWhenThereIsNothingToPick) {
  i18n::Set("en");
  app::Snapshot s = Base();
  View v = Build(s, false, "en", 390, 200, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroSheet(ui, p, parent); });
  // The default group comes first although Base() lists "g1" ahead of it. The last field is the
  // name of the node the group exits by, without the suffix that Node() adds to the internal name.
  std::vector<phoneOpt> want = {{"default", "Default", "", "Tokyo 01"}, {"g1", "AI", "", "Frankfurt 02"}};
  EXPECT_EQ(phoneHeroOptions(*v.ui), want);
  v.ui->phone.heroPick.Set(true);
  Settle();
  EXPECT_TRUE(v.ui->phone.heroPick.Peek());
  // Outside rule mode there is no group to choose, so an open sheet has to close without a tap.
  s.Mode = "global";
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(v.ui->phone.heroPick.Peek());
}

// ---- the LAN and gateway cards ----

// The gateway view as the controller makes it: in use on a LAN where this computer has an
// address (or not wanted at all), behind a firewall or not.
Json GatewayView(bool wanted, bool firewall) {
  // Feeds made-up facts to the controller's own gatewayView, so the cards are tested with the
  // shape of data they get in use. A gateway that is not wanted keeps the short facts, with no
  // network probed; a wanted one gets an address, forwarding and DNS, and the firewall as asked.
  settings::Settings st = settings::Defaults();
  st.Gateway = wanted;
  st.Tun = true;
  st.Paused = false;
  app::GatewayFacts f{.tunStatus = "on", .ready = true};
  if (wanted)
    f = app::GatewayFacts{.tunStatus = "on", .ready = true, .probed = true,
                          .net = {.IP = "192.0.2.7", .Firewall = firewall}, .forwarding = true, .dns = true};
  Json v = app::gatewayView(st, f);
  // Checks the input as well: if the facts stop being enough for "on", the failure shows here with
  // the full view and not as a puzzling card text later.
  EXPECT_EQ(v["status"], wanted ? "on" : "off") << v.dump();
  return v;
}

TEST(PhoneLanCards, BodiesAndTheFirewallWarning) {
  HeroStillOn still;
  struct Case {
    std::string name;
    bool lan;
    std::string addr;
    bool gateway, firewall;
    std::string shows;
    bool warn;
  };
  // The first case has a firewall but no gateway and expects no warning; the warning needs both.
  // The last two cases differ in the firewall alone.
  const std::vector<Case> cases = {
      {"off", false, "", false, true, "Local port 7890", false},
      {"on with an address", true, "192.0.2.7", false, false, "Port 7890 · HTTP and SOCKS5 share one port", false},
      {"on without an address", true, "", false, false,
       "This computer has no LAN address yet: connect it to Wi‑Fi or a cable first.", false},
      {"gateway on behind a firewall", false, "", true, true, "Local port 7890", true},
      {"gateway on, no firewall", false, "", true, false, "Local port 7890", false},
  };
  for (const auto& c : cases)
    for (bool dark : {false, true}) {
      app::Snapshot s = Base();
      s.Takeover.Port = 7890;
      s.Takeover.Lan = c.lan;
      s.Takeover.LanAddr = c.addr;
      s.Takeover.Gateway = GatewayView(c.gateway, c.firewall);
      View v = Build(s, dark, "en", 390, 420, [](UI& ui, const theme::Pal& p, QWidget* parent) { return lanCards(ui, p, parent); });
      std::string name = c.name;
      // Turns the case's name into part of a file name: "gateway on, no firewall" becomes
      // "gateway-on--no-firewall".
      for (auto& ch : name)
        if (ch == ' ' || ch == ',') ch = '-';
      v.draw("phone-lan-" + name + (dark ? "-dark" : "-light"));
      EXPECT_TRUE(Shows(v.host.get(), QString::fromStdString(c.shows))) << c.name << ": " << Texts(v.host.get()).join(" | ").toStdString();
      EXPECT_EQ(v.find<QWidget>("lan-fw") != nullptr, c.warn) << c.name;
      // The warning stands 10 px under the cards (their 14, less its 4); else 14 stay.
      {
        QWidget* cards = v.find<QWidget>("lan-cards");
        QWidget* card = v.find<QWidget>("gw-card");
        ASSERT_TRUE(cards && card) << c.name;
        // The space between the lower of the two cards and the end of their box. The extra 1 is
        // there because bottom() is the last pixel inside: a box of 300 px whose lowest card has
        // bottom() 285 leaves 300 - 285 - 1 = 14.
        int under = cards->height() - std::max(card->geometry().bottom(), v.find<QWidget>("lan-card")->geometry().bottom()) - 1;
        EXPECT_EQ(under, c.warn ? 10 : 14) << c.name;
        if (QWidget* fw = v.find<QWidget>("lan-fw")) {
          // The warning begins exactly where the box of cards ends, so the 10 px measured above
          // are the whole gap. Both points are mapped to the host, since the two widgets may have
          // different parents.
          EXPECT_EQ(fw->mapTo(v.host.get(), QPoint()).y(), cards->mapTo(v.host.get(), QPoint()).y() + cards->height());
        }
      }
      EXPECT_NE(v.find<QWidget>("gw-card"), nullptr) << c.name;
      // Both switches take the phone's size: the gateway's is the desktop's own switch.
      for (const char* key : {"lan", "gateway"}) {
        QWidget* sw = v.find<QWidget>(key);
        ASSERT_NE(sw, nullptr) << key;
        // The two switches come from different places, so their sizes are compared with the same
        // fixed value to keep the cards alike.
        EXPECT_EQ(sw->size(), QSize(51, 31)) << key << " in " << c.name;
      }
      if (!c.addr.empty()) { EXPECT_NE(v.find<QWidget>("lan-copy"), nullptr) << c.name; }
      // rfind with start 0 can match at the very beginning alone, which makes it a test for the
      // prefix. What follows the prefix is left open.
      if (c.gateway) EXPECT_EQ(v.text("gw-status").rfind("Active · ", 0), 0u) << v.text("gw-status");
      else EXPECT_EQ(v.text("gw-status"), "Not in use");
    }
  // Chinese renders of both cards on.
  app::Snapshot s = Base();
  s.Takeover.Port = 7890;
  s.Takeover.Lan = true;
  s.Takeover.LanAddr = "192.0.2.7";
  s.Takeover.Gateway = GatewayView(true, true);
  View zh = Build(s, false, "zh", 390, 460, [](UI& ui, const theme::Pal& p, QWidget* parent) { return lanCards(ui, p, parent); });
  zh.draw("phone-lan-on-zh-light");
  EXPECT_TRUE(Shows(zh.host.get(), "允许局域网连接"));
  // The touch edition shows the LAN card alone, in its own words.
  phoneFlags().mobile = true;
  s.Takeover.LanAddr = "";
  // The touch flag is read while the cards are built, so it is on just around this call. It goes
  // off before the checks, since a flag left on would change the views that later tests build.
  View m = Build(s, false, "zh", 390, 300, [](UI& ui, const theme::Pal& p, QWidget* parent) { return lanCards(ui, p, parent); });
  phoneFlags().mobile = false;
  m.draw("phone-lan-mobile-zh-light");
  EXPECT_EQ(m.find<QWidget>("gw-card"), nullptr);
  EXPECT_EQ(m.find<QWidget>("lan-fw"), nullptr);
  EXPECT_TRUE(Shows(m.host.get(), "这台手机还没有局域网地址：先连上 Wi‑Fi 或网线。")) << Texts(m.host.get()).join(" | ").toStdString();
}

// ---- the group exits and the add-rule sheet ----

TEST(PhoneGroupExit, LineShowsTheNodeAndResult) {
  HeroStillOn still;
  app::Snapshot s = Fixture("ok.json");
  for (auto& n : s.Nodes) n.Tested = true;
  View v = Build(s, false, "en", 260, 40, [](UI& ui, const theme::Pal& p, QWidget* parent) {
    // The line is built for one group looked up by id, independent of the group the hero shows.
    return phoneGroupExit(ui, p, parent, ui.route("g1"));
  });
  v.draw("phone-group-exit-light-en");
  EXPECT_EQ(v.text("group-exit-text"), "东京 01 · 很长很长的节点名字 Premium IPLC");
  EXPECT_EQ(v.text("group-exit-result"), "100 ms");
  // The node switch of this very group is pending, so its line shimmers. The key is the group's id
  // after "node:".
  s.Pending = {"node:g1"};
  v.ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(v.host->findChild<controls::Text*>("group-exit-text")->property("shimmer").toBool());
}

TEST(PhoneAddRule, ButtonOpensTheSheetAndThePausedNoteLeadsToProviders) {
  HeroStillOn still;
  app::Snapshot s = Base();
  s.Imported = Json{{"name", "<i>Work</i> 配置"}};
  // Puts the button, the note and the sheet into one widget so that a single view covers the path
  // between them. The sheet gets a parent but no place in the layout: it is not part of the
  // column.
  View v = Build(s, false, "en", 390, 260, [](UI& ui, const theme::Pal& p, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->addWidget(phoneAddRuleButton(ui, p, w));
    l->addWidget(phoneAddRuleNote(ui, p, w));
    phoneAddRuleSheet(ui, p, w);
    return w;
  });
  v.draw("phone-add-rule-paused-light-en");
  auto* b = v.find<QAbstractButton>("add-rule");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->accessibleName(), "＋ Add rule");
  b->click();
  EXPECT_TRUE(v.ui->phone.addRule.Peek());
  // The name is expected with its tags, as plain text inside the quotation marks. It comes from an
  // imported configuration and must not be read as markup.
  EXPECT_NE(v.text("add-rule-note").find("“<i>Work</i> 配置”"), std::string::npos);
  // The detail page is set to "routes" first, so that the link to the providers has something to
  // clear. It must close the sheet, empty the detail page and switch the main page.
  v.ui->home.x.Set("routes");
  v.find<QAbstractButton>("to-providers")->click();
  EXPECT_FALSE(v.ui->phone.addRule.Peek());
  EXPECT_EQ(v.ui->home.x.Peek(), "");
  EXPECT_EQ(v.ui->page.Peek(), "providers");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The touch edition drops the row of ways but keeps the master switch. The flag is on for the
// build alone and off again before the checks.
TEST(PhoneWayRow, NoneInTheTouchEdition) {
  HeroStillOn still;
  phoneFlags().mobile = true;
  View v = Build(Base(), false, "en", 390, 400, [](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroNormal(ui, p, parent, 390); });
  phoneFlags().mobile = false;
  EXPECT_EQ(v.find<QWidget>("way-row"), nullptr);
  EXPECT_NE(v.find<QWidget>("master"), nullptr);
}

// The collapsed hero comes in two kinds, and the same expectations hold for both: the node's name,
// a dot for the state and the takeover switch.
TEST(PhoneHeroStrip, HeadlineDotAndSwitch) {
  HeroStillOn still;
  for (const std::string kind : {"strip", "mini"}) {
    app::Snapshot s = Base();
    // The takeover is on and the state word is "ok", yet the TUN failed. The dot must take the
    // warning color for that reason alone.
    s.Takeover.Tun.Status = "error";
    View v = Build(s, false, "en", 390, 56,
                   [&](UI& ui, const theme::Pal& p, QWidget* parent) { return phoneHeroStrip(ui, p, parent, kind); });
    v.draw("phone-hero-" + kind + "-light-en");
    EXPECT_EQ(v.text("hero-headline"), "Tokyo 01") << kind;
    auto* dot = v.find<controls::Box>("hero-strip-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->look.fill(), phonetest::Light().warn) << "TUN didn't start";
    auto* sw = v.find<QAbstractButton>("takeover");
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(sw->accessibleName(), "Take over");
    // The band's gap is 8, and its switch is the hero's shared one.
    EXPECT_EQ(sw->geometry().left() - dot->geometry().right() - 1, 8) << kind;
    // The switch must carry the same match as the hero's own, as that is what identifies the two
    // as one shared element.
    EXPECT_EQ(home::MatchOf(sw), home::heroSwitchMatch()) << kind;
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui::phonetest {
namespace {

// The narrow window's open hero shows the TUN card under "What it takes over", and a screen
// reader finds it there.
TEST(PhoneHeroExpanded, ShowsTheTunCard) {
  // The UI is declared before the host, so it outlives the widgets that refer to it.
  auto ui = UIOf(Base());
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(390, 760);
  QWidget* v = nullptr;
  kit::Build(&host, [&] { v = home::HeroExpandedPhone(*ui, p, &host, 390); });
  // The host has no layout, so the view has to be given its size by hand before it is shown.
  v->setGeometry(0, 0, 390, 760);
  host.show();
  ui::testing::Settle();
  EXPECT_TRUE(ui::testing::Shows(v, "What it takes over"));
  auto* card = v->findChild<QWidget*>("tun-card");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisibleTo(v));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(a, nullptr);
  bool named = false;
  // Walks the card's accessible tree from the card down and is satisfied by one element whose name
  // contains "TUN". A child index can give a null interface, hence the check at the top.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* i) {
    if (!i) return;
    if (i->text(QAccessible::Name).contains("TUN")) named = true;
    for (int c = 0; c < i->childCount(); ++c) walk(i->child(c));
  };
  walk(a);
  EXPECT_TRUE(named);
}

// The narrow window's open hero ends with the TUN card: the developer tools and download
// sources are the phone takeover page's, not the hero's, even with tools and sources listed.
TEST(PhoneHeroExpanded, EndsWithTheTunCard) {
  i18n::Set("en");
  app::Snapshot s = Base();
  devtools::Tool tool;
  tool.ID = "shell";
  tool.State = "off";
  // A tool and a source are listed on purpose. With empty lists the sections could be missing for
  // lack of data, and the test would prove nothing.
  s.Tools = {tool};
  devtools::Source src;
  src.ID = "npm";
  src.Tool = "npm";
  src.Probes = {{"", 40, true}};
  s.Sources = {src};
  auto ui = UIOf(s);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(390, 760);
  QWidget* v = nullptr;
  kit::Build(&host, [&] { v = home::HeroExpandedPhone(*ui, p, &host, 390); });
  v->setGeometry(0, 0, 390, 760);
  host.show();
  ui::testing::Settle();
  ASSERT_NE(v->findChild<QWidget*>("tun-card"), nullptr);
  for (const char* name : {"tools-section", "sources-section"}) EXPECT_EQ(v->findChild<QWidget*>(name), nullptr) << name;
  // Looks for the summary sentences too, so the sections cannot come back under other object names
  // unnoticed.
  EXPECT_FALSE(ui::testing::Shows(v, "1 developer tools aren't on the proxy"));
  EXPECT_FALSE(ui::testing::Shows(v, "All 1 download sources answer"));
  i18n::Set("zh");
}

// In the narrow window the TUN card's stack is the phone's choice row keyed "tun-stack": it
// shows the stack in use, opens the pick list, and a pick is saved; widened, the card takes
// the segmented control. Its "TUN" title is the TUN way's shared element.
TEST(PhoneHeroExpanded, TunStackIsThePhonesChoiceRow) {
  app::Snapshot s = Base();
  s.Settings->TunStack = "system";
  auto ui = UIOf(s);
  ui->winW.Set(390);
  std::mutex mu;
  // Plays the controller's saved settings. Both lambdas take the lock, because a save may run on
  // another thread than the test's own checks; readers get a copy.
  settings::Settings stored = *s.Settings;
  auto a = std::make_shared<Actions>();
  a->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
    std::lock_guard lock(mu);
    change(stored);
    return {};
  };
  a->storedSettings = [&] {
    std::lock_guard lock(mu);
    return stored;
  };
  // The actions are attached before the widgets are built, so the card works with them from its
  // first reading.
  ui->app = a;
  theme::Pal p = Light();
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(390, 760);
  QWidget* v = nullptr;
  kit::Build(&host, [&] { v = home::HeroExpandedPhone(*ui, p, &host, 390); });
  v->setGeometry(0, 0, 390, 760);
  host.show();
  ui::testing::Settle();
  auto* card = v->findChild<QWidget*>("tun-card");
  ASSERT_NE(card, nullptr);
  QImage img = RenderWidget(&host, 390, 760);
  ui::testing::Keep(img, "phone-hero-expanded-tun-card-light-en");
  EXPECT_EQ(home::MatchOf(card->findChild<QWidget*>("tun-title")), home::entryMatch("tun"));
  auto* row = card->findChild<QAbstractButton*>("tun-stack");
  ASSERT_NE(row, nullptr);
  // Both forms of the control carry the name "tun-stack". The absence of a segment inside it tells
  // that this is the narrow form.
  EXPECT_EQ(row->findChild<QWidget*>("segment-0"), nullptr);
  auto* value = row->findChild<controls::Text*>("choice-value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text().toStdString(), "system");
  EXPECT_EQ(row->accessibleName().toStdString(), "Stack, system");
  row->click();
  ui::testing::Settle();
  ASSERT_TRUE(phoneSheetOpen(row, "pick:tun-stack")->Peek());
  QAbstractButton* gvisor = nullptr;
  // More than one pick list can hold a row named "pick:2", so the visible one is taken.
  for (auto* b : host.findChildren<QAbstractButton*>("pick:2"))
    if (b->isVisible()) gvisor = b;
  ASSERT_NE(gvisor, nullptr);
  gvisor->click();
  // Waits for the save itself, under the same lock the save takes. The stored spelling is
  // "gvisor", the shown one "gVisor".
  ASSERT_TRUE(ui::testing::WaitUntil([&] {
    std::lock_guard lock(mu);
    return stored.TunStack == "gvisor";
  }));
  // The snapshot is not changed in this test and still says "system", so the new value the row
  // shows after this wait cannot come from there.
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_EQ(value->text().toStdString(), "gVisor");
  // A wide window: the segmented control, keyed the same.
  ui->winW.Set(900);
  ui::testing::Settle();
  // The lookup is repeated because the old row does not serve for the wide form: the name is the
  // same, but what is found now is not a button and holds the segments.
  auto* seg = card->findChild<QWidget*>("tun-stack");
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(qobject_cast<QAbstractButton*>(seg), nullptr);
  EXPECT_NE(seg->findChild<QAbstractButton*>("segment-2"), nullptr);
}

// The bar's landed exit follows the hero record while the bar shows: a new headline is painted,
// named in its tooltip and given its width in the row, without the user scrolling again.
TEST(PhoneHeroExpanded, TheBarsExitFollowsANewHeadline) {
  kit::SetStill(true);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    app::Snapshot s = Base();
    auto ui = UIOf(s);
    ui->winW.Set(390);
    theme::Pal p = dark ? Dark() : Light();
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    // The host is much lower than in the tests above, which leaves the content room to scroll.
    host.resize(390, 420);
    QWidget* v = nullptr;
    kit::Build(&host, [&] { v = home::HeroExpandedPhone(*ui, p, &host, 390); });
    v->setGeometry(0, 0, 390, 420);
    host.show();
    ui::testing::Settle();
    auto* scroll = v->findChild<QScrollArea*>("hero-scroll");
    ASSERT_NE(scroll, nullptr);
    // Scrolls the headline away, so that the exit lands in the bar. The position is not touched
    // again, which makes the later changes the work of the snapshot.
    scroll->verticalScrollBar()->setValue(120);
    ui::testing::Settle();
    auto* fly = v->findChild<QWidget*>("hero-bar-exit");
    auto* room = v->findChild<QWidget*>("exit-room");
    auto* mode = v->findChild<QWidget*>("bar-mode");
    ASSERT_TRUE(fly && room && mode);
    ASSERT_TRUE(fly->isVisibleTo(&host));
    EXPECT_TRUE(fly->toolTip().contains("Tokyo 01")) << fly->toolTip().toStdString();
    // The widths before the change are kept for comparison, since the absolute values depend on
    // the font.
    int roomBefore = room->width(), flyBefore = fly->width();
    ASSERT_GT(roomBefore, 0);
    const std::string longer = "Tokyo 01 Premium Dedicated";
    // The display name alone changes. The route refers to the node by its internal name, so it
    // still finds the same node.
    s.Nodes[0].Display = longer;
    ui->setSnapshot(s);
    ui::testing::Settle();
    EXPECT_TRUE(fly->toolTip().contains(QString::fromStdString(longer))) << fly->toolTip().toStdString();
    EXPECT_GT(fly->width(), flyBefore + 20);
    // The text and the room kept for it must grow together, each by more than 20 px. If the room
    // stayed behind, the longer name would run into the mode beside it.
    EXPECT_GT(room->width(), roomBefore + 20);
    // The mode stands 12 px after the room, so it has moved along with the wider name.
    EXPECT_EQ(mode->x(), room->x() + room->width() + 12);
    ui::testing::Keep(RenderWidget(&host, 390, 420), std::string("phone-hero-bar-new-headline-") + (dark ? "dark" : "light"));
  }
  kit::SetStill(false);
}

}  // namespace
}  // namespace zorel::ui::phonetest
