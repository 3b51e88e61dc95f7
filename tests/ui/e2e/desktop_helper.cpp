// The desktop the window's end-to-end test needs and this machine lacks: a
// StatusNotifierWatcher on the session bus (the panel side of the tray protocol), which prints
// each item that registers, and a screenshot of the X screen.
//
//   zorel-desktop-helper watcher     serve org.kde.StatusNotifierWatcher until killed
//   zorel-desktop-helper shot FILE   save the whole screen as a PNG
//   zorel-desktop-helper clip text TEXT | clip image FILE
//                                    own the clipboard with a text or a picture until killed
//                                    (prints "ready" once it does)
//   zorel-desktop-helper portal DIR  serve the desktop portal's global shortcuts until killed;
//                                    prints "ready", "bound TRIGGER" for each shortcut bound,
//                                    and sends a press of the last one whenever DIR/press appears
//   zorel-desktop-helper drag FILE   show a small window named "zorel-drag-source" at the
//                                    screen's bottom right; a press of the first button on it
//                                    starts a drag of FILE's address, as a file manager does.
//                                    Prints "ready" once shown and "dropped ACTION" when the
//                                    drag ends, and serves the data until killed.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QFile>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDBusVariant>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QUrl>
#include <QGuiApplication>
#include <QPixmap>
#include <QImage>
#include <QScreen>
#include <QThread>

#include <cstdio>

// One shortcut of the portal's lists: its id and properties.
struct PortalShortcut {
  QString id;
  QVariantMap props;
};
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(QList<PortalShortcut>)

static QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& e) {
  arg.beginStructure();
  arg << e.id << e.props;
  arg.endStructure();
  return arg;
}
static const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& e) {
  arg.beginStructure();
  arg >> e.id >> e.props;
  arg.endStructure();
  return arg;
}

namespace {

const char* kIntrospect = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>)";

class Watcher : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    const QString member = m.member();
    if (m.interface() == "org.freedesktop.DBus.Introspectable" || member == "Introspect") {
      c.send(m.createReply(QString(kIntrospect)));
      return true;
    }
    if (member == "RegisterStatusNotifierItem") {
      QString service = m.arguments().value(0).toString();
      // An item may give its object path instead of its bus name.
      if (service.startsWith('/')) service = m.service() + service;
      items_ << service;
      std::printf("item %s\n", service.toUtf8().constData());
      std::fflush(stdout);
      c.send(m.createReply());
      QDBusMessage sig = QDBusMessage::createSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                                    "StatusNotifierItemRegistered");
      sig << service;
      c.send(sig);
      return true;
    }
    if (member == "RegisterStatusNotifierHost") {
      c.send(m.createReply());
      return true;
    }
    if (member == "Get") {
      QString prop = m.arguments().value(1).toString();
      QVariant v;
      if (prop == "RegisteredStatusNotifierItems") v = items_;
      else if (prop == "IsStatusNotifierHostRegistered") v = true;
      else if (prop == "ProtocolVersion") v = 0;
      c.send(m.createReply(QVariant::fromValue(QDBusVariant(v))));
      return true;
    }
    if (member == "GetAll") {
      QVariantMap all{{"RegisteredStatusNotifierItems", items_}, {"IsStatusNotifierHostRegistered", true}, {"ProtocolVersion", 0}};
      c.send(m.createReply(all));
      return true;
    }
    return false;
  }

 private:
  QStringList items_;
};

// The desktop portal's global shortcuts, as far as a program uses them: it opens a session,
// binds its shortcuts (each bound to the trigger it prefers, printed as "bound TRIGGER"), and
// gets the Activated signal when one is pressed: here whenever the file DIR/press appears.
class ShortcutPortal : public QDBusVirtualObject {
 public:
  explicit ShortcutPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    const QString iface = m.interface(), member = m.member();
    QString sender = m.service().mid(1).replace('.', '_');
    auto opt = [&](int i, const char* key) {
      QVariantMap o;
      qvariant_cast<QDBusArgument>(m.arguments().value(i)) >> o;
      return o.value(key).toString();
    };
    auto respond = [&](const QString& request, const QVariantMap& results) {
      QDBusMessage r = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
      r << uint(0) << results;
      c.send(r);
    };
    if (iface == "org.freedesktop.DBus.Properties" && member == "Get") {
      c.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      return true;
    }
    if (iface == "org.freedesktop.host.portal.Registry" || (iface == "org.freedesktop.portal.Session" && member == "Close")) {
      if (member == "Close") std::printf("closed %s\n", m.path().toUtf8().constData());
      std::fflush(stdout);
      c.send(m.createReply());
      return true;
    }
    if (iface != "org.freedesktop.portal.GlobalShortcuts") return false;
    const QString base = "/org/freedesktop/portal/desktop/";
    if (member == "CreateSession") {
      QString request = base + "request/" + sender + "/" + opt(0, "handle_token");
      QString session = base + "session/" + sender + "/" + opt(0, "session_handle_token");
      c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      respond(request, {{"session_handle", session}});
      return true;
    }
    if (member == "BindShortcuts") {
      session_ = qvariant_cast<QDBusObjectPath>(m.arguments().value(0)).path();
      QString request = base + "request/" + sender + "/" + opt(3, "handle_token");
      c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      const QDBusArgument arg = qvariant_cast<QDBusArgument>(m.arguments().value(1));
      QList<PortalShortcut> answer;
      arg.beginArray();
      while (!arg.atEnd()) {
        QString id;
        QVariantMap props;
        arg.beginStructure();
        arg >> id >> props;
        arg.endStructure();
        id_ = id;
        QString trigger = props.value("preferred_trigger").toString();
        std::printf("bound %s\n", trigger.toUtf8().constData());
        std::fflush(stdout);
        answer.push_back({id, {{"description", props.value("description")}, {"trigger_description", trigger}}});
      }
      arg.endArray();
      respond(request, {{"shortcuts", QVariant::fromValue(answer)}});
      return true;
    }
    return false;
  }
  void press() {
    if (session_.isEmpty()) return;
    QDBusMessage s = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
                                                "Activated");
    s << QVariant::fromValue(QDBusObjectPath(session_)) << id_ << qulonglong(0) << QVariantMap{};
    bus_.send(s);
    std::printf("pressed\n");
    std::fflush(stdout);
  }

 private:
  QDBusConnection bus_;
  QString session_, id_;
};

// The drag's source: a plain window that starts a drag of one file when pressed.
class DragSource : public QRasterWindow {
 public:
  explicit DragSource(QString file) : file_(std::move(file)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(0, 0), size()), QColor(40, 90, 160));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || started_) return;
    started_ = true;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file_)});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    Qt::DropAction got = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    // The target asks for the file's address after the drop, from this process: it stays
    // until it is killed.
    std::printf("dropped %d\n", static_cast<int>(got));
    std::fflush(stdout);
  }

 private:
  QString file_;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "shot" && argc == 3) {
    QGuiApplication app(argc, argv);
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 1;
    // A window that was just mapped may not have drawn yet: the screen is then one colour.
    // Grab again for up to five seconds until something shows.
    QImage shot;
    for (int i = 0; i < 50; i++) {
      shot = s->grabWindow(0).toImage();
      if (!shot.isNull() && shot.pixel(0, 0) != shot.pixel(shot.width() / 2, shot.height() / 2)) break;
      QThread::msleep(100);
    }
    return shot.save(argv[2], "PNG") ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "clip") {
    QGuiApplication app(argc, argv);
    std::string kind = argv[2];
    if (kind == "text") {
      QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(argv[3]));
    } else if (kind == "image") {
      QImage img(QString::fromLocal8Bit(argv[3]));
      if (img.isNull()) {
        std::fprintf(stderr, "clip: cannot read %s\n", argv[3]);
        return 1;
      }
      QGuiApplication::clipboard()->setImage(img);
    } else {
      return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  if (argc >= 2 && std::string(argv[1]) == "watcher") {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher w;
    if (!bus.registerVirtualObject("/StatusNotifierWatcher", &w) || !bus.registerService("org.kde.StatusNotifierWatcher")) {
      std::fprintf(stderr, "watcher: cannot register on the session bus\n");
      return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  if (argc == 3 && std::string(argv[1]) == "portal") {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ShortcutPortal portal(bus);
    if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::SubPath) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
      std::fprintf(stderr, "portal: cannot register on the session bus\n");
      return 1;
    }
    QString press = QString::fromLocal8Bit(argv[2]) + "/press";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
      if (QFile::remove(press)) portal.press();
    });
    poll.start(50);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  if (argc == 3 && std::string(argv[1]) == "drag") {
    QGuiApplication app(argc, argv);
    DragSource w(QString::fromLocal8Bit(argv[2]));
    w.setTitle("zorel-drag-source");
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    w.setGeometry(screen.right() - 170, screen.bottom() - 130, 150, 110);
    w.show();
    QTimer::singleShot(200, &app, [] {
      std::printf("ready\n");
      std::fflush(stdout);
    });
    return app.exec();
  }
  std::fprintf(stderr, "usage: zorel-desktop-helper watcher | portal DIR | shot FILE | clip text TEXT | clip image FILE | drag FILE\n");
  return 2;
}
