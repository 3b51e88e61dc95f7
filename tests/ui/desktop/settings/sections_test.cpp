// The Core, Sniffing, TUN and General sections' rows against a controller stand-in: what they
// show, what they store, and what they do while the controller refuses or is busy.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>

#include <atomic>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/window/tv_base.h"

namespace zorel::ui::setwin {
namespace {

using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// Searches all of the host's descendants, hidden ones too, for the object name "field-" plus the
// key. It gives null when no line edit has that name, so callers assert the result before they use
// it.
QLineEdit* Field(QWidget* host, const std::string& key) {
  return host->findChild<QLineEdit*>(QString::fromStdString("field-" + key));
}

// In Qt, setText alone emits neither textEdited nor editingFinished. Both are sent by hand, in the
// order typing and then Enter or a lost focus would give, so the field needs no focus here.
void CommitText(QLineEdit* f, const QString& text) {
  f->setText(text);
  Q_EMIT f->textEdited(text);
  Q_EMIT f->editingFinished();
}

// Only visible buttons count, so a list row that isn't built or isn't shown gives null. The
// pointer belongs to the host's widget tree: look it up again after a change that may rebuild or
// reuse rows.
QAbstractButton* Named(QWidget* host, const QString& name) {
  for (auto* b : host->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->accessibleName() == name) return b;
  return nullptr;
}

// The result points into the vector passed in, so that vector must stay alive and unchanged while
// the row is used. Null means that no row has the key.
const Row* RowOf(const std::vector<Row>& rows, const std::string& key) {
  for (const Row& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

// The mode is decided first: "off" and "on" give their fixed line whatever the network reports.
// Any other word goes by usable, then by the reason, and an empty reason gives the general line.
TEST(SettingsIPv6Note, EachModeAndStateHasItsLine) {
  i18n::Set("en");
  struct Case {
    std::string mode;
    bool usable;
    std::string iface, reason, want;
  } cases[] = {
      {"off", true, "eth0", "", "IPv4 only"},
      {"on", false, "", "no-address", "Always resolve and connect to IPv6 addresses. Sites may fail on a network without IPv6"},
      {"auto", true, "eth0", "", "On now: IPv6 works on eth0"},
      {"auto", false, "", "no-address", "Off now: this network has no public IPv6 address"},
      {"auto", false, "", "unreachable", "Off now: IPv6 doesn't reach the internet on this network"},
      {"auto", false, "", "", "On only while the current network really has IPv6"},
      {"sometimes", true, "wlan0", "", "On now: IPv6 works on wlan0"},  // another word is automatic
  };
  for (const Case& c : cases) EXPECT_EQ(IPv6Note(c.mode, c.usable, c.iface, c.reason), c.want) << c.mode << c.reason;
  i18n::Set("zh");
  EXPECT_EQ(IPv6Note("off", false, "", ""), "只用 IPv4");
  // The language is shared by the whole process, so English is put back for the tests that run
  // after this one.
  i18n::Set("en");
}

TEST(SettingsCore, EveryRowShowsAndTheChoicesStoreTheirValues) {
  fx::Store store;
  // The snapshot is edited before the window gets it. The env.ipv6 entry, usable on eth0, is what
  // the note's "On now: IPv6 works on eth0" is read from.
  auto ui = fx::MakeUI(store.actions(), "en", false, [](app::Snapshot& s) {
    s.Dev = Json{{"env", {{"ipv6", {{"usable", true}, {"iface", "eth0"}}}}}};
  });
  StateOf(*ui).section.Set("core");
  auto host = fx::Pane(*ui);
  for (const char* t : {"Log level", "IPv6", "TLS fingerprint", "Outbound interface", "Keep-alive interval", "Test URL",
                        "Download test file", "Subscription User-Agent", "Test interval", "Tolerance",
                        "Health check interval", "On now: IPv6 works on eth0"})
    EXPECT_TRUE(Shows(host.get(), t)) << t;
  // The numbers show their units.
  EXPECT_TRUE(Shows(host.get(), "s"));
  EXPECT_TRUE(Shows(host.get(), "ms"));
  // The IPv6 note follows the shown setting at once.
  ui->changeSetting("ipv6", [](settings::Settings& s) { s.IPv6 = "off"; });
  // The note is checked before anything waits for the store, so it has to come from the change as
  // shown, not from a later snapshot.
  Settle();
  EXPECT_TRUE(Shows(host.get(), "IPv4 only"));
  // Waiting for the stored value alone isn't enough: the change may still be shown as pending
  // through ui->over. Once both hold, the next change starts from a settled state.
  ASSERT_TRUE(WaitUntil([&] { return store.saved().IPv6 == "off" && !ui->over.Peek(); }));

  // The fingerprint's "None" is the empty value; a word not in the list shows the first level.
  std::vector<Row> rows = SectionRows(*ui, "core");
  // These rows are used without their widgets: choose() and index() are called on the picker
  // directly. fp and v6 point into rows, which therefore has to outlive them.
  const Row* fp = RowOf(rows, "fp");
  ASSERT_TRUE(fp && fp->pick);
  EXPECT_EQ(fp->pick->labels.front(), "None");
  // Choices go by position in the labels: 1 stores "chrome" and 0, labelled "None", stores the
  // empty string.
  fp->pick->choose(1);
  ASSERT_TRUE(WaitUntil([&] { return store.saved().Fingerprint == "chrome" && !ui->over.Peek(); }));
  fp->pick->choose(0);
  ASSERT_TRUE(WaitUntil([&] { return store.saved().Fingerprint.empty() && !ui->over.Peek(); }));
  EXPECT_EQ(fp->pick->index(), 0);
  const Row* v6 = RowOf(rows, "ipv6");
  ASSERT_TRUE(v6 && v6->pick);
  // "maybe" matches none of the picker's values, so index() falls back to 0. It is read straight
  // after the change, without waiting for the store, because the picker follows the shown setting.
  ui->changeSetting("ipv6", [](settings::Settings& s) { s.IPv6 = "maybe"; });
  EXPECT_EQ(v6->pick->index(), 0);  // "Off"
  // Lets this change finish before the text fields below start their own.
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));

  // Texts are stored trimmed; the User-Agent's placeholder is the one downloads send.
  auto* iface = Field(host.get(), "iface");
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->placeholderText(), "Automatic");
  CommitText(iface, "  eth0 ");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().Interface == "eth0" && !ui->over.Peek(); }));
  auto* ua = Field(host.get(), "subua");
  ASSERT_TRUE(ua);
  EXPECT_EQ(ua->placeholderText(), "clash.meta/v1.19.34");
  // An emptied field must store the empty string, not the placeholder's text, so that the setting
  // goes on meaning "use the default".
  CommitText(ua, "");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().SubscriptionUserAgent.empty() && !ui->over.Peek(); }));
  auto* dl = Field(host.get(), "downloadurl");
  ASSERT_TRUE(dl);
  CommitText(dl, "https://files.example/big.bin");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().DownloadURL == "https://files.example/big.bin" && !ui->over.Peek(); }));
}

TEST(SettingsSniffer, PortListsAndSkipAreThere) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("sniffer");
  auto host = fx::Pane(*ui);
  for (const char* t : {"Ports", "HTTP", "TLS", "QUIC", "Skip", "Sniff HTTP on these ports, as 443 or 8080-8880",
                        "8080-8880", "+.push.apple.com"})
    EXPECT_TRUE(Shows(host.get(), t)) << t;
  // The pointer to member lets one loop read four different lists of the stored settings: for
  // "stls", saved().*field is saved().SniffTLS.
  struct Add {
    const char* key;
    const char* item;
    core::StringList settings::Settings::*field;
  } adds[] = {{"shttp", "8000-8100", &settings::Settings::SniffHTTP},
              {"stls", "9443", &settings::Settings::SniffTLS},
              {"squic", "4433", &settings::Settings::SniffQUIC},
              {"sskip", "+.example.org", &settings::Settings::SniffSkip}};
  for (const Add& a : adds) {
    auto* f = Field(host.get(), a.key);
    ASSERT_TRUE(f) << a.key;
    f->setText(a.item);
    // A list's field adds its text on Enter, so returnPressed is sent here where a plain text
    // field takes editingFinished.
    Q_EMIT f->returnPressed();
    ASSERT_TRUE(WaitUntil([&] {
      auto items = core::Items(store.saved().*a.field);
      // The new item has to be the last one, since items are appended. The empty check must come
      // first, as back() on an empty list is undefined.
      return !items.empty() && items.back() == a.item && !ui->over.Peek();
    })) << a.key;
  }
}

// A text field's placeholder may follow a text function, and the field is disabled while its
// condition holds.
TEST(SettingsFields, ATextFieldFollowsItsHintAndItsOffCondition) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions(), "en", false, [](app::Snapshot&) {});
  // Both signals are declared before the host widget. Locals go in reverse order, so the field,
  // whose functions hold references to them, is destroyed first.
  kit::Signal<std::string> hint{"first hint"};
  kit::Signal<bool> off{false};
  TextOpts opts;
  // With both set, the hint function wins over the fixed placeholder.
  opts.placeholder = "never shown";
  opts.hint = [&hint] { return hint.Get(); };
  opts.off = [&off] { return off.Get(); };
  Row r = TextRow(
      *ui, "Name", "", "hinted", [](const settings::Settings& s) { return s.Nearby.Name; },
      [](settings::Settings& s, const std::string& v) {
        s.Nearby.Name = v;
        return std::string();
      },
      opts);
  QWidget host;
  QWidget* c = nullptr;
  theme::Pal p = theme::PaperLight();
  kit::Build(&host, [&] { c = r.control(&host, p); });
  ASSERT_TRUE(c);
  // The control a row builds may be the line edit itself or a widget around it, so both are tried.
  auto* f = qobject_cast<QLineEdit*>(c);
  if (!f) f = c->findChild<QLineEdit*>();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->placeholderText(), "first hint");
  EXPECT_TRUE(f->isEnabled());
  // Both signals change after the field was built. It has to follow them without being built
  // again, once Settle has let the updates run.
  hint.Set("second hint");
  off.Set(true);
  Settle();
  EXPECT_EQ(f->placeholderText(), "second hint");
  EXPECT_FALSE(f->isEnabled());
}

// A text field hands its setter the text as typed, and writes nothing while the text, blanks at
// its ends aside, is what the setting holds. The controller's address and secret are stored
// without the blanks around them.
TEST(SettingsFields, ATextFieldHandsItsSetterTheTextAsTyped) {
  fx::Store store;
  // The shown name starts as "desk", so that the first commit below differs from it by blanks
  // only.
  auto ui = fx::MakeUI(store.actions(), "en", false, [](app::Snapshot& s) { s.Settings->Nearby.Name = "desk"; });
  std::vector<std::string> got;
  Row r = TextRow(
      *ui, "Name", "", "astyped", [](const settings::Settings& s) { return s.Nearby.Name; },
      [&got](settings::Settings& s, const std::string& v) {
        // Records each call of the setter. The checks ask only whether it was called and what it
        // got last, so they don't depend on how often one commit calls it.
        got.push_back(v);
        s.Nearby.Name = v;
        return std::string();
      },
      TextOpts{});
  QWidget host;
  QWidget* c = nullptr;
  theme::Pal p = theme::PaperLight();
  kit::Build(&host, [&] { c = r.control(&host, p); });
  auto* f = qobject_cast<QLineEdit*>(c);
  ASSERT_TRUE(f);
  // "  desk " without its outer blanks is "desk", which the setting already holds, so the setter
  // must not run at all.
  CommitText(f, "  desk ");
  Settle();
  EXPECT_TRUE(got.empty());
  // This text differs from "desk" even when trimmed, so the setter runs and gets the blanks at
  // both ends as well.
  CommitText(f, " my desk  ");
  Settle();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), " my desk  ");

  StateOf(*ui).section.Set("controller");
  auto pane = fx::Pane(*ui);
  auto* secret = Field(pane.get(), "secret");
  auto* addr = Field(pane.get(), "ctl");
  ASSERT_TRUE(secret && addr);
  CommitText(secret, "  s3cret ");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().ExtSecret == "s3cret" && !ui->over.Peek(); }));
  // The tab at the end counts as a blank too, so the stored address ends with its port.
  CommitText(addr, " 127.0.0.1:9090\t");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().ExtController == "127.0.0.1:9090" && !ui->over.Peek(); }));
}

// A text field of a fixed width keeps it on the desktop; on the TV it is 1.6 times as wide and
// at least 180. A list's items read at 12.5 px.
TEST(SettingsFields, AFixedWidthIsWiderOnTheTvAndListItemsRead12AndAHalf) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions(), "en", false, [](app::Snapshot&) {});
  theme::Pal p = theme::PaperLight();
  // Builds one field and returns its minimum and maximum width. An equal pair means the width is
  // fixed, and -1 twice means no line edit was found. The numbers are copied out because the host
  // is destroyed on return.
  auto fieldOf = [&](int width, bool tv) {
    TextOpts opts;
    opts.width = width;
    Row r = TextRow(
        *ui, "Name", "", "w" + std::to_string(width), [](const settings::Settings& s) { return s.Nearby.Name; },
        [](settings::Settings& s, const std::string& v) {
          s.Nearby.Name = v;
          return std::string();
        },
        opts);
    auto host = std::make_unique<QWidget>();
    QWidget* c = nullptr;
    kit::Build(host.get(), [&] {
      // The scope must be alive while the control is built, as that is when the width is worked
      // out. It ends with this lambda, so a TV build doesn't affect the next one.
      TvRowScope scope(tv);
      c = r.control(host.get(), p);
    });
    auto* f = qobject_cast<QLineEdit*>(c);
    if (!f && c) f = c->findChild<QLineEdit*>();
    std::pair<int, int> w{f ? f->minimumWidth() : -1, f ? f->maximumWidth() : -1};
    return w;
  };
  EXPECT_EQ(fieldOf(150, false), (std::pair<int, int>{150, 150}));
  // 150 × 1.6 is 240, above the minimum. Below, 100 × 1.6 is only 160, so the field gets 180.
  EXPECT_EQ(fieldOf(150, true), (std::pair<int, int>{240, 240}));
  EXPECT_EQ(fieldOf(100, true), (std::pair<int, int>{180, 180}));
  // The same line goes into the store and into the snapshot, so that what the window shows and
  // what is stored agree from the start.
  store.stored.Hosts = {"a.lan=10.0.0.1"};
  auto listUI = fx::MakeUI(store.actions(), "en", false, [&](app::Snapshot& s) { s.Settings->Hosts = {"a.lan=10.0.0.1"}; });
  StateOf(*listUI).section.Set("dns");
  auto pane = fx::Pane(*listUI);
  auto* lines = pane->findChild<controls::VirtualList*>("lines-hosts");
  ASSERT_TRUE(lines);
  std::vector<double> sizes;
  for (auto* w : lines->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().toStdString() == "a.lan=10.0.0.1")
      sizes.push_back(controls::FontPx(t->font()));
  // The expected size goes through MakeFont and FontPx as well, so any rounding in them falls on
  // both sides. Comparing the whole list also proves that exactly one text shows the line.
  EXPECT_EQ(sizes, std::vector<double>{controls::FontPx(controls::MakeFont(p, {12.5, 400}))});
}

TEST(SettingsTun, SystemProxyTooRunsTheTakeoverAndWaitsWhileItIsBusy) {
  fx::Store store;
  auto a = store.actions();
  // Atomic, since the action may run on another thread than the test. The -1 tells "never asked"
  // from "asked to turn off", which is 0.
  std::atomic<int> asked{0}, lastOn{-1};
  a->setBoth = [&](bool on) {
    asked++;
    lastOn = on ? 1 : 0;
    return Ok();
  };
  // The system proxy is on and TUN is off: the switch stands for both together, so it has to start
  // unchecked.
  auto ui = fx::MakeUI(a, "en", false, [](app::Snapshot& s) {
    s.Settings->SystemProxy = true;
    s.Settings->Tun = false;
  });
  StateOf(*ui).section.Set("tun");
  auto host = fx::Pane(*ui);
  for (const char* t : {"Picked under Takeover on the Proxy page", "System proxy too", "Device", "DNS hijack", "any:53"})
    EXPECT_TRUE(Shows(host.get(), t)) << t;
  // The stack's segments read the stored values.
  EXPECT_TRUE(Shows(host.get(), "gvisor"));
  auto* sw = host->findChild<controls::Switch*>("switch-both");
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isChecked());  // the system proxy alone
  sw->click();
  ASSERT_TRUE(WaitUntil([&] { return asked.load() == 1; }));
  EXPECT_EQ(lastOn.load(), 1);
  // No settings change is made by the row itself.
  EXPECT_FALSE(ui->over.Peek());
  // While a takeover change runs the switch can't be turned.
  app::Snapshot s = *ui->snap.Peek();
  // A takeover entry in Pending is enough to disable the switch. The test plays the controller
  // here by handing over a changed copy of the snapshot.
  s.Pending = {"entry:tun"};
  ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(sw->isEnabled());
  // Clearing Pending frees the switch. With TUN now on beside the system proxy, both halves hold
  // and it reads checked.
  s.Pending = {};
  s.Settings->Tun = true;
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(sw->isEnabled());
  EXPECT_TRUE(sw->isChecked());
  // The hijack list stores its entries trimmed.
  auto* hj = Field(host.get(), "hijack");
  ASSERT_TRUE(hj);
  hj->setText(" udp://any:53 ");
  Q_EMIT hj->returnPressed();
  ASSERT_TRUE(WaitUntil([&] {
    auto items = core::Items(store.saved().DNSHijack);
    return !items.empty() && items.back() == "udp://any:53" && !ui->over.Peek();
  }));
}

TEST(SettingsGeneral, OpenAtLoginGoesBackWhenTheDesktopRefuses) {
  fx::Store store;
  auto a = store.actions();
  // Refuses every request. The error's text is what the user has to see in the pane.
  a->setOpenAtLogin = [](bool) -> Status { return Fail(Error("autostart folder is read-only")); };
  auto ui = fx::MakeUI(a);
  StateOf(*ui).section.Set("general");
  auto host = fx::Pane(*ui);
  auto* sw = host->findChild<controls::Switch*>("switch-login");
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isChecked());
  sw->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "autostart folder is read-only"); }));
  // No snapshot comes (the desktop's state did not change): the switch goes back by itself.
  ASSERT_TRUE(WaitUntil([&] { return !sw->isChecked(); }));
  // The snapshot never said that opening at login is on: only the switch showed the choice for a
  // while.
  EXPECT_FALSE(ui->snap.Peek()->OpenAtLogin);
}

TEST(SettingsGeneral, AFlipWhileTheDesktopIsStillAskedGoesNext) {
  fx::Store store;
  auto a = store.actions();
  // The action below runs on another thread and holds references to these, so they are declared
  // before the UI, which is then destroyed first.
  std::mutex mu;
  std::vector<bool> asked;
  std::atomic<bool> hold{true};
  // Waits until hold is cleared, which this test does only after its four clicks. The window
  // therefore has to ask off the UI thread, or the first click would never return.
  a->setOpenAtLogin = [&](bool on) -> Status {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard l(mu);
    asked.push_back(on);
    return Ok();
  };
  auto ui = fx::MakeUI(a);
  StateOf(*ui).section.Set("general");
  auto host = fx::Pane(*ui);
  auto* sw = host->findChild<controls::Switch*>("switch-login");
  ASSERT_TRUE(sw);
  // On, then off again before the desktop has answered the first, then on and off once more:
  // the desktop is asked twice, and ends with the last choice.
  for (int i = 0; i < 4; ++i) {
    sw->click();
    Settle();
  }
  // The switch shows the last choice although the desktop hasn't answered even the first.
  EXPECT_FALSE(sw->isChecked());
  hold = false;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return asked.size() == 2;
  }));
  // The second entry in asked is written before its action returns, so the count alone doesn't
  // mean the window has handled the answer. An empty inflight does.
  ASSERT_TRUE(WaitUntil([&] { return ui->inflight.Peek().empty(); }));
  Settle();
  std::lock_guard l(mu);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ui->snap.Peek()->OpenAtLogin);
  EXPECT_FALSE(sw->isChecked());
  EXPECT_TRUE(StateOf(*ui).toasts.Peek().empty());
}

TEST(SettingsLists, AThousandLinesBuildOnlyWhatShowsAndEditInPlace) {
  fx::Store store;
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("host" + std::to_string(i) + ".lan=10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
  store.stored.Hosts = many;
  auto ui = fx::MakeUI(store.actions(), "en", false, [&](app::Snapshot& s) { s.Settings->Hosts = many; });
  StateOf(*ui).section.Set("dns");
  auto host = fx::Pane(*ui);
  auto* lines = host->findChild<controls::VirtualList*>("lines-hosts");
  ASSERT_TRUE(lines);
  // count() covers all the lines and builtRows() only those that have widgets. The gap between
  // them is what keeps a long list cheap.
  EXPECT_EQ(lines->count(), 1000u);
  EXPECT_LT(lines->builtRows(), 40u);
  // At most 260 px tall: the list scrolls instead of growing with its thousand lines.
  EXPECT_LE(lines->height(), 10 * 26);
  // Removing a line in view stores the list without it; its neighbours stay where they were.
  auto* rm = Named(host.get(), "Remove host3.lan=10.0.0.3");
  ASSERT_TRUE(rm);
  rm->click();
  ASSERT_TRUE(WaitUntil([&] { return core::Items(store.saved().Hosts).size() == 999 && !ui->over.Peek(); }));
  // Position 3 held host3. With it gone host4 moves up, which shows that one line was taken out
  // and the order kept.
  EXPECT_EQ(core::Items(store.saved().Hosts)[3], "host4.lan=10.0.0.4");
  // The snapshot brings the stored list; the next removal takes the line that moved up.
  app::Snapshot s = *ui->snap.Peek();
  s.Settings = store.saved();
  ui->setSnapshot(s);
  Settle();
  // Looked up again by name, because the earlier pointer may belong to a row that is gone or now
  // shows another line.
  rm = Named(host.get(), "Remove host4.lan=10.0.0.4");
  ASSERT_TRUE(rm);
  rm->click();
  ASSERT_TRUE(WaitUntil([&] { return core::Items(store.saved().Hosts).size() == 998 && !ui->over.Peek(); }));
  EXPECT_EQ(core::Items(store.saved().Hosts)[3], "host5.lan=10.0.0.5");
  // The last line can be reached by scrolling the list.
  lines->verticalScrollBar()->setValue(lines->verticalScrollBar()->maximum());
  // Builds the rows for the new scroll position at once. Named sees only visible buttons, so it
  // couldn't find the last line's button before that.
  lines->layoutNow();
  Settle();
  EXPECT_TRUE(Named(host.get(), "Remove host999.lan=10.0.3.249"));
  // Rows scrolled out of view must not pile up: the number built stays under the same limit at the
  // bottom as at the top.
  EXPECT_LT(lines->builtRows(), 40u);
}

}  // namespace
}  // namespace zorel::ui::setwin

namespace zorel::ui::setwin {
namespace {

TEST(SettingsWindowForm, MinimumSizeRememberedPlaceAndTheNarrowPadding) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("core");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->minimumSize(), QSize(680, 440));
  // Finds the body anew at each call. It gives -1 while there is no body or no layout, which
  // matches no case, so the wait simply goes on.
  auto sidePad = [&] {
    auto* inner = w->findChild<QWidget*>("settings-body-inner");
    return inner && inner->layout() ? inner->layout()->contentsMargins().left() : -1;
  };
  auto* side = w->findChild<QWidget*>("settings-side");
  ASSERT_TRUE(side);
  EXPECT_TRUE(w->findChild<QWidget*>("settings-side-edge"));
  struct Case {
    int width;
    // 719 and 720 stand on the two sides of the limit. Going from 760 to 700 and from 719 to 720
    // checks that the form changes in both directions. All four widths are above the window's
    // minimum of 680.
    int pad, sideWidth;
  } cases[] = {{760, 26, 196}, {700, 14, 184}, {719, 14, 184}, {720, 26, 196}};
  for (const Case& c : cases) {
    w->resize(c.width, 600);
    ASSERT_TRUE(WaitUntil([&] { return sidePad() == c.pad; })) << c.width << " pad " << sidePad();
    EXPECT_EQ(side->width(), c.sideWidth) << c.width;
  }
  // Closed and opened again: the same place and size.
  w->setGeometry(40, 50, 700, 500);
  Settle();
  // Read back from the window instead of reusing the numbers asked for, since a window system may
  // adjust them.
  QRect was = w->geometry();
  w->close();
  // Closing may finish later than close() returns. The old pointer must not be used from here on,
  // and the next OpenSettings has to make a new window rather than raise this one.
  ASSERT_TRUE(WaitUntil([&] { return SettingsWindow(*ui) == nullptr; }));
  OpenSettings(*ui);
  w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->size(), was.size());
  EXPECT_EQ(w->pos(), was.topLeft());
  w->close();
}

}  // namespace
}  // namespace zorel::ui::setwin

namespace zorel::ui::setwin {
namespace {

TEST(SettingsPageForm, TheMainWindowsSettingsPageIsThePaneWithoutTheWindowParts) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("tun");
  auto build = UI::pageBuilder("settings");
  ASSERT_TRUE(build);
  auto host = std::make_unique<QWidget>();
  // Qt lays the widget out and counts it as visible without putting a window on the screen, and
  // Shows needs that.
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  // Without margins the page gets the full 700 px, and the padding measured below is its own.
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(host.get(), [&] { l->addWidget(build(*ui, LookPal(*ui, host.get()), host.get())); });
  host->resize(700, 600);
  host->show();
  Settle();
  EXPECT_TRUE(host->findChild<QWidget*>("settings-page"));
  EXPECT_FALSE(host->findChild<QWidget*>("settings-close"));  // it would close the main window
  EXPECT_TRUE(Shows(host.get(), "System proxy too"));
  // The page form keeps its side padding below 720.
  auto* inner = host->findChild<QWidget*>("settings-body-inner");
  ASSERT_TRUE(inner && inner->layout());
  // At this width the settings window would go down to 14.
  EXPECT_EQ(inner->layout()->contentsMargins().left(), 26);
}

}  // namespace
}  // namespace zorel::ui::setwin

namespace zorel::ui::setwin {
namespace {

TEST(SettingsRowLayout, ControlsWrapUnderTheirLabelWhenTheRowIsNarrow) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("tun");
  struct Case {
    int width;
    bool under;
  } cases[] = {{900, false}, {560, true}};
  // Each width gets a pane of its own, so this checks how a row is first laid out, not how it
  // follows a resize.
  for (const Case& c : cases) {
    auto host = fx::Pane(*ui, c.width, 660);
    QWidget* row = host->findChild<QWidget*>("row:Stack");
    ASSERT_TRUE(row) << c.width;
    EXPECT_GE(row->height(), 52);
    QWidget* seg = nullptr;
    // The segments are found by their accessible name, which is the row's label, and hidden
    // widgets are passed over.
    for (QWidget* w : row->findChildren<QWidget*>())
      if (w->accessibleName() == "Stack" && w->isVisible()) seg = w;
    ASSERT_TRUE(seg) << c.width;
    // The control may sit several widgets deep, so its corner is converted to the row's
    // coordinates before it is compared with the row's width.
    QPoint at = seg->mapTo(row, QPoint(0, 0));
    // Beside the texts the control starts right of the middle; under them, at the row's left.
    EXPECT_EQ(at.x() < row->width() / 3, c.under) << c.width << " x " << at.x();
  }
}

}  // namespace
}  // namespace zorel::ui::setwin
