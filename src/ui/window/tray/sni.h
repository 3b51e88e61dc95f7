// The tray item as a StatusNotifierItem of our own over D-Bus: the object
// org.kde.StatusNotifierItem at /StatusNotifierItem under a bus name of this process
// ("org.kde.StatusNotifierItem-<pid>-<n>"), listed with the desktop's StatusNotifierWatcher,
// with its menu exported beside it (dbusmenu.h). It has what QSystemTrayIcon lacks, a title:
// the text a panel shows beside the icon, which carries the rates.
//
// Every setter sends its New… signal only when the value changed. GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace zorel::ui::tray {

class MenuExport;

class StatusItem : public QDBusVirtualObject {
 public:
  static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
  static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  // id: the item's Id property; menu: the menu exported beside it.
  StatusItem(QDBusConnection bus, QString id, QMenu* menu);
  ~StatusItem() override;
  // Takes a bus name of our own and puts the item and its menu on the bus; false (the reason
  // in error()) when the bus refuses.
  bool start();
  const QString& error() const { return error_; }
  // Asks the watcher to list the item; a refusal is logged.
  void registerWithWatcher();
  const QString& service() const { return service_; }

  void setTitle(const QString& title);
  // rgba: w × h pixels, red, green, blue, alpha, not premultiplied.
  void setIcon(const std::vector<uint8_t>& rgba, int w, int h);
  void setToolTip(const QString& title);
  const QString& title() const { return title_; }

  // A left click on the icon (Activate), and the panel asking for the menu at a place of the
  // screen itself (ContextMenu).
  std::function<void()> activated;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override;

  // rgba (as setIcon takes it) as ARGB32 in network byte order, as an item's pixmaps travel.
  static QByteArray NetworkArgb(const std::vector<uint8_t>& rgba, int w, int h);

 private:
  QVariantMap properties() const;
  void signal(const char* name);

  QDBusConnection bus_;
  QString id_, service_, error_;
  QPointer<QMenu> menu_;
  std::unique_ptr<MenuExport> export_;
  bool started_ = false;
  QString title_, tip_ = QStringLiteral("Zorel");
  QByteArray icon_;
  int iconW_ = 0, iconH_ = 0;
};

// Answers a call of org.freedesktop.DBus.Properties (Get, GetAll) from an object's properties.
bool AnswerProperties(const QDBusMessage& m, const QDBusConnection& c, const QVariantMap& all);

}  // namespace zorel::ui::tray
