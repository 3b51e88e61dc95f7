/*
 * Mounts the phone settings views on an in-memory UI and reads the results back from their widget
 * trees, from the values beside the sections to the narrow settings window and a set of kept
 * images. A typical test makes a UI from a hand-filled snapshot, builds a view into an off-screen
 * host, finds widgets by object name, acts on them, and lets Settle or WaitUntil run the pending
 * work before it checks. A change made in a widget goes out through the actions to a fake store,
 * while news from the controller arrives when a test sets another snapshot. The state behind
 * StateOf (query, section, lit, winSec) is shared by list, search, pages and window, so setting it
 * before or after a view is built tests different things. Views hold references to the UI, and the
 * UI's actions to the store, so the order of declaration is store, UI, host.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <map>
#include <mutex>

#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/base/kit/motion.h"
#include "ui/phone/kit/label.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using setwin::StateOf;
using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// A controller stand-in for the settings write path and the takeover switch.
struct FakeStore {
  // Guards stored and takeovers. The actions write them and the tests poll them, and the two sides
  // need not run on the same thread.
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  // One entry per setTakeover call in call order, so a test can check both how often the
  // controller was asked and for which state.
  std::vector<bool> takeovers;
  // The lambdas capture a bare this, so the store must outlive the UI that receives these actions;
  // declaring the store first in a test ensures it. The other members of Actions keep their
  // defaults.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard l(mu);
      // Runs on the stored copy while mu is held. The mutex is not recursive, so a change that
      // called saved() from here would deadlock.
      change(stored);
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard l(mu);
      return stored;
    };
    a->setTakeover = [this](bool on) -> Status {
      std::lock_guard l(mu);
      // Records the wish and nothing more. No snapshot follows from it, which lets a test see what
      // the switch shows before the controller has answered.
      takeovers.push_back(on);
      return Ok();
    };
    return a;
  }
  // Returns a copy made under the lock, so a WaitUntil condition can read one field without
  // holding mu itself.
  settings::Settings saved() {
    std::lock_guard l(mu);
    return stored;
  }
};

// Builds a UI from default settings plus a running core. Null actions serve the tests that need no
// store to look into. The language is taken from the argument for both the settings and the
// translations, and fill can then change the snapshot alone.
std::shared_ptr<UI> MakeUI(std::shared_ptr<Actions> a, const std::string& lang = "en", bool dark = false,
                           std::function<void(app::Snapshot&)> fill = nullptr) {
  skin::LoadSkins();
  auto ui = UI::newUI(std::move(a));
  app::Snapshot s;
  settings::Settings set = settings::Defaults();
  set.Language = lang;
  set.SkinStill = true;
  s.Settings = set;
  s.Core.State = "running";
  s.Core.Version = "1.19.2";
  s.Version = "0.9.4";
  // Runs after the defaults are in place and before the UI sees the snapshot, so fill can override
  // any of them and may dereference s.Settings.
  if (fill) fill(s);
  ui->setSnapshot(s);
  ui->dark.Set(dark);
  // The translation language is global and is set from the argument, not from what fill wrote. A
  // case that fills Language with "ja" therefore still gets its other labels, such as "Off", in
  // English.
  i18n::Set(lang);
  return ui;
}

// A bare host with one view in it, laid out at a phone's size.
template <class Build>
std::unique_ptr<QWidget> Host(UI& ui, Build build, int w = 390, int h = 844) {
  auto host = std::make_unique<QWidget>();
  // The host still has to be shown, since layouts and isVisible depend on it; this attribute gives
  // that without putting a window on the screen.
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  // Without this the style's default margins would narrow the view, and the tests that depend on
  // an exact width or height would measure something else.
  l->setContentsMargins(0, 0, 0, 0);
  // The paper the phone shell lays its pages on.
  theme::Pal p = LookPal(ui, host.get());
  QPalette qp = host->palette();
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  host->setPalette(qp);
  host->setAutoFillBackground(true);
  kit::Build(host.get(), [&] { l->addWidget(build(p, host.get())); });
  // The size is set before show, so the first layout is already at the phone's size and Settle
  // does not have to work off a second one.
  host->resize(w, h);
  host->show();
  Settle();
  return host;
}

// Lists the names in the order findChildren yields them, which the home test relies on for the
// first row. Visibility is judged relative to in, so a row hidden by its condition is left out
// while one merely scrolled out of view still counts.
QStringList Named(QWidget* in, const QString& prefix) {
  QStringList out;
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->objectName().startsWith(prefix) && b->isVisibleTo(in)) out << b->objectName();
  return out;
}

// ---- the values beside the sections ----

TEST(PhoneSectionValue, FollowsTheSettingsAndTheSnapshot) {
  // A null fill leaves MakeUI's snapshot as it is: default settings and a running core at 1.19.2.
  struct Case {
    std::string name, id, want;
    std::function<void(app::Snapshot&)> fill;
  };
  // Joins a change to the settings and a change to the rest of the snapshot into one fill; either
  // may be null. The returned lambda holds copies of both, so it stays valid after the temporaries
  // in the table are gone.
  auto with = [](std::function<void(settings::Settings&)> f, std::function<void(app::Snapshot&)> g = nullptr) {
    return [f, g](app::Snapshot& s) {
      if (f) f(*s.Settings);
      if (g) g(s);
    };
  };
  // The tun value depends on two inputs. With the setting off it reads "Off" even during a
  // takeover; with it on, the takeover decides between "In use" and "Used when on". An empty or
  // unlisted language gives an empty value, not the raw code.
  std::vector<Case> cases = {
      {"system language shows nothing", "general", "", with([](settings::Settings& s) { s.Language = ""; })},
      {"japanese", "general", "日本語", with([](settings::Settings& s) { s.Language = "ja"; })},
      {"traditional chinese", "general", "繁體中文", with([](settings::Settings& s) { s.Language = "zh-Hant"; })},
      {"unknown language", "general", "", with([](settings::Settings& s) { s.Language = "fr"; })},
      {"tun off while taken over", "tun", "Off",
       with([](settings::Settings& s) { s.Tun = false; }, [](app::Snapshot& s) { s.Takeover.On = true; })},
      {"tun on while taken over", "tun", "In use",
       with([](settings::Settings& s) { s.Tun = true; }, [](app::Snapshot& s) { s.Takeover.On = true; })},
      {"tun on, no takeover", "tun", "Used when on",
       with([](settings::Settings& s) { s.Tun = true; }, [](app::Snapshot& s) { s.Takeover.On = false; })},
      {"mixed port", "inbound", "7891", with([](settings::Settings& s) { s.MixedPort = 7891; })},
      {"dns on", "dns", "fake-ip", with([](settings::Settings& s) {
         s.DNS = true;
         s.DNSMode = "fake-ip";
       })},
      {"dns off but tun on", "dns", "fake-ip",
       with(
           [](settings::Settings& s) {
             // The setting alone would give "System", as in the "dns off" case below. A tun
             // reported as "on" in the snapshot is enough to show the mode instead.
             s.DNS = false;
             s.DNSMode = "fake-ip";
           },
           [](app::Snapshot& s) { s.Takeover.Tun.Status = "on"; })},
      {"dns off", "dns", "System", with([](settings::Settings& s) { s.DNS = false; })},
      {"core version known", "core", "1.19.2", nullptr},
      {"core starting without version", "core", "Starting", [](app::Snapshot& s) {
         // MakeUI has put a version in, so it must be cleared as well: the state's word stands in
         // when there is no version to show.
         s.Core.State = "starting";
         s.Core.Version = "";
       }},
      {"about", "about", "0.9.4", nullptr},
      {"other id", "sniffer", "", nullptr},
      {"tailnet absent from this build", "tailnet", "", nullptr},
  };
  for (const Case& c : cases) {
    // A new UI for each case keeps one case's snapshot from reaching the next.
    auto ui = MakeUI(nullptr, "en", false, c.fill);
    EXPECT_EQ(phoneSectionValue(*ui, c.id), c.want) << c.name;
  }
}

// Compares the unknown id with the first skin named explicitly, instead of with a fixed word, so
// renaming or reordering the skins does not break the test.
TEST(PhoneSectionValue, SkinNameFallsBackToTheFirstSkin) {
  auto ui = MakeUI(nullptr, "en", false, [](app::Snapshot& s) { s.Settings->Skin = "no-such-skin"; });
  std::string first = phoneSectionValue(*ui, "look");
  EXPECT_FALSE(first.empty());
  // Stops the test before front() below, which is undefined on an empty vector.
  ASSERT_FALSE(theme::Skins().empty());
  auto same = MakeUI(nullptr, "en", false, [](app::Snapshot& s) { s.Settings->Skin = theme::Skins().front().id; });
  EXPECT_EQ(phoneSectionValue(*same, "look"), first);
}

// The snapshot is not replaced after the change and still says English, so the Japanese name can
// only come from the pending change laid over it.
TEST(PhoneSectionValue, ShowsAChangeWhileItIsBeingSaved) {
  auto ui = MakeUI(nullptr);
  setwin::SetOpt(*ui, "lang", [](settings::Settings& s) { s.Language = "ja"; });
  EXPECT_EQ(phoneSectionValue(*ui, "general"), "日本語");
  // The language is global, so it is put back for the tests after this one that compare English
  // words.
  i18n::Set("en");
}

// ---- the home list ----

TEST(PhoneSettingsHome, ListsTheGroupsOfThisBuild) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  std::vector<int> sizes;
  // The groups are found by position, 0 to 3. Rows are counted within each group, so a row that
  // moves to another group fails the test even though the total stays at 14.
  for (int g = 0; g < 4; ++g) {
    auto* list = host->findChild<QWidget*>(QString("group:%1").arg(g));
    ASSERT_TRUE(list) << g;
    sizes.push_back(Named(list, "sec:").size());
  }
  EXPECT_EQ(sizes, (std::vector<int>{5, 3, 5, 1}));
  QStringList all = Named(host.get(), "sec:");
  EXPECT_FALSE(all.contains("sec:phone"));
  EXPECT_FALSE(all.contains("sec:tailnet"));
  EXPECT_EQ(all.first(), "sec:general");
  EXPECT_TRUE(Shows(host.get(), "Common"));
  EXPECT_TRUE(Shows(host.get(), "Devices & data"));
  EXPECT_TRUE(Shows(host.get(), "Advanced"));
  EXPECT_TRUE(Shows(host.get(), "Take over traffic"));
  EXPECT_TRUE(Shows(host.get(), "mihomo 1.19.2 · Running"));
  // A row shows its section's value, and follows it.
  auto* inbound = host->findChild<QAbstractButton*>("sec:inbound");
  ASSERT_TRUE(inbound);
  auto* value = inbound->findChild<controls::Text*>("row-value");
  ASSERT_TRUE(value);
  // This is the mixed port from Defaults(), as MakeUI leaves it alone; a new default has to be
  // entered here too.
  EXPECT_EQ(value->text(), "7899");
  // The value pointer is kept across the change. The row must therefore update its text in place,
  // because a rebuilt row would leave the pointer dangling.
  setwin::SetOpt(*ui, "port", [](settings::Settings& s) { s.MixedPort = 7000; });
  Settle();
  EXPECT_EQ(value->text(), "7000");
  // A tap opens the section's page, selecting it and dropping a stale highlight.
  setwin::State& st = StateOf(*ui);
  // Planted as if left over from an earlier search. Opening the section by hand has to drop it, or
  // the page would light a row nobody asked for.
  st.lit = setwin::Light{"inbound", {"port"}, "", std::chrono::steady_clock::now(), true};
  inbound->click();
  ASSERT_TRUE(WaitUntil([&] { return ui->phone.router->pathPeek() == "/settings/sec/inbound"; }));
  EXPECT_EQ(st.section.Peek(), "inbound");
  EXPECT_FALSE(st.lit.has_value());
  // phoneDefFor finds the page whose pattern fits the path and puts the pattern's variable parts
  // into this map, here id = "inbound".
  std::map<std::string, std::string> params;
  const phoneDef* def = phoneDefFor("/settings/sec/inbound", &params);
  ASSERT_TRUE(def);
  EXPECT_EQ(params["id"], "inbound");
  // The built-in tailnet's route is registered in every build; this build has no section
  // behind it, so its row is left out of the list.
  const phoneDef* tn = phoneDefFor("/settings/tailnet", &params);
  ASSERT_TRUE(tn);
  EXPECT_EQ(tn->pattern, "/settings/tailnet");
}

TEST(PhoneSettingsHome, OutsideTextsArePlainAndCut) {
  // The version is what the core program answered.
  std::string odd = "<b>1.19.2</b>-alpha-with-a-very-long-build-suffix-from-somewhere-else";
  auto ui = MakeUI(nullptr, "en", false, [&](app::Snapshot& s) { s.Core.Version = odd; });
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  auto* core = host->findChild<QAbstractButton*>("sec:core");
  ASSERT_TRUE(core);
  auto* value = core->findChild<controls::Text*>("row-value");
  ASSERT_TRUE(value);
  // text() keeps the full string, tags included, while elided() tells that the drawn form is
  // shortened. The cut thus happens in drawing and loses nothing from the value.
  EXPECT_EQ(value->text().toStdString(), odd);
  EXPECT_TRUE(value->elided());
  // The value may take 45% of the row, with 1 px allowed for rounding: in a row 350 wide that is
  // 157.5 + 1, so at most 158 px.
  EXPECT_LE(value->width(), core->width() * 0.45 + 1);
  auto* line = host->findChild<controls::Text*>("core-state");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text().toStdString(), "mihomo " + odd + " · Running");
  EXPECT_TRUE(line->elided());
}

TEST(PhoneSettingsHome, TheTakeoverSwitchAsksTheControllerAndWaitsForTheSnapshot) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  auto* sw = host->findChild<QAbstractButton*>("takeover");
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isChecked());
  sw->click();
  // The call may reach the store after click() has returned, so the test waits for the entry,
  // reading the vector under the lock.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.takeovers.size() == 1;
  }));
  EXPECT_TRUE(fake.takeovers[0]);
  Settle();
  EXPECT_FALSE(sw->isChecked());  // until the snapshot says it is on
  // Starts from the current snapshot so that only the takeover and the pending list differ; a
  // fresh one would also reset the settings and the core's state.
  app::Snapshot s = *ui->snap.Peek();
  s.Takeover.On = true;
  // On and Pending act separately: the first checks the switch, the second disables it. Both are
  // set here to show that a pending switch already has its new position.
  s.Pending = {"takeover"};
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(sw->isChecked());
  EXPECT_FALSE(sw->isEnabled());  // pending: taps are ignored
  EXPECT_TRUE(Shows(host.get(), "On"));
}

// A switch row wraps its label and description to every line they need (the description at
// 1.35 of its size per line) and moves the knob over 180 ms from where it is.
TEST(PhoneSettingsTouch, SwitchRowWrapsItsWordsAndMovesTheKnobOver180ms) {
  auto ui = MakeUI(nullptr);
  // Declared before the host because the row's callbacks hold a reference to it and must not
  // outlive it.
  kit::Signal<bool> on(false);
  const std::string label = "A rather long setting name that needs more than two lines here";
  const std::string desc =
      "A description long enough to run past three lines in a narrow window, so that nothing of "
      "what the switch does is cut off at the end of the third line.";
  QAbstractButton* row = nullptr;
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) {
    row = qobject_cast<QAbstractButton*>(phoneSwitch(*ui, parent, p, "sw", label, [desc] { return desc; },
                                                     [&on] { return on.Get(); }, [] { return false; },
                                                     [&on](bool v) { on.Set(v); }));
    return row;
  }, 200, 900);
  ASSERT_TRUE(row);
  auto* name = row->findChild<phonekit::PadText*>("switch-label");
  auto* note = row->findChild<phonekit::PadText*>("switch-desc");
  ASSERT_TRUE(name && note);
  // lines() is a limit with 0 meaning none, not a count: the same text is shown below to take more
  // than two lines. linesAt gives the real lines for a width.
  EXPECT_EQ(name->lines(), 0);
  EXPECT_EQ(note->lines(), 0);
  // 13 * 1.35 is 17.55, and the tolerance of 0.6 accepts a line box rounded to either 17 or 18.
  EXPECT_NEAR(note->lineBox(), 13 * 1.35, 0.6);
  EXPECT_GT(name->linesAt(name->width()).size(), 2);
  EXPECT_GT(note->linesAt(note->width()).size(), 3);
  // Checks that the widget really grew to hold its lines. Four lines of 17.55 make 70.2, and the
  // cast drops the fraction, so 70 px is enough.
  EXPECT_GE(note->height(), static_cast<int>(note->lineBox() * note->linesAt(note->width()).size()));

  // The flag is global, so the old value is saved and put back. No ASSERT may stand between the
  // two SetStill calls, as its early return would leave the flag changed for later tests.
  bool was = kit::Still();
  kit::SetStill(false);
  row->click();
  QCoreApplication::processEvents();  // not Settle: the knob's 180 ms must still be running
  EXPECT_TRUE(on.Peek());
  bool knob = false;
  // The knob's animation is recognised by its length and by its end value of 1.0, the position for
  // on.
  for (auto* a : row->findChildren<QVariantAnimation*>())
    if (a->duration() == 180 && a->endValue().toDouble() == 1.0) knob = true;
  kit::SetStill(was);
  EXPECT_TRUE(knob);
  EXPECT_TRUE(row->isChecked());
}

TEST(PhoneSettingsHome, SearchIsRebuiltOnlyWhenItsWordsChange) {
  auto ui = MakeUI(nullptr);
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  auto* find = host->findChild<QLineEdit*>("find");
  ASSERT_TRUE(find);
  EXPECT_EQ(find->accessibleName(), "Search settings");
  setwin::State& st = StateOf(*ui);
  // Sets the query in the shared state instead of typing. The search field has to follow it too,
  // which the check on find->text() below covers.
  st.query.Set("tun");
  Settle();
  QWidget* results = host->findChild<QWidget*>("results");
  ASSERT_TRUE(results);
  // The results take the place of the normal list, so the takeover block is gone as long as there
  // is a query.
  EXPECT_FALSE(host->findChild<QWidget*>("takeover-block"));
  EXPECT_TRUE(Shows(host.get(), "Strict route"));
  // Trimmed and lowercased this is still "tun", so the results widget must be the same object. The
  // field keeps the text exactly as entered, spaces included; normalising it there would disturb
  // someone in the middle of typing.
  st.query.Set("  TUN ");
  Settle();
  EXPECT_EQ(host->findChild<QWidget*>("results"), results);
  EXPECT_EQ(find->text(), "  TUN ");
  // The section's heading is the settings window's: 13-px icon, name at 11.5 px weight 700,
  // a tooltip, and the hover group's hairline fill.
  {
    auto* head = host->findChild<controls::Button*>("head:tun");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->toolTip(), "Open this page");
    EXPECT_TRUE(head->hasHover);
    controls::Text* name = nullptr;
    for (auto* x : head->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x); t && !name) name = t;
    ASSERT_TRUE(name);
    EXPECT_NEAR(controls::FontPx(name->font()), 11.5, 0.01);
    EXPECT_EQ(name->font().weight(), 700);
  }
  // A result's title opens its section's page, the row to be lit there.
  auto* jump = host->findChild<QAbstractButton*>("jump:Strict route");
  ASSERT_TRUE(jump);
  // One tap does four things: it navigates, clears the query, selects the section and leaves lit
  // set.
  jump->click();
  ASSERT_TRUE(WaitUntil([&] { return ui->phone.router->pathPeek() == "/settings/sec/tun"; }));
  EXPECT_EQ(st.query.Peek(), "");
  // Still set because no section page is built in this host; the page that opens is what takes the
  // highlight.
  ASSERT_TRUE(st.lit.has_value());
  EXPECT_EQ(st.lit->title, "Strict route");
  EXPECT_EQ(st.section.Peek(), "tun");
  st.query.Set("zzzz-nothing");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "No settings match"));
  // An empty query brings the normal list back and removes the results, the reverse of the swap at
  // the start of the test.
  st.query.Set("");
  Settle();
  EXPECT_FALSE(host->findChild<QWidget*>("results"));
  EXPECT_TRUE(host->findChild<QWidget*>("takeover-block"));
}

// A row whose condition changes during a search joins the results or leaves them at once.
TEST(PhoneSettingsHome, ResultsFollowTheRowsConditions) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  setwin::State& st = StateOf(*ui);
  // Sets the condition explicitly before the search, so the test does not depend on the default
  // DNS mode.
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "fake-ip"; });
  st.query.Set("fake-ip range");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Fake-IP range"));
  // The query stays the same here, so a search that listened to its words alone would miss this.
  // The row was the only match, and without it the empty message has to appear.
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "redir-host"; });
  Settle();
  EXPECT_FALSE(Shows(host.get(), "Fake-IP range"));
  EXPECT_TRUE(Shows(host.get(), "No settings match"));
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "fake-ip"; });
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Fake-IP range"));
}

// The note is driven by "settings" in the snapshot's Pending list and goes away once a snapshot
// arrives without it.
TEST(PhoneSettingsHome, ApplyingShowsWhileSettingsArePending) {
  auto ui = MakeUI(nullptr, "en", false, [](app::Snapshot& s) { s.Pending = {"settings"}; });
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
  EXPECT_TRUE(Shows(host.get(), "Applying…"));
  app::Snapshot s = *ui->snap.Peek();
  s.Pending.clear();
  ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(Shows(host.get(), "Applying…"));
}

// ---- section pages ----

TEST(PhoneSettingsPage, ShowsTheSectionsRowsInTouchForm) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  // The page writes its heading into the route it is given. Other tests pass null, so a page must
  // also build without one.
  auto route = std::make_shared<kit::Route>();
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, route, "core", parent); });
  EXPECT_EQ(route->title.Peek(), "Core");
  EXPECT_TRUE(host->findChild<QScrollArea*>("phone-sec:core"));
  EXPECT_TRUE(Shows(host.get(), "Log level"));
  EXPECT_TRUE(Shows(host.get(), "Keep-alive interval"));
  // Switches are switch rows, choices are choice rows showing the current label.
  auto* unified = host->findChild<QAbstractButton*>("switch:Unified delay");
  ASSERT_TRUE(unified);
  EXPECT_EQ(unified->accessibleName().toStdString(), "Unified delay");
  auto* findproc = host->findChild<QAbstractButton*>("core:Process matching");
  ASSERT_TRUE(findproc);
  // A choice row's accessible name is its title, a comma and the current label, so a screen reader
  // gets the value without opening the list.
  EXPECT_EQ(findproc->accessibleName().toStdString(), "Process matching, always");
  auto* log = host->findChild<QAbstractButton*>("core:Log level");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->accessibleName().toStdString(), "Log level, info");
  // A switch tap writes the opposite through the settings path.
  bool was = ui->shownSettings().UnifiedDelay;
  unified->click();
  // Waits for the write to reach the store first and checks the switch afterwards. The test posts
  // no new snapshot, so the switch has to show the change without one.
  ASSERT_TRUE(WaitUntil([&] { return fake.saved().UnifiedDelay == !was; }));
  Settle();
  EXPECT_EQ(unified->isChecked(), !was);
  EXPECT_TRUE(testing::CutShort(host.get()).isEmpty()) << testing::CutShort(host.get()).join(", ").toStdString();
}

// A section's fields, actions and the reset take their touch forms: a one-line field 44 high
// in a frame of radius 10 with 15-px text 12 px in (140 wide where the desktop gives a fixed
// width), a number's unit at 13.5 px, a list's box 44 high at least with radius 10 and its
// hint, an action as a 44-px phone button and the reset as the 44-px danger row.
TEST(PhoneSettingsPage, FieldsActionsAndTheResetTakeTheirTouchForms) {
  auto ui = MakeUI(nullptr);
  // Tallies the fields found in each section. The checks in the loop below pass trivially on a
  // page without fields, so the counts prove at the end that there was something to check.
  struct Seen {
    int frames = 0, fixed = 0, lists = 0;
  };
  std::map<std::string, Seen> seen;
  for (const std::string id : {"core", "dns", "geo", "about"}) {
    theme::Pal pal;
    auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) {
      // Takes the page's palette out of the builder, so the expected radii and fonts are computed
      // from the same look the page was drawn with.
      pal = p;
      return phoneSettingsPage(*ui, p, nullptr, id, parent);
    });
    // The expected size goes through MakeFont instead of being a plain 15, so whatever the look
    // does to font sizes applies to both sides.
    const double px15 = controls::FontPx(controls::MakeFont(pal, {15, 400}));
    Seen& n = seen[id];
    for (QWidget* w : host->findChildren<QWidget*>()) {
      auto* f = dynamic_cast<controls::Field*>(w);
      if (!f) continue;
      EXPECT_TRUE(f->bare) << id << ": " << f->objectName().toStdString() << " has no desktop frame";
      EXPECT_DOUBLE_EQ(controls::FontPx(f->font()), px15) << id << ": " << f->objectName().toStdString();
      auto* box = dynamic_cast<controls::Box*>(f->parentWidget());
      ASSERT_NE(box, nullptr) << f->objectName().toStdString();
      EXPECT_GE(box->height(), 44) << f->objectName().toStdString();
      EXPECT_FLOAT_EQ(box->look.radius, pal.r(10)) << f->objectName().toStdString();
      // The text stands 12 px in from the frame's edge (the line edit keeps 2 of its own).
      EXPECT_EQ(f->mapTo(box, QPoint(0, 0)).x() + f->textMargins().left() + 2, 12) << f->objectName().toStdString();
      if (box->objectName().startsWith("list-")) {
        ++n.lists;
        EXPECT_EQ(f->placeholderText(), "Type, then Enter to add");
      } else {
        ++n.frames;
        // Equal minimum and maximum widths mark a frame of fixed width. A plain widget has 0 and a
        // very large number there, so a stretching frame is not counted.
        if (box->minimumWidth() == box->maximumWidth()) {
          ++n.fixed;
          EXPECT_EQ(box->width(), 140) << f->objectName().toStdString();
        }
      }
    }
    if (id == "geo") {
      // The interval's unit, beside its field.
      bool unit = false;
      for (auto* t : host->findChildren<QWidget*>())
        if (auto* x = dynamic_cast<controls::Text*>(t); x && x->text() == "h") {
          unit = true;
          EXPECT_DOUBLE_EQ(controls::FontPx(x->font()), controls::FontPx(controls::MakeFont(pal, {13.5, 400})));
        }
      EXPECT_TRUE(unit);
      auto* now = host->findChild<QAbstractButton*>("act:geonow");
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->height(), 44);
      EXPECT_EQ(now->accessibleName().toStdString(), "Update");
    }
    if (id == "about") {
      auto* reset = dynamic_cast<controls::Button*>(host->findChild<QAbstractButton*>("act:reset"));
      ASSERT_NE(reset, nullptr);
      EXPECT_EQ(reset->height(), 44);
      EXPECT_FLOAT_EQ(reset->rest.radius, pal.r(10));
      EXPECT_EQ(reset->accessibleName().toStdString(), "Restore defaults");
      // The first tap only arms the button and changes its name. The test stops there, so the
      // defaults are not restored.
      reset->click();
      Settle();
      EXPECT_EQ(reset->accessibleName().toStdString(), "Press again to confirm");
    }
  }
  EXPECT_GT(seen["core"].frames, 0);
  EXPECT_GT(seen["geo"].fixed, 0) << "the interval's field";
  EXPECT_GT(seen["dns"].lists, 0) << "the hosts";
}

TEST(PhoneSettingsPage, AChoiceOpensItsPickListAndAPickWritesTheSetting) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, nullptr, "core", parent); });
  auto* row = host->findChild<QAbstractButton*>("core:Process matching");
  ASSERT_TRUE(row);
  // The open flag is looked up by a widget and a key made of "pick:", the section id and the row's
  // title. It is fetched before the tap so that the same signal can be watched opening and
  // closing.
  kit::Signal<bool>& open = *phoneSheetOpen(row, "pick:core:Process matching");
  EXPECT_FALSE(open.Peek());
  row->click();
  Settle();
  EXPECT_TRUE(open.Peek());
  // The list rises over the window, the current choice marked; picking another writes it.
  auto pickRow = [&](const char* id) {
    for (auto* b : host->findChildren<QAbstractButton*>(QString("pick:") + id))
      if (b->isVisibleTo(host.get())) return b;
    return static_cast<QAbstractButton*>(nullptr);
  };
  ASSERT_TRUE(WaitUntil([&] { return pickRow("2") != nullptr; }));
  EXPECT_EQ(pickRow("0")->accessibleName().toStdString(), "always");
  EXPECT_TRUE(pickRow("0")->property("selected").toBool());
  pickRow("2")->click();
  Settle();
  // Picking closes the list by itself; the write is awaited separately because it may arrive
  // later.
  EXPECT_FALSE(open.Peek());
  ASSERT_TRUE(WaitUntil([&] { return fake.saved().FindProcess == "off"; }));
  Settle();
  EXPECT_EQ(row->accessibleName().toStdString(), "Process matching, off");
  // The row's choice, as the settings rows give it.
  std::vector<setwin::Row> rows = setwin::SectionRows(*ui, "core");
  auto it = std::find_if(rows.begin(), rows.end(), [](const setwin::Row& r) { return r.title == "Process matching"; });
  ASSERT_NE(it, rows.end());
  ASSERT_TRUE(it->pick);
  EXPECT_EQ(it->pick->labels, (std::vector<std::string>{"always", "strict", "off"}));
  EXPECT_EQ(it->pick->index(), 2);
  // Now the other direction: a choice made through the model has to reach the phone row that is
  // already on screen.
  it->pick->choose(1);
  ASSERT_TRUE(WaitUntil([&] { return fake.saved().FindProcess == "strict"; }));
  Settle();
  EXPECT_EQ(row->accessibleName().toStdString(), "Process matching, strict");
}

// Both hosts share one UI and show the same section, so the key of the pick list is identical in
// both. What keeps them apart is the window that the widget passed to phoneSheetOpen belongs to.
TEST(PhoneSettingsPage, TwoWindowsShareNoOpenPickList) {
  auto ui = MakeUI(nullptr);
  auto main = Host(*ui, [&](const theme::Pal& p, QWidget* parent) {
    return phoneSecBody(*ui, p, parent, "phone-sec:general", QMargins(16, 0, 16, 24), "general");
  });
  auto other = Host(*ui, [&](const theme::Pal& p, QWidget* parent) {
    return phoneSecBody(*ui, p, parent, "win-sec:general", QMargins(16, 0, 16, 24), "general");
  });
  auto* a = main->findChild<QAbstractButton*>("general:Language");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->accessibleName().toStdString(), "Language, English");
  a->click();
  Settle();
  EXPECT_TRUE(phoneSheetOpen(main.get(), "pick:general:Language")->Peek());
  EXPECT_FALSE(phoneSheetOpen(other.get(), "pick:general:Language")->Peek());
  // Counts the visible pick rows inside one window. The expected 4 is the number of languages
  // offered, so a new language changes it.
  auto listed = [](QWidget* in) {
    int n = 0;
    for (auto* b : in->findChildren<QAbstractButton*>())
      if (b->objectName().startsWith("pick:") && b->isVisibleTo(in)) ++n;
    return n;
  };
  EXPECT_EQ(listed(main.get()), 4);
  EXPECT_EQ(listed(other.get()), 0);
  // A page built again in the same window finds its list still open, and lists it again.
  delete main->findChild<QScrollArea*>("phone-sec:general");
  Settle();
  EXPECT_EQ(listed(main.get()), 0);
  theme::Pal p = LookPal(*ui, main.get());
  kit::Build(main.get(), [&] {
    main->layout()->addWidget(phoneSecBody(*ui, p, main.get(), "phone-sec:general", QMargins(16, 0, 16, 24), "general"));
  });
  Settle();
  EXPECT_TRUE(phoneSheetOpen(main.get(), "pick:general:Language")->Peek());
  EXPECT_EQ(listed(main.get()), 4);
}

TEST(PhoneSettingsPage, AnUnknownSectionIsEmpty) {
  auto ui = MakeUI(nullptr);
  auto route = std::make_shared<kit::Route>();
  // Filled beforehand so that the empty title below proves the page cleared it, and not merely
  // that nobody set it.
  route->title.Set("x");
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, route, "nope", parent); });
  EXPECT_EQ(route->title.Peek(), "");
  EXPECT_TRUE(Named(host.get(), "switch:").isEmpty());
}

TEST(PhoneSettingsPage, AJumpLightsItsRowOnce) {
  auto ui = MakeUI(nullptr);
  setwin::State& st = StateOf(*ui);
  st.query.Set("mtu");
  // Called before the page is built, as in real use: the jump clears the query and leaves lit
  // behind, and the page takes it while being built.
  st.jump("tun", "MTU", std::chrono::steady_clock::now());
  EXPECT_EQ(st.query.Peek(), "");
  auto host = Host(
      *ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, nullptr, "tun", parent); }, 390, 300);
  EXPECT_FALSE(st.lit.has_value());  // taken by the page that was built
  // The row's title is marked, widened by 4 on every side, on the flash's curve; the row is
  // scrolled to the middle of the page.
  auto* row = host->findChild<QWidget*>("row:MTU");
  ASSERT_TRUE(row);
  auto* mark = row->findChild<QWidget*>("flash-mark");
  ASSERT_TRUE(mark);
  QWidget* title = nullptr;
  // The title widget is found by a property the row puts on it, as its text alone does not tell it
  // from other texts.
  for (auto* c : row->findChildren<QWidget*>())
    if (c->property("rowTitle").toBool()) title = c;
  ASSERT_TRUE(title);
  ASSERT_TRUE(WaitUntil([&] { return mark->property("flash").toDouble() > 0.99; }));
  // The mark covers the words, not the whole title widget. If the title is 200 wide but its text
  // needs 30, the mark is 30 + 4 + 4 = 38 wide.
  QRect t(title->mapTo(row, QPoint(0, 0)), QSize(std::min(title->width(), title->sizeHint().width()), title->height()));
  EXPECT_EQ(mark->geometry(), t.adjusted(-4, -4, 4, 4));
  auto* sa = host->findChild<QScrollArea*>("phone-sec:tun");
  ASSERT_TRUE(sa);
  // The page's middle falls on the row.
  auto middleOnRow = [&] {
    // Turns the row's place in the content into its place in the viewport. A row at 500 with the
    // page scrolled by 380 stands at 120; if it is 44 high, it covers 120 to 164 and thus the
    // middle, 150, of a 300-high viewport.
    int top = row->mapTo(sa->widget(), QPoint(0, 0)).y() - sa->verticalScrollBar()->value();
    int mid = sa->viewport()->height() / 2;
    return sa->verticalScrollBar()->value() > 0 && top <= mid && mid <= top + row->height();
  };
  EXPECT_TRUE(WaitUntil(middleOnRow)) << "value " << sa->verticalScrollBar()->value() << " row at "
                                      << row->mapTo(sa->widget(), QPoint(0, 0)).y() << " high " << row->height();
  // It dips and fades: gone after 1.9 s.
  QPointer<QWidget> gone = mark;
  EXPECT_TRUE(WaitUntil([&] { return !gone; }, std::chrono::seconds(4)));
}

// A row its condition hides when the jump lands lights once the condition turns true, as a
// row shown at once does; a sub-option's hairline starts under its content, 16 in.
TEST(PhoneSettingsPage, ARowShownAfterTheJumpLightsWhenItShows) {
  auto ui = MakeUI(nullptr);
  setwin::State& st = StateOf(*ui);
  st.query.Set("start hidden");
  st.jump("general", "Start hidden", std::chrono::steady_clock::now());
  auto host = Host(
      *ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, nullptr, "general", parent); });
  auto* row = host->findChild<QWidget*>("switch:Start hidden");
  ASSERT_TRUE(row);
  // The row is built even while its condition is false and is merely hidden, so the same pointer
  // serves before and after the change.
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(row->findChild<QWidget*>("flash-mark"), nullptr);
  ui->changeSetting("hidden", [](settings::Settings& s) { s.StartHidden = true; });
  Settle();
  ASSERT_TRUE(row->isVisible());
  auto* mark = row->findChild<QWidget*>("flash-mark");
  ASSERT_TRUE(mark);
  EXPECT_TRUE(WaitUntil([&] { return mark->property("flash").toDouble() > 0.99; }));
  QImage img = row->grab().toImage();
  // Reads the bottom row of pixels, where the hairline runs. x = 8 lies left of the 16 px inset
  // and keeps the background, while x = 40 and the point 8 from the right edge are both on the
  // line.
  int y = img.height() - 1;
  EXPECT_NE(img.pixel(8, y), img.pixel(40, y));
  EXPECT_EQ(img.pixel(40, y), img.pixel(img.width() - 8, y));
}

// A phone row keeps its control beside the texts while a label of 180 fits beside it and puts
// it under them, 8 below, when the row narrows; the control sits in a holder at least 44 high.
// A description that reads empty as the row is built adds no text. A wide row has its control 4 under the texts.
TEST(PhoneSettingsPage, ARowsControlWrapsUnderALabelOf180AndEmptyDescriptionsAddNothing) {
  auto ui = MakeUI(nullptr);
  setwin::Section sec;
  sec.id = "test";
  // Makes a builder for a bare control of the given width. At 30 high it is lower than 44, so the
  // holder's height cannot come from the control.
  auto fixed = [](int w) {
    return [w](QWidget* parent, const theme::Pal&) -> QWidget* {
      auto* c = new QWidget(parent);
      c->setObjectName("ctl");
      c->setFixedSize(w, 30);
      return c;
    };
  };
  setwin::Row r = setwin::Opt("Title", "", fixed(150));
  // A live description that is empty at build time, as opposed to the empty fixed text passed to
  // Opt.
  r.live = [] { return std::string(); };
  setwin::Row described = setwin::Opt("Described", "Some words", fixed(150));
  setwin::Row wide = setwin::Opt("Wide", "Words", fixed(150));
  wide.wide = true;
  // Has no layout, so each row keeps the width that resize gives it.
  QWidget host;
  QWidget *row = nullptr, *drow = nullptr, *wrow = nullptr;
  theme::Pal p = theme::PaperLight();
  kit::Build(&host, [&] {
    row = phoneset::RowView(*ui, p, &host, r, sec, false);
    drow = phoneset::RowView(*ui, p, &host, described, sec, false);
    wrow = phoneset::RowView(*ui, p, &host, wide, sec, false);
  });
  auto* c = row->findChild<QWidget*>("ctl");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->parentWidget() && c->parentWidget()->objectName() == "holder");
  EXPECT_GE(c->parentWidget()->minimumHeight(), 44);
  QWidget* title = nullptr;
  for (auto* w : row->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<controls::Text*>(w);
    if (!t) continue;
    // Any text besides the title fails here, so an empty description cannot slip in as a blank
    // line.
    EXPECT_EQ(t->text().toStdString(), "Title") << "an empty description adds no text";
    title = t;
  }
  ASSERT_TRUE(title);
  host.show();
  // Goes down across the limit, up and down again on the same row, so moving the control back
  // beside the title is tested too. At 337 the label would get 337 - 8 - 150 = 179, one short of
  // 180, and the control goes under.
  for (int w : {338, 337, 420, 300}) {
    // 338 = 180 for the label + 8 + the 150 control.
    row->resize(w, row->sizeHint().height());
    Settle();
    bool under = c->mapTo(row, QPoint(0, 0)).y() > title->mapTo(row, QPoint(0, 0)).y() + title->height() - 1;
    EXPECT_EQ(under, w < 338) << w;
    if (under) {
      // Measured to the holder, because the control inside it is lower and may start further down.
      EXPECT_EQ(c->parentWidget()->mapTo(row, QPoint(0, 0)).y() - (title->mapTo(row, QPoint(0, 0)).y() + title->height()), 8) << w;
    }
  }
  controls::Text* desc = nullptr;
  for (auto* w : drow->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().toStdString() == "Some words") desc = t;
  EXPECT_TRUE(desc);
  wrow->resize(390, wrow->sizeHint().height());
  Settle();
  auto* wc = wrow->findChild<QWidget*>("ctl");
  controls::Text* words = nullptr;
  for (auto* w : wrow->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().toStdString() == "Words") words = t;
  ASSERT_TRUE(wc && words);
  // Here the gap is measured to the control itself, so a wide control must not be pushed down by
  // room left above it.
  EXPECT_EQ(wc->mapTo(wrow, QPoint(0, 0)).y() - (words->mapTo(wrow, QPoint(0, 0)).y() + words->height()), 4);
}

// ---- the narrow settings window ----

// The narrow window belongs to the touch editions: on the desktop the window is never
// narrower than 680.
struct TouchEdition {
  // touchEdition() hands out a reference to the function in use. This copy is taken while the
  // members are initialised, before the constructor's body replaces it.
  std::function<bool()> was = UI::touchEdition();
  TouchEdition() { UI::touchEdition() = [] { return true; }; }
  ~TouchEdition() { UI::touchEdition() = was; }
};

TEST(PhoneSettingsWindow, BackGoesFromASectionToTheListAndFromTheListClosesTheWindow) {
  // The narrow form is lent by this library's part; naming it links the part in.
  ASSERT_TRUE(&phoneSettingsWindow);
  TouchEdition touch;
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  setwin::OpenSettings(*ui);
  QWidget* win = setwin::SettingsWindow(*ui);
  ASSERT_TRUE(win);
  win->setAttribute(Qt::WA_DontShowOnScreen, true);
  win->resize(390, 700);
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return win->findChild<QWidget*>("phone-settings-window") != nullptr; }));
  // The desktop pane and the narrow form exclude each other; the takeover block belongs to the
  // phone's home page and is left out of the window's list.
  EXPECT_FALSE(win->findChild<QWidget*>("settings-pane"));
  EXPECT_FALSE(win->findChild<QWidget*>("takeover-block"));
  auto* row = win->findChild<QAbstractButton*>("sec:look");
  ASSERT_TRUE(row);
  row->click();
  ASSERT_TRUE(WaitUntil([&] { return win->findChild<QScrollArea*>("win-sec:look") != nullptr; }));
  // winSec is what the narrow window shows, with empty meaning its list, while section is the
  // selection shared with the other views. A tap in the list sets both.
  EXPECT_EQ(StateOf(*ui).winSec.Peek(), "look");
  EXPECT_EQ(StateOf(*ui).section.Peek(), "look");
  EXPECT_TRUE(Shows(win, "Appearance"));
  // A search result tapped in the phone tab shows in this window.
  phoneShowSection(*ui, "dns");
  Settle();
  EXPECT_TRUE(win->findChild<QScrollArea*>("win-sec:dns"));
  // Wide again: the desktop pane, the same section.
  win->resize(760, 660);
  Settle();
  EXPECT_TRUE(win->findChild<QWidget*>("settings-pane"));
  win->resize(390, 700);
  Settle();
  // Escape steps back to the list as Back does; Back from the list closes the window.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack;
  // postEvent would need one from the heap.
  QApplication::sendEvent(win, &esc);
  Settle();
  EXPECT_TRUE(StateOf(*ui).winSec.Peek().empty());
  StateOf(*ui).winSec.Set("look");
  Settle();
  auto* back = win->findChild<QAbstractButton*>("back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->accessibleName().toStdString(), "Back");
  back->click();
  ASSERT_TRUE(WaitUntil([&] { return StateOf(*ui).winSec.Peek().empty(); }));
  Settle();
  EXPECT_TRUE(win->findChild<QAbstractButton*>("sec:general"));
  win->findChild<QAbstractButton*>("back")->click();
  ASSERT_TRUE(WaitUntil([&] { return setwin::SettingsWindow(*ui) == nullptr; }));
}

// The window's safe-area insets: the whole area starts below the top one, and a section's
// end stays 24 clear of the bottom one; both follow changes of the insets.
TEST(PhoneSettingsWindow, KeepsClearOfTheSafeAreaInsets) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  // Set before the window's view is built, so that it opens directly on the section and skips the
  // list.
  StateOf(*ui).winSec.Set("general");
  auto win = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsWindow(*ui, p, parent); });
  QWidget* root = win->findChild<QWidget*>("phone-settings-window");
  ASSERT_TRUE(root && root->layout());
  auto* sec = win->findChild<QScrollArea*>("win-sec:general");
  ASSERT_TRUE(sec && sec->widget() && sec->widget()->layout());
  struct Case {
    int top, bottom;
  };
  // Goes from no insets to large ones and back down, which shows that margins are computed afresh
  // and not added up: the bottom is 24, then 24 + 34 = 58, then 24 again.
  for (Case c : {Case{0, 0}, Case{47, 34}, Case{20, 0}}) {
    // The leading colons reach gtest's namespace, since plain testing names the UI's own helpers
    // here.
    SCOPED_TRACE(::testing::Message() << "insets " << c.top << "/" << c.bottom);
    ui->phone.safeTop.Set(c.top);
    ui->phone.safeBottom.Set(c.bottom);
    Settle();
    EXPECT_EQ(root->layout()->contentsMargins(), QMargins(0, c.top, 0, 0));
    EXPECT_EQ(sec->widget()->layout()->contentsMargins(), QMargins(16, 0, 16, 24 + c.bottom));
  }
}

TEST(PhoneSettingsWindow, ATextBeingTypedIsKeptWhenTheWindowWidens) {
  TouchEdition touch;
  ASSERT_TRUE(&phoneSettingsWindow);
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  // Chosen before opening, so the narrow window comes up on the page with the port field.
  StateOf(*ui).winSec.Set("inbound");
  setwin::OpenSettings(*ui);
  QWidget* win = setwin::SettingsWindow(*ui);
  ASSERT_TRUE(win);
  win->setAttribute(Qt::WA_DontShowOnScreen, true);
  win->resize(390, 700);
  ASSERT_TRUE(WaitUntil([&] { return win->findChild<QScrollArea*>("win-sec:inbound") != nullptr; }));
  auto* port = win->findChild<QLineEdit*>("field-port");
  ASSERT_TRUE(port);
  port->setText("7001");
  // setText does not send textEdited, which Qt keeps for input by the user, so it is sent by hand
  // to make the text count as typed.
  Q_EMIT port->textEdited("7001");
  // Widening replaces the narrow form and with it the field. Neither Enter nor a change of focus
  // was sent, so the replacement itself has to save the text.
  win->resize(760, 660);
  ASSERT_TRUE(WaitUntil([&] { return fake.saved().MixedPort == 7001; }));
  // The window is closed and awaited here so that it is gone before the UI and the store it refers
  // to are destroyed.
  win->close();
  ASSERT_TRUE(WaitUntil([&] { return setwin::SettingsWindow(*ui) == nullptr; }));
}

// ---- renders ----

TEST(PhoneSettingsRenders, HomeAndAppearanceInBothThemesAndLanguages) {
  for (std::string lang : {"en", "zh"})
    for (bool dark : {false, true}) {
      auto ui = MakeUI(nullptr, lang, dark);
      std::string tail = lang + (dark ? "-dark" : "-light");
      auto home = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsHome(*ui, p, parent); });
      EXPECT_TRUE(testing::CutShort(home.get()).isEmpty()) << testing::CutShort(home.get()).join(", ").toStdString();
      Keep(Grab(home.get(), 390, 844), "phone-settings-home-" + tail);
      if (lang == "en" && !dark) {
        // A single image high enough for more of the list than the phone's 844 px shows.
        Keep(Grab(home.get(), 390, 1300), "phone-settings-home-tall");
        StateOf(*ui).query.Set("dns");
        Settle();
        Keep(Grab(home.get(), 390, 844), "phone-settings-search");
        StateOf(*ui).query.Set("");
        Settle();
      }
      auto route = std::make_shared<kit::Route>();
      auto look = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, route, "look", parent); });
      Keep(Grab(look.get(), 390, 844), "phone-settings-look-" + tail);
      auto core = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsPage(*ui, p, route, "core", parent); });
      Keep(Grab(core.get(), 390, 844), "phone-settings-core-" + tail);
      // Row names are built from the translated title, so the name to look up changes with the
      // language of this round.
      std::string pm = std::string(i18n::T("进程匹配", "Process matching"));
      auto* choice = core->findChild<QAbstractButton*>(QString::fromStdString("core:" + pm));
      ASSERT_TRUE(choice);
      choice->click();
      Settle();
      Keep(Grab(core.get(), 390, 844), "phone-settings-core-pick-" + tail);
      // Closes the list through its flag, without picking anything, so the setting stays as it was
      // for the renders that follow.
      phoneSheetOpen(core.get(), "pick:core:" + pm)->Set(false);
      Settle();
      // Empty makes the narrow window open on its list instead of on a section.
      StateOf(*ui).winSec.Set("");
      auto win = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return phoneSettingsWindow(*ui, p, parent); });
      EXPECT_FALSE(win->findChild<QWidget*>("takeover-block"));
      Keep(Grab(win.get(), 390, 844), "phone-settings-window-" + tail);
    }
  // The last round leaves the language at Chinese; it is global and has to go back to English.
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
