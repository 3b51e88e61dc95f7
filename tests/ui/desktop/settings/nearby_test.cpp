/*
 * These tests drive the Nearby section of the settings window against a recording fake and read
 * the outcome from the widgets, the toast queues and the recorded calls. FakeNear fills an Actions
 * object, fx::MakeUI builds the UI over it, and a test then shows the section in a pane or in the
 * real settings window. Results arrive asynchronously, so a test waits for the text or call it
 * expects before checking what must not have happened. The fake is declared ahead of the UI in
 * each test because the actions keep pointers into it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <thread>

#include "ui/base/controls/qr_square.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/nearby.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

TEST(NearbyWords, TypedAddressesNetworkChipAndKindWords) {
  i18n::Set("en");
  struct Addr {
    const char* typed;
    const char* want;
  };
  // A bare host gets port 7901, and an address with its own port keeps it. A bare "fe80::1" has
  // colons of its own, so it is put in brackets before the port goes on. Blank input gives an
  // empty string, which means there is nothing to send to.
  for (const Addr& c : std::vector<Addr>{{"192.168.1.20", "192.168.1.20:7901"},
                                         {"  192.168.1.20  ", "192.168.1.20:7901"},
                                         {"192.168.1.20:8000", "192.168.1.20:8000"},
                                         {"[fe80::1]:7901", "[fe80::1]:7901"},
                                         {"fe80::1", "[fe80::1]:7901"},
                                         {"[fe80::1]", "[fe80::1]"},
                                         {"", ""},
                                         {" \t ", ""}})
    EXPECT_EQ(NearbyAddrOf(c.typed), c.want) << c.typed;
  // The Wi-Fi name wins over the address pattern; the pattern is used only when the name is empty.
  // With both empty the kind itself carries the whole message and the value stays empty.
  EXPECT_EQ(NearbyNetOf("Home 家", "192.168.1.x"), (NearNet{"Wi-Fi", "Home 家"}));
  EXPECT_EQ(NearbyNetOf("", "192.168.1.x"), (NearNet{"Network", "192.168.1.x"}));
  EXPECT_EQ(NearbyNetOf("", ""), (NearNet{"Not on a local network", ""}));
  // The kind word is looked up at each call, so it follows a change of language. The language is
  // shared by the whole process and outlives the test, so it is put back to English afterwards.
  i18n::Set("zh");
  EXPECT_EQ(NearbyNetOf("", "10.0.0.x").kind, "局域网");
  i18n::Set("en");
  EXPECT_EQ(NearbyDesc({.Kind = "mac", .Addr = "192.168.1.20:7901"}), "macOS · 192.168.1.20:7901");
  // A kind with no word of its own is shown as "Zorel", so the line never starts with a raw kind
  // string.
  EXPECT_EQ(NearbyDesc({.Kind = "fridge", .Addr = "10.0.0.2:7901"}), "Zorel · 10.0.0.2:7901");
}

// A nearby controller stand-in: a search answers with the devices given (held while the
// gate is locked), sends and hellos are recorded.
struct FakeNear {
  // The actions can be called off the GUI thread, so they take this lock for the recorded calls
  // and for the data they answer with.
  std::mutex mu;
  // A test locks a gate to hold a search or a send in progress, and must unlock it on the same
  // thread. The gates are separate from mu so that calls can still be recorded and read while one
  // is held.
  std::mutex searchGate, sendGate;
  std::vector<nearby::Device> devices;
  std::vector<std::string> calls;
  std::atomic<int> searches{0};
  // Set once and never cleared, so a single network read on the GUI thread at any moment of the
  // test is still seen at the end.
  std::atomic<bool> netOnGui{false};
  std::atomic<int> netReads{0};
  std::string link = "zorel://send#192.168.1.9:7901/k3y";
  std::string wifi = "Home 家";

  void record(const std::string& c) {
    std::lock_guard l(mu);
    calls.push_back(c);
  }
  std::vector<std::string> seen() {
    std::lock_guard l(mu);
    return calls;
  }
  // The lambdas capture this, so the fake must stay alive and in place as long as the actions can
  // be called.
  void add(Actions& a) {
    a.nearbyBrowse = [this](const Context&, Duration) {
      // Counted before waiting at the gate, so a test can tell that a search has started while it
      // is still held.
      ++searches;
      std::lock_guard hold(searchGate);
      std::lock_guard l(mu);
      return devices;
    };
    a.nearbySend = [this](const Context& ctx, const std::string& addr, const std::string& via, const std::string&,
                          std::function<void(const std::string&)> onCode) -> std::pair<nearby::Answer, Status> {
      // Recorded before the wait, so a send that is cancelled later still appears among the calls.
      record("send " + addr + " " + via);
      if (onCode) onCode("482913");
      // Polls with try_lock because a plain lock could not notice a cancel. Between tries it waits
      // up to 5 ms on the context; a cancel returns at once without owning the gate, so there is
      // nothing to unlock on that path.
      while (!sendGate.try_lock())
        if (ctx.WaitFor(std::chrono::milliseconds(5))) return {"", Fail(Error("cancelled"))};
      sendGate.unlock();
      return {"merge", Ok()};
    };
    a.nearbyHello = [this](const std::string& addr) -> Result<nearby::Device> {
      record("hello " + addr);
      // The failure text is fixed whatever address was given, so a test that compares it uses
      // 10.9.9.9.
      if (addr.starts_with("10.")) return Fail(Error("10.9.9.9:7901 didn't answer"));
      // Addr differs from the address asked on purpose of the check: the send that follows a hello
      // must go to the typed address, and "elsewhere" would show up in the calls if it did not.
      return nearby::Device{.ID = "abcd", .Name = "Typed", .Kind = "linux", .Addr = "elsewhere"};
    };
    a.nearbyNetwork = [this] {
      ++netReads;
      if (QThread::currentThread() == qApp->thread()) netOnGui = true;
      std::lock_guard l(mu);
      return std::pair<std::string, std::string>{wifi, "192.168.1.x"};
    };
    a.nearbyLink = [this] {
      std::lock_guard l(mu);
      return link;
    };
    a.nearbyName = [] { return std::string("workstation"); };
    a.nearbySetName = [this](const std::string& name) {
      record("name " + name);
      return Ok();
    };
  }
};

TEST(NearbySection, SearchSendAddressQrAndName) {
  fx::Store store;
  FakeNear near;
  near.devices = {{.ID = "1", .Name = "我的 MacBook Pro 在书房里的那一台非常长的名字", .Kind = "mac", .Addr = "192.168.1.20:7901"},
                  {.ID = "2", .Name = "هاتف أحمد", .Kind = "android", .Addr = "192.168.1.31:7901"}};
  auto a = store.actions();
  near.add(*a);
  auto ui = fx::MakeUI(a);
  State& st = StateOf(*ui);
  st.section.Set("nearby");
  // Locked before the pane is built, since building it starts the search. Locked any later, the
  // search could finish before "Searching…" is checked.
  near.searchGate.lock();
  auto host = fx::Pane(*ui);
  // The first opening searches; Search while it runs does nothing.
  ASSERT_TRUE(WaitUntil([&] { return near.searches.load() == 1; }));
  auto* search = host->findChild<QAbstractButton*>("nearby-search");
  ASSERT_TRUE(search);
  EXPECT_TRUE(Shows(host.get(), "Searching…"));
  search->click();
  near.searchGate.unlock();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "macOS · 192.168.1.20:7901"); }));
  // The click above came while the first search was held; had it started another, the count would
  // be 2.
  EXPECT_EQ(near.searches.load(), 1);
  EXPECT_TRUE(Shows(host.get(), "Android · 192.168.1.31:7901"));
  // Each device is a settings row of the section, with the rows' frame and its own button.
  for (const auto& d : near.devices) {
    SCOPED_TRACE(d.Name);
    auto* row = host->findChild<controls::Box*>(QString::fromStdString("row:" + d.Name));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->minimumHeight(), 52);
    ASSERT_TRUE(row->layout());
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(0, 11, 0, 11));
    EXPECT_EQ(row->layout()->spacing(), 18);
    EXPECT_TRUE(row->findChild<QAbstractButton*>("nearby-send"));
  }
  EXPECT_FALSE(Shows(host.get(), "None found. The other device needs Zorel open, on the same network."));
  // The chip and the QR code come from a read off the GUI thread.
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QWidget*>("nearby-qr") != nullptr; }));
  {
    // The code fills the square inside its white padding of 6.
    auto* qr = host->findChild<controls::QrSquare*>("nearby-qr");
    ASSERT_TRUE(qr);
    // 116 less 6 on both sides leaves 104 for the code.
    EXPECT_EQ(qr->size(), QSize(116, 116));
    EXPECT_EQ(qr->codeRect(), QRect(6, 6, 104, 104));
  }
  EXPECT_TRUE(Shows(host.get(), "Home 家"));
  // Checked only after the network name is on screen, so at least one read has taken place and the
  // flag means something.
  EXPECT_FALSE(near.netOnGui.load());
  auto* nameField = host->findChild<QLineEdit*>("field-nearby-name");
  ASSERT_TRUE(nameField);
  ASSERT_TRUE(WaitUntil([&] { return nameField->text() == "workstation"; }));
  Keep(Grab(host.get(), 760, 660), "settings-nearby-found-en-light");

  // A send from a row: the row buttons dim, the bar shows, Cancel ends it without a toast.
  near.sendGate.lock();
  auto rows = host->findChildren<QAbstractButton*>("nearby-send");
  // One button for each device. rows[0] belongs to the first device, as the address in the
  // recorded send confirms.
  ASSERT_EQ(rows.size(), 2);
  rows[0]->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Sent to 我的 MacBook Pro 在书房里的那一台非常长的名字, waiting for them to confirm"); }));
  auto* other = dynamic_cast<controls::Button*>(rows[1]);
  ASSERT_TRUE(other);
  EXPECT_DOUBLE_EQ(other->shownOpacity(), 0.45);
  rows[1]->click();  // one send at a time
  // The bar also carries the code the other screen shows, for the user to compare.
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "The other screen should show 482913"); }));
  Keep(Grab(host.get(), 760, 660), "settings-nearby-sending-en-light");
  host->findChild<QAbstractButton*>("nearby-cancel")->click();
  // The gate is still locked here, so the send can only have ended through the cancel.
  ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
  Settle();
  near.sendGate.unlock();
  EXPECT_FALSE(Shows(host.get(), "waiting for them to confirm"));
  EXPECT_DOUBLE_EQ(other->shownOpacity(), 1.0);
  EXPECT_EQ(st.toasts.Peek().size(), 0u);

  // A typed address: a bare host gets the port; a failed hello is a toast and sends nothing.
  auto* addr = host->findChild<QLineEdit*>("field-nearby-addr");
  ASSERT_TRUE(addr);
  fx::Type(addr, "   ");
  // Only spaces: no hello and no send is recorded for this, as the full list of calls at the end
  // shows.
  Q_EMIT addr->returnPressed();
  fx::Type(addr, "10.9.9.9");
  Q_EMIT addr->returnPressed();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "10.9.9.9:7901 didn't answer"); }));
  fx::Type(addr, "192.168.1.40");
  host->findChild<QAbstractButton*>("nearby-addr-send")->click();
  // Four calls by now: the cancelled send, the failed hello, the second hello and its send. The
  // count is needed as well because sending is also empty before the send begins.
  ASSERT_TRUE(WaitUntil([&] { return near.seen().size() >= 4 && ui->near.sending.Peek().empty(); }));
  EXPECT_EQ(addr->text(), "192.168.1.40");  // the text stays
  // The finished send's outcome is one of the settings window's toasts, not the main window's.
  auto queued = [&](const std::vector<std::string>& q) { return std::find(q.begin(), q.end(), "Typed took it") != q.end(); };
  // A toast may already have moved from the queue to the screen, so either place counts.
  ASSERT_TRUE(WaitUntil([&] { return queued(st.toasts.Peek()) || Shows(host.get(), "Typed took it"); }));
  EXPECT_FALSE(queued(ui->toasts.Peek()));
  // The name typed is given to the controller, as typed, once it differs from the one shown
  // (the controller trims it).
  nameField->setText("workstation");
  // Equal to the name shown, so nothing is recorded. Only the next edit adds the fifth call.
  Q_EMIT nameField->editingFinished();
  nameField->setText("  书房的电脑 ");
  Q_EMIT nameField->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return near.seen().size() >= 5; }));
  // The exact list also proves what did not happen: the click on the second row during a send, the
  // blank address and the unchanged name left no entry, and no send follows the failed hello.
  EXPECT_EQ(near.seen(), (std::vector<std::string>{"send 192.168.1.20:7901 list", "hello 10.9.9.9:7901", "hello 192.168.1.40:7901",
                                                    "send 192.168.1.40:7901 list", "name   书房的电脑 "}))
      << "calls";
}

TEST(NearbySection, ReopeningStartsNoSearchAndAnEmptyNetworkHasNoCode) {
  fx::Store store;
  FakeNear near;
  near.link = "";
  near.wifi = "";
  auto a = store.actions();
  near.add(*a);
  auto ui = fx::MakeUI(a);
  // The fake's own version would still return "192.168.1.x" and the chip would read "Network". The
  // actions are shared with the UI, so replacing the function before the pane is built is early
  // enough.
  a->nearbyNetwork = [] { return std::pair<std::string, std::string>{}; };
  StateOf(*ui).section.Set("nearby");
  {
    auto host = fx::Pane(*ui);
    ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "None found. The other device needs Zorel open, on the same network."); }));
    ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Not on a local network"); }));
    // Checked after the chip has its text, so the missing code is a result and not just a read
    // still under way.
    EXPECT_EQ(host->findChild<QWidget*>("nearby-qr"), nullptr);
    EXPECT_TRUE(Shows(host.get(), "Scan with a phone that has Zorel"));
  }
  // The first pane is gone by now but the UI lives on, so the next one is a reopening. It must use
  // the search result kept from the first.
  StateOf(*ui).section.Set("general");
  StateOf(*ui).section.Set("nearby");
  auto host = fx::Pane(*ui);
  Settle();
  EXPECT_EQ(near.searches.load(), 1);
  // A search for the address field finds the row without starting anything.
  StateOf(*ui).query.Set("address");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Send to an address"));
  EXPECT_FALSE(Shows(host.get(), "Nearby Zorels"));
}

TEST(NearbySection, TheListHeaderIsInTheSkinsLabelFace) {
  FakeNear near;
  auto a = std::make_shared<Actions>();
  near.add(*a);
  auto ui = fx::MakeUI(a, "en", false, [](app::Snapshot& s) { s.Settings->Skin = "machine"; });
  StateOf(*ui).section.Set("nearby");
  auto host = fx::Pane(*ui);
  theme::Pal p = LookPal(*ui, host.get());
  // With an empty label face the font comparison at the end would prove nothing.
  ASSERT_FALSE(p.label.empty());
  controls::Text* head = nullptr;
  // The header is found by its text, which the skin may recase, so the search goes through p.cap
  // too.
  for (auto* w : host->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == QString::fromStdString(p.cap("Nearby Zorels"))) head = t;
  ASSERT_TRUE(head);
  EXPECT_EQ(head->font().families(), controls::FaceFamilies(p.label));
}

TEST(NearbySection, ASendLinkToADeviceThatDoesNotAnswerIsASettingsToast) {
  FakeNear near;
  auto a = std::make_shared<Actions>();
  near.add(*a);
  auto ui = fx::MakeUI(a);
  State& st = StateOf(*ui);
  auto said = [](const std::vector<std::string>& q) {
    return std::find(q.begin(), q.end(), "10.9.9.9:7901 didn't answer") != q.end();
  };
  // No pane is open here. The address starts with "10.", so the fake's hello fails and the link
  // ends in a toast.
  ui->openNearbyLink("10.9.9.9:7901", "k3y");
  // Waits on both queues, so a toast sent to the wrong window fails the checks below instead of
  // running into the timeout.
  ASSERT_TRUE(WaitUntil([&] { return said(st.toasts.Peek()) || said(ui->toasts.Peek()); }));
  EXPECT_TRUE(said(st.toasts.Peek()));
  EXPECT_FALSE(said(ui->toasts.Peek()));
  EXPECT_FALSE(ui->nearLink.open.Peek());
}

// A settings search lists the devices found by their names and by their kind and address,
// and a device's row found so sends to it.
TEST(NearbySection, ASearchListsTheDevicesFound) {
  fx::Store store;
  FakeNear near;
  near.devices = {{.ID = "1", .Name = "Study MacBook", .Kind = "mac", .Addr = "192.168.1.20:7901"},
                  {.ID = "2", .Name = "Kitchen tablet", .Kind = "android", .Addr = "192.168.1.31:7901"}};
  auto a = store.actions();
  near.add(*a);
  auto ui = fx::MakeUI(a);
  State& st = StateOf(*ui);
  st.section.Set("nearby");
  auto host = fx::Pane(*ui);
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Android · 192.168.1.31:7901"); }));
  struct Case {
    const char* query;
    const char* shows;
    const char* hidden;
  };
  // The queries cover a word of the name, an address, and words split between kind and name. For
  // "android kitchen" the first word comes from the "Android" line and the second from the
  // device's name, and both are needed.
  for (const Case& c : std::vector<Case>{{"macbook", "macOS · 192.168.1.20:7901", "Kitchen tablet"},
                                         {"192.168.1.31", "Kitchen tablet", "Study MacBook"},
                                         {"android kitchen", "Android · 192.168.1.31:7901", "macOS · 192.168.1.20:7901"}}) {
    SCOPED_TRACE(c.query);
    st.query.Set(c.query);
    Settle();
    EXPECT_TRUE(Shows(host.get(), c.shows));
    EXPECT_FALSE(Shows(host.get(), c.hidden));
    EXPECT_FALSE(Shows(host.get(), "No settings match"));
    st.query.Set("");
    Settle();
  }
  st.query.Set("macbook");
  Settle();
  QAbstractButton* send = nullptr;
  // Buttons of rows the search left out may still exist as hidden children, so the visible one is
  // picked. The recorded address shows it was the MacBook's.
  for (auto* b : host->findChildren<QAbstractButton*>("nearby-send"))
    if (b->isVisible()) send = b;
  ASSERT_TRUE(send);
  send->click();
  ASSERT_TRUE(WaitUntil([&] { return !near.seen().empty() && ui->near.sending.Peek().empty(); }));
  EXPECT_EQ(near.seen(), (std::vector<std::string>{"send 192.168.1.20:7901 list"}));
}

// A name field the user has focused and emptied is not filled again by the next snapshot, so
// what is typed next is the whole new name.
TEST(NearbySection, AFocusedNameFieldKeepsWhatIsTyped) {
  fx::Store store;
  FakeNear near;
  auto a = store.actions();
  near.add(*a);
  // The name in the snapshot is what the field shows, not the "workstation" the fake would answer.
  auto ui = fx::MakeUI(a, "en", false, [](app::Snapshot& s) { s.Settings->Nearby.Name = "Old"; });
  StateOf(*ui).section.Set("nearby");
  // The real window is used rather than a bare pane, because the field has to hold keyboard focus
  // and that needs an active window.
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  w->show();
  w->activateWindow();
  Settle();
  auto* f = w->findChild<QLineEdit*>("field-nearby-name");
  ASSERT_TRUE(f);
  ASSERT_TRUE(WaitUntil([&] { return f->text() == "Old"; }));
  EXPECT_EQ(f->accessibleName(), "Name");
  f->setFocus(Qt::MouseFocusReason);
  Settle();
  ASSERT_TRUE(f->hasFocus());
  fx::Type(f, "");
  app::Snapshot next = *ui->snap.Peek();
  // Any difference will do to make a new snapshot. Its device name is still "Old", which is what
  // an unguarded refresh would write back into the field.
  next.Core.Version = "1.19.3";
  ui->setSnapshot(next);
  Settle();
  EXPECT_EQ(f->text(), "");
  // Had "Old" come back, the inserted text would join it and the recorded name would not be just
  // "New".
  f->insert("New");
  Q_EMIT f->textEdited(f->text());
  Q_EMIT f->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return !near.seen().empty(); }));
  EXPECT_EQ(near.seen(), (std::vector<std::string>{"name New"}));
  w->close();
  Settle();
}

// A name half typed when the settings window is built again for a new look goes on in the new
// field, and nothing is handed over until it is committed.
TEST(NearbySection, AHalfTypedNameIsCarriedIntoTheRebuiltPane) {
  fx::Store store;
  FakeNear near;
  auto a = store.actions();
  near.add(*a);
  auto ui = fx::MakeUI(a);
  StateOf(*ui).section.Set("nearby");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  Settle();
  // A QPointer turns null when its widget is destroyed, which is how the rebuild is detected
  // below. A plain pointer would dangle.
  QPointer<QLineEdit> f = w->findChild<QLineEdit*>("field-nearby-name");
  ASSERT_TRUE(f);
  // Typing starts only after the loaded name is shown, so that it cannot arrive later and replace
  // "stud".
  ASSERT_TRUE(WaitUntil([&] { return f->text() == "workstation"; }));
  fx::Type(f, "stud");
  ui->dark.Set(true);
  Settle();
  EXPECT_TRUE(f.isNull()) << "the look change built the field again";
  // The field has to be looked up again, as the old one went with the old look.
  auto* g = w->findChild<QLineEdit*>("field-nearby-name");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text(), "stud");
  Settle();
  EXPECT_TRUE(near.seen().empty()) << "nothing half-typed is handed over";
  fx::Type(g, "study");
  Q_EMIT g->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return !near.seen().empty(); }));
  EXPECT_EQ(near.seen(), (std::vector<std::string>{"name study"}));
  w->close();
  Settle();
}

TEST(NearbySection, RendersLightDarkChineseEnglish) {
  for (std::string lang : {"zh", "en"})
    for (bool dark : {false, true}) {
      // The fake and the UI are new in each round, so no devices, search state or look carry over
      // between the four pictures.
      FakeNear near;
      near.devices = {{.ID = "1", .Name = "我的 MacBook Pro 在书房里的那一台非常长的名字", .Kind = "mac", .Addr = "192.168.1.20:7901"},
                      {.ID = "2", .Name = "هاتف أحمد الجديد", .Kind = "android", .Addr = "192.168.1.31:7901"},
                      {.ID = "3", .Name = "Living-room TV", .Kind = "tv", .Addr = "[fe80::1]:7901"}};
      auto a = std::make_shared<Actions>();
      near.add(*a);
      auto ui = fx::MakeUI(a, lang, dark);
      StateOf(*ui).section.Set("nearby");
      auto host = fx::Pane(*ui);
      // The devices and the QR code arrive separately, so both are awaited; a picture taken after
      // only one could be half filled.
      ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Android · 192.168.1.31:7901") && host->findChild<QWidget*>("nearby-qr"); }));
      Keep(Grab(host.get(), 760, 660), "settings-nearby-devices-" + lang + (dark ? "-dark" : "-light"));
    }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::setwin
