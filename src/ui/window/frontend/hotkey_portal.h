// The global shortcut through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where no program may grab keys itself (Wayland). The portal works in sessions: one
// is opened, the shortcut is bound in it (the desktop may ask the user first and answers with
// the keys it actually bound), presses arrive as the Activated signal naming the session and
// the shortcut, and closing the session lifts the shortcut. Each request is answered later by
// a Response signal on its own request object, so a registration answers at once whether the
// portal took the request and the desktop's final answer is logged when it comes.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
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
  // Lives on the thread that runs its event loop (the GUI loop): the portal's signals are
  // delivered there. bind and unbind may be called from any thread.
  explicit PortalShortcuts(QDBusConnection bus);
  ~PortalShortcuts() override;

  // Whether the bus has a portal with the global-shortcuts interface; why not in *why.
  static bool Available(QDBusConnection bus, std::string* why);

  // Asks the portal to bind accel; an error when the text is no shortcut or the portal would
  // not take the request. The desktop's answer comes later: a refusal or an answer that names
  // no keys is logged as "hotkey: the desktop bound no keys to …".
  Status bind(const std::string& accel, std::function<void()> action);
  // Lifts the shortcut: its session is closed.
  void unbind(const std::string& accel);

 private Q_SLOTS:
  void onResponse(const QDBusMessage& m);
  void onActivated(const QDBusMessage& m);

 private:
  enum class Ask { Session, Bind };
  struct Pending {
    Ask ask;
    std::string accel;  // for Bind: the accelerator asked for
    bool stale = false; // for Session: forgotten by an unbind before its answer came
  };
  // A request object's path for a token of ours, known before the call so its Response can be
  // listened for first.
  QString requestPath(const QString& token) const;
  Status ask(Ask what, const QString& token, const std::string& accel, const QList<QVariant>& args,
             const QString& method);
  Status bindNow();  // under mu_, with a ready session
  void closeSession(const QString& handle);

  QDBusConnection bus_;
  std::mutex mu_;
  int next_ = 0;                         // token counter
  std::map<QString, Pending> pending_;   // by request path
  QString session_;                      // the open (or opening) session's handle; empty: none
  bool ready_ = false;                   // the portal answered the session's creation
  std::string accel_;                    // the shortcut wanted in it; empty: none
  std::function<void()> action_;
};

// The registrar that binds through the portal on bus, or the reason there is none.
Result<HotkeyRegistrar> PortalHotkeys(QDBusConnection bus);

}  // namespace zorel::ui
