#include "ui/window/frontend/hotkey_portal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QList>
#include <QVariantMap>

#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"

namespace zorel::ui {

namespace {

const QString kPortalService = "org.freedesktop.portal.Desktop";
const QString kPortalPath = "/org/freedesktop/portal/desktop";
const QString kShortcutsIface = "org.freedesktop.portal.GlobalShortcuts";
// How long a method call to the portal may take; the desktop's own answers (which may wait on
// the user) come later as signals and are not waited for.
constexpr int kPortalCallMs = 5000;

// One entry of the portal's shortcut lists: an id and its properties.
struct PortalEntry {
  QString id;
  QVariantMap props;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalEntry& e) {
  arg.beginStructure();
  arg << e.id << e.props;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalEntry& e) {
  arg.beginStructure();
  arg >> e.id >> e.props;
  arg.endStructure();
  return arg;
}

}  // namespace
}  // namespace zorel::ui

Q_DECLARE_METATYPE(zorel::ui::PortalEntry)
Q_DECLARE_METATYPE(QList<zorel::ui::PortalEntry>)

namespace zorel::ui {

namespace {

void RegisterPortalTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<PortalEntry>();
    qDBusRegisterMetaType<QList<PortalEntry>>();
  });
}

// The XKB names of the keys whose accelerator name differs from them.
std::string XkbName(uint32_t keysym) {
  static const std::map<uint32_t, const char*> named = {
      {0x20, "space"},       {0xff09, "Tab"},       {0xff0d, "Return"},    {0xff1b, "Escape"},
      {0xff08, "BackSpace"}, {0xffff, "Delete"},    {0xff63, "Insert"},    {0xff50, "Home"},
      {0xff57, "End"},       {0xff55, "Page_Up"},   {0xff56, "Page_Down"}, {0xff52, "Up"},
      {0xff54, "Down"},      {0xff51, "Left"},      {0xff53, "Right"},     {0xff61, "Print"},
      {0xffe5, "Caps_Lock"}, {0xff7f, "Num_Lock"},  {0xff14, "Scroll_Lock"},
      {'!', "exclam"},       {'"', "quotedbl"},     {'#', "numbersign"},   {'$', "dollar"},
      {'%', "percent"},      {'&', "ampersand"},    {'\'', "apostrophe"},  {'(', "parenleft"},
      {')', "parenright"},   {'*', "asterisk"},     {'+', "plus"},         {',', "comma"},
      {'-', "minus"},        {'.', "period"},       {'/', "slash"},        {':', "colon"},
      {';', "semicolon"},    {'<', "less"},         {'=', "equal"},        {'>', "greater"},
      {'?', "question"},     {'@', "at"},           {'[', "bracketleft"},  {'\\', "backslash"},
      {']', "bracketright"}, {'^', "asciicircum"},  {'_', "underscore"},   {'`', "grave"},
      {'{', "braceleft"},    {'|', "bar"},          {'}', "braceright"},   {'~', "asciitilde"}};
  if (auto it = named.find(keysym); it != named.end()) return it->second;
  if (keysym >= 0xffbe && keysym <= 0xffd5) return Sprintf("F%d", static_cast<int>(keysym - 0xffbe + 1));
  if (keysym >= 'A' && keysym <= 'Z') return std::string(1, static_cast<char>(keysym - 'A' + 'a'));
  return std::string(1, static_cast<char>(keysym));
}

}  // namespace

std::string PortalTrigger(const Accel& a) {
  std::string out;
  if (a.ctrl) out += "CTRL+";
  if (a.alt) out += "ALT+";
  if (a.shift) out += "SHIFT+";
  if (a.super) out += "LOGO+";
  return out + XkbName(a.keysym);
}

PortalShortcuts::PortalShortcuts(QDBusConnection bus) : bus_(std::move(bus)) {
  RegisterPortalTypes();
  bus_.connect(kPortalService, kPortalPath, kShortcutsIface, "Activated", this, SLOT(onActivated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() {
  std::lock_guard lock(mu_);
  if (!session_.isEmpty()) closeSession(session_);
}

bool PortalShortcuts::Available(QDBusConnection bus, std::string* why) {
  if (!bus.isConnected()) {
    if (why) *why = "there is no session bus";
    return false;
  }
  // A program outside a sandbox names itself first, so the desktop can tell whose shortcuts
  // these are (older portals have no registry; a second registration is refused: both are
  // fine). Messages on one connection arrive in order, so it comes before anything else.
  QString appID = qGuiApp ? QGuiApplication::desktopFileName() : QString();
  if (!appID.isEmpty()) {
    QDBusMessage reg =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, "org.freedesktop.host.portal.Registry", "Register");
    reg << appID << QVariantMap{};
    bus.call(reg, QDBus::NoBlock);
  }
  QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get");
  get << kShortcutsIface << QString("version");
  QDBusMessage r = bus.call(get, QDBus::Block, kPortalCallMs);
  if (r.type() == QDBusMessage::ReplyMessage) return true;
  if (why) *why = Sprintf("the desktop portal has no global shortcuts (%s)", r.errorMessage().toStdString());
  return false;
}

QString PortalShortcuts::requestPath(const QString& token) const {
  QString sender = bus_.baseService();
  if (sender.startsWith(':')) sender.remove(0, 1);
  sender.replace('.', '_');
  return kPortalPath + "/request/" + sender + "/" + token;
}

Status PortalShortcuts::ask(Ask what, const QString& token, const std::string& accel, const QList<QVariant>& args,
                            const QString& method) {
  // The answer is listened for before the request is made: it may come before the call returns.
  QString path = requestPath(token);
  pending_[path] = Pending{what, accel};
  bus_.connect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this, SLOT(onResponse(QDBusMessage)));
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsIface, method);
  call.setArguments(args);
  QDBusMessage r = bus_.call(call, QDBus::Block, kPortalCallMs);
  if (r.type() != QDBusMessage::ReplyMessage) {
    pending_.erase(path);
    bus_.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(onResponse(QDBusMessage)));
    return Fail(Sprintf("the desktop portal refused %s: %s", method.toStdString(), r.errorMessage().toStdString()));
  }
  // An older portal answers on a path of its own choosing.
  if (!r.arguments().isEmpty()) {
    QString got = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
    if (!got.isEmpty() && got != path) {
      pending_[got] = pending_[path];
      pending_.erase(path);
      bus_.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this,
                      SLOT(onResponse(QDBusMessage)));
      bus_.connect(kPortalService, got, "org.freedesktop.portal.Request", "Response", this,
                   SLOT(onResponse(QDBusMessage)));
    }
  }
  return Ok();
}

Status PortalShortcuts::bind(const std::string& text, std::function<void()> action) {
  auto a = ParseAccel(text);
  if (!a) return Fail(a.error());
  std::lock_guard lock(mu_);
  if (!accel_.empty() && accel_ != text) return Fail("already registered");
  accel_ = text;
  action_ = std::move(action);
  if (!session_.isEmpty()) return ready_ ? bindNow() : Ok();  // the session's answer binds it
  QString token = QString("zorel%1").arg(++next_);
  QString sessionToken = QString("zorels%1").arg(next_);
  QVariantMap opts{{"handle_token", token}, {"session_handle_token", sessionToken}};
  QString sender = requestPath(token).section('/', -2, -2);
  session_ = kPortalPath + "/session/" + sender + "/" + sessionToken;
  ready_ = false;
  Status st = ask(Ask::Session, token, text, {opts}, "CreateSession");
  if (!st) {
    session_.clear();
    accel_.clear();
    action_ = nullptr;
  }
  return st;
}

Status PortalShortcuts::bindNow() {
  auto a = ParseAccel(accel_);
  if (!a) return Fail(a.error());
  PortalEntry e{kPortalShortcutID,
                {{"description", QString::fromStdString(std::string(i18n::T("显示或隐藏 Zorel", "Show or hide Zorel")))},
                 {"preferred_trigger", QString::fromStdString(PortalTrigger(*a))}}};
  QList<PortalEntry> list{e};
  QString token = QString("zorel%1").arg(++next_);
  QVariantMap opts{{"handle_token", token}};
  Status st = ask(Ask::Bind, token, accel_,
                  {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(), opts},
                  "BindShortcuts");
  if (!st) {
    closeSession(session_);
    session_.clear();
    ready_ = false;
    accel_.clear();
    action_ = nullptr;
  }
  return st;
}

void PortalShortcuts::closeSession(const QString& handle) {
  QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, handle, "org.freedesktop.portal.Session", "Close");
  bus_.call(close, QDBus::NoBlock);
}

void PortalShortcuts::unbind(const std::string& text) {
  std::lock_guard lock(mu_);
  if (accel_ != text) return;
  accel_.clear();
  action_ = nullptr;
  if (session_.isEmpty()) return;
  if (ready_) {
    closeSession(session_);
  } else {
    // Still being opened: it is closed when the portal says it exists.
    for (auto& [path, p] : pending_)
      if (p.ask == Ask::Session) p.stale = true;
  }
  session_.clear();
  ready_ = false;
}

void PortalShortcuts::onResponse(const QDBusMessage& m) {
  QString path = m.path();
  bus_.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this,
                  SLOT(onResponse(QDBusMessage)));
  QList<QVariant> args = m.arguments();
  uint code = args.size() > 0 ? args[0].toUInt() : 2;
  QVariantMap results;
  if (args.size() > 1) {
    if (args[1].canConvert<QDBusArgument>())
      qvariant_cast<QDBusArgument>(args[1]) >> results;
    else
      results = args[1].toMap();
  }
  std::lock_guard lock(mu_);
  auto it = pending_.find(path);
  if (it == pending_.end()) return;
  Pending p = it->second;
  pending_.erase(it);
  if (p.ask == Ask::Session) {
    QString handle = results.value("session_handle").toString();
    if (handle.isEmpty()) handle = results.value("session_handle").value<QDBusObjectPath>().path();
    if (p.stale) {
      if (code == 0 && !handle.isEmpty()) closeSession(handle);
      return;
    }
    if (code != 0) {
      Logf("hotkey: the desktop opened no shortcut session (answer %u)", code);
      Logf("hotkey: the desktop bound no keys to %s", p.accel);
      session_.clear();
      ready_ = false;
      accel_.clear();
      action_ = nullptr;
      return;
    }
    if (!handle.isEmpty()) session_ = handle;
    ready_ = true;
    if (!accel_.empty()) {
      if (Status st = bindNow(); !st) Logf("hotkey: %s", st.error().message());
    }
    return;
  }
  // An answer for a shortcut lifted or swapped meanwhile says nothing about the current one.
  if (p.accel != accel_) return;
  // The keys the desktop bound: none when it refused, the user cancelled, or the shortcut's
  // trigger is left empty.
  std::string bound;
  if (code == 0 && results.contains("shortcuts")) {
    QList<PortalEntry> list;
    QVariant v = results.value("shortcuts");
    if (v.canConvert<QDBusArgument>()) {
      const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
      arg.beginArray();
      while (!arg.atEnd()) {
        PortalEntry e;
        arg >> e;
        list.push_back(e);
      }
      arg.endArray();
    } else {
      list = qvariant_cast<QList<PortalEntry>>(v);
    }
    for (const auto& e : list)
      if (e.id == kPortalShortcutID) bound = e.props.value("trigger_description").toString().toStdString();
  }
  if (TrimSpace(bound).empty()) Logf("hotkey: the desktop bound no keys to %s", p.accel);
}

void PortalShortcuts::onActivated(const QDBusMessage& m) {
  QList<QVariant> args = m.arguments();
  if (args.size() < 2) return;
  QString session = qvariant_cast<QDBusObjectPath>(args[0]).path();
  QString id = args[1].toString();
  std::function<void()> action;
  {
    std::lock_guard lock(mu_);
    if (!ready_ || session != session_ || id != kPortalShortcutID) return;
    action = action_;
  }
  if (action) action();
}

Result<HotkeyRegistrar> PortalHotkeys(QDBusConnection bus) {
  std::string why;
  if (!PortalShortcuts::Available(bus, &why)) return Fail(why);
  // Lives as long as the registrar's copies: the portal's signals keep reaching it.
  auto portal = std::shared_ptr<PortalShortcuts>(new PortalShortcuts(bus), [](PortalShortcuts* p) { p->deleteLater(); });
  return HotkeyRegistrar{
      [portal](const std::string& accel, std::function<void()> action) { return portal->bind(accel, std::move(action)); },
      [portal](const std::string& accel) { portal->unbind(accel); }};
}

}  // namespace zorel::ui
