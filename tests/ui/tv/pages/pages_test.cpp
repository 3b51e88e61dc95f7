/*
 * Drives the TV's providers, settings and activity tabs, and the full pages behind them, from
 * snapshots made by hand. A test wraps a snapshot in a UI, with recording actions or none, builds
 * a view and finds its rows by key. Clicks run through a row into the actions or hooks, while new
 * snapshots and ticks enter through the UI and need Settle() before the view is read. Hooks,
 * registered parts, the clock and the language are global to the process, so a test that replaces
 * a hook or the clock puts it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QThread>

#include "base/time.h"
#include "support.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/access.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/providers/page.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using namespace std::chrono_literals;
using testing::Settle;
using testing::Shows;
using testing::Texts;
using testing::WaitUntil;

// Must stand before the view is built, because the tests compare English texts. There is no
// destructor, so the language stays English afterwards.
struct En {
  En() { i18n::Set("en"); }
};

// One provider with the defaults of Prov, one subscription with 3 nodes and one local file with 2.
// The defaults count too: the age test below expects "12 nodes" for p1.
app::Snapshot ThreeProviders() {
  app::Snapshot s;
  s.Version = "1.4.0";
  s.Providers = {Prov("p1", "Home"), Prov("p2", "Office", "subscription", 3), Prov("p3", "Local nodes", "file", 2)};
  return s;
}

View Providers(std::shared_ptr<UI> ui) {
  return Build(std::move(ui), false, 1280, 720,
               [](UI& u, const theme::Pal& p, QWidget* at) { return tvProviders(u, p, at); });
}

// ---- the providers page ----

TEST(TvProvidersPage, ShowsRowsSendRowAndLinkOrOnlyTheEmptyState) {
  En en;
  auto v = Providers(MakeUI(ThreeProviders(), nullptr, "providers"));
  for (const char* k : {"tv-prov:p1", "tv-prov:p2", "tv-prov:p3", "tv-prov-add", "tv-full:providers"})
    EXPECT_TRUE(v.has(k)) << k;
  EXPECT_TRUE(Shows(v.host.get(), "Node sources"));
  EXPECT_EQ(v.find("tv-prov:p1")->accessibleName().toStdString(), "Home · Update");
  // The accessible name ends in "Update" for the local file as well, although the row does not
  // show that word, as the next checks establish.
  EXPECT_EQ(v.find("tv-prov:p3")->accessibleName().toStdString(), "Local nodes · Update");
  // A local file shows no update word.
  EXPECT_TRUE(v.find("tv-prov:p1")->findChild<controls::Text*>("word")->isVisibleTo(v.host.get()));
  auto* fileWord = v.find("tv-prov:p3")->findChild<controls::Text*>("word");
  // A missing word and a hidden one both pass. isVisibleTo(host) asks whether the widget would
  // show if the host did, so the answer does not depend on the host being on screen.
  EXPECT_TRUE(!fileWord || !fileWord->isVisibleTo(v.host.get()));
  EXPECT_EQ(TextOf(v, "tv-prov:p2", "sub"), "3 nodes");
  // The last provider goes: only the empty state is left (nothing of it without the receiving
  // library), and the list comes back with a provider.
  v.ui->setSnapshot(app::Snapshot{});
  Settle();
  for (const char* k : {"tv-prov:p1", "tv-prov-add", "tv-full:providers"}) EXPECT_FALSE(v.has(k)) << k;
  EXPECT_FALSE(Shows(v.host.get(), "Node sources"));
  // The page's root outlives its list, and the same view then has to bring the rows back from the
  // next snapshot.
  EXPECT_TRUE(v.has("tv-providers"));
  v.ui->setSnapshot(ThreeProviders());
  Settle();
  EXPECT_TRUE(v.has("tv-prov:p2"));
}

// The hooks are replaced before the page is built and put back at the end. The check in between is
// an EXPECT and not an ASSERT, so a failure still reaches the lines that restore them.
TEST(TvProvidersPage, TheEmptyStateComesFromTheReceivingLibrary) {
  En en;
  auto& h = tvHooks();
  auto keepEmpty = h.empty;
  auto keepView = h.emptyView;
  h.empty = [](UI&) { return true; };
  h.emptyView = [](UI&, const Pal&, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("recv-empty");
    return w;
  };
  auto v = Providers(MakeUI(app::Snapshot{}, nullptr, "providers"));
  EXPECT_TRUE(v.has("recv-empty"));
  h.empty = keepEmpty;
  h.emptyView = keepView;
}

// Covers two ways of being busy: a call of this window still under way, and a mark in the
// snapshot's Pending. Both use the key "provider:" plus the id.
TEST(TvProvidersPage, OkUpdatesOnceWhileBusyAndNeverALocalFile) {
  En en;
  auto acts = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  std::string got;
  Gate gate;
  // The action waits in the gate, so p2 stays pending until release() and the clicks made in
  // between meet a busy row. It has to run off the window's loop, or the test could not go on
  // clicking.
  acts->updateProvider = [&](const Context&, const std::string& id) -> Status {
    ++calls;
    got = id;
    gate.wait();
    return Ok();
  };
  auto v = Providers(MakeUI(ThreeProviders(), acts, "providers"));
  Click(v, "tv-prov:p2");
  // The second click proves something only once the first call has begun, so its start is awaited
  // here.
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  EXPECT_TRUE(v.ui->pending("provider:p2"));
  Click(v, "tv-prov:p2");  // the first is still under way
  Click(v, "tv-prov:p3");  // a local file
  gate.release();
  ASSERT_TRUE(WaitUntil([&] { return !v.ui->pending("provider:p2"); }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(got, "p2");
  // Busy by the controller's mark: OK does nothing either.
  app::Snapshot s = ThreeProviders();
  s.Pending = {"provider:p1"};
  v.ui->setSnapshot(s);
  Settle();
  Click(v, "tv-prov:p1");
  Settle();
  // Still 1 from the p2 update: the click on p1 was refused because of the snapshot's mark alone,
  // with no call of this window running.
  EXPECT_EQ(calls.load(), 1);
  // A renewal of every subscription marks no row: OK on one still updates it.
  s.Pending = {"providers"};
  v.ui->setSnapshot(s);
  Settle();
  Click(v, "tv-prov:p1");
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 2; }));
  EXPECT_EQ(got, "p1");
}

// The replaced hook records the mode instead of opening anything. False is link mode; the phone
// row of the settings tab passes true through the same hook.
TEST(TvProvidersPage, SendRowOpensReceivingInLinkMode) {
  En en;
  auto v = Providers(MakeUI(ThreeProviders(), nullptr, "providers"));
  std::vector<bool> opened;
  auto keep = tvOpenHook();
  tvOpenHook() = [&](UI&, bool settingsMode) { opened.push_back(settingsMode); };
  Click(v, "tv-prov-add");
  tvOpenHook() = keep;
  // An ASSERT, because opened[0] may not be read when the click opened nothing.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(opened[0]);
  // Filled in although the hook was replaced, so the way back to the pressed row is noted outside
  // the hook.
  EXPECT_EQ(tvs(*v.ui).recvFrom, "tv-prov-add");
}

TEST(TvProvidersPage, AgesFollowTheSharedClock) {
  En en;
  auto start = std::chrono::system_clock::from_time_t(1766131200);
  auto now = std::make_shared<std::chrono::system_clock::time_point>(start);
  // The closure shares ownership of the time point, so writing through now moves the clock that
  // the page's texts read.
  controls::SetNow([now] { return *now; });
  app::Snapshot s = ThreeProviders();
  // Updated 30 s before the start, which reads as "just now". Once the clock has moved on by 90 s
  // the age is 30 + 90 = 120 s, hence "2 min ago".
  s.Providers[0].UpdatedAt = FormatRFC3339(start - 30s);
  auto v = Providers(MakeUI(s, nullptr, "providers"));
  EXPECT_EQ(TextOf(v, "tv-prov:p1", "sub"), "12 nodes · updated just now");
  *now = start + 90s;
  // Changing the time point notifies nobody. Giving the shared signal a new value is what makes
  // the ages be worked out again.
  AgoClock().Set(AgoClock().Peek() + 1);
  Settle();
  EXPECT_EQ(TextOf(v, "tv-prov:p1", "sub"), "12 nodes · updated 2 min ago");
  // Without this, later tests in the same process would go on reading the fixed time.
  controls::SetNow(nullptr);
}

// ---- the settings tab ----

View Settings(std::shared_ptr<UI> ui) { return Build(std::move(ui), false, 1280, 720, SettingsPage); }

// Leaves Takeover.Lan and Tun.Wanted unset, so both switches start off. "can" in UpdateInfo is
// what makes the update row appear.
app::Snapshot SettingsSnap() {
  app::Snapshot s;
  s.Version = "1.4.0";
  s.Takeover.On = true;
  s.UpdateInfo = Json{{"can", true}};
  return s;
}

TEST(TvSettingsTab, PhoneRowOpensReceivingInSettingsMode) {
  En en;
  auto v = Settings(MakeUI(SettingsSnap(), nullptr, "settings"));
  EXPECT_EQ(v.find("tv-set-phone")->accessibleName().toStdString(), "Set up from a phone · Open");
  std::vector<bool> opened;
  auto keep = tvOpenHook();
  tvOpenHook() = [&](UI&, bool settingsMode) { opened.push_back(settingsMode); };
  Click(v, "tv-set-phone");
  tvOpenHook() = keep;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0]);
  EXPECT_EQ(tvs(*v.ui).recvFrom, "tv-set-phone");
}

// The two switches differ on purpose in this test: LAN accepts a click while its change is
// running, TUN refuses one while "entry:tun" is pending. The list of calls, in order, tells them
// apart.
TEST(TvSettingsTab, SwitchesSetTheOtherValueOnceWhileBusy) {
  En en;
  auto acts = std::make_shared<Actions>();
  std::vector<std::pair<std::string, bool>> sets;
  std::mutex mu;
  Gate gate;
  acts->setTun = [&](bool on) -> Status {
    std::lock_guard l(mu);
    sets.push_back({"tun", on});
    return Ok();
  };
  acts->setLan = [&](bool on) -> Status {
    {
      // The lock ends with this inner block, before the gate. Held across gate.wait(), it would
      // block the test's own look at sets, and release() would never be reached.
      std::lock_guard l(mu);
      sets.push_back({"lan", on});
    }
    gate.wait();
    return Ok();
  };
  auto v = Settings(MakeUI(SettingsSnap(), acts, "settings"));
  auto* tun = v.find<QAbstractButton>("tv-set-tun");
  auto* lan = v.find<QAbstractButton>("tv-set-lan");
  EXPECT_EQ(kit::RoleOf(tun), QAccessible::CheckBox);
  EXPECT_FALSE(tun->isChecked());
  EXPECT_EQ(TextOf(v, "tv-set-lan", "word"), "Off");
  // The knob is a picture of the state the row already names.
  for (auto* sw : {tun, lan}) {
    auto* knob = sw->findChild<QWidget*>("knob");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(controls::A11yOf(knob), controls::A11y::Hidden);
  }
  // The LAN switch is never busy: a second OK while the first change is under way reads the
  // same old value and sets the same new value again, and its sub text does not shimmer.
  Click(v, "tv-set-lan");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return sets.size() == 1;
  }));
  EXPECT_FALSE(v.ui->pending("lan"));
  Click(v, "tv-set-lan");
  EXPECT_FALSE(lan->isChecked());  // the snapshot's state, not the click's
  gate.release();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return sets.size() == 2;
  }));
  // TUN: refused while the controller works on it, then one call with the other value.
  app::Snapshot s = SettingsSnap();
  s.Pending = {"entry:tun"};
  v.ui->setSnapshot(s);
  Settle();
  Click(v, "tv-set-tun");
  v.ui->setSnapshot(SettingsSnap());
  Settle();
  Click(v, "tv-set-tun");
  ASSERT_TRUE(WaitUntil([&] { return !v.ui->pending("entry:tun"); }));
  {
    std::lock_guard l(mu);
    // Four clicks but three calls: two for LAN and one for TUN. The missing one is the TUN click
    // made while the snapshot had it pending.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0], std::make_pair(std::string("lan"), true));
    EXPECT_EQ(sets[1], std::make_pair(std::string("lan"), true));
    EXPECT_EQ(sets[2], std::make_pair(std::string("tun"), true));
  }
  // The next snapshot turns both on.
  s = SettingsSnap();
  s.Takeover.Lan = true;
  s.Takeover.Tun.Wanted = true;
  v.ui->setSnapshot(s);
  Settle();
  // tun and lan are the pointers taken before the first click, so the rows have to be updated in
  // place. A page that rebuilt them on a snapshot would leave these pointers dangling.
  EXPECT_TRUE(tun->isChecked());
  EXPECT_TRUE(lan->isChecked());
  EXPECT_EQ(TextOf(v, "tv-set-lan", "word"), "On");
}

TEST(TvSettingsTab, UpdateRowFollowsTheSnapshotAndOkTakesItsStep) {
  En en;
  auto acts = std::make_shared<Actions>();
  std::vector<std::string> keys;
  std::mutex mu;
  acts->update = [&](const std::string& key) -> Status {
    std::lock_guard l(mu);
    keys.push_back(key);
    return Ok();
  };
  app::Snapshot s = SettingsSnap();
  s.UpdateInfo = Json{{"can", false}};
  auto v = Settings(MakeUI(s, acts, "settings"));
  EXPECT_FALSE(v.has("tv-set-update"));
  EXPECT_TRUE(v.has("tv-set-about"));
  EXPECT_EQ(TextOf(v, "tv-set-about", "version"), "1.4.0");
  // Shows one update state and presses OK in it. The wait at the end lets that step finish, so the
  // next click is not refused because "update" is still busy.
  auto step = [&](const app::Snapshot& next) {
    v.ui->setSnapshot(next);
    Settle();
    Click(v, "tv-set-update");
    WaitUntil([&] { return !v.ui->pending("update"); });
  };
  // While a check runs the row offers no action, so its accessible name ends right after the
  // separator, and the click adds no key.
  s.UpdateInfo = Json{{"can", true}, {"checking", true}};
  step(s);
  EXPECT_EQ(v.find("tv-set-update")->accessibleName().toStdString(), "Software update · ");
  EXPECT_EQ(TextOf(v, "tv-set-update", "status"), "Checking…");
  s.UpdateInfo = Json{{"can", true}};
  step(s);
  s.Update = Json{{"status", "available"}, {"version", "1.5.0"}};
  step(s);
  EXPECT_EQ(v.find("tv-set-update")->accessibleName().toStdString(), "Software update · Download");
  s.Update = Json{{"status", "downloading"}, {"percent", 42}};
  step(s);
  EXPECT_EQ(TextOf(v, "tv-set-update", "status"), "Downloading 42%");
  s.Update = Json{{"status", "ready"}, {"version", "1.5.0"}};
  step(s);
  std::lock_guard l(mu);
  // Five states were clicked and three keys recorded: idle gives update-check, available gives
  // update-start, downloading gives update-cancel. Neither checking nor ready calls this action.
  EXPECT_EQ(keys, (std::vector<std::string>{"update-check", "update-start", "update-cancel"}));
}

// OK on a running download stops it at once, on the window's loop, even while another update
// step still holds the busy key.
TEST(TvSettingsTab, OkOnARunningDownloadCancelsAtOnceThoughUpdateIsBusy) {
  En en;
  auto acts = std::make_shared<Actions>();
  std::vector<std::string> keys;
  bool onLoop = false;
  // The test's thread runs the window's loop, so comparing with it inside the action shows where
  // the call was made.
  const QThread* loop = QThread::currentThread();
  acts->update = [&](const std::string& key) -> Status {
    keys.push_back(key);
    onLoop = QThread::currentThread() == loop;
    return Ok();
  };
  app::Snapshot s = SettingsSnap();
  s.UpdateInfo = Json{{"can", true}};
  s.Update = Json{{"status", "downloading"}, {"percent", 42}};
  s.Pending = {"update"};
  auto v = Settings(MakeUI(s, acts, "settings"));
  Click(v, "tv-set-update");
  // Read straight after the click with no wait, so only a call made within the click itself can
  // pass.
  EXPECT_EQ(keys, (std::vector<std::string>{"update-cancel"})) << "not refused by the busy key";
  EXPECT_TRUE(onLoop);
}

// The first view is built before the parts are registered and shows the tab without them; the
// second is built after and has to contain both.
TEST(TvSettingsTab, BuildsTheNearbyLibrarysBlocksWhenTheyAreThere) {
  En en;
  auto v0 = Settings(MakeUI(SettingsSnap(), nullptr, "settings"));
  EXPECT_FALSE(v0.has("fake-look"));
  EXPECT_TRUE(v0.has("tv-full:settings"));
  for (const char* name : {"tv:look", "tv:nearby"})
    UI::registerPart(name, [name](UI&, const Pal&, QWidget* parent) {
      auto* w = new QWidget(parent);
      w->setObjectName(std::string(name) == "tv:look" ? "fake-look" : "fake-nearby");
      // Gives the block a height of its own, so that what is stacked below it starts at a greater
      // y and the strict comparisons hold.
      w->setFixedHeight(40);
      return w;
    });
  auto v = Settings(MakeUI(SettingsSnap(), nullptr, "settings"));
  EXPECT_TRUE(v.has("fake-look"));
  EXPECT_TRUE(v.has("fake-nearby"));
  // Appearance, then nearby, then the way to every setting.
  EXPECT_LT(v.find("fake-look")->y(), v.find("fake-nearby")->y());
  // y() is relative to a widget's own parent, so the link, which may sit deeper, is first mapped
  // into the body's coordinates.
  EXPECT_LT(v.find("fake-nearby")->y(), v.find("tv-full:settings")->mapTo(v.find("tv-settings-body"), QPoint()).y());
  UI::registerPart("tv:look", nullptr);
  UI::registerPart("tv:nearby", nullptr);
}

// ---- the activity page ----

app::Tick BusyTick() {
  app::Tick t;
  // Rates are counted in units of 1024: 2 * 1024 * 1024 bytes read "2.00 MB/s" in the test below.
  t.Down = 2 * 1024 * 1024;
  t.Up = 300 * 1024;
  t.Active = 17;
  t.Failed = 2;
  // The second app has no name. Its row is then keyed "tv-app:" with nothing after the colon and
  // is labelled "Unknown app".
  t.Apps = {{"firefox", "", "g1", 900000, 100000, 4}, {"", "", "g2", 1000, 0, 1}};
  t.Events = {{std::chrono::system_clock::now(), "firefox → example.com", "g1", "n", false},
              {std::chrono::system_clock::now() - 1min, "git → gitlab.com", "g1", "n", true}};
  return t;
}

TEST(TvActivityPage, FiguresListsAndOnlyTheFullLinkTakesFocus) {
  En en;
  auto ui = MakeUI(OkFixture(), nullptr, "activity");
  auto v = Build(ui, false, 1280, 720, [](UI& u, const theme::Pal& p, QWidget* at) { return tvActivity(u, p, at); });
  EXPECT_TRUE(Shows(v.host.get(), "No connections go through Zorel now"));
  EXPECT_TRUE(Shows(v.host.get(), "No new connections yet"));
  ui->setTick(BusyTick());
  Settle();
  EXPECT_EQ(TextOf(v, "tv-fig:down", "value"), "2.00 MB/s");
  EXPECT_EQ(TextOf(v, "tv-fig:active", "value"), "17");
  auto* failed = v.find("tv-fig:failed")->findChild<controls::Text*>("value");
  EXPECT_EQ(failed->text().toStdString(), "2");
  EXPECT_EQ(failed->color(), v.p.signal);
  // The empty text stays in the list and is only hidden, so the check is on its visibility and not
  // on its presence.
  EXPECT_FALSE(v.find("tv-act-apps")->findChild<controls::Text*>("empty")->isVisibleTo(v.host.get()));
  EXPECT_TRUE(v.has("tv-app:firefox"));
  EXPECT_EQ(TextOf(v, "tv-app:", "name"), "Unknown app");
  EXPECT_TRUE(Shows(v.host.get(), "git → gitlab.com"));
  // Nothing on the page takes the focus but the link to the full page.
  QStringList focusable;
  // Scroll areas accept focus by default in Qt, so they and their bars are left out. Comparing the
  // whole list also catches a focusable widget without a name, which would add an empty string.
  for (auto* w : v.find("tv-activity")->findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(v.host.get()) && !qobject_cast<QAbstractScrollArea*>(w) &&
        !w->inherits("QScrollBar"))
      focusable << w->objectName();
  EXPECT_EQ(focusable, QStringList{"tv-full:activity"});
}

// ---- full pages ----

TEST(TvFullPage, EachTabsPageAndNothingForAMissingOne) {
  En en;
  // Has to come before the view is built, since tvFull can only show a desktop page that has been
  // registered.
  providers::RegisterProvidersPage();
  auto ui = MakeUI(ThreeProviders(), nullptr, "providers");
  auto v = Build(ui, false, 1280, 720,
                 [](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, "providers"); });
  EXPECT_TRUE(v.has("tv-full"));
  EXPECT_TRUE(v.has("side"));  // the desktop providers page's side list
  // With the TV flag the side list's entries carry the reorder pair.
  EXPECT_TRUE(v.has("tv-moves:prov:p1"));
  // Built before "tv:settingsList" is registered below, which is why the notice for a missing page
  // is expected here and the list itself in the cases.
  auto v2 = Build(MakeUI(ThreeProviders(), nullptr, "settings"), false, 1280, 720,
                  [](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, "settings"); });
  EXPECT_TRUE(v2.has("tv-full-empty"));
  // The settings list of the settings library when it is there; the home page for home and
  // for a tab of no page of its own.
  UI::registerPart("tv:settingsList", [](UI&, const Pal&, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("fake-settings-list");
    return w;
  });
  UI::registerPage("home", [](UI&, const Pal&, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("fake-home");
    return w;
  });
  // Using the function's address makes the linker keep its object file, and volatile stops the
  // compiler from dropping the unused read.
  volatile auto keepLinked = &ActivityPage;  // its file registers the desktop activity page
  (void)keepLinked;
  // Pairs a tab with the object name its full page must contain. "nonsense", for example, has no
  // page and has to fall back to the home page.
  struct Case {
    const char* tab;
    const char* shows;
  } cases[] = {{"settings", "fake-settings-list"},
               {"home", "fake-home"},
               {"routes", "fake-home"},
               {"nonsense", "fake-home"},
               {"activity", "page-activity"}};
  for (const auto& c : cases) {
    std::string tab = c.tab;
    auto v3 = Build(MakeUI(ThreeProviders(), nullptr, "home"), false, 1280, 720,
                    [tab](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, tab); });
    EXPECT_TRUE(v3.has(c.shows)) << c.tab;
  }
  // Takes the part out again; a repeated run in the same process expects the empty notice for
  // settings once more.
  UI::registerPart("tv:settingsList", nullptr);
}

}  // namespace
}  // namespace zorel::ui
