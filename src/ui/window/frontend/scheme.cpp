/*
 * Keeps the last dark-or-light answer and refreshes it on pool threads. ask numbers each request
 * under mu_, a worker makes the blocking read, and the result is stored before answered is posted,
 * so a handler calling dark() finds it. The object must be owned by a shared_ptr, which the worker
 * holds until it is done.
 */
#include "ui/window/frontend/scheme.h"

#include <QDBusVariant>
#include <QThreadPool>

#include "ui/base/kit/qt.h"

namespace zorel::ui {

std::optional<bool> SchemeOfReply(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  // The portal's Read wraps its value in a variant inside a variant, so layers are peeled until
  // none is left.
  QVariant v = reply.arguments().first();
  while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  bool number = false;
  uint n = v.toUInt(&number);
  if (!number) return std::nullopt;
  return n == 1;
}

DeskScheme::DeskScheme(std::function<QDBusConnection()> bus)
    : bus_(std::move(bus)), gtkDark_(qgetenv("GTK_THEME").toLower().contains("dark")) {}

bool DeskScheme::read() const {
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Settings", "Read");
  m << QString("org.freedesktop.appearance") << QString("color-scheme");
  if (auto dark = SchemeOfReply(bus_().call(m, QDBus::Block, 500))) return *dark;
  return gtkDark_;
}

void DeskScheme::ask() {
  uint64_t seq;
  {
    std::lock_guard lock(mu_);
    seq = ++asked_;
  }
  QThreadPool::globalInstance()->start([self = shared_from_this(), seq] {
    bool dark = self->read();
    {
      std::lock_guard lock(self->mu_);
      // With asks 1 and 2 under way, 2 landing first sets got_ to 2; 1 is then dropped without
      // calling answered.
      if (seq <= self->got_) return;  // a later ask answered first
      self->got_ = seq;
      self->value_ = dark;
    }
    kit::Post([weak = std::weak_ptr<DeskScheme>(self)] {
      if (auto s = weak.lock(); s && s->answered) s->answered();
    });
  });
}

bool DeskScheme::dark() const {
  {
    std::lock_guard lock(mu_);
    if (value_) return *value_;
  }
  return gtkDark_;
}

}  // namespace zorel::ui
