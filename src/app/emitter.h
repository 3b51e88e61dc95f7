// Coalesced emission of the state snapshot. The first Emit arms a 100 ms timer; when it fires
// the snapshot is built once, encoded as JSON and hashed (SHA-256), and handed to the
// receivers only when the digest differs from the last one. An Emit that arrives while a
// build runs arms the next timer, so no change is lost.
//
// Every build takes a sequence number when it starts; receivers get it with the snapshot,
// and Latest keeps only the newest, since two builds can finish out of order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/time.h"

namespace zorel::app {

// Runs a function once after a delay, on a task of its own.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual void After(Duration d, std::function<void()> fn) = 0;
};

// Timers on detached threads.
Timers& RealTimers();

using Digest = std::array<unsigned char, 32>;
Digest Sha256(std::string_view data);

template <class S>
class Emitter {
 public:
  using Build = std::function<S()>;
  using Encode = std::function<std::string(const S&)>;
  using Receiver = std::function<void(uint64_t seq, const S&)>;

  static constexpr Duration kDelay = std::chrono::milliseconds(100);

  Emitter(Build build, Encode encode, Timers& timers = RealTimers())
      : build_(std::move(build)), encode_(std::move(encode)), timers_(timers) {}

  // Receivers are called on the timer's task, in the order they were added.
  void AddReceiver(Receiver r) {
    std::lock_guard lock(mu_);
    receivers_.push_back(std::make_shared<Receiver>(std::move(r)));
  }

  void Emit() {
    {
      std::lock_guard lock(mu_);
      if (queued_) return;
      queued_ = true;
    }
    timers_.After(kDelay, [this] { Run(); });
  }

  // How many snapshots were built (for tests and diagnostics).
  uint64_t Builds() const { return seq_.load(); }

  // Called after each build, once the snapshot and its encoding are gone. Set before the
  // first Emit.
  void AfterEach(std::function<void()> fn) { after_ = std::move(fn); }

 private:
  void Run() {
    Deliver();
    if (after_) after_();
  }

  void Deliver() {
    {
      std::lock_guard lock(mu_);
      queued_ = false;
    }
    uint64_t seq = ++seq_;
    S snap = build_();
    Digest d = Sha256(encode_(snap) + "\n");
    std::vector<std::shared_ptr<Receiver>> receivers;
    {
      std::lock_guard lock(mu_);
      bool same = d == last_;
      last_ = d;
      if (same) return;
      receivers = receivers_;
    }
    for (auto& r : receivers) (*r)(seq, snap);
  }

  Build build_;
  Encode encode_;
  std::function<void()> after_;
  Timers& timers_;
  std::mutex mu_;
  bool queued_ = false;
  Digest last_{};
  std::atomic<uint64_t> seq_{0};
  std::vector<std::shared_ptr<Receiver>> receivers_;
};

// Holds the newest snapshot handed to it; an older one (lower sequence) never replaces it.
template <class S>
class Latest {
 public:
  // True when the snapshot was taken.
  // Holds the very value the receivers got: no copy of its own.
  bool Offer(uint64_t seq, std::shared_ptr<const S> s) {
    std::lock_guard lock(mu_);
    if (value_ && seq <= seq_) return false;
    seq_ = seq;
    value_ = std::move(s);
    return true;
  }
  bool Get(S* out, uint64_t* seq = nullptr) const {
    std::lock_guard lock(mu_);
    if (!value_) return false;
    *out = *value_;
    if (seq) *seq = seq_;
    return true;
  }

 private:
  mutable std::mutex mu_;
  uint64_t seq_ = 0;
  std::shared_ptr<const S> value_;
};

}  // namespace zorel::app
