// Cancellation and deadlines for background work. A Context is a cheap handle; copies share
// one state. Cancelling a context cancels every context derived from it. A deadline counts
// as done once it has passed (Done, Err and WaitFor see it at once).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/time.h"

namespace zorel {

class Context {
 public:
  // Never cancelled, no deadline.
  static Context Background();
  static Context WithCancel(const Context& parent);
  static Context WithTimeout(const Context& parent, Duration d);
  static Context WithDeadline(const Context& parent, SteadyTime deadline);

  Context();  // same as Background()

  void Cancel() const;
  bool Done() const;
  // Empty while live; "context canceled" or "context deadline exceeded" (kinds "canceled",
  // "deadline") once done.
  Status Err() const;
  std::optional<SteadyTime> Deadline() const;
  // Time left before the deadline (nullopt without one; zero when passed).
  std::optional<Duration> Remaining() const;
  // Sleeps for d or until the context is done; true when it is done.
  bool WaitFor(Duration d) const;
  // Runs f once when the context is cancelled (at once if it already is). Deadlines do not
  // trigger it; poll Done() or use WaitFor for those.
  void OnCancel(std::function<void()> f) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace zorel
