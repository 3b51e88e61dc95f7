// A private session bus for the tray's tests: its own dbus-daemon, a StatusNotifierWatcher
// (the panel's side of the tray protocol) that records the items that register, calls that
// wait for their answer while the GUI loop runs (the tray answers on it), and a recorder of
// the signals a bus object sends.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>

namespace zorel::ui::tray::testbus {

// A dbus-daemon of the test's own, ended with the object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  bool ok() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }
  // A new connection of its own (a name never used before).
  QDBusConnection connect(const QString& what);

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// org.kde.StatusNotifierWatcher on a connection of its own.
class Watcher : public QDBusVirtualObject {
 public:
  explicit Watcher(QDBusConnection bus);
  ~Watcher() override;
  bool start();
  // Leaves the bus name (the panel quits).
  void stop();
  QStringList items;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override;

 private:
  QDBusConnection bus_;
  bool started_ = false;
};

// Records every signal of the given members an interface sends, from any sender.
class SignalLog : public QObject {
  Q_OBJECT
 public:
  SignalLog(QDBusConnection bus, const QString& iface, const QStringList& members);
  int count(const QString& member) const;
  QList<QDBusMessage> got;

 public Q_SLOTS:
  void take(const QDBusMessage& m);
};

// Runs the GUI loop until cond holds or 10 seconds passed.
bool Until(const std::function<bool()>& cond);
// Sends a call and runs the GUI loop until its answer arrives.
QDBusMessage Call(QDBusConnection bus, const QDBusMessage& m);
QDBusMessage Call(QDBusConnection bus, const QString& service, const QString& path, const QString& iface,
                  const QString& member, const QList<QVariant>& args = {});
// A property of an object, unwrapped from its variant.
QVariant Property(QDBusConnection bus, const QString& service, const QString& path, const QString& iface,
                  const QString& name);

}  // namespace zorel::ui::tray::testbus
