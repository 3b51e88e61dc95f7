// A QMenu exported over D-Bus as com.canonical.dbusmenu, the menu a StatusNotifierItem names
// in its Menu property: the panel draws the menu itself and sends back the clicks.
//
// The QMenu stays the one truth: every entry is one of its actions (with an id of its own
// while it lives), its words, marks, enabled flag, icon and shortcut are read from the
// action, and a "clicked" event triggers the action, so a checkbox flips and a radio item is
// checked before its handler runs, exactly as a click in the QMenu does. Changes to the menu
// are gathered for one turn of the event loop and compared with what the panel was last given:
// a new shape sends LayoutUpdated, changed entries ItemsPropertiesUpdated, and nothing is sent
// when nothing differs.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <vector>

class QAction;
class QMenu;

namespace zorel::ui::tray {

class MenuExport : public QDBusVirtualObject {
 public:
  static constexpr const char* kInterface = "com.canonical.dbusmenu";
  MenuExport(QDBusConnection bus, QString path, QMenu* menu);
  ~MenuExport() override;
  // Puts the object on the bus; false when the path is taken.
  bool start();
  const QString& path() const { return path_; }
  // The layout's revision as last sent.
  uint revision() const { return revision_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  // An entry's label as dbusmenu writes it: "_" marks a mnemonic there, "&" in Qt.
  static QString Label(const QString& qtText);

 private:
  struct Entry {
    QVariantMap props;
    std::vector<int> children;
    bool operator==(const Entry&) const = default;
  };
  using Tree = std::map<int, Entry>;
  Tree scan();
  void walk(QMenu* m, int parent, Tree& out);
  int idOf(QAction* a);
  QVariantMap propsOf(QAction* a);
  void later();
  // Compares the menu with what was last sent and signals the difference.
  void flush();
  QVariant layoutOf(int id, int depth, const QStringList& names) const;
  QVariantMap filtered(const QVariantMap& props, const QStringList& names) const;
  void click(int id);

  QDBusConnection bus_;
  QString path_;
  QPointer<QMenu> menu_;
  bool started_ = false, pending_ = false;
  int nextId_ = 1;
  QHash<int, QPointer<QAction>> actions_;
  Tree sent_;
  uint revision_ = 1;
  // Icons as PNG, by the icon's cache key.
  QHash<qint64, QByteArray> pngs_;
};

}  // namespace zorel::ui::tray
