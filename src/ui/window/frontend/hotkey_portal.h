// The global shortcut through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where no program may grab keys itself (Wayland). The portal works in sessions: one
// is opened, the shortcut is bound in it (the desktop may ask the user first and answers with
// the keys it actually bound), presses arrive as the Activated signal naming the session and
// the shortcut, and closing the session lifts the shortcut. Each request is answered later by
// a Response signal on its own request object, and the desktop's final answer is logged when it
// comes.
//
// Nothing on the GUI loop waits for the portal (a portal still starting may take seconds): every
// call is made without blocking and answered through a watcher on the loop. Off the loop (a
// settings change) a registration waits for the portal to take the request, within the call
// limit, so that a refusal is answered as its error; on the loop a refusal is logged and the
// shortcut dropped (holds says so), and a registration asked before the portal said whether it
// has global shortcuts waits for that answer.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "ui/window/frontend/hotkey.h"

namespace zorel::ui {

// The portal's trigger text for an accelerator ("CTRL+ALT+z", "LOGO+SHIFT+Return"): its
// modifier names and the key's XKB name.
std::string PortalTrigger(const Accel& a);

// The id of the one shortcut Zorel binds in its session.
inline constexpr const char* kPortalShortcutID = "toggle-window";

class PortalShortcuts : public QObject {
  Q_OBJECT
 public:
  // Made on the thread that runs its event loop (the GUI loop): the portal's signals and the
  // answers to its calls are handled there. It asks at once, without waiting, whether the bus
  // has a portal with the global-shortcuts interface; where it has none, local (the X11 key
  // grab, or a registrar that says why there is no shortcut) takes every registration. bind,
  // unbind and holds may be called from any thread.
  PortalShortcuts(QDBusConnection bus, HotkeyRegistrar local);
  ~PortalShortcuts() override;

  // Asks for accel; an error when the text is no shortcut, and off the GUI loop when the portal
  // would not take the request. The desktop's answer comes later: a refusal or an answer that
  // names no keys is logged as "hotkey: the desktop bound no keys to …".
  Status bind(const std::string& accel, std::function<void()> action);
  // Lifts the shortcut: its session is closed.
  void unbind(const std::string& accel);
  // Whether accel is still the shortcut asked for: false once the portal refused it.
  bool holds(const std::string& accel);

 private Q_SLOTS:
  void onResponse(const QDBusMessage& m);
  void onActivated(const QDBusMessage& m);

 private:
  enum class Probe { Asking, Yes, No };  // whether the portal has global shortcuts
  enum class Ask { Session, Bind };
  struct Pending {
    Ask ask;
    std::string accel;  // the accelerator asked for
    uint64_t gen = 0;   // the registration it belongs to (gen_ when it was made)
  };
  bool onLoop() const;
  // Off the loop: waits for the portal's answer to the probe.
  void awaitProbe();
  // The probe's answer (handled once, on whichever thread has it first).
  void probed(const QDBusMessage& r);
  // A request object's path for a token of ours, known before the call so its Response can be
  // listened for first.
  QString requestPath(const QString& token) const;
  // Under mu_: makes the request's call without waiting; its path in *path.
  QDBusPendingCall ask(Ask what, const QString& token, const QList<QVariant>& args, const QString& method, QString* path);
  QDBusPendingCall openSession(QString* path);  // under mu_, with accel_ wanted
  QDBusPendingCall bindNow(QString* path);      // under mu_, with a ready session
  // The call's reply is handled on the loop when it comes.
  void watch(const QDBusPendingCall& call, const QString& path, const QString& method);
  // Under mu_: the portal's reply to the method call of the request at path (handled once).
  // A refusal of the current registration drops it and is answered as the error; *accel names
  // the accelerator the request was for.
  Status answered(const QString& path, const QDBusMessage& r, const QString& method, std::string* accel);
  void closeSession(const QString& handle);

  QDBusConnection bus_;
  HotkeyRegistrar local_;
  std::mutex mu_;
  Probe probe_ = Probe::Asking;
  std::optional<QDBusPendingCall> probeCall_;
  int next_ = 0;                         // token counter
  uint64_t gen_ = 0;                     // grows with each registration and lift
  std::map<QString, Pending> pending_;   // by request path
  QString session_;                      // the open (or opening) session's handle; empty: none
  bool ready_ = false;                   // the portal answered the session's creation
  std::string accel_;                    // the shortcut wanted in it; empty: none
  std::function<void()> action_;
};

// The registrar that binds through the portal on bus, or through local where the bus has no
// portal with global shortcuts. Made without waiting for the portal.
HotkeyRegistrar PortalHotkeys(QDBusConnection bus, HotkeyRegistrar local);

}  // namespace zorel::ui
