/*
 * Keeps the core alive through one background thread at a time: note records each reported state,
 * and an error after a run starts the loop of wait, recheck and apply. All shared fields are
 * guarded by mu_. The loop clears waiting_ in the same locked step as its last look at the state,
 * so an error reported meanwhile either keeps this loop going or starts a new one.
 */
#include "core/reviver.h"

#include "base/log.h"

namespace zorel::core {

namespace {
constexpr Duration kDelays[] = {1s, 2s, 5s, 15s, 30s, 60s};
}

Reviver::Reviver(Funcs f) : f_(std::move(f)) {}

Reviver::~Reviver() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Reviver::note(const Status& s) {
  std::lock_guard lock(mu_);
  if (s.state == kRunning) {
    ranAt_ = now();
  } else if (s.state == kStopped) {
    ranAt_.reset();
  } else if (s.state == kError) {
    if (!ranAt_) return;
    // A run of 60 s or more starts the delays over; after a shorter one they go on growing.
    if (now() - *ranAt_ >= 60s) fails_ = 0;
    ranAt_.reset();
    if (waiting_ || closed_) return;
    waiting_ = true;
    // the previous loop has ended (waiting_ was clear), so this join returns at once
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this] { run(); });
  }
}

bool Reviver::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

int Reviver::Fails() const {
  std::lock_guard lock(mu_);
  return fails_;
}

bool Reviver::stop() { return closed_ || (f_.quitting && f_.quitting()) || f_.state() != kError; }

void Reviver::run() {
  for (;;) {
    Duration delay;
    {
      std::lock_guard lock(mu_);
      if (stop()) {
        waiting_ = false;
        return;
      }
      // Past the table's end the last delay stays: 3 earlier tries give 15 s, 7 give 60 s.
      delay = kDelays[std::min<size_t>(static_cast<size_t>(fails_), std::size(kDelays) - 1)];
      fails_++;
    }
    if (f_.sleep) {
      f_.sleep(delay);
    } else {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, delay, [&] { return closed_; });
    }
    bool again;
    {
      std::lock_guard lock(mu_);
      again = closed_;
    }
    if (again || (f_.quitting && f_.quitting()) || f_.state() != kError) continue;
    Logf("core: quit by itself, starting it again (waited %s)", delay);
    if (auto s = f_.apply(); !s) Logf("core: starting it again: %v", s.error());
  }
}

}  // namespace zorel::core
