/*
 * Puts a tray icon on the session bus and answers the panel's calls to it. start() registers the
 * item, then its menu, then the bus name, and registerWithWatcher() does nothing until that has
 * succeeded. The setters only store a value and send a bare signal; the panel then reads the value
 * back through handleMessage(), which builds its answer from properties(). Clicks arrive by the
 * same handleMessage() and end in the activated callback or in the QMenu. The structs and
 * operators at the top give QtDBus the wire form of icons and tooltips.
 */
#include "ui/window/tray/sni.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMenu>
#include <QPoint>

#include <atomic>
#include <mutex>

#include <unistd.h>

#include "base/log.h"
#include "ui/window/tray/dbusmenu.h"

// One picture of an icon, (iiay): width, height, ARGB32 in network byte order.
struct TrayItemPixmap {
  int w = 0, h = 0;
  // Four bytes a pixel, alpha first, so a 36 × 36 picture holds 5184 bytes; NetworkArgb() makes
  // it.
  QByteArray argb;
};
// A tooltip, (sa(iiay)ss): icon name, pictures, title, text.
struct TrayItemToolTip {
  QString icon;
  QList<TrayItemPixmap> pixmaps;
  QString title, text;
};
// The structs and their operators stay at global scope together: QtDBus's templates find the
// operators by argument-dependent lookup, which searches the namespace of the struct.
Q_DECLARE_METATYPE(TrayItemPixmap)
Q_DECLARE_METATYPE(QList<TrayItemPixmap>)
Q_DECLARE_METATYPE(TrayItemToolTip)

static QDBusArgument& operator<<(QDBusArgument& a, const TrayItemPixmap& p) {
  // The structure calls make the parentheses of (iiay). Without them the three fields would travel
  // as loose values, and their order here is the order on the wire.
  a.beginStructure();
  a << p.w << p.h << p.argb;
  a.endStructure();
  return a;
}
// This class only sends pictures, but qDBusRegisterMetaType needs a reader as well as a writer.
// Both must name the fields in the same order.
static const QDBusArgument& operator>>(const QDBusArgument& a, TrayItemPixmap& p) {
  a.beginStructure();
  a >> p.w >> p.h >> p.argb;
  a.endStructure();
  return a;
}
static QDBusArgument& operator<<(QDBusArgument& a, const TrayItemToolTip& t) {
  a.beginStructure();
  // The list goes out through the pixmap operator above, one structure per element, which gives
  // the inner a(iiay).
  a << t.icon << t.pixmaps << t.title << t.text;
  a.endStructure();
  return a;
}
static const QDBusArgument& operator>>(const QDBusArgument& a, TrayItemToolTip& t) {
  a.beginStructure();
  a >> t.icon >> t.pixmaps >> t.title >> t.text;
  a.endStructure();
  return a;
}

namespace zorel::ui::tray {

namespace {

// Holds the interface element alone; handleMessage() adds the node element around it. The types
// declared here must agree with the QVariants in properties(): Menu is "o", so it needs a
// QDBusObjectPath, where a QString would go out as "s".
const char* kItemXml = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

// QtDBus cannot marshal these types inside a QVariant until they are registered. Registration is
// process-wide, so one run serves every later item.
void RegisterItemTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<TrayItemPixmap>();
    qDBusRegisterMetaType<QList<TrayItemPixmap>>();
    qDBusRegisterMetaType<TrayItemToolTip>();
  });
}

}  // namespace

StatusItem::StatusItem(QDBusConnection bus, QString id, QMenu* menu)
    : bus_(std::move(bus)), id_(std::move(id)), menu_(menu) {
  RegisterItemTypes();
}

StatusItem::~StatusItem() {
  // A start() that failed has already taken back what it registered, so nothing is left to undo.
  if (!started_) return;
  export_.reset();
  bus_.unregisterObject(kPath);
  // The name has to be released by hand: bus_ is a handle on a shared connection, which can
  // outlive the item and would keep holding the name.
  bus_.unregisterService(service_);
}

bool StatusItem::start() {
  if (started_) return true;
  if (!bus_.isConnected()) {
    error_ = QStringLiteral("no session bus");
    return false;
  }
  // The watcher and the panel know the item by this name; a second item of this process
  // (a tray made again) takes the next number.
  static std::atomic<int> made{0};
  // The counter moves on every attempt that gets this far, failed ones included. In process 4711,
  // if the first attempt fails, the next asks for org.kde.StatusNotifierItem-4711-2.
  QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++made);
  if (!bus_.registerVirtualObject(kPath, this)) {
    error_ = QStringLiteral("the object path %1 is taken").arg(kPath);
    return false;
  }
  export_ = std::make_unique<MenuExport>(bus_, kMenuPath, menu_);
  if (!export_->start()) {
    error_ = QStringLiteral("the object path %1 is taken").arg(kMenuPath);
    export_.reset();
    bus_.unregisterObject(kPath);
    return false;
  }
  // The name comes last so that whoever sees it appear finds both objects already answering. A
  // failure at any step removes what the earlier steps registered, leaving start() free to be
  // tried again.
  if (!bus_.registerService(name)) {
    error_ = bus_.lastError().message();
    export_.reset();
    bus_.unregisterObject(kPath);
    return false;
  }
  service_ = name;
  started_ = true;
  return true;
}

// May be called repeatedly: the tray does so whenever the watcher's name gets a new owner, since a
// restarted watcher has to be told of the item again.
void StatusItem::registerWithWatcher() {
  if (!started_) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem");
  call << service_;
  // The call is asynchronous, so a slow watcher does not hold up the GUI thread. The pending call
  // is a child of the item and goes with it if the item is deleted before the reply.
  auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QObject::connect(w, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* done) {
    if (done->isError()) Logf("tray: the tray watcher refused the item: %s", done->error().message().toStdString());
    done->deleteLater();
  });
}

QByteArray StatusItem::NetworkArgb(const std::vector<uint8_t>& rgba, int w, int h) {
  QByteArray out;
  // An empty result stands for no picture. The sizes are widened before multiplying, so the
  // product is not computed in int.
  if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4) return out;
  out.resize(qsizetype(w) * h * 4);
  for (qsizetype i = 0; i < qsizetype(w) * h; ++i) {
    // Alpha moves from last place to first: the bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    // Writing single bytes keeps the result the same on any host byte order.
    out[i * 4] = char(rgba[size_t(i) * 4 + 3]);
    out[i * 4 + 1] = char(rgba[size_t(i) * 4]);
    out[i * 4 + 2] = char(rgba[size_t(i) * 4 + 1]);
    out[i * 4 + 3] = char(rgba[size_t(i) * 4 + 2]);
  }
  return out;
}

void StatusItem::signal(const char* name) {
  // Before start() the setters still store their values, and the panel gets them with its first
  // read.
  if (!started_) return;
  bus_.send(QDBusMessage::createSignal(kPath, kInterface, name));
}

void StatusItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  signal("NewTitle");
}

void StatusItem::setIcon(const std::vector<uint8_t>& rgba, int w, int h) {
  QByteArray argb = NetworkArgb(rgba, w, h);
  // The size is compared too, because equal bytes can be different pictures: 2 × 8 and 4 × 4 both
  // take 64 bytes.
  if (argb == icon_ && w == iconW_ && h == iconH_) return;
  icon_ = std::move(argb);
  iconW_ = w;
  iconH_ = h;
  signal("NewIcon");
}

void StatusItem::setToolTip(const QString& title) {
  if (title == tip_) return;
  tip_ = title;
  signal("NewToolTip");
}

QVariantMap StatusItem::properties() const {
  QList<TrayItemPixmap> pixmaps;
  // Without a picture the list stays empty, rather than holding an entry with no pixels.
  if (!icon_.isEmpty()) pixmaps.push_back({iconW_, iconH_, icon_});
  TrayItemToolTip tip{QString(), {}, tip_, QString()};
  return {
      {"Category", QStringLiteral("ApplicationStatus")},
      {"Id", id_},
      {"Title", title_},
      {"Status", QStringLiteral("Active")},
      {"WindowId", 0},
      {"IconThemePath", QString()},
      {"IconName", QString()},
      {"IconPixmap", QVariant::fromValue(pixmaps)},
      {"OverlayIconName", QString()},
      {"OverlayIconPixmap", QVariant::fromValue(QList<TrayItemPixmap>())},
      {"AttentionIconName", QString()},
      {"AttentionIconPixmap", QVariant::fromValue(QList<TrayItemPixmap>())},
      {"AttentionMovieName", QString()},
      {"ToolTip", QVariant::fromValue(tip)},
      {"ItemIsMenu", false},
      {"Menu", QVariant::fromValue(QDBusObjectPath(kMenuPath))},
  };
}

QString StatusItem::introspect(const QString&) const { return QString::fromUtf8(kItemXml); }

// Always sends a reply and returns true, so the caller can return its result directly. Any member
// other than GetAll or a Get of a known name gets the error reply.
bool AnswerProperties(const QDBusMessage& m, const QDBusConnection& c, const QVariantMap& all) {
  const QList<QVariant> args = m.arguments();
  const QString member = m.member();
  if (member == "GetAll") {
    c.send(m.createReply(all));
    return true;
  }
  if (member == "Get" && args.size() == 2 && all.contains(args[1].toString())) {
    // Get is defined to return a variant, so the value is wrapped in QDBusVariant; unwrapped, a
    // title would arrive as a plain string of type "s".
    c.send(m.createReply(QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))));
    return true;
  }
  c.send(m.createErrorReply(QDBusError::UnknownProperty, "no such property"));
  return true;
}

// Every branch replies and returns true; on false QtDBus would send an error of its own.
bool StatusItem::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
  const QString iface = m.interface(), member = m.member();
  const QList<QVariant> args = m.arguments();
  if (iface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
    c.send(m.createReply(QStringLiteral("<node>\n") + introspect(kPath) + QStringLiteral("</node>\n")));
    return true;
  }
  if (iface == "org.freedesktop.DBus.Properties") {
    QVariantMap all = properties();
    return AnswerProperties(m, c, all);
  }
  // D-Bus lets a method call leave out its interface, so an empty one passes and the member name
  // alone decides.
  if (iface != kInterface && !iface.isEmpty()) {
    c.send(m.createErrorReply(QDBusError::UnknownInterface, "no such interface: " + iface));
    return true;
  }
  if (member == "Activate" || member == "SecondaryActivate" || member == "ContextMenu" || member == "Scroll" ||
      member == "ProvideXdgActivationToken") {
    // The reply goes first, so the panel does not wait while the handler opens a window.
    // SecondaryActivate, Scroll and ProvideXdgActivationToken are acknowledged and do nothing
    // more.
    c.send(m.createReply());
    // A left click opens the window; the menu is the panel's to show, unless it asks us to.
    if (member == "Activate" && activated) activated();
    // menu_ is a QPointer and turns null once the menu is deleted. popup() returns at once, where
    // exec() would hold this handler until the menu closed.
    if (member == "ContextMenu" && menu_ && args.size() == 2) menu_->popup(QPoint(args[0].toInt(), args[1].toInt()));
    return true;
  }
  c.send(m.createErrorReply(QDBusError::UnknownMethod, "no such method: " + member));
  return true;
}

}  // namespace zorel::ui::tray
