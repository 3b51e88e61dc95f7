#include "ui/window/tray/dbusmenu.h"
#include "ui/window/tray/sni.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <mutex>

// One entry of a layout with the entries below it: (ia{sv}av), each child a variant holding
// the same structure.
struct TrayMenuLayout {
  int id = 0;
  QVariantMap props;
  std::vector<TrayMenuLayout> children;
};
// An entry's properties, (ia{sv}), and the names of the properties it lost, (ias).
struct TrayMenuProps {
  int id = 0;
  QVariantMap props;
};
struct TrayMenuRemoved {
  int id = 0;
  QStringList names;
};
Q_DECLARE_METATYPE(TrayMenuLayout)
Q_DECLARE_METATYPE(TrayMenuProps)
Q_DECLARE_METATYPE(QList<TrayMenuProps>)
Q_DECLARE_METATYPE(TrayMenuRemoved)
Q_DECLARE_METATYPE(QList<TrayMenuRemoved>)

static QDBusArgument& operator<<(QDBusArgument& a, const TrayMenuLayout& l) {
  a.beginStructure();
  a << l.id << l.props;
  a.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const auto& c : l.children) a << QDBusVariant(QVariant::fromValue(c));
  a.endArray();
  a.endStructure();
  return a;
}
static const QDBusArgument& operator>>(const QDBusArgument& a, TrayMenuLayout& l) {
  a.beginStructure();
  a >> l.id >> l.props;
  a.beginArray();
  l.children.clear();
  while (!a.atEnd()) {
    QDBusVariant v;
    a >> v;
    TrayMenuLayout c;
    qvariant_cast<QDBusArgument>(v.variant()) >> c;
    l.children.push_back(std::move(c));
  }
  a.endArray();
  a.endStructure();
  return a;
}
static QDBusArgument& operator<<(QDBusArgument& a, const TrayMenuProps& p) {
  a.beginStructure();
  a << p.id << p.props;
  a.endStructure();
  return a;
}
static const QDBusArgument& operator>>(const QDBusArgument& a, TrayMenuProps& p) {
  a.beginStructure();
  a >> p.id >> p.props;
  a.endStructure();
  return a;
}
static QDBusArgument& operator<<(QDBusArgument& a, const TrayMenuRemoved& p) {
  a.beginStructure();
  a << p.id << p.names;
  a.endStructure();
  return a;
}
static const QDBusArgument& operator>>(const QDBusArgument& a, TrayMenuRemoved& p) {
  a.beginStructure();
  a >> p.id >> p.names;
  a.endStructure();
  return a;
}

namespace zorel::ui::tray {

namespace {

const char* kMenuXml = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})" direction="out"/>
      <arg name="removedProps" type="a(ias)" direction="out"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u" direction="out"/>
      <arg name="parent" type="i" direction="out"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i" direction="out"/>
      <arg name="timestamp" type="u" direction="out"/>
    </signal>
  </interface>
)xml";

const char* kMenuIdProperty = "zorelMenuId";
const char* kMenuWatchedProperty = "zorelMenuWatched";

void RegisterMenuTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<TrayMenuLayout>();
    qDBusRegisterMetaType<TrayMenuProps>();
    qDBusRegisterMetaType<QList<TrayMenuProps>>();
    qDBusRegisterMetaType<TrayMenuRemoved>();
    qDBusRegisterMetaType<QList<TrayMenuRemoved>>();
    qDBusRegisterMetaType<QList<QStringList>>();
  });
}

// Ids from an "ai" argument.
QList<int> IdList(const QVariant& v) {
  QList<int> ids;
  if (v.canConvert<QDBusArgument>()) qvariant_cast<QDBusArgument>(v) >> ids;
  return ids;
}

// A shortcut as dbusmenu lists it: the modifiers' names, then the key.
QList<QStringList> ShortcutParts(const QKeySequence& seq) {
  QList<QStringList> out;
  for (int i = 0; i < seq.count(); ++i) {
    QKeyCombination k = seq[i];
    QStringList one;
    Qt::KeyboardModifiers mods = k.keyboardModifiers();
    if (mods & Qt::ControlModifier) one << "Control";
    if (mods & Qt::AltModifier) one << "Alt";
    if (mods & Qt::ShiftModifier) one << "Shift";
    if (mods & Qt::MetaModifier) one << "Super";
    one << QKeySequence(k.key()).toString(QKeySequence::PortableText);
    out << one;
  }
  return out;
}

}  // namespace

MenuExport::MenuExport(QDBusConnection bus, QString path, QMenu* menu)
    : bus_(std::move(bus)), path_(std::move(path)), menu_(menu) {
  RegisterMenuTypes();
}

MenuExport::~MenuExport() {
  if (started_) bus_.unregisterObject(path_);
}

bool MenuExport::start() {
  if (started_) return true;
  if (!bus_.registerVirtualObject(path_, this)) return false;
  started_ = true;
  sent_ = scan();
  return true;
}

QString MenuExport::Label(const QString& qtText) {
  QString out;
  out.reserve(qtText.size());
  for (qsizetype i = 0; i < qtText.size(); ++i) {
    QChar c = qtText[i];
    if (c == '&') {
      // "&&" is a plain "&"; a lone "&" marks a key, which the tray's entries never use.
      if (i + 1 < qtText.size() && qtText[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

int MenuExport::idOf(QAction* a) {
  QVariant have = a->property(kMenuIdProperty);
  if (have.isValid()) return have.toInt();
  int id = nextId_++;
  a->setProperty(kMenuIdProperty, id);
  actions_.insert(id, a);
  return id;
}

QVariantMap MenuExport::propsOf(QAction* a) {
  QVariantMap p;
  if (!a->isVisible()) p["visible"] = false;
  if (a->isSeparator()) {
    p["type"] = QStringLiteral("separator");
    return p;
  }
  p["label"] = Label(a->text());
  if (!a->isEnabled()) p["enabled"] = false;
  if (a->menu()) p["children-display"] = QStringLiteral("submenu");
  if (a->isCheckable()) {
    bool radio = a->actionGroup() && a->actionGroup()->isExclusive();
    p["toggle-type"] = radio ? QStringLiteral("radio") : QStringLiteral("checkmark");
    p["toggle-state"] = a->isChecked() ? 1 : 0;
  }
  if (!a->shortcut().isEmpty()) p["shortcut"] = QVariant::fromValue(ShortcutParts(a->shortcut()));
  QIcon icon = a->icon();
  if (!icon.isNull()) {
    auto it = pngs_.find(icon.cacheKey());
    if (it == pngs_.end()) {
      QByteArray png;
      QBuffer buf(&png);
      buf.open(QIODevice::WriteOnly);
      icon.pixmap(QSize(32, 32)).save(&buf, "PNG");
      it = pngs_.insert(icon.cacheKey(), png);
    }
    p["icon-data"] = *it;
  }
  return p;
}

void MenuExport::walk(QMenu* m, int parent, Tree& out) {
  // Watching every menu of the tree: an entry added, removed or changed is seen at once.
  if (!m->property(kMenuWatchedProperty).toBool()) {
    m->setProperty(kMenuWatchedProperty, true);
    m->installEventFilter(this);
  }
  for (QAction* a : m->actions()) {
    int id = idOf(a);
    out[parent].children.push_back(id);
    Entry& e = out[id];
    e.props = propsOf(a);
    if (QMenu* sub = a->menu()) walk(sub, id, out);
  }
}

MenuExport::Tree MenuExport::scan() {
  Tree t;
  t[0].props["children-display"] = QStringLiteral("submenu");
  if (menu_) walk(menu_, 0, t);
  // Entries whose actions are gone lose their ids.
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (!it.value() || !t.count(it.key())) {
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  return t;
}

bool MenuExport::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
      later();
      break;
    default:
      break;
  }
  return QDBusVirtualObject::eventFilter(watched, e);
}

void MenuExport::later() {
  if (pending_ || !started_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] { flush(); });
}

void MenuExport::flush() {
  pending_ = false;
  if (!started_) return;
  Tree now = scan();
  if (now == sent_) return;
  bool shape = now.size() != sent_.size();
  for (auto it = now.begin(); !shape && it != now.end(); ++it) {
    auto was = sent_.find(it->first);
    shape = was == sent_.end() || was->second.children != it->second.children;
  }
  if (shape) {
    sent_ = std::move(now);
    ++revision_;
    QDBusMessage sig = QDBusMessage::createSignal(path_, kInterface, "LayoutUpdated");
    sig << revision_ << 0;
    bus_.send(sig);
    return;
  }
  QList<TrayMenuProps> updated;
  QList<TrayMenuRemoved> removed;
  for (const auto& [id, e] : now) {
    const Entry& was = sent_[id];
    if (was.props == e.props) continue;
    QVariantMap changed;
    for (auto p = e.props.begin(); p != e.props.end(); ++p)
      if (!was.props.contains(p.key()) || was.props.value(p.key()) != p.value()) changed.insert(p.key(), p.value());
    QStringList gone;
    for (auto p = was.props.begin(); p != was.props.end(); ++p)
      if (!e.props.contains(p.key())) gone << p.key();
    if (!changed.isEmpty()) updated.push_back({id, changed});
    if (!gone.isEmpty()) removed.push_back({id, gone});
  }
  sent_ = std::move(now);
  QDBusMessage sig = QDBusMessage::createSignal(path_, kInterface, "ItemsPropertiesUpdated");
  sig << QVariant::fromValue(updated) << QVariant::fromValue(removed);
  bus_.send(sig);
}

QVariantMap MenuExport::filtered(const QVariantMap& props, const QStringList& names) const {
  if (names.isEmpty()) return props;
  QVariantMap out;
  for (const auto& n : names)
    if (props.contains(n)) out.insert(n, props.value(n));
  return out;
}

QVariant MenuExport::layoutOf(int id, int depth, const QStringList& names) const {
  TrayMenuLayout l;
  auto it = sent_.find(id);
  if (it == sent_.end()) return {};
  l.id = id;
  l.props = filtered(it->second.props, names);
  // The tree is a few levels deep and built by us: the walk is bounded by it.
  std::function<void(TrayMenuLayout&, const Entry&, int)> fill = [&](TrayMenuLayout& into, const Entry& e, int left) {
    if (left == 0) return;
    for (int c : e.children) {
      auto ce = sent_.find(c);
      if (ce == sent_.end()) continue;
      TrayMenuLayout child;
      child.id = c;
      child.props = filtered(ce->second.props, names);
      fill(child, ce->second, left < 0 ? left : left - 1);
      into.children.push_back(std::move(child));
    }
  };
  fill(l, it->second, depth);
  return QVariant::fromValue(l);
}

void MenuExport::click(int id) {
  QPointer<QAction> a = actions_.value(id);
  if (!a || !a->isEnabled() || a->menu() || a->isSeparator()) return;
  // After the reply: a handler may quit the application.
  QTimer::singleShot(0, a, [a] {
    if (a && a->isEnabled()) a->trigger();
  });
}

QString MenuExport::introspect(const QString&) const { return QString::fromUtf8(kMenuXml); }

bool MenuExport::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
  const QString iface = m.interface(), member = m.member();
  const QList<QVariant> args = m.arguments();
  if (iface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
    c.send(m.createReply(QStringLiteral("<node>\n") + introspect(path_) + QStringLiteral("</node>\n")));
    return true;
  }
  if (iface == "org.freedesktop.DBus.Properties") {
    QVariantMap all{{"Version", 3u},
                    {"TextDirection", QStringLiteral("ltr")},
                    {"Status", QStringLiteral("normal")},
                    {"IconThemePath", QStringList()}};
    return AnswerProperties(m, c, all);
  }
  if (iface != kInterface && !iface.isEmpty()) {
    c.send(m.createErrorReply(QDBusError::UnknownInterface, "no such interface: " + iface));
    return true;
  }
  // The panel reads what is shown now: anything waiting to be signalled is sent first.
  if (member == "GetLayout" || member == "GetGroupProperties" || member == "GetProperty") flush();
  if (member == "GetLayout" && args.size() == 3) {
    QVariant l = layoutOf(args[0].toInt(), args[1].toInt(), args[2].toStringList());
    if (!l.isValid()) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such menu entry"));
      return true;
    }
    QDBusMessage r = m.createReply();
    r << revision_ << l;
    c.send(r);
    return true;
  }
  if (member == "GetGroupProperties" && args.size() == 2) {
    QList<int> ids = IdList(args[0]);
    QStringList names = args[1].toStringList();
    QList<TrayMenuProps> out;
    if (ids.isEmpty()) {
      for (const auto& [id, e] : sent_)
        if (id != 0) out.push_back({id, filtered(e.props, names)});
    }
    for (int id : ids)
      if (auto it = sent_.find(id); it != sent_.end()) out.push_back({id, filtered(it->second.props, names)});
    c.send(m.createReply(QVariant::fromValue(out)));
    return true;
  }
  if (member == "GetProperty" && args.size() == 2) {
    auto it = sent_.find(args[0].toInt());
    if (it == sent_.end() || !it->second.props.contains(args[1].toString())) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such menu entry or property"));
      return true;
    }
    c.send(m.createReply(QVariant::fromValue(QDBusVariant(it->second.props.value(args[1].toString())))));
    return true;
  }
  if (member == "Event" && args.size() == 4) {
    int id = args[0].toInt();
    if (!sent_.count(id)) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such menu entry"));
      return true;
    }
    c.send(m.createReply());
    if (args[1].toString() == "clicked") click(id);
    return true;
  }
  if (member == "EventGroup" && args.size() == 1) {
    QList<int> errors;
    std::vector<int> clicks;
    if (args[0].canConvert<QDBusArgument>()) {
      const QDBusArgument a = qvariant_cast<QDBusArgument>(args[0]);
      a.beginArray();
      while (!a.atEnd()) {
        int id = 0;
        QString event;
        QDBusVariant data;
        uint time = 0;
        a.beginStructure();
        a >> id >> event >> data >> time;
        a.endStructure();
        if (!sent_.count(id)) {
          errors << id;
        } else if (event == "clicked") {
          clicks.push_back(id);
        }
      }
      a.endArray();
    }
    c.send(m.createReply(QVariant::fromValue(errors)));
    for (int id : clicks) click(id);
    return true;
  }
  if (member == "AboutToShow" && args.size() == 1) {
    c.send(m.createReply(false));
    return true;
  }
  if (member == "AboutToShowGroup" && args.size() == 1) {
    QList<int> errors;
    for (int id : IdList(args[0]))
      if (!sent_.count(id)) errors << id;
    QDBusMessage r = m.createReply();
    r << QVariant::fromValue(QList<int>()) << QVariant::fromValue(errors);
    c.send(r);
    return true;
  }
  c.send(m.createErrorReply(QDBusError::UnknownMethod, "no such method: " + member));
  return true;
}

}  // namespace zorel::ui::tray
