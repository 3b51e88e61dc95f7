// The takeover cell on the home board in its three sizes, the takeover table's texts, and the
// gateway switch's confirmation with the handing-out dialog, driven with a controller stand-in
// that counts its calls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QGraphicsOpacityEffect>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/gateway.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// EXPECT is used here, not ASSERT, because a gtest ASSERT returns without a value and so cannot
// stand in a function that returns a snapshot.
app::Snapshot Fixture() {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// An empty status string means the way is not wanted and is recorded as "off"; a non-empty one is
// stored as given and marks the way wanted. WithWays(s, "on", "") therefore gives a wanted system
// proxy that is on and an unwanted TUN that is off. The one detail text goes to both ways, and
// takeover as a whole is on in each snapshot made here.
app::Snapshot WithWays(app::Snapshot s, const std::string& sys, const std::string& tun, std::vector<std::string> pending = {},
                       const std::string& detail = "") {
  s.Takeover.On = true;
  s.Takeover.System.Wanted = !sys.empty();
  s.Takeover.System.Status = sys.empty() ? "off" : sys;
  s.Takeover.System.Detail = detail;
  s.Takeover.Tun.Wanted = !tun.empty();
  s.Takeover.Tun.Status = tun.empty() ? "off" : tun;
  s.Takeover.Tun.Detail = detail;
  s.Pending = std::move(pending);
  return s;
}

TEST(TakeoverTable, StatusTextsTakeTheFirstRowThatHolds) {
  i18n::Set("en");
  app::Snapshot base;
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string sys, tun;
  };
  // The rows pin which condition wins when several hold. A pending "entry:sys" hides the status
  // "on" behind "Applying…", while a pending "entry:tun" with the status "install" asks for the
  // system dialog instead. The same "install" with nothing pending reads as not in use, though the
  // way is wanted. An error shows its bare detail for TUN but keeps the "Takeover failed" prefix
  // for the system proxy.
  std::vector<Case> cases = {
      {"active with detail", WithWays(base, "on", "on", {}, "ok"), "Active · ok", "Active · ok"},
      {"active without detail", WithWays(base, "on", "on"), "Active", "Active"},
      {"pending", WithWays(base, "on", "install", {"entry:sys", "entry:tun"}), "Applying…",
       "Installing; confirm in the system dialog…"},
      {"tun pending alone", WithWays(base, "", "on", {"entry:tun"}), "Not in use", "Applying…"},
      {"hijacked and error", WithWays(base, "hijacked", "error", {}, "gone"), "Changed by another app · gone", "gone"},
      {"error without detail", WithWays(base, "error", "", {}), "Takeover failed · ", "Not in use"},
      {"install without detail", WithWays(base, "", "install"), "Not in use",
       "Not in use · The first time it's turned on, the system asks for an administrator's authorization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sysTableStatus(c.s), c.sys);
    EXPECT_EQ(tunTableStatus(c.s), c.tun);
  }
  app::Snapshot s = WithWays(base, "on", "");
  s.Takeover.Port = 7890;
  s.Takeover.Bypass = {"localhost", "*.lan"};
  s.Takeover.Lan = true;
  s.Takeover.LanAddr = "192.168.1.5:7890";
  Pairs sys = sysDetails(s);
  ASSERT_EQ(sys.size(), 4u);
  EXPECT_EQ(sys[1].second, "HTTP / HTTPS / SOCKS → 127.0.0.1:7890");
  EXPECT_EQ(sys[3].second, "localhost, *.lan");
  Pairs port = portDetails(s);
  EXPECT_EQ(port[0].second, "7890 · HTTP and SOCKS5");
  EXPECT_EQ(port[1].second, "Allowed · 192.168.1.5:7890");
  // LanAddr stays filled in on purpose: with Lan off the address must not appear in the text.
  s.Takeover.Lan = false;
  EXPECT_EQ(portDetails(s)[1].second, "Not allowed");
  // The tests that set English without a Board put "zh" back at their end, so the language they
  // chose does not carry over into the next test.
  i18n::Set("zh");
}

// A controller stand-in that counts calls and answers at once.
struct Counted {
  // Guards calls, because an action may run on a thread other than the test's: some tests hold an
  // action open while the test thread goes on clicking and reading the list.
  std::mutex mu;
  std::vector<std::string> calls;
  void add(const std::string& c) {
    std::lock_guard lock(mu);
    calls.push_back(c);
  }
  // Returns a copy made under the lock, so a test can compare the list while another call is being
  // added.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  std::shared_ptr<Actions> actions() {
    // Each action holds a bare pointer to this object, so none may run after it is gone. add()
    // returns nothing, and the comma expression then yields a default Status as the answer.
    // Actions not filled in here stay unset; a test that needs another one, such as probeDHCP,
    // adds it to the returned object.
    auto a = std::make_shared<Actions>();
    a->setWay = [this](const std::string& w) { return add("way " + w), Status{}; };
    a->setMode = [this](const std::string& m) { return add("mode " + m), Status{}; };
    a->setTakeover = [this](bool on) { return add(on ? "takeover on" : "takeover off"), Status{}; };
    a->setGateway = [this](bool on) { return add(on ? "gateway on" : "gateway off"), Status{}; };
    a->setGatewayAuto = [this](bool on) { return add(on ? "auto on" : "auto off"), Status{}; };
    return a;
  }
};

// Holds the kit's still setting on for one scope. The destructor sets it to false and does not
// restore an earlier value, so two of these must not be nested. Tests declare it before their
// Board, so the page is torn down while it still holds.
struct StillOn {
  StillOn() { kit::SetStill(true); }
  ~StillOn() { kit::SetStill(false); }
};

struct Board {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> page;
  // The card is registered and the language set before the page is built, since the page makes its
  // cells and texts during construction. WA_DontShowOnScreen lets show() lay the page out and make
  // its widgets visible in Qt's sense without putting a window on the screen; Find() relies on
  // that visibility.
  Board(const app::Snapshot& s, bool dark, const std::string& lang, int w = 1062, int h = 690) {
    RegisterCard();
    i18n::Set(lang);
    RenderOptions o;
    o.dark = dark;
    o.lang = lang;
    o.width = w;
    o.height = h;
    ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    page.reset(home::HomePage(*ui, p, nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(w, h);
    page->show();
    Settle();
  }
  // The page is built from *ui and has to go first. Member order would already ensure that, but
  // the explicit reset leaves room for a Settle() after the page is gone and while ui is still
  // alive.
  ~Board() {
    page.reset();
    Settle();
  }
  QWidget* cell() { return page->findChild<QWidget*>("cell-takeover"); }
  // Looks only inside the takeover cell and gives null when the cell itself is missing, so a check
  // fails instead of crashing. findChild also finds hidden widgets: a hit proves that the widget
  // exists, not that it can be seen. Widgets are looked up again after each change of size and not
  // kept across it.
  template <class W = QWidget>
  W* in(const char* name) {
    QWidget* c = cell();
    return c ? c->findChild<W*>(name) : nullptr;
  }
};

TEST(TakeoverCell, MountsInItsThreeSizesOnTheBoard) {
  StillOn still;
  // Only the system proxy is on, which is why the compact card below is expected to name that one
  // way and not TUN.
  app::Snapshot s = WithWays(Fixture(), "on", "");
  s.Mode = "rule";
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
      Board b(s, dark, lang);
      std::string tag = std::string(dark ? "dark-" : "light-") + lang;
      // Normal: the way line and the mode line, the fold closed.
      ASSERT_TRUE(b.in("takeover-normal"));
      EXPECT_TRUE(b.in("home-mode"));
      EXPECT_TRUE(b.in("ways"));
      // The rows under the fold do not exist while it is closed; opening it builds them, so the
      // same lookup must succeed after devOpen is set.
      EXPECT_FALSE(b.in("dev-rows"));
      b.ui->home.devOpen.Set(true);
      Settle();
      ASSERT_TRUE(b.in("dev-rows"));
      EXPECT_TRUE(b.in("lan-rows"));
      EXPECT_TRUE(b.in("switch"));
      Keep(RenderWidget(b.page.get(), 1062, 690), "takeover-cell-normal-" + tag);
      // Compact while another cell is open.
      b.ui->home.open("traffic", "");
      Settle();
      auto* entries = b.in<controls::Text>("takeover-entries");
      ASSERT_TRUE(entries);
      EXPECT_EQ(entries->text().toStdString(), lang == "en" ? "System proxy" : "系统代理");
      Keep(RenderWidget(b.page.get(), 1062, 690), "takeover-cell-compact-" + tag);
      // Expanded: the head's switch and the table.
      b.ui->home.open("takeover", "");
      Settle();
      ASSERT_TRUE(b.in("takeover-expanded"));
      EXPECT_TRUE(b.in("takeover-table"));
      EXPECT_TRUE(b.in("takeover-switch"));
      for (const char* row : {"row-sys", "row-tun", "row-stun", "row-port", "row-gateway"}) EXPECT_TRUE(b.in(row)) << row;
      EXPECT_TRUE(Shows(b.cell(), lang == "en" ? "Takeover, sharing and dev tools" : "接管、共享与开发工具"));
      Keep(RenderWidget(b.page.get(), 1062, 690), "takeover-cell-expanded-" + tag);
    }
  }
  i18n::Set("zh");
}

// The way words of the normal card and the way titles of the expanded card's table carry the
// same keys, so "System proxy" and "TUN" fly between them; the gateway's title carries its
// own, the STUN and local-port rows none.
TEST(TakeoverCell, TheWaysFlyBetweenTheNormalAndTheExpandedCard) {
  StillOn still;
  Board b(WithWays(Fixture(), "on", ""), false, "en");
  // Collects the shared-element keys in the cell that belong to entries. entryMatch("") gives the
  // bare prefix, and rfind(prefix, 0) == 0 is a starts-with test, so shared elements of other
  // kinds are left out. The order of SharedUnder is kept, and the comparisons below depend on it.
  auto entries = [&] {
    std::vector<std::string> keys;
    for (QWidget* w : home::SharedUnder(b.cell())) {
      std::string k = home::MatchOf(w);
      if (k.rfind(home::entryMatch(""), 0) == 0) keys.push_back(k);
    }
    return keys;
  };
  std::vector<std::string> normal = entries();
  // TUN is off in this snapshot and its key is still expected: a way takes part in the flight
  // whether it is in use or not.
  EXPECT_EQ(normal, (std::vector<std::string>{home::entryMatch("sys"), home::entryMatch("tun")}));
  b.ui->home.open("takeover", "");
  Settle();
  ASSERT_TRUE(b.in("takeover-table"));
  std::vector<std::string> expanded = entries();
  EXPECT_EQ(expanded, (std::vector<std::string>{home::entryMatch("sys"), home::entryMatch("tun"), home::entryMatch("gateway")}));
  for (const char* id : {"sys", "tun", "gateway"}) {
    SCOPED_TRACE(id);
    // The temporary string lives until the end of this full expression, so the pointer handed to
    // in() stays valid for the lookup.
    auto* row = b.in((std::string("row-") + id).c_str());
    ASSERT_TRUE(row);
    EXPECT_EQ(home::MatchOf(row->findChild<QWidget*>("row-title")), home::entryMatch(id));
  }
  for (const char* id : {"stun", "port"}) {
    auto* row = b.in((std::string("row-") + id).c_str());
    ASSERT_TRUE(row) << id;
    EXPECT_TRUE(home::MatchOf(row->findChild<QWidget*>("row-title")).empty()) << id;
  }
}

TEST(TakeoverCell, ASideRowOpensTheExpandedCardOnItsSection) {
  StillOn still;
  Board b(WithWays(Fixture(), "on", ""), false, "en");
  b.ui->home.devOpen.Set(true);
  Settle();
  auto* lan = b.in<QAbstractButton>("lan-rows");
  ASSERT_TRUE(lan);
  lan->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "takeover");
  // goSec is waited on and not read once, as it may still hold the requested section just after
  // the click. x already names the open cell by then.
  EXPECT_TRUE(WaitUntil([&] { return panelOf(*b.ui).goSec.Peek().empty(); }));
  EXPECT_TRUE(b.in("sec-ways"));
}

TEST(TakeoverCell, TheHeadSwitchCallsOnceUntilItsAnswerIsBack) {
  StillOn still;
  Board b(WithWays(Fixture(), "on", ""), false, "en");
  std::atomic<bool> release{false};
  Counted c;
  auto a = c.actions();
  a->setTakeover = [&](bool on) {
    c.add(on ? "takeover on" : "takeover off");
    while (!release.load()) std::this_thread::yield();
    return Status{};
  };
  b.ui->app = a;
  b.ui->home.open("takeover", "");
  Settle();
  auto* sw = b.in<QAbstractButton>("takeover-switch");
  ASSERT_TRUE(sw);
  sw->click();
  Settle();
  EXPECT_FALSE(sw->isEnabled()) << "disabled from the click on, before any snapshot says busy";
  // Qt's click() does nothing on a disabled button, so this second click must leave no trace in
  // the list of calls.
  sw->click();
  Settle();
  // The first call has to have arrived before the answer is released; otherwise the checks that
  // follow could run before there was anything to count.
  EXPECT_TRUE(WaitUntil([&] { return !c.seen().empty(); }));
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return sw->isEnabled(); }));
  // The snapshot starts with takeover on, so the click asks for off. A single entry shows that the
  // second click was not queued and sent later.
  EXPECT_EQ(c.seen(), (std::vector<std::string>{"takeover off"}));
}

// The gateway view as the controller makes it for a gateway in use on this network.
Json GatewayView(const gateway::Network& net) {
  settings::Settings st = settings::Defaults();
  st.Gateway = true;
  st.Tun = true;
  st.Paused = false;
  return app::gatewayView(st, app::GatewayFacts{.tunStatus = "on", .ready = true, .probed = true, .net = net,
                                                .forwarding = true, .dns = true});
}

// A snapshot with both ways on and the gateway in use. The "auto" block is written over the view
// afterwards, and handingOut sets its wanted flag and its status together. The default network
// raises all three warnings: Wi-Fi, DHCP and firewall. Tests that need the gateway switch to start
// off set "wanted" to false on the result.
app::Snapshot Gateway(bool handingOut, const gateway::Network& net = {.IP = "192.168.7.2", .WiFi = true, .DHCP = true,
                                                                      .Firewall = true}) {
  app::Snapshot s = WithWays(Fixture(), "on", "on");
  Json au = {{"supported", true}, {"wanted", handingOut}, {"status", handingOut ? "on" : ""}, {"checked", "2026-01-01T00:00:00Z"}};
  s.Takeover.Gateway = GatewayView(net);
  // Checks the fixture itself, so a change in gatewayView shows up here with the whole JSON and
  // not as a puzzling failure in a card. A network without an address is exempt.
  if (!net.IP.empty()) { EXPECT_EQ(s.Takeover.Gateway["status"], "on") << s.Takeover.Gateway.dump(); }
  s.Takeover.Gateway["auto"] = au;
  return s;
}

// Several buttons can carry one name, with some of them hidden, so the first visible one is taken.
// isVisible() also needs every parent to be shown, which holds because Board shows its page. Null
// means that none is visible.
QAbstractButton* Find(QWidget* top, const char* name) {
  for (auto* w : top->findChildren<QAbstractButton*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

// The automatic block's check only asks: what it found, a failure too, reaches the block
// through the snapshot, and nothing is toasted.
TEST(GatewaySwitch, TheAutomaticCheckOnlyAsks) {
  StillOn still;
  app::Snapshot s = Gateway(false);
  s.Takeover.Gateway["auto"]["checkError"] = "the LAN could not be read";
  Board b(s, false, "en");
  Counted c;
  b.ui->app = c.actions();
  // Fails with the same text the snapshot already carries as checkError. If the click reported the
  // returned failure as well, it would turn up as a toast.
  b.ui->app->probeDHCP = [&c] { return c.add("probe"), Status(Fail("the LAN could not be read")); };
  b.ui->setWindow(b.page.get());  // toasts are shown only in a window
  gatewayOf(*b.ui).dialog.Set(true);
  Settle();
  QWidget* dialog = b.page->findChild<QWidget*>("gw-auto-dialog");
  ASSERT_TRUE(dialog);
  auto* btn = Find(dialog, "gw-check");
  ASSERT_TRUE(btn);
  btn->click();
  EXPECT_TRUE(WaitUntil([&] { return !c.seen().empty(); }));
  // A wait that is meant to time out: it gives a toast half a second to appear and passes when
  // none does. The message is evaluated only on failure, when a toast exists, so front() is not
  // reached on an empty list.
  EXPECT_FALSE(WaitUntil([&] { return !b.ui->toasts.Peek().empty(); }, std::chrono::milliseconds(500)))
      << b.ui->toasts.Peek().front();
  gatewayOf(*b.ui).dialog.Set(false);
  Settle();
  // The page is the window set above, and Board deletes it before ui goes, so ui must let go of
  // the pointer first.
  b.ui->setWindow(nullptr);
}

// Each case gets a fresh Board with the gateway on and clicks the switch once. Without handing
// out, the call goes through directly. With it, the click only records the question and opens the
// dialog, and the answer button decides whether a call is made.
TEST(GatewaySwitch, TurningOffWhileHandingOutAsksAndTheDialogDecides) {
  StillOn still;
  struct Case {
    const char* name;
    bool handingOut;
    const char* answer;  // "", "gw-done", "gw-ask-off", "gw-ask-cancel"
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"not handing out: off at once", false, "", {"gateway off"}},
      {"closing the dialog drops the question", true, "gw-done", {}},
      {"cancel", true, "gw-ask-cancel", {}},
      {"turn off anyway", true, "gw-ask-off", {"gateway off"}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    Board b(Gateway(cs.handingOut), false, "en");
    Counted c;
    b.ui->app = c.actions();
    b.ui->home.devOpen.Set(true);
    Settle();
    auto* sw = b.in<QAbstractButton>("switch");
    ASSERT_TRUE(sw);
    sw->click();
    Settle();
    GatewayUI& g = gatewayOf(*b.ui);
    if (cs.handingOut) {
      // At this point the question is only stored: ask holds "off" and nothing has gone to the
      // controller. The switch has already flipped itself by the click and must return to on,
      // since the gateway is still in use.
      EXPECT_EQ(g.ask.Peek(), "off");
      EXPECT_TRUE(g.dialog.Peek());
      EXPECT_TRUE(WaitUntil([&] { return sw->isChecked(); })) << "the switch springs back on";
      QWidget* dialog = b.page->findChild<QWidget*>("gw-auto-dialog");
      ASSERT_TRUE(dialog);
      Keep(RenderWidget(b.page.get(), 1062, 690), std::string("takeover-gw-dialog-ask"));
      auto* btn = Find(dialog, cs.answer);
      ASSERT_TRUE(btn) << cs.answer;
      btn->click();
      Settle();
      // Every answer clears the question. Only for "gw-done" is the dialog required to be closed
      // too; the line at the end of the loop closes it for the other cases.
      EXPECT_TRUE(g.ask.Peek().empty());
      if (std::string(cs.answer) == "gw-done") { EXPECT_FALSE(g.dialog.Peek()); }
    }
    // Waits only where a call is expected. In the other cases an empty list is the right result,
    // and this wait could do nothing but time out.
    if (!cs.calls.empty()) { EXPECT_TRUE(WaitUntil([&] { return !c.seen().empty(); })); }
    // The list is compared after the flip has finished, so an extra call made along the way would
    // be counted.
    EXPECT_TRUE(WaitUntil([&] { return !g.flipping.Peek(); }));
    EXPECT_EQ(c.seen(), cs.calls);
    g.dialog.Set(false);
    Settle();
  }
  i18n::Set("zh");
}

TEST(GatewaySwitch, AQuickSecondFlipMakesOneCall) {
  StillOn still;
  app::Snapshot s = Gateway(false);
  // The switch starts off, so the first flip asks for "gateway on". That keeps the handing-out
  // question, which belongs to turning off, out of this test.
  s.Takeover.Gateway["wanted"] = false;
  Board b(s, false, "en");
  std::atomic<bool> release{false};
  Counted c;
  auto a = c.actions();
  a->setGateway = [&](bool on) {
    c.add(on ? "gateway on" : "gateway off");
    while (!release.load()) std::this_thread::yield();
    return Status{};
  };
  b.ui->app = a;
  b.ui->home.open("takeover", "");
  Settle();
  auto* sw = b.in<QAbstractButton>("gateway");
  ASSERT_TRUE(sw);
  sw->click();
  Settle();
  sw->click();
  Settle();
  // Release comes only after the call has arrived and the switch has been seen disabled; releasing
  // earlier could let the flip end before the check.
  EXPECT_TRUE(WaitUntil([&] { return !c.seen().empty(); }));
  EXPECT_FALSE(sw->isEnabled()) << "disabled while the flip is in flight";
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return !gatewayOf(*b.ui).flipping.Peek(); }));
  EXPECT_EQ(c.seen(), (std::vector<std::string>{"gateway on"}));
}

}  // namespace
}  // namespace zorel::ui::takeover

namespace zorel::ui::takeover {
namespace {

TEST(GatewayGuide, AddressesWarningsAndCopyOrNoAddress) {
  i18n::Set("en");
  struct Case {
    const char* name;
    gateway::Network network;
    std::vector<std::string> shown, hidden;
  };
  // The texts are compared by character, and "Wi‑Fi" here is written with a non-breaking hyphen.
  // That matters above all for the hidden lists: a text typed with an ordinary hyphen would never
  // be found, and the check would pass without testing the warning. Flags left out of a network
  // are false, so the second case has an address and no warnings.
  std::vector<Case> cases = {
      {"with an address and every warning",
       {.IP = "192.168.7.2", .WiFi = true, .DHCP = true, .Firewall = true},
       {"192.168.7.2", "DNS", "Gateway", "LAN gateway", "This computer is on Wi‑Fi: every device's traffic goes through it, so a cable is faster and steadier.",
        "gets its address from DHCP, so it may change", "A firewall (ufw or firewalld) is on"},
       {"This computer has no LAN address yet: connect it to Wi‑Fi or a cable first."}},
      {"an address of its own, no warnings", {.IP = "192.168.7.2"}, {"192.168.7.2", "DNS", "LAN gateway"},
       {"no LAN address yet", "is on Wi‑Fi", "gets its address from DHCP", "A firewall (ufw or firewalld) is on"}},
      {"without an address", {}, {"This computer has no LAN address yet: connect it to Wi‑Fi or a cable first."}, {"DNS", "LAN gateway"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::Snapshot s = Gateway(false, c.network);
    RenderOptions o;
    auto ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    // Made anew for each case, so one click on the copy button must leave exactly one message in
    // it.
    std::vector<std::string> told;
    auto host = std::make_unique<controls::Box>();
    host->look.fill = controls::Fixed(p.paper);
    host->follow();
    auto* l = host->column(0, {16, 16, 16, 16});
    l->addWidget(GatewayGuide(*ui, host.get(), p, [&](const std::string& m) { told.push_back(m); }));
    l->addStretch(1);
    Settle();
    QImage img = RenderWidget(host.get(), 620, 360);
    // The picture's name follows from the network: "none" without an address, "all" when on Wi-Fi,
    // "plain" otherwise.
    Keep(img, std::string("takeover-gw-guide-") + (c.network.IP.empty() ? "none" : c.network.WiFi ? "all" : "plain"));
    for (const auto& t : c.shown) EXPECT_TRUE(Shows(host.get(), QString::fromStdString(t))) << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(Shows(host.get(), QString::fromStdString(t))) << t;
    if (auto* dns = host->findChild<QAbstractButton*>("gw-copy-dns")) {
      dns->click();
      Settle();
      EXPECT_EQ(told, (std::vector<std::string>{"Copied 192.168.7.2"}));
    }
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover

namespace zorel::ui::takeover {
namespace {

// An address value as the guides show it: the monospaced list, selectable, plain text.
void ExpectAddress(QLabel* v, const std::string& ip, int px, int weight) {
  // A failed ASSERT in a helper leaves only the helper. It keeps the lines below from using a null
  // label, but the calling test goes on.
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text().toStdString(), ip);
  EXPECT_EQ(v->textFormat(), Qt::PlainText);
  EXPECT_TRUE(v->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(v->font().families().mid(0, 2), (QStringList{"SF Mono", "Menlo"}));
  // QFont only repeats what was asked for; QFontInfo describes the face actually matched. This
  // check therefore holds on a machine that has neither of the two named fonts.
  EXPECT_TRUE(QFontInfo(v->font()).fixedPitch()) << "a monospaced face stands in for the two";
  EXPECT_EQ(v->font().pixelSize(), px);
  EXPECT_EQ(v->font().weight(), weight);
}

// A wrapped text's height at a width equals that of the same text at the line height given;
// taller: that line height is more than the face's own spacing (so a text without it is shorter).
void ExpectLineHeight(controls::Text* t, const theme::Pal& p, double size, int weight, double lh, int lines, bool taller) {
  ASSERT_TRUE(t);
  // Parent and owner of both reference texts, which are deleted with it when the helper returns.
  // It is never shown, as heightForWidth needs no layout.
  QWidget scratch;
  auto ref = [&](double factor) {
    auto* r = controls::MakeText(&scratch, p, t->text().toStdString(), controls::FontSpec{size, weight, false, 0, false, false, factor},
                                 controls::Fixed(p.ink));
    r->setWrap(lines);
    return r;
  };
  controls::Text* at = ref(lh);
  controls::Text* plain = ref(0);
  // From many short lines to few long ones. A wrong line height adds up with every line, so it
  // shows clearest at 90 px, which is why the check against the plain copy uses that width.
  for (int w : {90, 160, 400}) {
    EXPECT_EQ(t->heightForWidth(w), at->heightForWidth(w)) << t->objectName().toStdString() << " at " << w;
  }
  if (taller) { EXPECT_GT(t->heightForWidth(90), plain->heightForWidth(90)) << t->objectName().toStdString(); }
}

TEST(GatewayGuide, AddressesAreMonospacedAndSelectableAndTheTextsKeepTheirLineHeights) {
  StillOn still;
  i18n::Set("en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  {
    RenderOptions o;
    auto ui = FixtureUI(Gateway(false), o);
    auto host = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(host.get());
    l->addWidget(GatewayGuide(*ui, host.get(), p, [](const std::string&) {}));
    host->resize(620, 400);
    Settle();
    auto addrs = host->findChildren<QLabel*>("gw-addr");
    ASSERT_EQ(addrs.size(), 2) << "Gateway and DNS";
    for (auto* a : addrs) ExpectAddress(a, "192.168.7.2", 13, 600);
    // The tips and the handing-out block's two lines.
    auto tips = host->findChildren<controls::Text*>("gw-tip-text");
    // Three because the default network of Gateway() sets WiFi, DHCP and Firewall, and each brings
    // its own tip.
    ASSERT_EQ(tips.size(), 3) << "DHCP, Wi-Fi and the firewall";
    // A tip takes as many lines as it needs: at 90 px it runs past six.
    for (auto* t : tips) ExpectLineHeight(t, p, 11.5, 400, 1.45, 1000, true);
    // 1.4 of 12.5 px is the body face's own spacing.
    ExpectLineHeight(host->findChild<controls::Text*>("gw-auto-title"), p, 12.5, 600, 1.4, 1000, false);
    ExpectLineHeight(host->findChild<controls::Text*>("gw-auto-sub"), p, 11.5, 400, 1.45, 1000, true);
  }
  {
    // The dialog's explanation.
    Board b(Gateway(true), false, "en");
    // The dialog is opened through its state and not by a click, so no question is pending and the
    // plain explanation is what gets measured. It is looked up under the page, not in the cell.
    gatewayOf(*b.ui).dialog.Set(true);
    Settle();
    ExpectLineHeight(b.page->findChild<controls::Text*>("gw-auto-text"), p, 13, 400, 1.5, 1000, true);
    gatewayOf(*b.ui).dialog.Set(false);
    Settle();
  }
  i18n::Set("zh");
}

// The copy line's label, address and button stand on one line where they fit and wrap where
// they don't, the button whole.
TEST(CopyLine, WrapsWhereNarrowAndCopiesTheAddress) {
  StillOn still;
  i18n::Set("en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  // Lives outside the loop, so the two widths together must leave two messages, one from each
  // click.
  std::vector<std::string> told;
  for (int width : {420, 150}) {
    SCOPED_TRACE(width);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->setContentsMargins(0, 0, 0, 0);
    QWidget* line = nullptr;
    kit::Build(&host, [&] {
      line = copyLine(&host, p, "gw-copy", "Gateway and DNS:", "192.168.7.2", [&](const std::string& m) { told.push_back(m); });
    });
    l->addWidget(line);
    l->addStretch(1);
    host.resize(width, 200);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    Settle();
    auto* addr = line->findChild<QLabel*>("gw-addr");
    ExpectAddress(addr, "192.168.7.2", 13, 700);
    auto* copy = line->findChild<QAbstractButton*>("gw-copy");
    ASSERT_TRUE(copy);
    // Squeezing the button would be the other way to fit 150 px; equal widths prove that the line
    // wrapped instead.
    EXPECT_EQ(copy->width(), copy->sizeHint().width()) << "the button never shrinks";
    EXPECT_LE(copy->geometry().right(), width);
    QWidget* label = nullptr;
    // The label has no object name to look for, so it is found by its type and its text.
    for (auto* x : line->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x); t && t->text() == "Gateway and DNS:") label = t;
    ASSERT_TRUE(label);
    // The span from the highest top to the lowest bottom tells one line from several. QRect's
    // bottom() is the last row inside, hence the + 1: a 28 px button at top 0 has bottom 27, and
    // 27 - 0 + 1 = 28 is not more than its height, so nothing wrapped. The 200 below only
    // separates the two widths tried, 420 and 150.
    int top = std::min({label->geometry().top(), addr->geometry().top(), copy->geometry().top()});
    int bottom = std::max({label->geometry().bottom(), addr->geometry().bottom(), copy->geometry().bottom()});
    bool wrapped = bottom - top + 1 > copy->height();
    EXPECT_EQ(wrapped, width < 200);
    // A line that reported less than its wrapped contents would let the next widget in the layout
    // overlap the button.
    EXPECT_GE(line->height(), bottom - top + 1) << "the line is as tall as its lines";
    for (QWidget* x : {label, static_cast<QWidget*>(addr), static_cast<QWidget*>(copy)}) EXPECT_LE(x->geometry().right(), width);
    copy->click();
  }
  EXPECT_EQ(told, (std::vector<std::string>{"Copied 192.168.7.2", "Copied 192.168.7.2"}));
  i18n::Set("zh");
}

// A side row's label is its way's shared element; its status stays on one line, beside the
// label where there is room and under it, cut short, where there is not.
TEST(SideSwitch, TheLabelFliesAndTheStatusStaysOnOneLine) {
  StillOn still;
  i18n::Set("en");
  {
    Board b(Gateway(false), false, "en");
    b.ui->home.devOpen.Set(true);
    Settle();
    Keep(RenderWidget(b.page.get(), 1062, 690), "takeover-side-rows");
    for (const char* key : {"lan", "gateway", "tools", "devnet"}) {
      SCOPED_TRACE(key);
      QWidget* row = b.in(key);
      ASSERT_TRUE(row);
      EXPECT_EQ(home::MatchOf(row->findChild<QWidget*>("side-label")), home::entryMatch(key));
    }
  }
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::string status = "Points at a port that isn't Zorel's, so nothing reaches the proxy";
  for (int width : {900, 200}) {
    SCOPED_TRACE(width);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->setContentsMargins(0, 0, 0, 0);
    // The row is given a function and not a fixed line, so the status is produced when the row
    // asks for it. The colour set as the dot is also the one expected on the text further down.
    auto lineOf = [&] {
      SideLine s;
      s.lit = true;
      s.dot = p.warn;
      s.text = status;
      return s;
    };
    QWidget* row = nullptr;
    // Stands in for the row's control and is made taller than the two texts on purpose. Without
    // the extra height, texts that were stretched and texts that were centred would look the same.
    auto* tall = new QWidget(&host);
    tall->setFixedSize(36, 60);
    kit::Build(&host, [&] { row = SideSwitch(&host, p, "tools", "Dev tools", lineOf, tall); });
    l->addWidget(row);
    l->addStretch(1);
    host.resize(width, 200);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    Settle();
    auto* lab = row->findChild<controls::Text*>("side-label");
    auto* text = row->findChild<controls::Text*>("side-status");
    ASSERT_TRUE(lab && text);
    EXPECT_EQ(text->text().toStdString(), status);
    EXPECT_FALSE(text->hasHeightForWidth()) << "one line";
    // Label and status can sit in different nested containers, where geometry() would be relative
    // to different parents. Mapping both into the row makes their positions comparable.
    QRect labAt(lab->mapTo(row, QPoint(0, 0)), lab->size());
    QRect textAt(text->mapTo(row, QPoint(0, 0)), text->size());
    bool under = textAt.top() >= labAt.bottom();
    EXPECT_EQ(under, width < 400);
    EXPECT_EQ(text->elided(), width < 400);
    EXPECT_LE(textAt.right(), width);
    EXPECT_EQ(text->color(), p.warn) << "a warning colours its text";
    // The label and status are centred beside a taller control.
    QWidget* texts = row->findChild<QWidget*>("side-texts");
    // The block of texts keeps its natural height and is not stretched to the control's 60 px,
    // which is what leaves room for centring.
    EXPECT_EQ(texts->height(), texts->heightForWidth(texts->width()));
    EXPECT_LT(texts->height(), tall->height());
    // On one line the label grows, so the status stands at the line's end, beside the control.
    if (!under) {
      QWidget* srow = row->findChild<QWidget*>("side-status-row");
      ASSERT_TRUE(srow);
      // The last column of a widget is its width minus one, so a block 800 px wide ends at 799.
      // One pixel either way is allowed for rounding.
      EXPECT_NEAR(srow->geometry().right(), texts->width() - 1, 1) << width;
    }
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover

#include "ui/desktop/takeover/device_route.h"
#include "ui/desktop/settings/window.h"

namespace zorel::ui::takeover {
namespace {

TEST(InboundSection, GatewayRowsStandUnderTheLanHeadingAndTheGuideFollowsTheSwitch) {
  i18n::Set("en");
  app::Snapshot s = Gateway(false);
  s.Takeover.Gateway["wanted"] = false;
  RenderOptions o;
  auto ui = FixtureUI(s, o);
  std::vector<setwin::Row> rows = setwin::SectionRows(*ui, "inbound");
  // 0 doubles as "not found": the heading is required to come after other rows, so the ASSERT
  // below catches a missing heading as well as a misplaced one. The check on the size then makes
  // lan + 1 to lan + 3 valid indexes.
  size_t lan = 0;
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].kind == setwin::Row::Heading && rows[i].title == "LAN") lan = i;
  ASSERT_GT(lan, 0u);
  ASSERT_GT(rows.size(), lan + 3);
  EXPECT_EQ(rows[lan + 1].title, "Gateway mode");
  EXPECT_EQ(rows[lan + 1].desc, gatewayDesc());
  ASSERT_EQ(rows[lan + 2].kind, setwin::Row::Block);
  ASSERT_TRUE(rows[lan + 2].show);
  // show is a function that reads the current state each time. The rows are built once, and the
  // same row must answer differently after setSnapshot, without the section being built again.
  EXPECT_FALSE(rows[lan + 2].show());
  s.Takeover.Gateway["wanted"] = true;
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(rows[lan + 2].show());
  EXPECT_EQ(rows[lan + 3].title, "Allow LAN connections");
  i18n::Set("zh");
}

TEST(DeviceRoute, PickerShowsTheRecordedChoiceAndSendsOnePick) {
  i18n::Set("en");
  app::Snapshot s = Fixture();
  // The first device has a hardware address, which becomes the key its choice is sent under,
  // although it is looked up by IP. Its recorded route "gone" is expected to read as following the
  // rules. The second has no hardware address, so its IP serves as both keys, and its note appears
  // below the choice.
  s.Devices = Json::array({Json{{"ip", "192.168.7.20"}, {"mac", "aa:bb:cc:dd:ee:ff"}, {"route", "gone"}},
                           Json{{"ip", "192.168.7.21"}, {"bypass", true}, {"note", "Held for its hardware address"}}});
  RenderOptions o;
  auto ui = FixtureUI(s, o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::mutex mu;
  std::vector<std::string> calls;
  std::atomic<bool> release{false};
  auto a = std::make_shared<Actions>();
  a->routeDevice = [&](const std::string& d, const std::string& r) {
    {
      // The lock ends with this inner block, before the spin. Held through the spin, it would
      // block the test thread when that looks into calls, and release would never be set.
      std::lock_guard lock(mu);
      calls.push_back(d + " " + r);
    }
    while (!release.load()) std::this_thread::yield();
    return Status{};
  };
  ui->app = a;
  struct Case {
    std::string key, sendKey, current, under;
  };
  std::vector<Case> cases = {
      {"192.168.7.20", "aa:bb:cc:dd:ee:ff", "Follow the rules (as every device)", ""},
      {"192.168.7.21", "192.168.7.21", "Leave out of the gateway", "Held for its hardware address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto d = deviceByKey(s, c.key);
    ASSERT_TRUE(d);
    std::unique_ptr<QWidget> w(DeviceRoute(*ui, nullptr, p, *d));
    Settle();
    EXPECT_TRUE(w->findChild<QWidget*>(QString::fromStdString("dev-route-" + c.sendKey)));
    EXPECT_TRUE(Shows(w.get(), QString::fromStdString(c.current)));
    if (!c.under.empty()) { EXPECT_TRUE(Shows(w.get(), QString::fromStdString(c.under))); }
  }
  // A pick goes to the controller once; a second before its answer does nothing.
  auto d = deviceByKey(s, "192.168.7.20");
  std::unique_ptr<QWidget> w(DeviceRoute(*ui, nullptr, p, *d));
  Settle();
  auto* sig = w->findChild<QWidget*>("dev-route");
  ASSERT_TRUE(sig);
  // The select's menu runs its own loop: the pick is made from inside it.
  auto pickOption = [&](int i) {
    // The timer is started before the click, because click() does not return until the menu
    // closes. It fires inside the menu's own loop and keeps polling until a popup with enough
    // entries is open. It stops itself before triggering, so the option is picked once, and uses
    // deleteLater because it is still inside its own signal.
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, i] {
      auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!m || m->actions().size() <= i) return;
      t->stop();
      t->deleteLater();
      m->actions()[i]->trigger();
      m->close();
    });
    t->start();
    static_cast<QAbstractButton*>(sig)->click();
    Settle();
  };
  RouteChoices ch = deviceRouteChoices(s.Routes, false);
  // The last choice is the one that leaves the device out of the gateway, sent as "bypass". Taking
  // the index from the list keeps the test right when the fixture has more or fewer routes.
  int last = static_cast<int>(ch.labels.size()) - 1;
  pickOption(last);
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !calls.empty();
  }));
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(sig->graphicsEffect());
  ASSERT_TRUE(fade);
  EXPECT_LT(fade->opacity(), 0.5) << "dimmed while the change is in flight";
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return !ui->pending("gateway:device"); }));
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, (std::vector<std::string>{"aa:bb:cc:dd:ee:ff bypass"}));
  release = true;
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
