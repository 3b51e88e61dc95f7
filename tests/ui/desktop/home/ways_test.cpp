/*
 * Checks the choice of takeover ways and the exit lock's line, first as plain functions from a
 * snapshot to words, then as live widgets. Snapshots are filled in by hand; a widget test pushes
 * one into a UI with setSnapshot, lets the widgets catch up through Settle or Flush, and finds
 * them by object name. Clicks travel the other way, through the Actions callbacks, which here only
 * record what they were asked. Language and the motion switch are set through free functions and
 * outlive a test, so the tests set the language before they compare words.
 */
#include "ui/desktop/home/ways.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBoxLayout>

#include <mutex>

#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/reactive.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace {

using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// Gateway is filled in even when gw is false, as {"wanted": false}, so a record that merely exists
// can be told apart from one that is wanted.
app::Snapshot Taken(bool on, bool sys, bool tun, bool gw) {
  app::Snapshot s;
  s.Takeover.On = on;
  s.Takeover.System.Wanted = sys;
  s.Takeover.Tun.Wanted = tun;
  s.Takeover.Gateway = Json{{"wanted", gw}};
  return s;
}

TEST(Ways, NamesOfTheWaysInUse) {
  i18n::Set("en");
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string want;
  };
  std::vector<Case> cases = {
      {"not taken over, though wanted", Taken(false, true, true, true), ""},
      {"all three in order", Taken(true, true, true, true), "System proxy + TUN + Gateway"},
      {"TUN alone", Taken(true, false, true, false), "TUN"},
      {"a gateway record without its flag", Taken(true, true, false, false), "System proxy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(entryNames(c.s), " + "), c.want) << c.name;
  // On is true here, so the empty result has to come from the ways themselves and not from the
  // takeover being off. An array has no "wanted" key, and the names must cope with that shape.
  app::Snapshot odd = Taken(true, false, false, false);
  odd.Takeover.Gateway = Json::array();
  EXPECT_TRUE(entryNames(odd).empty());
}

TEST(Ways, NotesWhileBusy) {
  i18n::Set("en");
  app::Snapshot s;
  s.Takeover.Tun.Status = "install";
  // The last case expects the card's own note although this entry stays pending: the busy argument
  // decides, not the snapshot's Pending list.
  s.Pending = {"entry:tun"};
  struct Case {
    const char* id;
    bool busy;
    const char* status;
    std::string want;
  };
  // The install wording needs all three: the id "tun", busy, and the status "install". The "sys"
  // row keeps TUN's status at "install" to show that it doesn't leak into the other card's note.
  for (const auto& c : std::vector<Case>{{"tun", true, "install", "Installing; confirm in the system dialog…"},
                                         {"sys", true, "install", "Taking over…"},
                                         {"tun", true, "", "Taking over…"},
                                         {"tun", false, "install", "own"}}) {
    s.Takeover.Tun.Status = c.status;
    EXPECT_EQ(wayNote(s, c.id, c.busy, "own"), c.want) << c.id << c.busy << c.status;
  }
  s.Takeover.Tun.Status = "install";
  EXPECT_EQ(tunNote(s), "All apps · Needs authorization the first time");
  s.Takeover.Tun.Status = "on";
  EXPECT_EQ(tunNote(s), "All apps, including those that ignore the system proxy");
}

TEST(Ways, ExitLockLine) {
  i18n::Set("en");
  app::Snapshot s;
  EXPECT_FALSE(lockLine(s).shown);
  // An Entry with nothing filled in is enough to show the line; with no routes in the snapshot,
  // the list after the colon is empty.
  s.Takeover.Lock = app::Entry{};
  LockLine l = lockLine(s);
  EXPECT_TRUE(l.shown);
  EXPECT_EQ(l.text, "Exit lock · refusing via the system proxy: ");  // the prefix alone
  EXPECT_FALSE(l.error);
  app::RouteView a, b, c;
  a.Name = "AI";
  a.Locked = true;
  b.Name = "Media";
  c.Name = "<b>Work</b>";
  c.Locked = true;
  // Only the locked routes are named, in order and joined by a comma, so "Media" is left out. The
  // tags in the last name must come through as plain characters.
  s.Routes = {a, b, c};
  l = lockLine(s);
  EXPECT_EQ(l.text, "Exit lock · refusing via the system proxy: AI, <b>Work</b>");
  EXPECT_NE(l.tip.find("Without TUN"), std::string::npos);
  // A detail on the lock replaces both the text and the tip, even though two locked routes could
  // still be listed.
  s.Takeover.Lock->Detail = "held by policy";
  s.Takeover.Lock->Status = "error";
  l = lockLine(s);
  EXPECT_EQ(l.text, "held by policy");
  EXPECT_EQ(l.tip, "held by policy");
  EXPECT_TRUE(l.error);
}

// A click on a card only ever turns its way on: the system proxy for "sys", TUN otherwise.
TEST(Ways, CardsTurnTheirWayOn) {
  i18n::Set("en");
  auto a = std::make_shared<Actions>();
  // Guards calls, which the callbacks write while the test polls it; every access below takes this
  // lock, so the actions may run on another thread.
  std::mutex mu;
  std::vector<std::string> calls;
  a->setSystemProxy = [&](bool on) -> Status {
    std::lock_guard lock(mu);
    calls.push_back(std::string("sys:") + (on ? "on" : "off"));
    return Ok();
  };
  a->setTun = [&](bool on) -> Status {
    std::lock_guard lock(mu);
    calls.push_back(std::string("tun:") + (on ? "on" : "off"));
    return Ok();
  };
  auto ui = UI::newUI(a);
  app::Snapshot s;
  s.Takeover.Tun.Status = "install";
  ui->setSnapshot(s);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.resize(420, 300);
  auto* cards = EntryChoices(*ui, p, &host);
  cards->resize(420, 300);
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.show();
  Settle();
  auto* sys = cards->findChild<QAbstractButton*>("sys");
  auto* tun = cards->findChild<QAbstractButton*>("tun");
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(tun, nullptr);
  EXPECT_TRUE(Shows(sys, "System proxy"));
  EXPECT_TRUE(Shows(tun, "All apps · Needs authorization the first time"));
  sys->click();
  // The first call must have arrived before the second card is clicked; otherwise the order
  // compared below would not be fixed.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return calls.size() == 1;
  }));
  Settle();
  tun->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return calls.size() == 2;
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(calls, (std::vector<std::string>{"sys:on", "tun:on"}));
  }
  // While TUN is being installed its card says so; the busy system proxy card is taking over.
  s.Pending = {"entry:tun", "entry:sys"};
  ui->setSnapshot(s);
  Settle();
  tun = cards->findChild<QAbstractButton*>("tun");
  EXPECT_TRUE(Shows(tun, "Installing; confirm in the system dialog…"));
  EXPECT_TRUE(Shows(sys, "Taking over…"));
}

TEST(Ways, LockWordShowsOnlyWithALock) {
  i18n::Set("en");
  auto ui = UI::newUI(nullptr);
  app::Snapshot s;
  ui->setSnapshot(s);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  auto* line = LockWord(*ui, p, &host);
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.show();
  Settle();
  // Without a lock the text widget doesn't exist at all, rather than being present and hidden.
  EXPECT_EQ(line->findChild<QWidget*>("lock-text"), nullptr);
  // An error status with an empty detail: the wording stays the usual list of routes, and only the
  // colour changes to signal.
  s.Takeover.Lock = app::Entry{false, "error", "", false};
  app::RouteView r;
  r.Name = "<b>x</b>";
  r.Locked = true;
  s.Routes = {r};
  ui->setSnapshot(s);
  Settle();
  // The cast relies on the widget named "lock-text" being a controls::Text. A missing widget stays
  // null through the cast, so the assertion below still catches it.
  auto* t = static_cast<controls::Text*>(line->findChild<QWidget*>("lock-text"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text().toStdString(), "Exit lock · refusing via the system proxy: <b>x</b>");
  EXPECT_EQ(t->color(), p.signal);
}

// A card turning busy takes its wider border at once; only its colours move, over 150 ms.
TEST(Ways, OnlyTheColoursMove) {
  // Colour changes must really run here; with motion stilled they would be at their end at once
  // and the check for a colour on its way would fail.
  kit::SetStill(false);
  i18n::Set("en");
  auto ui = UI::newUI(nullptr);
  app::Snapshot s;
  ui->setSnapshot(s);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  controls::Box host;
  auto* col = new QVBoxLayout(&host);
  col->addWidget(EntryChoices(*ui, p, &host));
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.show();
  Settle();
  auto* sys = static_cast<controls::Button*>(host.findChild<QWidget*>("sys"));
  ASSERT_NE(sys, nullptr);
  EXPECT_FLOAT_EQ(sys->rest.borderWidth, 1.0f);
  s.Pending = {"entry:sys"};
  ui->setSnapshot(s);
  // Flush rather than Settle: the next two checks have to see the card after the new snapshot is
  // applied but before the 150 ms colour change has ended.
  kit::Flush();
  EXPECT_FLOAT_EQ(sys->rest.borderWidth, 1.5f);
  EXPECT_NE(sys->rest.border(), p.ink) << "the colour is still on its way";
  // The limit is far above the 150 ms the change takes, so a slow machine doesn't fail the test;
  // the poll ends as soon as the colour arrives.
  ASSERT_TRUE(WaitUntil([&] { return sys->rest.border() == p.ink; }, std::chrono::milliseconds(2000)));
  EXPECT_FLOAT_EQ(sys->rest.borderWidth, 1.5f);
  // The way back follows the same rule: the width drops from 1.5 to 1 at once, and the border's
  // colour reaches the hairline later.
  s.Pending.clear();
  ui->setSnapshot(s);
  kit::Flush();
  EXPECT_FLOAT_EQ(sys->rest.borderWidth, 1.0f);
  ASSERT_TRUE(WaitUntil([&] { return sys->rest.border() == p.hair; }, std::chrono::milliseconds(2000)));
}

TEST(Ways, Renders) {
  kit::SetStill(true);  // the end of every colour change
  // Both themes in both languages. The checks in the loop hold for all four, since "TUN" reads the
  // same in either language.
  for (auto [dark, lang] : std::vector<std::pair<bool, const char*>>{{false, "en"}, {true, "zh"}, {true, "en"}, {false, "zh"}}) {
    i18n::Set(lang);
    auto ui = UI::newUI(nullptr);
    app::Snapshot s;
    s.Takeover.Tun.Status = "install";
    s.Pending = {"entry:tun"};
    s.Takeover.Lock = app::Entry{};
    app::RouteView r;
    r.Name = "很长很长的分组名字 <b>x</b>";
    r.Locked = true;
    s.Routes = {r};
    ui->setSnapshot(s);
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    controls::Box host;
    host.look.fill = controls::Fixed(p.paper);
    auto* col = new QVBoxLayout(&host);
    col->addWidget(EntryChoices(*ui, p, &host));
    col->addWidget(LockWord(*ui, p, &host));
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    Settle();
    QImage img = RenderWidget(&host, 420, 260);
    // The name tells the four pictures apart: dark with "zh" gives "home-ways-dark-zh".
    ui::testing::Keep(img, std::string("home-ways-") + (dark ? "dark-" : "light-") + lang);
    EXPECT_TRUE(Shows(&host, "TUN"));
    // The busy card stands out with its ink border; the idle one keeps the hairline.
    auto* tun = static_cast<controls::Button*>(host.findChild<QWidget*>("tun"));
    auto* sys = static_cast<controls::Button*>(host.findChild<QWidget*>("sys"));
    ASSERT_NE(tun, nullptr);
    EXPECT_EQ(tun->rest.border(), p.ink);
    EXPECT_FLOAT_EQ(tun->rest.borderWidth, 1.5f);
    EXPECT_EQ(sys->rest.border(), p.hair);
  }
  // Puts motion and language back, as the loop leaves motion stilled and the language at "zh" for
  // whatever test runs next.
  kit::SetStill(false);
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::home
