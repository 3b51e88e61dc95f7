/*
 * Implements contexts as a tree of mutex-guarded State objects that handles share. Cancellation is
 * pushed: State::Cancel wakes waiters, runs the callbacks, then moves on to the children.
 * Deadlines are pulled: no timer runs, a child copies its parent's deadline when created, and Err
 * and WaitFor compare it with the steady clock.
 */
#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zorel {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<SteadyTime> deadline;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::function<void()>> onCancel;

  void Cancel() {
    std::vector<std::weak_ptr<State>> kids;
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      // A repeated call stops here, so callbacks run once.
      if (cancelled) return;
      cancelled = true;
      // Both lists are taken under the lock but used after its release, because a callback may
      // call back into this context and the mutex is not recursive.
      kids.swap(children);
      fns.swap(onCancel);
    }
    cv.notify_all();
    for (auto& f : fns) f();
    for (auto& k : kids)
      if (auto s = k.lock()) s->Cancel();
  }
};

Context::Context() : Context(Background()) {}

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel(const Context& parent) {
  auto s = std::make_shared<State>();
  bool cancelNow = false;
  {
    // Checking and registering under one lock leaves no gap: a concurrent Cancel either finds the
    // child in the list or is seen here.
    std::lock_guard lock(parent.s_->mu);
    s->deadline = parent.s_->deadline;
    if (parent.s_->cancelled) {
      cancelNow = true;
    } else {
      auto& kids = parent.s_->children;
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(s);
    }
  }
  if (cancelNow) s->Cancel();
  return Context(s);
}

Context Context::WithDeadline(const Context& parent, SteadyTime deadline) {
  Context c = WithCancel(parent);
  std::lock_guard lock(c.s_->mu);
  // A child can only shorten its deadline: 10s asked under a parent with 5s left stays at 5s.
  if (!c.s_->deadline || deadline < *c.s_->deadline) c.s_->deadline = deadline;
  return c;
}

Context Context::WithTimeout(const Context& parent, Duration d) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + d);
}

void Context::Cancel() const { s_->Cancel(); }

bool Context::Done() const { return !Err().has_value(); }

Status Context::Err() const {
  std::lock_guard lock(s_->mu);
  if (s_->cancelled) return Fail(Error("context canceled", 0, Error::kKindCanceled));
  if (s_->deadline && std::chrono::steady_clock::now() >= *s_->deadline)
    return Fail(Error("context deadline exceeded", 0, Error::kKindDeadline));
  return {};
}

std::optional<SteadyTime> Context::Deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

std::optional<Duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  auto left = *d - std::chrono::steady_clock::now();
  return left.count() > 0 ? std::chrono::duration_cast<Duration>(left) : Duration(0);
}

bool Context::WaitFor(Duration d) const {
  std::unique_lock lock(s_->mu);
  SteadyTime until = std::chrono::steady_clock::now() + d;
  if (s_->deadline && *s_->deadline < until) until = *s_->deadline;
  // The predicate filters out spurious wakeups.
  s_->cv.wait_until(lock, until, [&] { return s_->cancelled; });
  return s_->cancelled || (s_->deadline && std::chrono::steady_clock::now() >= *s_->deadline);
}

void Context::OnCancel(std::function<void()> f) const {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->cancelled) {
      s_->onCancel.push_back(std::move(f));
      return;
    }
  }
  f();
}

}  // namespace zorel
