// The window's actions bridge: calls run off the GUI loop and answer on it (a late answer for
// a closed opening is dropped, an error reaches the caller), settings changes are saved in
// order by one worker, quitting ends the work within its bound, and a busy key held by the
// window refuses a second click before the controller's snapshot says busy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/bridge.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

// A door the test opens: work waits at it until then.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void pass() {
    std::unique_lock lock(mu);
    ++waiting;
    cv.wait(lock, [&] { return open; });
    --waiting;
  }
  void let() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  int waiters() {
    std::lock_guard lock(mu);
    return waiting;
  }
};

struct WithWindow {
  QWidget win;
  std::shared_ptr<UI> ui;
  explicit WithWindow(std::shared_ptr<Actions> a) : ui(UI::newUI(std::move(a))) {
    app::Snapshot s;
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->setWindow(&win);
  }
  ~WithWindow() {
    ui->closeWork(std::chrono::seconds(30));
    Settle();
    ui->setWindow(nullptr);
  }
};

// A settings store that is slow and uneven: each save sleeps a random few milliseconds
// before and after reading the record, as a store under load would.
struct SlowStore {
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  int saves = 0;
  std::chrono::milliseconds most{4};
  Gate* gate = nullptr;  // when set, every save waits at it first
  // When set, a save whose result it names an error for is refused and stores nothing.
  std::function<std::string(const settings::Settings&)> refuse;
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> fn) -> Status {
      if (gate) gate->pass();
      thread_local std::mt19937 rng(std::random_device{}());
      std::uniform_int_distribution<int> d(0, static_cast<int>(most.count()));
      settings::Settings copy;
      {
        std::lock_guard lock(mu);
        copy = stored;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(d(rng)));
      fn(copy);
      std::this_thread::sleep_for(std::chrono::milliseconds(d(rng)));
      std::lock_guard lock(mu);
      if (refuse)
        if (std::string why = refuse(copy); !why.empty()) return Fail(Error(why));
      stored = copy;
      ++saves;
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard lock(mu);
      return stored;
    };
    return a;
  }
  std::string name() {
    std::lock_guard lock(mu);
    return stored.Nearby.Name;
  }
  int count() {
    std::lock_guard lock(mu);
    return saves;
  }
};

SettingsChange Rename(const std::string& name) {
  return [name](settings::Settings& s) { s.Nearby.Name = name; };
}

// ---- openings ----

TEST(Bridge, ALateAnswerForAClosedOrAnOlderOpeningIsDropped) {
  WithWindow w(std::make_shared<Actions>());
  UI& ui = *w.ui;
  struct Case {
    std::string name;
    bool reopen;  // opened again (the newer opening's answer counts), else closed
  } cases[] = {{"closed", false}, {"reopened", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opening dialog;
    Gate gate;
    std::vector<std::string> answered;
    Opening::Ticket first = dialog.open();
    ASSERT_TRUE(ui.call<std::string>(
        "late:" + c.name, first,
        [&gate](const Context&) {
          gate.pass();
          return std::string("first");
        },
        [&](std::string s) { answered.push_back(s); }));
    ASSERT_TRUE(WaitUntil([&] { return gate.waiters() == 1; }));
    if (c.reopen) {
      Opening::Ticket second = dialog.open();
      ASSERT_TRUE(ui.call<std::string>(
          "", second, [](const Context&) { return std::string("second"); },
          [&](std::string s) { answered.push_back(s); }));
      ASSERT_TRUE(WaitUntil([&] { return !answered.empty(); }));
    } else {
      dialog.close();
    }
    gate.let();
    // The late answer came back (its key is free again) but did not reach the dialog.
    ASSERT_TRUE(WaitUntil([&] { return !ui.pending("late:" + c.name); }));
    Settle();
    if (c.reopen) {
      EXPECT_EQ(answered, (std::vector<std::string>{"second"}));
    } else {
      EXPECT_TRUE(answered.empty());
    }
  }
}

TEST(Bridge, TheCameraDropsWhatAClosedOpeningReports) {
  Gate gate;
  auto a = std::make_shared<Actions>();
  a->openCamera = [&gate](const Context&) -> Status {
    gate.pass();
    return Fail(Error("The camera is busy"));
  };
  WithWindow w(a);
  UI& ui = *w.ui;
  ui.provCameraOpen();
  ASSERT_TRUE(WaitUntil([&] { return gate.waiters() == 1; }));
  ui.provCameraClose();
  ui.prov.camOpen.Set(false);
  ui.prov.camOpen.Set(true);  // shown again by hand, without a new opening
  gate.let();
  ASSERT_TRUE(WaitUntil([&] { return ui.inflight.Peek().empty(); }));
  Settle();
  EXPECT_EQ(ui.prov.camErr.Peek(), "");
}

// ---- errors reach their callers ----

TEST(Bridge, AnOperationsErrorReachesItsCallersWords) {
  i18n::Set("en");
  auto a = std::make_shared<Actions>();
  a->addProvider = [](const Context&, const std::string&) -> Result<app::ProviderView> {
    return Fail(Error("The link holds no nodes"));
  };
  a->addFile = [](const Context&, const std::string&) -> Result<app::ProviderView> {
    return Fail(Error("The file is not a node list"));
  };
  a->issue = [](const std::string&) -> Status { return Fail(Error("Could not take over again")); };
  a->updateSettings = [](std::function<void(settings::Settings&)>) -> Status {
    return Fail(Error("Port 7001 is taken"));
  };
  a->storedSettings = [] { return settings::Defaults(); };
  WithWindow w(a);
  UI& ui = *w.ui;

  struct Case {
    std::string name;
    std::function<void(std::function<void(const std::string&)>)> run;
    std::string want;
  } cases[] = {
      {"add text", [&](auto said) { ui.provSubmit("vless://x@h:1", said); }, "The link holds no nodes"},
      {"add file", [&](auto said) { ui.provFile("/tmp/x.yaml", said); }, "The file is not a node list"},
      {"settings", [&](auto said) { ui.changeSetting("port", [](settings::Settings& s) { s.MixedPort = 7001; }, nullptr, said); },
       "Port 7001 is taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    c.run([&](const std::string& m) { said.push_back(m); });
    ASSERT_TRUE(WaitUntil([&] { return !said.empty(); }));
    EXPECT_EQ(said, (std::vector<std::string>{c.want}));
  }
  // The setup's own line shows an add's refusal while the text is unchanged.
  ui.prov.input.Set("vless://x@h:1");
  ui.provSubmit(ui.prov.input.Peek(), [&](const std::string& m) { ui.setupFail(m); });
  ASSERT_TRUE(WaitUntil([&] { return !ui.setupErrNow().empty(); }));
  EXPECT_EQ(ui.setupErrNow(), "The link holds no nodes");
  // An action without a caller of its own says it in a toast; the settings refusal above
  // went to its caller, not to the toasts.
  EXPECT_TRUE(ui.toasts.Peek().empty());
  ui.issueAction("retake");
  ASSERT_TRUE(WaitUntil([&] { return !ui.toasts.Peek().empty(); }));
  EXPECT_EQ(ui.toasts.Peek().back(), "Could not take over again");
}

// ---- ordered settings changes ----

TEST(OrderedSettings, QuickRenamesThroughASlowJitteryStoreEndWithTheLastText) {
  SlowStore store;
  WithWindow w(store.actions());
  UI& ui = *w.ui;
  // Whenever the overlay goes, the store must hold the newest text typed so far.
  std::string typed;
  std::vector<std::string> early;
  QObject watcher;
  kit::Watch(&watcher, [&] {
    auto o = ui.over.Get();
    if (o || typed.empty()) return;
    std::string held = store.name();
    if (held != typed) early.push_back(held + " while " + typed + " was typed");
  });
  const std::string word = "Living room laptop by the window";
  for (size_t i = 1; i <= word.size(); ++i) {
    typed = word.substr(0, i);
    ui.changeSetting("nearby-name", Rename(typed));
    EXPECT_EQ(ui.shownSettings().Nearby.Name, typed);
    if (i % 5 == 0) QCoreApplication::processEvents();  // some answers come back between keys
  }
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }, std::chrono::seconds(30)));
  Settle();
  EXPECT_EQ(store.name(), word);
  EXPECT_EQ(ui.shownSettings().Nearby.Name, word);
  EXPECT_TRUE(early.empty()) << early.front();
  // Each key typed was a save of its own.
  EXPECT_EQ(store.count(), static_cast<int>(word.size()));
}

TEST(OrderedSettings, ChangesOfOneKeyWaitingTogetherAreEachTheirOwnSaveInOrder) {
  Gate gate;
  SlowStore store;
  store.gate = &gate;
  WithWindow w(store.actions());
  UI& ui = *w.ui;
  ui.changeSetting("nearby-name", Rename("a"));
  ASSERT_TRUE(WaitUntil([&] { return gate.waiters() == 1; }));
  // Waiting behind the first: three renames, then another key, then the name again.
  ui.changeSetting("nearby-name", Rename("ab"));
  ui.changeSetting("nearby-name", Rename("abc"));
  ui.changeSetting("mode", [](settings::Settings& s) { s.Mode = "global"; });
  ui.changeSetting("nearby-name", Rename("abcd"));
  gate.let();
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }, std::chrono::seconds(30)));
  EXPECT_EQ(store.count(), 5);  // "a", "ab", "abc", the mode, "abcd"
  EXPECT_EQ(store.name(), "abcd");
  std::lock_guard lock(store.mu);
  EXPECT_EQ(store.stored.Mode, "global");
}

TEST(OrderedSettings, ARefusedEditWaitingWithAGoodOneLeavesTheGoodOneSaved) {
  Gate gate;
  SlowStore store;
  store.gate = &gate;
  store.refuse = [](const settings::Settings& s) {
    for (const auto& h : core::Items(s.Hosts))
      if (h.find('=') == std::string::npos) return "Malformed entry: " + h;
    return std::string();
  };
  WithWindow w(store.actions());
  UI& ui = *w.ui;
  auto add = [](std::string line) {
    return [line](settings::Settings& s) {
      auto items = core::Items(s.Hosts);
      items.push_back(line);
      s.Hosts = items;
    };
  };
  ui.changeSetting("mode", [](settings::Settings& s) { s.Mode = "global"; });
  ASSERT_TRUE(WaitUntil([&] { return gate.waiters() == 1; }));
  // Two additions to one list wait behind it together; the second is malformed.
  std::vector<std::string> said;
  ui.changeSetting("hosts", add("nas.lan=192.168.1.5"), nullptr, [&](const std::string& e) { said.push_back("good: " + e); });
  ui.changeSetting("hosts", add("oops"), nullptr, [&](const std::string& e) { said.push_back("bad: " + e); });
  gate.let();
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr && !said.empty(); }, std::chrono::seconds(30)));
  Settle();
  {
    std::lock_guard lock(store.mu);
    EXPECT_EQ(core::Items(store.stored.Hosts), std::vector<std::string>{"nas.lan=192.168.1.5"});
    EXPECT_EQ(store.stored.Mode, "global");
  }
  // Only the refused edit is told, and the window shows what is stored.
  EXPECT_EQ(said, std::vector<std::string>{"bad: Malformed entry: oops"});
  EXPECT_EQ(core::Items(ui.shownSettings().Hosts), std::vector<std::string>{"nas.lan=192.168.1.5"});
}

TEST(OrderedSettings, QuitDuringAQueueEndsWithinItsBound) {
  struct Case {
    std::string name;
    int changes;
    Duration bound;
    bool drained;
  } cases[] = {
      // Far more than the bound allows: quitting stops waiting and drops the rest.
      {"long queue", 400, std::chrono::milliseconds(50), false},
      // A short queue is saved whole before quitting goes on.
      {"short queue", 3, std::chrono::seconds(60), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowStore store;
    store.most = std::chrono::milliseconds(10);
    WithWindow w(store.actions());
    UI& ui = *w.ui;
    for (int i = 0; i < c.changes; ++i)
      ui.changeSetting("port-" + std::to_string(i), [i](settings::Settings& s) { s.MixedPort = 20000 + i; });
    auto closed = std::async(std::launch::async, [&] { return ui.closeWork(c.bound); });
    // A generous wait: the quit has to end, however slow the machine.
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(closed.get(), c.drained);
    int saved = store.count();
    if (c.drained) EXPECT_EQ(saved, c.changes);
    else EXPECT_LT(saved, c.changes);
    // Nothing is saved after quitting, and the window shows what is stored.
    ui.changeSetting("late", [](settings::Settings& s) { s.MixedPort = 1234; });
    Settle();
    EXPECT_EQ(ui.over.Peek(), nullptr);
    EXPECT_EQ(store.count(), saved);
    EXPECT_FALSE(ui.call<int>("after-quit", [](const Context&) { return 1; }, nullptr));
  }
}

TEST(Bridge, QuitCancelsRunningCallsAndDropsTheirAnswers) {
  WithWindow w(std::make_shared<Actions>());
  UI& ui = *w.ui;
  std::atomic<bool> started{false};
  bool answered = false;
  ASSERT_TRUE(ui.call<bool>(
      "long",
      [&](const Context& ctx) {
        started = true;
        // A long operation that stops when its context ends.
        return ctx.WaitFor(std::chrono::hours(1));
      },
      [&](bool) { answered = true; }));
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  auto closed = std::async(std::launch::async, [&] { return ui.closeWork(std::chrono::seconds(60)); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  Settle();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(ui.pending("long"));
}

TEST(Bridge, QuitDoesNotWaitPastItsBoundForACallThatIgnoresTheCancel) {
  WithWindow w(std::make_shared<Actions>());
  UI& ui = *w.ui;
  // As a call waiting on a file dialog: it ends only when the dialog does (the GUI loop's end).
  Gate dialog;
  ASSERT_TRUE(ui.call<int>(
      "file",
      [&](const Context&) {
        dialog.pass();
        return 1;
      },
      nullptr));
  ASSERT_TRUE(WaitUntil([&] { return dialog.waiters() == 1; }));
  auto closed = std::async(std::launch::async, [&] { return ui.closeWork(std::chrono::milliseconds(20)); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(closed.get());  // it gave up waiting, and quitting goes on
  // The join at the window's end has the same bound: it gives up on the call too, and the
  // process ends without it.
  auto bounded = std::async(std::launch::async, [&] { return ui.joinWork(std::chrono::milliseconds(20)); });
  ASSERT_EQ(bounded.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(bounded.get());
  EXPECT_EQ(dialog.waiters(), 1) << "the call still runs";
  // Once the call ends, the join within the bound takes the threads.
  dialog.let();
  auto joined = std::async(std::launch::async, [&] { return ui.joinWork(std::chrono::seconds(60)); });
  ASSERT_EQ(joined.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(joined.get());
  auto again = std::async(std::launch::async, [&] { ui.joinWork(); });
  ASSERT_EQ(again.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// ---- in-flight guards ----

TEST(Guards, ADoubleClickMakesOneCall) {
  Gate gate;
  std::mutex mu;
  std::map<std::string, int> calls;
  auto note = [&](const std::string& what) {
    gate.pass();
    std::lock_guard lock(mu);
    ++calls[what];
  };
  auto a = std::make_shared<Actions>();
  a->addProvider = [&](const Context&, const std::string&) -> Result<app::ProviderView> {
    note("add");
    return app::ProviderView{};
  };
  a->issue = [&](const std::string& action) -> Status {
    note(action);
    return Ok();
  };
  WithWindow w(a);
  UI& ui = *w.ui;
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* test = controls::BusyButton(&host, p, "Test", "Testing…", 0, [&] { return ui.pending("test:g1"); }, 28);
  QObject::connect(test, &QAbstractButton::clicked, test, [&] {
    ui.doAction("test:g1", [&](const Context&) -> Status {
      note("test:g1");
      return Ok();
    });
  });

  struct Case {
    std::string key;
    std::function<void()> click;
  } cases[] = {
      {"add", [&] { ui.provSubmit("vless://x@h:1", nullptr); }},
      {"retake", [&] { ui.issueAction("retake"); }},
      {"test:g1", [&] { test->click(); }},
  };
  for (const auto& c : cases) {
    c.click();
    c.click();  // before any answer, and before any snapshot says busy
  }
  Settle();
  EXPECT_TRUE(test->busy);  // the button shows busy from the click on
  for (const auto& c : cases) EXPECT_TRUE(ui.pending(c.key)) << c.key;
  gate.let();
  ASSERT_TRUE(WaitUntil([&] { return ui.inflight.Peek().empty(); }));
  Settle();
  EXPECT_FALSE(test->busy);
  {
    std::lock_guard lock(mu);
    for (const auto& c : cases) EXPECT_EQ(calls[c.key], 1) << c.key;
  }
  // The controller's busy key alone refuses too: a control is busy while either says so.
  app::Snapshot s = *ui.snap.Peek();
  s.Pending = {"test:g1"};
  ui.setSnapshot(s);
  Settle();
  EXPECT_TRUE(test->busy);
  test->click();
  s.Pending.clear();
  ui.setSnapshot(s);
  Settle();
  test->click();  // free again: a new call
  ASSERT_TRUE(WaitUntil([&] { return ui.inflight.Peek().empty(); }));
  std::lock_guard lock(mu);
  EXPECT_EQ(calls["test:g1"], 2);
}

}  // namespace
}  // namespace zorel::ui
