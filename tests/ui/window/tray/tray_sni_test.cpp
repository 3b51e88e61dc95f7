// The tray as a desktop panel sees it: a StatusNotifierItem and its dbusmenu on a private
// session bus, read and clicked through D-Bus as a panel does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>

#include <atomic>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "bus.h"
#include "i18n/i18n.h"
#include "ui/window/tray/tray.h"

namespace zorel::ui::tray {
namespace tray_sni_test {

using namespace testbus;

// Lets whatever is on its way arrive (a signal that should not come has its chance to).
void Settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const char* kItem = "org.kde.StatusNotifierItem";
const char* kMenu = "com.canonical.dbusmenu";

app::Snapshot Board(bool takeover) {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = takeover;
  s.Takeover.System.Wanted = true;
  app::RouteView def;
  def.ID = "default";
  def.Node = "n1";
  s.Routes.push_back(def);
  s.Exit = app::Exit{"n1", {}};
  for (int i = 0; i < 3; ++i) {
    app::NodeView v;
    v.Name = v.Display = "n" + std::to_string(i);
    v.Tested = true;
    v.Delay = 100 + i;
    s.Nodes.push_back(v);
  }
  app::ProviderView p;
  p.ID = "p1";
  p.Name = "My_VPN & Co";
  p.Enabled = true;
  s.Providers.push_back(p);
  return s;
}

// One entry of a layout as the panel reads it.
struct Entry {
  int id = 0;
  QVariantMap props;
  std::vector<Entry> children;
  QString label() const { return props.value("label").toString(); }
};

Entry ReadEntry(const QDBusArgument& a) {
  Entry e;
  a.beginStructure();
  a >> e.id >> e.props;
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant v;
    a >> v;
    e.children.push_back(ReadEntry(qvariant_cast<QDBusArgument>(v.variant())));
  }
  a.endArray();
  a.endStructure();
  return e;
}

const Entry* FindEntry(const Entry& e, const QString& labelStart) {
  for (const auto& c : e.children) {
    if (c.label().startsWith(labelStart)) return &c;
    if (const Entry* in = FindEntry(c, labelStart)) return in;
  }
  return nullptr;
}

// The alpha bytes of an IconPixmap's first picture (ARGB32, network byte order), and its size.
struct Picture {
  int w = 0, h = 0;
  QByteArray argb;
  int maxAlpha() const {
    int m = 0;
    for (qsizetype i = 0; i < argb.size(); i += 4) m = std::max(m, int(uchar(argb[i])));
    return m;
  }
};

Picture ReadIcon(const QVariant& v) {
  Picture p;
  const QDBusArgument a = qvariant_cast<QDBusArgument>(v);
  a.beginArray();
  if (!a.atEnd()) {
    a.beginStructure();
    a >> p.w >> p.h >> p.argb;
    a.endStructure();
  }
  while (!a.atEnd()) {
    Picture skip;
    a.beginStructure();
    a >> skip.w >> skip.h >> skip.argb;
    a.endStructure();
  }
  a.endArray();
  return p;
}

class TrayItem : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    watcherBus = bus.connect("watcher");
    trayBus = bus.connect("tray");
    client = bus.connect("client");
    ASSERT_TRUE(watcherBus.isConnected() && trayBus.isConnected() && client.isConnected());
    watcher = std::make_unique<Watcher>(watcherBus);
  }
  void TearDown() override {
    tray.reset();
    watcher.reset();
  }
  // A tray on the private bus, registered with the watcher.
  void Start() {
    ASSERT_TRUE(watcher->start());
    tray = std::make_unique<Tray>(actions, [this] { shows++; }, trayBus);
    ASSERT_TRUE(Until([&] { return !watcher->items.isEmpty(); })) << "the item did not register";
    service = watcher->items.value(0);
  }
  QVariant Prop(const char* name) { return Property(client, service, "/StatusNotifierItem", kItem, name); }
  QString MenuPath() { return qvariant_cast<QDBusObjectPath>(Prop("Menu")).path(); }
  // The whole menu and its revision.
  Entry Layout(uint* revision = nullptr) {
    QDBusMessage r = Call(client, service, MenuPath(), kMenu, "GetLayout", {0, -1, QStringList()});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    if (r.arguments().size() != 2) return {};
    if (revision) *revision = r.arguments()[0].toUInt();
    return ReadEntry(qvariant_cast<QDBusArgument>(r.arguments()[1]));
  }
  void Click(int id) {
    QDBusMessage r = Call(client, service, MenuPath(), kMenu, "Event",
                          {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  }

  PrivateBus bus;
  QDBusConnection watcherBus{QString()}, trayBus{QString()}, client{QString()};
  std::unique_ptr<Watcher> watcher;
  std::shared_ptr<Actions> actions = std::make_shared<Actions>();
  std::atomic<int> shows{0};
  std::unique_ptr<Tray> tray;
  QString service;
};

TEST_F(TrayItem, RegistersWithTheWatcherUnderANameOfItsOwn) {
  Start();
  EXPECT_EQ(service, tray->itemService());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^org\\.kde\\.StatusNotifierItem-%1-\\d+$").arg(::getpid()))
                  .match(service)
                  .hasMatch())
      << service.toStdString();
  EXPECT_EQ(client.interface()->serviceOwner(service).value(), trayBus.baseService());
  struct {
    const char* name;
    QVariant want;
  } props[] = {
      {"Category", QStringLiteral("ApplicationStatus")},
      {"Id", QStringLiteral("kavo")},
      {"Status", QStringLiteral("Active")},
      {"Title", QString()},
      {"ItemIsMenu", false},
  };
  for (const auto& p : props) EXPECT_EQ(Prop(p.name), p.want) << p.name;
  EXPECT_EQ(MenuPath(), "/MenuBar");
  // The tooltip is the name alone.
  const QDBusArgument tip = qvariant_cast<QDBusArgument>(Prop("ToolTip"));
  QString icon, title, text;
  tip.beginStructure();
  tip >> icon;
  tip.beginArray();
  while (!tip.atEnd()) {
    Picture skip;
    tip.beginStructure();
    tip >> skip.w >> skip.h >> skip.argb;
    tip.endStructure();
  }
  tip.endArray();
  tip >> title >> text;
  tip.endStructure();
  EXPECT_EQ(title, "Zorel");
  EXPECT_EQ(text, "");
  // The tray goes: so does its name.
  tray.reset();
  EXPECT_TRUE(Until([&] { return !client.interface()->isServiceRegistered(service).value(); }));
}

// The title carries the rates while they are asked for and traffic is taken over or flows; a
// change sends NewTitle once, a tick that leaves the title as it is sends nothing, and the
// tooltip never changes.
TEST_F(TrayItem, TitleCarriesTheRatesWhenAskedFor) {
  Start();
  SignalLog log(client, kItem, {"NewTitle", "NewToolTip"});
  settings::Settings off, on, onIdle;
  off.SystemProxy = on.SystemProxy = true;
  on.TraySpeed = onIdle.TraySpeed = true;
  Tick quiet, rates, more;
  rates.Down = 20000;
  rates.Up = 12;
  more.Down = 1048576;
  more.Up = 1000;
  struct Step {
    const char* what;
    const settings::Settings& s;
    Tick t;
    QString title;
    int newTitles;
  } steps[] = {
      {"rates not asked for", off, rates, "", 0},
      {"asked for, taken over", on, rates, "↓\u200720K ↑\u200712B", 1},
      {"the same tick again", on, rates, "↓\u200720K ↑\u200712B", 1},
      {"other rates", on, more, "↓1.0M ↑1.0K", 2},
      {"not taken over, no traffic", onIdle, quiet, "", 3},
      {"not taken over, traffic", onIdle, rates, "↓\u200720K ↑\u200712B", 4},
      {"asked for no more", off, rates, "", 5},
      {"and again", off, more, "", 5},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    tray->tick(c.t, c.s);
    ASSERT_TRUE(Until([&] { return Prop("Title").toString() == c.title && log.count("NewTitle") >= c.newTitles; }))
        << Prop("Title").toString().toStdString();
    EXPECT_EQ(log.count("NewTitle"), c.newTitles);
  }
  // A last change: every signal sent before it has arrived by the time its own does.
  tray->tick(rates, on);
  ASSERT_TRUE(Until([&] { return log.count("NewTitle") == 6; }));
  EXPECT_EQ(log.count("NewToolTip"), 0);
}

// A snapshot sets the title too, from its settings and the last tick: the first one, before
// any tick came, and one after a settings change, before the next tick.
TEST_F(TrayItem, TitleFollowsEverySnapshotFromTheFirstOn) {
  Start();
  auto board = [](bool traySpeed, bool systemProxy) {
    app::Snapshot s = Board(systemProxy);
    settings::Settings set;
    set.TraySpeed = traySpeed;
    set.SystemProxy = systemProxy;
    s.Settings = set;
    return s;
  };
  Tick rates;
  rates.Down = 20000;
  rates.Up = 12;
  struct Step {
    const char* what;
    std::function<void(Tray&)> run;
    QString title;
  } steps[] = {
      {"the first snapshot, no tick yet", [&](Tray& t) { t.refresh(board(true, true)); }, "↓\u2007\u20070B ↑\u2007\u20070B"},
      {"a tick", [&](Tray& t) { t.tick(rates, *board(true, true).Settings); }, "↓\u200720K ↑\u200712B"},
      {"takeover switched off, traffic still flowing", [&](Tray& t) { t.refresh(board(true, false)); },
       "↓\u200720K ↑\u200712B"},
      {"rates no longer asked for", [&](Tray& t) { t.refresh(board(false, true)); }, ""},
      {"asked for again", [&](Tray& t) { t.refresh(board(true, true)); }, "↓\u200720K ↑\u200712B"},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    c.run(*tray);
    ASSERT_TRUE(Until([&] { return Prop("Title").toString() == c.title; })) << Prop("Title").toString().toStdString();
  }
}

// Solid while traffic is taken over, faded while not; the icon is sent again only when that
// changes.
TEST_F(TrayItem, IconSwitchesBetweenSolidAndFaded) {
  Start();
  SignalLog log(client, kItem, {"NewIcon"});
  tray->refresh(Board(false));
  ASSERT_TRUE(Until([&] { return FindEntry(Layout(), "Quit Zorel") != nullptr; }));
  Picture faded = ReadIcon(Prop("IconPixmap"));
  EXPECT_EQ(faded.w, 36);
  EXPECT_EQ(faded.h, 36);
  ASSERT_EQ(faded.argb.size(), 36 * 36 * 4);
  EXPECT_EQ(faded.maxAlpha(), 102);
  EXPECT_EQ(log.count("NewIcon"), 0);
  // White ink (the panel is dark unless told otherwise), alpha first.
  for (qsizetype i = 0; i < faded.argb.size(); i += 4) {
    if (uchar(faded.argb[i]) == 0) continue;
    EXPECT_EQ(uchar(faded.argb[i + 1]), 255);
    EXPECT_EQ(uchar(faded.argb[i + 3]), 255);
    break;
  }
  tray->refresh(Board(true));
  ASSERT_TRUE(Until([&] { return log.count("NewIcon") == 1; }));
  EXPECT_EQ(ReadIcon(Prop("IconPixmap")).maxAlpha(), 255);
  // Takeover unchanged, the mode changed: a new menu, no new icon.
  auto global = Board(true);
  global.Mode = "global";
  tray->refresh(global);
  ASSERT_TRUE(Until([&] {
    const Entry* g = FindEntry(Layout(), "Global mode");
    return g && g->props.value("toggle-state").toInt() == 1;
  }));
  tray->refresh(Board(false));
  ASSERT_TRUE(Until([&] { return log.count("NewIcon") == 2; }));
  EXPECT_EQ(ReadIcon(Prop("IconPixmap")).maxAlpha(), 102);
}

// A left click opens the window; the other clicks and the wheel don't.
TEST_F(TrayItem, ActivateOpensTheWindow) {
  Start();
  struct {
    const char* method;
    QList<QVariant> args;
    int shows;
  } cases[] = {
      {"SecondaryActivate", {0, 0}, 0},
      {"Scroll", {120, QStringLiteral("vertical")}, 0},
      {"Activate", {10, 20}, 1},
  };
  for (const auto& c : cases) {
    QDBusMessage r = Call(client, service, "/StatusNotifierItem", kItem, c.method, c.args);
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << c.method << ": " << r.errorMessage().toStdString();
    EXPECT_EQ(shows, c.shows) << c.method;
  }
}

// The menu the panel draws holds the tray's entries in order with their kinds and marks, and a
// click on an entry runs its action with the mark it flipped.
TEST_F(TrayItem, MenuHoldsTheEntriesAndAClickRunsTheirActions) {
  std::mutex mu;
  std::vector<std::string> calls;
  auto record = [&](std::string what) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(what));
  };
  actions->setTakeover = [&](bool on) -> Status {
    record(std::string("takeover ") + (on ? "on" : "off"));
    return Ok();
  };
  actions->setMode = [&](const std::string& m) -> Status {
    record("mode " + m);
    return Ok();
  };
  actions->setProviderEnabled = [&](const std::string& id, bool on) -> Status {
    record("provider " + id + (on ? " on" : " off"));
    return Ok();
  };
  actions->selectNode = [&](const std::string& route, const std::string& node) -> Status {
    record("node " + route + " " + node);
    return Ok();
  };
  actions->showWindow = [&] { record("show"); };
  Start();
  tray->refresh(Board(true));
  Entry root;
  ASSERT_TRUE(Until([&] {
    root = Layout();
    return FindEntry(root, "Quit Zorel") != nullptr;
  }));
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.props.value("children-display").toString(), "submenu");
  // label, type or toggle, state, enabled, children-display
  struct Want {
    QString label, kind;
    int state;
    bool enabled;
    bool submenu;
  } want[] = {
      {"OK · n1", "", -1, false, false},
      {"Takeover", "checkmark", 1, true, false},
      {"System proxy", "checkmark", 1, true, false},
      {"TUN", "checkmark", 0, true, false},
      {"", "separator", -1, true, false},
      {"Provider", "", -1, true, true},
      {"Node\tn1", "", -1, true, true},
      {"", "separator", -1, true, false},
      {"Rule mode", "radio", 1, true, false},
      {"Global mode", "radio", 0, true, false},
      {"Direct mode", "radio", 0, true, false},
      {"", "separator", -1, true, false},
      {"Open Zorel", "", -1, true, false},
      {"Settings…", "", -1, true, false},
      {"Quit Zorel", "", -1, true, false},
  };
  ASSERT_EQ(root.children.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Entry& e = root.children[i];
    const Want& w = want[i];
    SCOPED_TRACE(w.label.toStdString() + " " + w.kind.toStdString());
    if (w.kind == "separator") {
      EXPECT_EQ(e.props.value("type").toString(), "separator");
      continue;
    }
    EXPECT_EQ(e.label(), w.label);
    EXPECT_EQ(e.props.value("toggle-type").toString(), w.kind == "" ? "" : w.kind);
    EXPECT_EQ(e.props.contains("toggle-state") ? e.props.value("toggle-state").toInt() : -1, w.state);
    EXPECT_EQ(e.props.value("enabled", true).toBool(), w.enabled);
    EXPECT_EQ(e.props.value("children-display").toString() == "submenu", w.submenu);
    EXPECT_EQ(!e.children.empty(), w.submenu);
  }
  // The submenus: a provider's name as it is ("_" marks a key in dbusmenu and is doubled), and
  // the default route's nodes.
  const Entry* provider = FindEntry(root, "My");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->label(), "My__VPN & Co");
  EXPECT_EQ(provider->props.value("toggle-type").toString(), "checkmark");
  const Entry* node = FindEntry(root, "Node");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->children.size(), 5u);  // auto, a separator, three nodes
  EXPECT_EQ(node->children[0].label(), "Auto (fastest + failover)");
  EXPECT_EQ(node->children[2].label(), "n0\t100 ms");
  EXPECT_EQ(node->children[3].props.value("toggle-state").toInt(), 1);
  // The shortcut the menu shows.
  const Entry* take = FindEntry(root, "Takeover");
  QList<QStringList> keys;
  qvariant_cast<QDBusArgument>(take->props.value("shortcut")) >> keys;
  EXPECT_EQ(keys, QList<QStringList>({{"Control", "T"}}));

  SignalLog log(client, kMenu, {"ItemsPropertiesUpdated", "LayoutUpdated"});
  struct ClickCase {
    QString label;
    std::string call;
  } clicks[] = {
      {"Takeover", "takeover off"},
      {"Global mode", "mode global"},
      {"My__VPN", "provider p1 off"},
      {"n2\t", "node default n2"},
      {"Open Zorel", "show"},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.label.toStdString());
    const Entry* e = FindEntry(root, c.label);
    ASSERT_NE(e, nullptr);
    Click(e->id);
    ASSERT_TRUE(Until([&] {
      std::lock_guard lock(mu);
      return !calls.empty() && calls.back() == c.call;
    }));
  }
  // The checkbox's flip reached the panel as a change of its mark alone.
  ASSERT_TRUE(Until([&] { return log.count("ItemsPropertiesUpdated") > 0; }));
  bool flipped = false;
  for (const auto& m : log.got) {
    if (m.member() != "ItemsPropertiesUpdated") continue;
    const QDBusArgument a = qvariant_cast<QDBusArgument>(m.arguments()[0]);
    a.beginArray();
    while (!a.atEnd()) {
      int id = 0;
      QVariantMap props;
      a.beginStructure();
      a >> id >> props;
      a.endStructure();
      if (id == take->id) {
        EXPECT_EQ(props, QVariantMap({{"toggle-state", 0}}));
        flipped = true;
      }
    }
    a.endArray();
  }
  EXPECT_TRUE(flipped);
  EXPECT_EQ(log.count("LayoutUpdated"), 0);
  // A disabled entry and an unknown one run nothing.
  size_t before = calls.size();
  Click(FindEntry(root, "OK")->id);
  QDBusMessage r = Call(client, service, MenuPath(), kMenu, "Event",
                        {99999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
  Settle();
  std::lock_guard lock(mu);
  EXPECT_EQ(calls.size(), before);
}

// The panel hears of a change only when there is one: a refresh that shows the same menu sends
// nothing, a changed mark only that entry's property, a new shape the layout's new revision.
TEST_F(TrayItem, MenuSignalsOnlyWhatChanged) {
  Start();
  auto s = Board(true);
  tray->refresh(s);
  uint rev = 0;
  ASSERT_TRUE(Until([&] { return FindEntry(Layout(&rev), "Quit Zorel") != nullptr; }));
  SignalLog log(client, kMenu, {"ItemsPropertiesUpdated", "LayoutUpdated"});
  // Nothing the menu shows changed.
  s.Version = "9.9";
  s.RuleCount = 77;
  tray->refresh(s);
  Settle();
  // The mode: two radio marks.
  s.Mode = "global";
  tray->refresh(s);
  ASSERT_TRUE(Until([&] { return log.got.size() >= 1; }));
  Settle();
  ASSERT_EQ(log.got.size(), 1u);
  ASSERT_EQ(log.got[0].member(), "ItemsPropertiesUpdated");
  Entry root = Layout();
  std::map<int, QVariantMap> changed;
  {
    const QDBusArgument a = qvariant_cast<QDBusArgument>(log.got[0].arguments()[0]);
    a.beginArray();
    while (!a.atEnd()) {
      int id = 0;
      QVariantMap props;
      a.beginStructure();
      a >> id >> props;
      a.endStructure();
      changed[id] = props;
    }
    a.endArray();
  }
  std::map<int, QVariantMap> want = {{FindEntry(root, "Rule mode")->id, {{"toggle-state", 0}}},
                                     {FindEntry(root, "Global mode")->id, {{"toggle-state", 1}}}};
  EXPECT_EQ(changed, want);
  // More nodes than the menu lists: another shape.
  for (int i = 3; i < 40; ++i) {
    app::NodeView v;
    v.Name = v.Display = "n" + std::to_string(i);
    s.Nodes.push_back(v);
  }
  tray->refresh(s);
  ASSERT_TRUE(Until([&] { return log.count("LayoutUpdated") == 1; }));
  const QDBusMessage& up = log.got.back();
  ASSERT_EQ(up.member(), "LayoutUpdated");
  uint now = 0;
  root = Layout(&now);
  EXPECT_GT(now, rev);
  EXPECT_EQ(up.arguments().value(0).toUInt(), now);
  const Entry* node = FindEntry(root, "Node");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->children.size(), 19u);
  EXPECT_EQ(node->children.back().label(), "All 40 nodes…");
}

// Where no watcher runs, the tray is Qt's tray icon and nothing is put on the bus; a watcher
// that appears later gets our item, with the title of the last tick and the menu as it is. A
// watcher that comes back after its panel quit gets the item again.
TEST_F(TrayItem, WithoutAWatcherTheIconServesUntilOneAppears) {
  tray = std::make_unique<Tray>(actions, [this] { shows++; }, trayBus);
  EXPECT_TRUE(tray->created());
  EXPECT_EQ(tray->itemService(), "");
  settings::Settings on;
  on.TraySpeed = on.SystemProxy = true;
  Tick rates;
  rates.Down = 20000;
  rates.Up = 12;
  tray->tick(rates, on);
  tray->refresh(Board(true));
  Settle();
  auto itemNames = [&] {
    QStringList out;
    for (const auto& n : client.interface()->registeredServiceNames().value())
      if (n.startsWith("org.kde.StatusNotifierItem")) out << n;
    return out;
  };
  EXPECT_TRUE(itemNames().isEmpty());

  ASSERT_TRUE(watcher->start());
  ASSERT_TRUE(Until([&] { return !watcher->items.isEmpty(); })) << "no item after the watcher appeared";
  service = watcher->items.value(0);
  EXPECT_EQ(service, tray->itemService());
  EXPECT_EQ(itemNames(), QStringList{service});
  EXPECT_EQ(Prop("Title").toString(), "↓\u200720K ↑\u200712B");
  EXPECT_EQ(ReadIcon(Prop("IconPixmap")).maxAlpha(), 255);
  EXPECT_NE(FindEntry(Layout(), "Quit Zorel"), nullptr);
  // The panel restarts: its new watcher lists the same item.
  watcher.reset();
  auto again = std::make_unique<Watcher>(bus.connect("watcher-again"));
  ASSERT_TRUE(again->start());
  ASSERT_TRUE(Until([&] { return !again->items.isEmpty(); }));
  EXPECT_EQ(again->items, QStringList{service});
  tray.reset();
}

}  // namespace tray_sni_test
}  // namespace zorel::ui::tray
