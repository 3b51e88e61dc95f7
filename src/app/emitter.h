// Coalesced emission of the state snapshot. The first Emit arms a 100 ms timer; when it fires
// the snapshot is built once, encoded as JSON and hashed (SHA-256), and handed to the
// receivers only when the digest differs from the last one. A run takes its timer off the
// books as its build starts, so an Emit that arrives while a build runs arms the next timer
// at once and no change is lost. A run whose timer fires while the one before it still builds
// waits for it: builds and hand-overs never run side by side (at tens of thousands of nodes
// each build holds tens of megabytes, and the receivers take one snapshot at a time).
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

// SHA-256 of a text given in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Add(std::string_view piece);
  Digest Finish();

 private:
  void* ctx_;
};

template <class S>
class Emitter {
 public:
  using Build = std::function<S()>;
  using Encode = std::function<std::string(const S&)>;
  using Receiver = std::function<void(uint64_t seq, const S&)>;
  // Gets the built snapshot itself, to keep without a copy.
  using SharedReceiver = std::function<void(uint64_t seq, const std::shared_ptr<const S>&)>;

  static constexpr Duration kDelay = std::chrono::milliseconds(100);

  // The digest of a snapshot: SHA-256 of its encoding and a line break.
  using Hash = std::function<Digest(const S&)>;
  // The same, given the snapshot as it is kept (a hasher may hold on to it, to compare the next).
  using SharedHash = std::function<Digest(const std::shared_ptr<const S>&)>;

  Emitter(Build build, Encode encode, Timers& timers = RealTimers())
      : build_(std::move(build)),
        hash_([encode = std::move(encode)](const std::shared_ptr<const S>& s) {
          std::string text = encode(*s);
          text += '\n';
          return Sha256(text);
        }),
        timers_(timers) {}
  // Hashes the snapshot by the given function (one that never holds the whole encoding).
  Emitter(Build build, Hash hash, Timers& timers = RealTimers())
      : build_(std::move(build)),
        hash_([hash = std::move(hash)](const std::shared_ptr<const S>& s) { return hash(*s); }),
        timers_(timers) {}
  Emitter(Build build, SharedHash hash, Timers& timers = RealTimers())
      : build_(std::move(build)), hash_(std::move(hash)), timers_(timers) {}

  // Receivers are called on the timer's task, in the order they were added.
  void AddReceiver(Receiver r) {
    std::lock_guard lock(mu_);
    receivers_.push_back(std::make_shared<SharedReceiver>(
        [r = std::move(r)](uint64_t seq, const std::shared_ptr<const S>& s) { r(seq, *s); }));
  }
  void AddSharedReceiver(SharedReceiver r) {
    std::lock_guard lock(mu_);
    receivers_.push_back(std::make_shared<SharedReceiver>(std::move(r)));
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
    std::lock_guard one(runMu_);
    Deliver();
    if (after_) after_();
  }

  void Deliver() {
    {
      std::lock_guard lock(mu_);
      queued_ = false;
    }
    uint64_t seq = ++seq_;
    // Built once and handed on as it is: at tens of thousands of nodes a copy is tens of
    // megabytes.
    auto snap = std::make_shared<const S>(build_());
    Digest d = hash_(snap);
    std::vector<std::shared_ptr<SharedReceiver>> receivers;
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
  SharedHash hash_;
  std::function<void()> after_;
  Timers& timers_;
  std::mutex runMu_;  // held by a run from its build to the end of its hand-over
  std::mutex mu_;
  bool queued_ = false;  // a timer is armed whose run has not yet started its build
  Digest last_{};
  std::atomic<uint64_t> seq_{0};
  std::vector<std::shared_ptr<SharedReceiver>> receivers_;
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
  std::shared_ptr<const S> Shared() const {
    std::lock_guard lock(mu_);
    return value_;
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
