// The desktop's colour scheme is read off the GUI thread, against a settings portal of the
// test's own on a private session bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "base/process.h"
#include "testing/testing.h"
#include "ui/window/frontend/scheme.h"
#include "private_bus.h"

namespace zorel::ui {
namespace {

using zorel::testing::Eventually;

// The portal's settings object: Read answers the colour scheme it holds. It lives on the GUI
// thread, so it answers only while that thread runs its loop: a reader that blocked the GUI
// thread would never hear it.
class SchemePortal : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.interface() != "org.freedesktop.portal.Settings" || m.member() != "Read") return false;
    ++reads;
    c.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
    return true;
  }
  uint scheme = 1;
  int reads = 0;
};

class SchemeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    private_bus::Start(address_, pid_);
    if (HasFailure() || IsSkipped()) return;
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "scheme-test-client"));
    ASSERT_TRUE(client_->isConnected());
  }
  void StartPortal() {
    portalBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "scheme-test-portal"));
    ASSERT_TRUE(portalBus_->isConnected());
    ASSERT_TRUE(portalBus_->registerVirtualObject("/org/freedesktop/portal/desktop", &portal_, QDBusConnection::SubPath));
    ASSERT_TRUE(portalBus_->registerService("org.freedesktop.portal.Desktop"));
  }
  void TearDown() override {
    if (portalBus_) portalBus_->unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree);
    portalBus_.reset();
    client_.reset();
    QDBusConnection::disconnectFromBus("scheme-test-client");
    QDBusConnection::disconnectFromBus("scheme-test-portal");
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  std::shared_ptr<DeskScheme> Scheme() {
    QDBusConnection c = *client_;
    return std::make_shared<DeskScheme>([c] { return c; });
  }
  // Asks and waits, with the GUI loop running, until the answer has been handed over.
  bool Answered(DeskScheme& s) {
    int was = answers_;
    s.answered = [this] { ++answers_; };
    s.ask();
    return Eventually([&] {
      QCoreApplication::processEvents();
      return answers_ > was;
    });
  }

  QString address_;
  int pid_ = 0;
  std::unique_ptr<QDBusConnection> client_, portalBus_;
  SchemePortal portal_;
  int answers_ = 0;
};

TEST_F(SchemeBus, ThePortalAnswersWhileTheGuiLoopRuns) {
  zorel::testing::ScopedEnv gtk{"GTK_THEME", std::nullopt};
  StartPortal();
  auto s = Scheme();
  EXPECT_FALSE(s->dark()) << "before an answer: GTK's theme name, here none";
  ASSERT_TRUE(Answered(*s));
  EXPECT_TRUE(s->dark()) << "the portal's dark, heard on the GUI loop";
  EXPECT_EQ(portal_.reads, 1);
  portal_.scheme = 2;
  ASSERT_TRUE(Answered(*s));
  EXPECT_FALSE(s->dark());
}

TEST_F(SchemeBus, WithoutAPortalGtksThemeNameSays) {
  for (const char* theme : {"Adwaita:dark", "Adwaita"}) {
    zorel::testing::ScopedEnv gtk{"GTK_THEME", theme};
    auto s = Scheme();
    ASSERT_TRUE(Answered(*s)) << theme;
    EXPECT_EQ(s->dark(), std::string(theme).find("dark") != std::string::npos) << theme;
  }
}

TEST(Scheme, RepliesReadAsTheirNumber) {
  QDBusMessage call = QDBusMessage::createMethodCall("a.b", "/a", "a.b", "Read");
  EXPECT_EQ(SchemeOfReply(call.createReply(QVariant::fromValue(QDBusVariant(uint(1))))), true);
  EXPECT_EQ(SchemeOfReply(call.createReply(QVariant::fromValue(QDBusVariant(uint(0))))), false);
  EXPECT_EQ(SchemeOfReply(call.createReply(QVariant::fromValue(QDBusVariant(QString("dark"))))), std::nullopt);
  EXPECT_EQ(SchemeOfReply(call.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "no")), std::nullopt);
  EXPECT_EQ(SchemeOfReply(call.createReply()), std::nullopt);
}

}  // namespace
}  // namespace zorel::ui
