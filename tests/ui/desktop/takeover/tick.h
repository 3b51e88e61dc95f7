#pragma once
// Timers of the takeover views, for this folder's tests.
#include <QObject>
#include <QTimer>

namespace zorel::ui::takeover {

// Has the timer of interval ms under host tick once, now, as a coarse timer may a little early;
// false when host holds no such timer.
inline bool TickNow(QObject* host, int interval) {
  QTimer* found = nullptr;
  for (auto* t : host->findChildren<QTimer*>())
    if (t->interval() == interval) found = t;
  if (!found) return false;
  found->setSingleShot(true);
  found->start(0);
  return true;
}

}  // namespace zorel::ui::takeover
