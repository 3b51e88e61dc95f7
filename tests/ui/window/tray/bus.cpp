/*
 * Runs a throwaway D-Bus daemon and plays the panel's side against it. The daemon's printed
 * address is what every named connection is opened with, so the bus object has to come first and
 * outlive the connections' use. Calls go out asynchronously and the event loop is pumped until
 * they finish, because the object that answers may live on the calling thread.
 */
#include "bus.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <atomic>

namespace zorel::ui::tray::testbus {

PrivateBus::PrivateBus() {
  // The session configuration: a socket in the temporary folder, reachable from this
  // machine alone.
  daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  // The address stays empty here, which is how ok() reports the failure.
  if (!daemon_.waitForStarted(5000)) return;
  QElapsedTimer t;
  t.start();
  QByteArray out;
  // The address may arrive in pieces, so output is gathered until its line is complete or ten
  // seconds pass.
  while (!out.contains('\n') && t.elapsed() < 10000) {
    daemon_.waitForReadyRead(200);
    out += daemon_.readAllStandardOutput();
  }
  // Without a newline indexOf gives -1 and left(-1) is empty, so a timeout also ends with ok()
  // false.
  address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const auto& n : names_) QDBusConnection::disconnectFromBus(n);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
  }
}

QDBusConnection PrivateBus::connect(const QString& what) {
  // Qt hands back the existing connection for a name already in use; the counter, shared by all
  // buses in the process, keeps "tray" and a second "tray" apart.
  static std::atomic<int> n{0};
  QString name = QStringLiteral("tray-test-%1-%2").arg(what).arg(++n);
  names_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

Watcher::Watcher(QDBusConnection bus) : bus_(std::move(bus)) {}

Watcher::~Watcher() { stop(); }

bool Watcher::start() {
  // The object goes up before the name, so whoever reacts to the name finds it answering.
  if (!bus_.registerVirtualObject("/StatusNotifierWatcher", this)) return false;
  started_ = bus_.registerService("org.kde.StatusNotifierWatcher");
  return started_;
}

void Watcher::stop() {
  if (!started_) return;
  bus_.unregisterService("org.kde.StatusNotifierWatcher");
  bus_.unregisterObject("/StatusNotifierWatcher");
  started_ = false;
}

bool Watcher::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
  if (m.member() == "RegisterStatusNotifierItem") {
    items << m.arguments().value(0).toString();
    c.send(m.createReply());
    return true;
  }
  // Returning true means handled, so Qt sends no reply of its own; the error spares the caller a
  // timeout.
  c.send(m.createErrorReply(QDBusError::UnknownMethod, m.member()));
  return true;
}

SignalLog::SignalLog(QDBusConnection bus, const QString& iface, const QStringList& members) {
  for (const auto& member : members) bus.connect(QString(), QString(), iface, member, this, SLOT(take(QDBusMessage)));
}

void SignalLog::take(const QDBusMessage& m) { got << m; }

int SignalLog::count(const QString& member) const {
  int n = 0;
  for (const auto& m : got) n += m.member() == member;
  return n;
}

bool Until(const std::function<bool()>& cond) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (cond()) return true;
  }
  return cond();
}

QDBusMessage Call(QDBusConnection bus, const QDBusMessage& m) {
  // The 5 second limit is below Until's 10, so an unanswered call finishes with an error reply
  // while the loop still runs.
  QDBusPendingCall p = bus.asyncCall(m, 5000);
  Until([&] { return p.isFinished(); });
  return p.reply();
}

QDBusMessage Call(QDBusConnection bus, const QString& service, const QString& path, const QString& iface,
                  const QString& member, const QList<QVariant>& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, member);
  m.setArguments(args);
  return Call(bus, m);
}

QVariant Property(QDBusConnection bus, const QString& service, const QString& path, const QString& iface,
                  const QString& name) {
  QDBusMessage r = Call(bus, service, path, "org.freedesktop.DBus.Properties", "Get", {iface, name});
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
  return qvariant_cast<QDBusVariant>(r.arguments()[0]).variant();
}

}  // namespace zorel::ui::tray::testbus
