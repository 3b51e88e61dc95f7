// The desktop's colour scheme, read off the GUI thread: the settings portal may be slow to
// answer or hang, and the window must not wait for it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zorel::ui {

// The settings portal's answer for org.freedesktop.appearance color-scheme: true for 1 (dark),
// false for any other number; none when the reply holds no number.
std::optional<bool> SchemeOfReply(const QDBusMessage& reply);

class DeskScheme : public std::enable_shared_from_this<DeskScheme> {
 public:
  // bus gives the connection the portal is asked on (the session bus in the program).
  explicit DeskScheme(std::function<QDBusConnection()> bus);

  // Asks the portal again on a worker thread (from any thread); the answer is kept, and
  // `answered` runs on the GUI loop. A later ask's answer is never replaced by an earlier one's.
  void ask();
  // The last answer; until there is one, and when the portal gave none, GTK's theme name says
  // (as the environment held it when this was made).
  bool dark() const;

  // Runs on the GUI loop after each answer; set and cleared on the GUI thread only.
  std::function<void()> answered;

 private:
  // One blocking read: the portal's colour scheme, else GTK_THEME holding "dark".
  bool read() const;

  std::function<QDBusConnection()> bus_;
  const bool gtkDark_;  // GTK_THEME names a dark theme (read once, at the start)
  mutable std::mutex mu_;
  uint64_t asked_ = 0, got_ = 0;  // under mu_
  std::optional<bool> value_;     // under mu_
};

}  // namespace zorel::ui
