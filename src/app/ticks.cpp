// The controller's ticks: built after every poll of the monitor from its figures, with the
// core groups turned into route groups, and handed to the window and the tray at once.
#include <ctime>

#include "app/app.h"
#include "app/operations.h"
#include "base/format.h"

namespace zorel::app {

namespace {

std::string LocalDay(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return Sprintf("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

bool App::findsAlways() {
  // The one setting a tick reads is taken from the record only after the settings changed:
  // a copy of the whole record every second cost more than the rest of the tick. The
  // generation is read before the settings, so a change in between only reads them again.
  uint64_t gen = settings_->Gen();
  {
    std::lock_guard lock(mu_);
    if (tickGen_ && *tickGen_ == gen) return tickFindsAlways_;
  }
  bool always = settings_->Get().CoreOptions().FindProcess == "always";
  std::lock_guard lock(mu_);
  tickGen_ = gen;
  tickFindsAlways_ = always;
  return always;
}

Tick App::buildTick() {
  auto mon = svc_.monitor;
  TickInput in;
  in.now = mon->now();
  in.findAlways = findsAlways();
  in.failed = mon->failedIn(std::chrono::minutes(10));
  in.rates = mon->rates();
  in.events = mon->events(30);
  auto list = routes();
  auto routeOf = [&](const std::string& group, const std::string& rule) { return routeOfGroup(*list, group, rule); };
  Tick t = makeTick(in, routeOf);
  std::string today = LocalDay(std::time(nullptr));
  {
    std::lock_guard lock(mu_);
    addGroupBytes(share_, today, in.now.GroupBytes, routeOf);
  }
  return t;
}

void App::onTick() {
  Tick t = buildTick();
  {
    std::lock_guard lock(mu_);
    lastTick_ = t;
  }
  if (fe_->hasUI()) fe_->setTick(t);
  fe_->trayTick();
}

}  // namespace zorel::app
