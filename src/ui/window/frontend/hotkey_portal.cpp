#include "ui/window/frontend/hotkey_portal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QList>
#include <QThread>
#include <QVariantMap>

#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"

namespace zorel::ui {

namespace {

const QString kPortalService = "org.freedesktop.portal.Desktop";
const QString kPortalPath = "/org/freedesktop/portal/desktop";
const QString kShortcutsIface = "org.freedesktop.portal.GlobalShortcuts";
// How long a method call to the portal may take (only a caller off the GUI loop waits for
// one); the desktop's own answers (which may wait on the user) come later as signals.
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

PortalShortcuts::PortalShortcuts(QDBusConnection bus, HotkeyRegistrar local)
    : bus_(std::move(bus)), local_(std::move(local)) {
  RegisterPortalTypes();
  if (!bus_.isConnected()) {
    probe_ = Probe::No;
    Logf("hotkey: the desktop portal can't be asked: there is no session bus");
    return;
  }
  bus_.connect(kPortalService, kPortalPath, kShortcutsIface, "Activated", this, SLOT(onActivated(QDBusMessage)));
  // A program outside a sandbox names itself first, so the desktop can tell whose shortcuts
  // these are (older portals have no registry; a second registration is refused: both are
  // fine). Messages on one connection arrive in order, so it comes before anything else.
  QString appID = qGuiApp ? QGuiApplication::desktopFileName() : QString();
  if (!appID.isEmpty()) {
    QDBusMessage reg =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, "org.freedesktop.host.portal.Registry", "Register");
    reg << appID << QVariantMap{};
    bus_.call(reg, QDBus::NoBlock);
  }
  // Whether it has global shortcuts: asked without waiting; a registration asked meanwhile
  // waits for the answer.
  QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get");
  get << kShortcutsIface << QString("version");
  probeCall_ = bus_.asyncCall(get, kPortalCallMs);
  auto* w = new QDBusPendingCallWatcher(*probeCall_, this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    probed(w->reply());
  });
}

PortalShortcuts::~PortalShortcuts() {
  std::lock_guard lock(mu_);
  if (!session_.isEmpty()) closeSession(session_);
}

bool PortalShortcuts::onLoop() const { return QThread::currentThread() == thread(); }

void PortalShortcuts::awaitProbe() {
  std::optional<QDBusPendingCall> call;
  {
    std::lock_guard lock(mu_);
    if (probe_ != Probe::Asking || !probeCall_) return;
    call = probeCall_;
  }
  call->waitForFinished();
  probed(call->reply());
}

void PortalShortcuts::probed(const QDBusMessage& r) {
  std::string accel;
  std::function<void()> action;
  {
    std::lock_guard lock(mu_);
    if (probe_ != Probe::Asking) return;
    probeCall_.reset();
    if (r.type() == QDBusMessage::ReplyMessage) {
      probe_ = Probe::Yes;
      // A shortcut asked for meanwhile is bound now.
      if (!accel_.empty() && session_.isEmpty()) {
        QString path;
        QDBusPendingCall call = openSession(&path);
        watch(call, path, "CreateSession");
      }
      return;
    }
    probe_ = Probe::No;
    Logf("hotkey: the desktop portal has no global shortcuts (%s)", r.errorMessage().toStdString());
    accel = std::move(accel_);
    action = std::move(action_);
    accel_.clear();
    action_ = nullptr;
  }
  // The one asked for meanwhile goes to the local registrar.
  if (accel.empty()) return;
  if (Status st = local_.reg(accel, std::move(action)); !st)
    Logf("hotkey: can't use the shortcut %s: %s", HotkeyLabel(accel), st.error().message());
}

QString PortalShortcuts::requestPath(const QString& token) const {
  QString sender = bus_.baseService();
  if (sender.startsWith(':')) sender.remove(0, 1);
  sender.replace('.', '_');
  return kPortalPath + "/request/" + sender + "/" + token;
}

QDBusPendingCall PortalShortcuts::ask(Ask what, const QString& token, const QList<QVariant>& args, const QString& method,
                                      QString* path) {
  // The answer is listened for before the request is made: it may come before the call returns.
  *path = requestPath(token);
  pending_[*path] = Pending{what, accel_, gen_};
  bus_.connect(kPortalService, *path, "org.freedesktop.portal.Request", "Response", this, SLOT(onResponse(QDBusMessage)));
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsIface, method);
  call.setArguments(args);
  return bus_.asyncCall(call, kPortalCallMs);
}

void PortalShortcuts::watch(const QDBusPendingCall& call, const QString& path, const QString& method) {
  auto make = [this, call, path, method] {
    auto* w = new QDBusPendingCallWatcher(call, this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, path, method](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      std::string accel;
      Status st = Ok();
      {
        std::lock_guard lock(mu_);
        st = answered(path, w->reply(), method, &accel);
      }
      if (!st) Logf("hotkey: can't use the shortcut %s: %s", HotkeyLabel(accel), st.error().message());
    });
  };
  // A watcher belongs to the loop's thread.
  if (onLoop()) make();
  else QMetaObject::invokeMethod(this, make, Qt::QueuedConnection);
}

Status PortalShortcuts::answered(const QString& path, const QDBusMessage& r, const QString& method, std::string* accel) {
  auto it = pending_.find(path);
  // Answered by its Response already, or handled by the other thread.
  if (it == pending_.end()) return Ok();
  Pending p = it->second;
  *accel = p.accel;
  if (r.type() == QDBusMessage::ReplyMessage) {
    // An older portal answers on a path of its own choosing.
    if (!r.arguments().isEmpty()) {
      QString got = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
      if (!got.isEmpty() && got != path) {
        pending_.erase(it);
        pending_[got] = p;
        bus_.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this,
                        SLOT(onResponse(QDBusMessage)));
        bus_.connect(kPortalService, got, "org.freedesktop.portal.Request", "Response", this,
                     SLOT(onResponse(QDBusMessage)));
      }
    }
    return Ok();
  }
  pending_.erase(it);
  bus_.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response", this,
                  SLOT(onResponse(QDBusMessage)));
  Status st = Fail(Sprintf("the desktop portal refused %s: %s", method.toStdString(), r.errorMessage().toStdString()));
  // A registration lifted or swapped meanwhile has nothing left to drop.
  if (p.gen != gen_) return st;
  if (p.ask == Ask::Bind) closeSession(session_);
  session_.clear();
  ready_ = false;
  accel_.clear();
  action_ = nullptr;
  return st;
}

Status PortalShortcuts::bind(const std::string& text, std::function<void()> action) {
  auto a = ParseAccel(text);
  if (!a) return Fail(a.error());
  bool loop = onLoop();
  // Off the loop the caller can wait, so the portal is known first.
  if (!loop) awaitProbe();
  std::optional<QDBusPendingCall> call;
  QString path, method;
  {
    std::unique_lock lock(mu_);
    if (probe_ == Probe::No) {
      lock.unlock();
      return local_.reg(text, std::move(action));
    }
    if (!accel_.empty() && accel_ != text) return Fail("already registered");
    if (accel_.empty()) ++gen_;
    accel_ = text;
    action_ = std::move(action);
    if (probe_ == Probe::Asking) return Ok();  // the probe's answer opens the session
    if (!session_.isEmpty()) {
      if (!ready_) return Ok();  // the session's answer binds it
      method = "BindShortcuts";
      call = bindNow(&path);
    } else {
      method = "CreateSession";
      call = openSession(&path);
    }
    if (loop) {
      watch(*call, path, method);
      return Ok();
    }
  }
  // Off the loop: the portal taking the request, or its refusal as the answer.
  call->waitForFinished();
  std::string accel;
  std::lock_guard lock(mu_);
  return answered(path, call->reply(), method, &accel);
}

QDBusPendingCall PortalShortcuts::openSession(QString* path) {
  QString token = QString("zorel%1").arg(++next_);
  QString sessionToken = QString("zorels%1").arg(next_);
  QVariantMap opts{{"handle_token", token}, {"session_handle_token", sessionToken}};
  QString sender = requestPath(token).section('/', -2, -2);
  session_ = kPortalPath + "/session/" + sender + "/" + sessionToken;
  ready_ = false;
  return ask(Ask::Session, token, {opts}, "CreateSession", path);
}

QDBusPendingCall PortalShortcuts::bindNow(QString* path) {
  auto a = ParseAccel(accel_);
  PortalEntry e{kPortalShortcutID,
                {{"description", QString::fromStdString(std::string(i18n::T("显示或隐藏 Zorel", "Show or hide Zorel")))},
                 {"preferred_trigger", QString::fromStdString(a ? PortalTrigger(*a) : std::string())}}};
  QList<PortalEntry> list{e};
  QString token = QString("zorel%1").arg(++next_);
  QVariantMap opts{{"handle_token", token}};
  return ask(Ask::Bind, token, {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(), opts},
             "BindShortcuts", path);
}

void PortalShortcuts::closeSession(const QString& handle) {
  QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, handle, "org.freedesktop.portal.Session", "Close");
  bus_.call(close, QDBus::NoBlock);
}

void PortalShortcuts::unbind(const std::string& text) {
  std::unique_lock lock(mu_);
  if (probe_ == Probe::No) {
    lock.unlock();
    local_.unreg(text);
    return;
  }
  if (accel_ != text) return;
  accel_.clear();
  action_ = nullptr;
  ++gen_;  // answers still to come for it are stale
  if (session_.isEmpty()) return;
  // One still being opened is closed when the portal says it exists.
  if (ready_) closeSession(session_);
  session_.clear();
  ready_ = false;
}

bool PortalShortcuts::holds(const std::string& text) {
  std::unique_lock lock(mu_);
  if (probe_ == Probe::No) {
    lock.unlock();
    return !local_.holds || local_.holds(text);
  }
  return accel_ == text;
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
    // Lifted before the portal opened it: closed now that it exists.
    if (p.gen != gen_) {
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
      QString at;
      QDBusPendingCall call = bindNow(&at);
      watch(call, at, "BindShortcuts");
    }
    return;
  }
  // An answer for a shortcut lifted or swapped meanwhile says nothing about the current one.
  if (p.gen != gen_) return;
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

HotkeyRegistrar PortalHotkeys(QDBusConnection bus, HotkeyRegistrar local) {
  // Lives as long as the registrar's copies: the portal's signals keep reaching it.
  auto portal = std::shared_ptr<PortalShortcuts>(new PortalShortcuts(std::move(bus), std::move(local)),
                                                 [](PortalShortcuts* p) { p->deleteLater(); });
  return HotkeyRegistrar{
      [portal](const std::string& accel, std::function<void()> action) { return portal->bind(accel, std::move(action)); },
      [portal](const std::string& accel) { portal->unbind(accel); },
      [portal](const std::string& accel) { return portal->holds(accel); }};
}

}  // namespace zorel::ui
