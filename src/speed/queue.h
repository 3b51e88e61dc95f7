// The one scheduler of node measurements: runs a test over keys with a bounded number of
// workers, never holds a key twice, and serves two kinds of demand at once. Want hands over
// every key that should stay measured (each tested once its last test is older than maxAge;
// keys no longer listed are withdrawn unless someone asked for them with Now); Now puts keys
// at the front and waits for them. Workers exist only while there is work. Forget starts a new
// generation: a test still running from before it is not what a later Now waits for; the key's
// new test starts when that one has ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace zorel::speed {

template <class K>
class Queue {
 public:
  using TestFn = std::function<bool(const K&)>;
  using LastOf = std::function<SysTime(const K&)>;

  Queue(int limit, TestFn test) : s_(std::make_shared<State>()) {
    s_->limit = limit;
    s_->test = std::move(test);
  }
  // Drops what waits and waits for the running tests to end.
  ~Queue() { Close(); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Called once each time the last running worker stops; set before the first use.
  void SetIdle(std::function<void()> idle) {
    std::lock_guard lock(s_->mu);
    s_->idle = std::move(idle);
  }
  // The clock of the recorded test times (tests replace it).
  void SetClock(std::function<SysTime()> now) {
    std::lock_guard lock(s_->mu);
    s_->now = std::move(now);
  }

  void Want(Duration maxAge, const std::vector<K>& keys, const LastOf& lastOf = {}) {
    SysTime now = Clock();
    std::vector<SysTime> last(keys.size());
    if (lastOf)
      for (size_t i = 0; i < keys.size(); i++) last[i] = lastOf(keys[i]);
    std::set<K> listedSet(keys.begin(), keys.end());
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    std::deque<K> kept;
    for (auto& k : s_->queue) {
      auto c = s_->calls.find(k);
      bool listed = listedSet.count(k) > 0;
      if ((c != s_->calls.end() && c->second->now) || listed) {
        kept.push_back(k);
      } else if (c != s_->calls.end()) {
        c->second->Fire();
        s_->calls.erase(c);
      }
    }
    s_->queue = std::move(kept);
    for (size_t i = 0; i < keys.size(); i++) {
      const K& k = keys[i];
      if (s_->calls.count(k)) continue;
      if (auto a = s_->at.find(k); a != s_->at.end() && now - a->second < maxAge) continue;
      if (last[i] != SysTime{} && now - last[i] < maxAge) continue;
      s_->calls[k] = std::make_shared<Call>();
      s_->queue.push_back(k);
    }
    Start(s_);
  }

  void Now(const Context& ctx, const std::vector<K>& keys) {
    std::vector<std::shared_ptr<Call>> wait;
    {
      std::lock_guard lock(s_->mu);
      if (s_->closed) return;
      std::vector<K> front;
      std::set<K> frontSet;
      for (const auto& k : keys) {
        auto it = s_->calls.find(k);
        // A test that started before Forget measures what the core no longer holds (a reload
        // made its nodes anew): the caller waits for one of this generation instead.
        if (it != s_->calls.end() && it->second->running && it->second->gen != s_->gen && !frontSet.count(k)) {
          s_->calls.erase(it);
          it = s_->calls.end();
        }
        if (it != s_->calls.end() && it->second->running) {
          wait.push_back(it->second);
        } else if (it != s_->calls.end() && frontSet.count(k)) {
          wait.push_back(it->second);
        } else {
          if (it == s_->calls.end()) it = s_->calls.emplace(k, std::make_shared<Call>()).first;
          it->second->now = true;
          front.push_back(k);
          frontSet.insert(k);
          wait.push_back(it->second);
        }
      }
      std::deque<K> next(front.begin(), front.end());
      for (auto& k : s_->queue)
        if (!frontSet.count(k)) next.push_back(k);
      s_->queue = std::move(next);
      Start(s_);
    }
    for (const auto& c : wait)
      if (!c->Wait(ctx)) return;
  }

  void Forget() {
    std::lock_guard lock(s_->mu);
    s_->at.clear();
    s_->gen++;
  }

  // Withdraws every waiting key and waits until no test runs; later calls do nothing.
  void Close() {
    std::unique_lock lock(s_->mu);
    s_->closed = true;
    for (auto& k : s_->queue)
      if (auto c = s_->calls.find(k); c != s_->calls.end()) {
        c->second->Fire();
        s_->calls.erase(c);
      }
    s_->queue.clear();
    s_->cv.wait(lock, [this] { return s_->busy == 0 && s_->idling == 0; });
  }

  // For tests: workers running now and keys waiting.
  int Busy() const {
    std::lock_guard lock(s_->mu);
    return s_->busy;
  }
  size_t Waiting() const {
    std::lock_guard lock(s_->mu);
    return s_->queue.size();
  }
  std::vector<K> Queued() const {
    std::lock_guard lock(s_->mu);
    return std::vector<K>(s_->queue.begin(), s_->queue.end());
  }

 private:
  struct Call {
    bool running = false;
    bool now = false;
    uint64_t gen = 0;  // the generation the test started in
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    void Fire() {
      std::lock_guard lock(mu);
      done = true;
      cv.notify_all();
    }
    // True when the test finished, false when ctx ended first.
    bool Wait(const Context& ctx) {
      std::unique_lock lock(mu);
      while (!done) {
        if (ctx.Done()) return false;
        cv.wait_for(lock, std::chrono::milliseconds(10));
      }
      return true;
    }
  };
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    int limit = 1;
    TestFn test;
    std::function<void()> idle;
    std::function<SysTime()> now;
    std::map<K, std::shared_ptr<Call>> calls;
    std::deque<K> queue;
    std::set<K> running;  // keys a worker is testing now
    int busy = 0;
    int idling = 0;
    std::map<K, SysTime> at;
    uint64_t gen = 0;
    bool closed = false;
  };

  SysTime Clock() {
    std::function<SysTime()> now;
    {
      std::lock_guard lock(s_->mu);
      now = s_->now;
    }
    return now ? now() : std::chrono::system_clock::now();
  }

  // With mu held.
  static void Start(const std::shared_ptr<State>& s) {
    int n = std::min<int>(static_cast<int>(s->queue.size()), s->limit - s->busy);
    for (int i = 0; i < n; i++) {
      s->busy++;
      std::thread([s] { Work(s); }).detach();
    }
  }

  static void Work(std::shared_ptr<State> s) {
    std::unique_lock lock(s->mu);
    for (;;) {
      // A key asked for again while a test of it from before Forget still runs waits for that
      // test to end, so a key is never tested twice at once; the worker that ends it takes it.
      auto next = std::find_if(s->queue.begin(), s->queue.end(), [&](const K& k) { return !s->running.count(k); });
      if (next == s->queue.end()) break;
      K key = *next;
      s->queue.erase(next);
      s->running.insert(key);
      auto call = s->calls[key];
      call->running = true;
      uint64_t gen = call->gen = s->gen;
      lock.unlock();
      bool ok = false;
      try {
        ok = s->test(key);
      } catch (...) {
        ok = false;
      }
      lock.lock();
      s->running.erase(key);
      if (ok && gen == s->gen) s->at[key] = s->now ? s->now() : std::chrono::system_clock::now();
      if (auto it = s->calls.find(key); it != s->calls.end() && it->second == call) s->calls.erase(it);
      lock.unlock();
      call->Fire();
      lock.lock();
    }
    std::function<void()> idle;
    if (--s->busy == 0 && !s->closed) idle = s->idle;
    if (idle) s->idling++;
    s->cv.notify_all();
    lock.unlock();
    if (!idle) return;
    idle();
    lock.lock();
    s->idling--;
    s->cv.notify_all();
  }

  std::shared_ptr<State> s_;
};

}  // namespace zorel::speed
