// The global shortcut through the desktop portal, against a small portal of the test's own on a
// private session bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QThread>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/window/frontend/hotkey_portal.h"
#include "private_bus.h"

// One shortcut as the portal lists it back.
struct FakePortalEntry {
  QString id;
  QVariantMap props;
};
Q_DECLARE_METATYPE(FakePortalEntry)
Q_DECLARE_METATYPE(QList<FakePortalEntry>)

static QDBusArgument& operator<<(QDBusArgument& arg, const FakePortalEntry& e) {
  arg.beginStructure();
  arg << e.id << e.props;
  arg.endStructure();
  return arg;
}
static const QDBusArgument& operator>>(const QDBusArgument& arg, FakePortalEntry& e) {
  arg.beginStructure();
  arg >> e.id >> e.props;
  arg.endStructure();
  return arg;
}

namespace zorel::ui {
namespace {

using zorel::testing::Eventually;

// What a client asked to bind.
struct Bound {
  QString session, id, description, trigger;
};

// The portal's global-shortcuts object: sessions, binding (answered the way mode says) and
// presses sent on request. Runs on a thread of its own, as the real portal is a process of
// its own. While hold is set it answers nothing (a portal still starting).
class FakePortal : public QDBusVirtualObject {
 public:
  // RefusesCalls: CreateSession is answered with an error, not with a request.
  enum Mode { Binds, BindsNothing, Cancels, RefusesSessions, RefusesCalls, NoInterface };

  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    std::unique_lock lock(mu);
    if (hold) {
      ++held;
      gate.wait(lock, [&] { return !hold; });
    }
    QString sender = m.service().mid(1).replace('.', '_');
    auto opt = [&](int i, const char* key) {
      QVariantMap o;
      qvariant_cast<QDBusArgument>(m.arguments().value(i)) >> o;
      return o.value(key).toString();
    };
    if (m.interface() == "org.freedesktop.DBus.Properties" && m.member() == "Get") {
      if (mode == NoInterface) {
        c.send(m.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "No such interface"));
      } else {
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      }
      return true;
    }
    if (m.interface() == "org.freedesktop.host.portal.Registry" && m.member() == "Register") {
      registered.push_back(m.arguments().value(0).toString().toStdString() + (sessions ? " after a session" : ""));
      c.send(m.createReply());
      return true;
    }
    if (m.interface() == "org.freedesktop.portal.Session" && m.member() == "Close") {
      closed.push_back(m.path());
      c.send(m.createReply());
      return true;
    }
    if (m.interface() != "org.freedesktop.portal.GlobalShortcuts") return false;
    if (m.member() == "CreateSession") {
      if (mode == RefusesCalls) {
        c.send(m.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "Not allowed here"));
        return true;
      }
      QString request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + opt(0, "handle_token");
      QString session = "/org/freedesktop/portal/desktop/session/" + sender + "/" + opt(0, "session_handle_token");
      c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      ++sessions;
      if (mode == RefusesSessions) {
        respond(c, request, 2, {});
      } else {
        respond(c, request, 0, {{"session_handle", session}});
      }
      return true;
    }
    if (m.member() == "BindShortcuts") {
      QString session = qvariant_cast<QDBusObjectPath>(m.arguments().value(0)).path();
      QList<FakePortalEntry> asked;
      const QDBusArgument arg = qvariant_cast<QDBusArgument>(m.arguments().value(1));
      arg.beginArray();
      while (!arg.atEnd()) {
        FakePortalEntry e;
        arg >> e;
        asked.push_back(e);
      }
      arg.endArray();
      QString request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + opt(3, "handle_token");
      c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      QList<FakePortalEntry> answer;
      for (const auto& e : asked) {
        binds.push_back({session, e.id, e.props.value("description").toString(), e.props.value("preferred_trigger").toString()});
        QString keys = mode == BindsNothing ? QString() : e.props.value("preferred_trigger").toString();
        answer.push_back({e.id, {{"description", e.props.value("description")}, {"trigger_description", keys}}});
      }
      if (mode == Cancels) {
        respond(c, request, 1, {});
      } else {
        respond(c, request, 0, {{"shortcuts", QVariant::fromValue(answer)}});
      }
      return true;
    }
    return false;
  }

  // A press of the shortcut id bound in session.
  void press(const QString& session, const QString& id) {
    QDBusMessage s = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
                                                "Activated");
    s << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap{};
    bus_.send(s);
  }

  // Lets the held messages be answered.
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    gate.notify_all();
  }

  std::mutex mu;
  std::condition_variable gate;
  bool hold = false;
  int held = 0;  // messages that waited
  Mode mode = Binds;
  int sessions = 0;
  std::vector<Bound> binds;
  std::vector<QString> closed;
  std::vector<std::string> registered;  // the app ids the client named itself by

 private:
  static void respond(const QDBusConnection& c, const QString& request, uint code, const QVariantMap& results) {
    QDBusMessage r = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    r << code << results;
    c.send(r);
  }
  QDBusConnection bus_;
};

// A session bus of the test's own (never the user's), a client connection on it, and the
// fake portal on another connection when asked for.
class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    private_bus::Start(address_, pid_);
    if (HasFailure() || IsSkipped()) return;
    qDBusRegisterMetaType<FakePortalEntry>();
    qDBusRegisterMetaType<QList<FakePortalEntry>>();
    i18n::Set("en");
    name_ = QString("zorel-test-%1").arg(++count_);
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_ + "-client"));
    ASSERT_TRUE(client_->isConnected()) << client_->lastError().message().toStdString();
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_.emplace_back(line);
    });
  }

  void StartPortal(FakePortal::Mode mode = FakePortal::Binds) {
    portalBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_ + "-portal"));
    ASSERT_TRUE(portalBus_->isConnected());
    thread_.start();
    portal_ = new FakePortal(*portalBus_);
    portal_->mode = mode;
    portal_->moveToThread(&thread_);
    // Registered from its own thread, where the bus keeps what it hangs on it.
    bool registered = false;
    QMetaObject::invokeMethod(
        portal_,
        [&] {
          registered = portalBus_->registerVirtualObject("/org/freedesktop/portal/desktop", portal_, QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);
    ASSERT_TRUE(portalBus_->registerService("org.freedesktop.portal.Desktop"));
  }

  void TearDown() override {
    SetLogSink({});
    if (portal_) portal_->release();
    if (portalBus_) portalBus_->unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree);
    thread_.quit();
    thread_.wait();
    delete portal_;
    portalBus_.reset();
    client_.reset();
    QDBusConnection::disconnectFromBus(name_ + "-client");
    QDBusConnection::disconnectFromBus(name_ + "-portal");
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

  // Waits on cond while the GUI loop delivers the portal's signals.
  template <class F>
  bool Until(F cond) {
    return Eventually([&] {
      QCoreApplication::processEvents();
      return cond();
    });
  }
  template <class F>
  auto Portal(F f) {
    std::lock_guard lock(portal_->mu);
    return f(*portal_);
  }
  bool Logged(const std::string& line) {
    std::lock_guard lock(logMu_);
    for (const auto& l : log_)
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  // What registers where the portal has no global shortcuts: any key but the taken one.
  struct LocalKeys {
    std::mutex mu;
    std::set<std::string> held;
    std::string taken;
    HotkeyRegistrar registrar() {
      return {[this](const std::string& a, std::function<void()>) -> Status {
                std::lock_guard lock(mu);
                if (a == taken) return Fail("another program holds this shortcut");
                held.insert(a);
                return Ok();
              },
              [this](const std::string& a) {
                std::lock_guard lock(mu);
                held.erase(a);
              },
              [this](const std::string& a) {
                std::lock_guard lock(mu);
                return held.count(a) > 0;
              }};
    }
    std::set<std::string> now() {
      std::lock_guard lock(mu);
      return held;
    }
  };

  static inline int count_ = 0;
  QString address_, name_;
  int pid_ = 0;
  std::unique_ptr<QDBusConnection> client_, portalBus_;
  QThread thread_;
  FakePortal* portal_ = nullptr;
  std::mutex logMu_;
  std::vector<std::string> log_;
};

TEST(HotkeyPortalTrigger, NamesTheModifiersAndTheKeyTheWayThePortalReadsThem) {
  struct {
    const char *accel, *trigger;
  } cases[] = {
      {"Ctrl+Alt+Z", "CTRL+ALT+z"},       {"Super+Shift+Space", "SHIFT+LOGO+space"}, {"Ctrl+F9", "CTRL+F9"},
      {"Alt+PageUp", "ALT+Page_Up"},      {"Ctrl+,", "CTRL+comma"},                  {"Ctrl++", "CTRL+plus"},
      {"Meta+Enter", "LOGO+Return"},      {"Ctrl+Alt+5", "CTRL+ALT+5"},
  };
  for (const auto& c : cases) {
    auto a = ParseAccel(c.accel);
    ASSERT_TRUE(a) << c.accel;
    EXPECT_EQ(PortalTrigger(*a), c.trigger) << c.accel;
  }
}

TEST_F(PortalBus, TheShortcutIsBoundPressedSwappedAndLifted) {
  StartPortal();
  QString desktopFile = QGuiApplication::desktopFileName();
  QGuiApplication::setDesktopFileName("zorel");
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  QGuiApplication::setDesktopFileName(desktopFile);
  int presses = 0;
  Hotkeys keys(reg.reg, reg.unreg, [&] { ++presses; }, reg.holds);
  ASSERT_TRUE(keys.set("Ctrl+Alt+Z"));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 1; }));
  Bound first = Portal([](FakePortal& p) { return p.binds[0]; });
  EXPECT_EQ(first.id.toStdString(), kPortalShortcutID);
  EXPECT_EQ(first.description.toStdString(), "Show or hide Zorel");
  EXPECT_EQ(first.trigger.toStdString(), "CTRL+ALT+z");
  EXPECT_EQ(Portal([](FakePortal& p) { return p.registered; }), std::vector<std::string>{"zorel"})
      << "the program names itself before its first session";

  // Only a press of our shortcut in our session counts; signals arrive in order, so the last
  // press having counted means the ones before it were seen.
  portal_->press(first.session, "other");
  portal_->press("/org/freedesktop/portal/desktop/session/x/y", kPortalShortcutID);
  portal_->press(first.session, kPortalShortcutID);
  ASSERT_TRUE(Until([&] { return presses >= 1; }));
  EXPECT_EQ(presses, 1);

  // A new shortcut closes the old session and binds in a new one.
  ASSERT_TRUE(keys.set("Ctrl+Shift+F9"));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 2; }));
  Bound second = Portal([](FakePortal& p) { return p.binds[1]; });
  EXPECT_EQ(second.trigger.toStdString(), "CTRL+SHIFT+F9");
  EXPECT_NE(second.session, first.session);
  EXPECT_EQ(Portal([](FakePortal& p) { return p.closed; }), std::vector<QString>{first.session});
  portal_->press(first.session, kPortalShortcutID);
  portal_->press(second.session, kPortalShortcutID);
  ASSERT_TRUE(Until([&] { return presses >= 2; }));
  EXPECT_EQ(presses, 2);

  // Clearing the setting lifts it: its session is closed and its presses do nothing.
  ASSERT_TRUE(keys.set(""));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.closed.size(); }) == 2; }));
  EXPECT_EQ(Portal([](FakePortal& p) { return p.closed[1]; }), second.session);
  portal_->press(second.session, kPortalShortcutID);
  ASSERT_TRUE(keys.set("Ctrl+Alt+Z"));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 3; }));
  Bound third = Portal([](FakePortal& p) { return p.binds[2]; });
  portal_->press(third.session, kPortalShortcutID);
  ASSERT_TRUE(Until([&] { return presses >= 3; }));
  EXPECT_EQ(presses, 3);
  EXPECT_FALSE(Logged("bound no keys"));
}

TEST_F(PortalBus, ADesktopThatBindsNoKeysIsLogged) {
  struct {
    FakePortal::Mode mode;
    const char* accel;
  } cases[] = {{FakePortal::BindsNothing, "Ctrl+Alt+Z"},
               {FakePortal::Cancels, "Ctrl+Alt+X"},
               {FakePortal::RefusesSessions, "Ctrl+Alt+Y"}};
  StartPortal();
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  Hotkeys keys(reg.reg, reg.unreg, [] {}, reg.holds);
  for (const auto& c : cases) {
    Portal([&](FakePortal& p) { return p.mode = c.mode; });
    ASSERT_TRUE(keys.set(c.accel)) << c.accel;
    EXPECT_TRUE(Until([&] { return Logged(std::string("hotkey: the desktop bound no keys to ") + c.accel); })) << c.accel;
  }
}

TEST_F(PortalBus, ASessionLiftedBeforeThePortalOpenedItIsClosedWhenItOpens) {
  StartPortal();
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  // A first shortcut bound and lifted: the portal has answered that it has global shortcuts.
  ASSERT_TRUE(reg.reg("Ctrl+Alt+X", [] {}));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 1; }));
  reg.unreg("Ctrl+Alt+X");
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.closed.size(); }) == 1; }));
  // No event is delivered between the two: the session's answer comes after the lift.
  ASSERT_TRUE(reg.reg("Ctrl+Alt+Z", [] {}));
  reg.unreg("Ctrl+Alt+Z");
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.closed.size(); }) == 2; }));
  EXPECT_EQ(Portal([](FakePortal& p) { return p.binds.size(); }), 1u);
  EXPECT_FALSE(reg.holds("Ctrl+Alt+Z"));
}

// A portal still starting answers late, and nothing on the GUI loop waits for it: the
// registrar is made and the shortcut asked for while the portal holds the first question it
// was asked, and the shortcut is bound once the portal answers.
TEST_F(PortalBus, NothingOnTheLoopWaitsForAPortalThatHasNotAnswered) {
  StartPortal();
  Portal([](FakePortal& p) { return p.hold = true; });
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  int presses = 0;
  Hotkeys keys(reg.reg, reg.unreg, [&] { ++presses; }, reg.holds);
  ASSERT_TRUE(keys.set("Ctrl+Alt+Z"));
  ASSERT_TRUE(Eventually([&] { return Portal([](FakePortal& p) { return p.held; }) >= 1; }))
      << "the portal was asked";
  EXPECT_EQ(Portal([](FakePortal& p) { return p.sessions; }), 0);
  portal_->release();
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 1; }));
  Bound b = Portal([](FakePortal& p) { return p.binds[0]; });
  EXPECT_EQ(b.trigger.toStdString(), "CTRL+ALT+z");
  portal_->press(b.session, kPortalShortcutID);
  ASSERT_TRUE(Until([&] { return presses == 1; }));
  EXPECT_TRUE(local.now().empty()) << "the portal has global shortcuts: nothing is grabbed locally";
}

// A portal that refuses the request itself: a settings change (off the loop) waits for the
// answer and is refused with it, and nothing stays registered; on the loop nothing waits, the
// refusal is logged when it comes and drops the shortcut, so saving the same one again asks
// the portal again.
TEST_F(PortalBus, APortalThatRefusesTheRequestIsAnsweredOffTheLoopAndLoggedOnIt) {
  StartPortal(FakePortal::RefusesCalls);
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  Hotkeys keys(reg.reg, reg.unreg, [] {}, reg.holds);
  Status off = Ok();
  std::thread([&] { off = keys.set("Ctrl+Alt+Z"); }).join();
  ASSERT_FALSE(off);
  EXPECT_NE(std::string(off.error().message()).find("Can't use the shortcut Ctrl+Alt+Z: the desktop portal refused CreateSession"),
            std::string::npos)
      << off.error().message();
  EXPECT_EQ(keys.registered(), "");

  ASSERT_TRUE(keys.set("Ctrl+Alt+X"));
  EXPECT_TRUE(Until([&] { return Logged("hotkey: can't use the shortcut Ctrl+Alt+X: the desktop portal refused CreateSession"); }));
  EXPECT_FALSE(reg.holds("Ctrl+Alt+X"));
  Portal([](FakePortal& p) { return p.mode = FakePortal::Binds; });
  ASSERT_TRUE(keys.set("Ctrl+Alt+X"));
  ASSERT_TRUE(Until([&] { return Portal([](FakePortal& p) { return p.binds.size(); }) == 1; }));
  EXPECT_EQ(Portal([](FakePortal& p) { return p.binds[0].trigger; }).toStdString(), "CTRL+ALT+x");
  EXPECT_TRUE(local.now().empty());
}

// Where the bus has no portal with global shortcuts the local registrar takes them: a
// shortcut asked for on the loop before the portal answered goes to it when the answer comes,
// and off the loop its answer is the registration's.
TEST_F(PortalBus, WithoutThePortalsShortcutsTheLocalRegistrarTakesThem) {
  struct {
    bool portal;  // a portal without the interface; else nobody owns the portal's name
    const char* logged;
  } cases[] = {{false, "hotkey: the desktop portal has no global shortcuts ("}, {true, "No such interface"}};
  for (const auto& c : cases) {
    if (c.portal) StartPortal(FakePortal::NoInterface);
    LocalKeys local;
    local.taken = "Ctrl+Alt+Y";
    HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
    Hotkeys keys(reg.reg, reg.unreg, [] {}, reg.holds);
    ASSERT_TRUE(keys.set("Ctrl+Alt+Z"));
    ASSERT_TRUE(Until([&] { return local.now() == std::set<std::string>{"Ctrl+Alt+Z"}; })) << c.logged;
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    Status st = Ok();
    std::thread([&] { st = keys.set("Ctrl+Alt+Y"); }).join();
    ASSERT_FALSE(st) << c.logged;
    EXPECT_NE(std::string(st.error().message()).find("another program holds this shortcut"), std::string::npos);
    EXPECT_EQ(local.now(), std::set<std::string>{"Ctrl+Alt+Z"}) << "the previous one is registered again";
    std::thread([&] { st = keys.set("Ctrl+Alt+X"); }).join();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(local.now(), std::set<std::string>{"Ctrl+Alt+X"});
  }
  // Texts that are no shortcut are refused before the portal is asked.
  Portal([](FakePortal& p) { return p.mode = FakePortal::Binds; });
  LocalKeys local;
  HotkeyRegistrar reg = PortalHotkeys(*client_, local.registrar());
  EXPECT_FALSE(reg.reg("Hyper+Z", [] {}));
  EXPECT_EQ(Portal([](FakePortal& p) { return p.sessions; }), 0);
}

}  // namespace
}  // namespace zorel::ui
