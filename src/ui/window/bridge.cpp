#include "ui/window/bridge.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace zorel::ui {

namespace {

// Joins a thread unless it is the caller's own (a task that ends its own pool lets its thread
// run out by itself; the shared state keeps what it touches alive).
void JoinUnlessSelf(std::thread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) t.detach();
  else t.join();
}

}  // namespace

// ---- the pool ----

struct Workers::Core {
  int max = 1;
  Context ctx = Context::WithCancel(Context::Background());
  std::mutex mu;
  std::condition_variable cv, idle;
  std::deque<std::function<void(const Context&)>> queue;
  std::vector<std::thread> threads;
  int waiting = 0, running = 0;
  bool closing = false;

  static void loop(const std::shared_ptr<Core>& c) {
    std::unique_lock lock(c->mu);
    for (;;) {
      ++c->waiting;
      c->cv.wait(lock, [&] { return c->closing || !c->queue.empty(); });
      --c->waiting;
      if (c->queue.empty()) return;  // closing
      auto fn = std::move(c->queue.front());
      c->queue.pop_front();
      ++c->running;
      lock.unlock();
      fn(c->ctx);
      fn = nullptr;  // what it holds ends here, not under the lock
      lock.lock();
      --c->running;
      c->idle.notify_all();
    }
  }
};

Workers::Workers(int threads) : c_(std::make_shared<Core>()) { c_->max = threads < 1 ? 1 : threads; }

Workers::~Workers() {
  close(kWorkBound);
  join();
}

bool Workers::run(std::function<void(const Context&)> fn) {
  std::lock_guard lock(c_->mu);
  if (c_->closing || !fn) return false;
  c_->queue.push_back(std::move(fn));
  // A new thread only when too few wait for work and the pool is not full yet.
  if (c_->waiting < static_cast<int>(c_->queue.size()) && static_cast<int>(c_->threads.size()) < c_->max)
    c_->threads.emplace_back([c = c_] { Core::loop(c); });
  c_->cv.notify_one();
  return true;
}

bool Workers::close(Duration bound) {
  std::vector<std::thread> threads;
  bool ended;
  {
    std::unique_lock lock(c_->mu);
    c_->closing = true;
    size_t dropped = c_->queue.size();
    c_->queue.clear();
    if (dropped > 0) Logf("window: %d background tasks dropped at quit", static_cast<int>(dropped));
    c_->ctx.Cancel();
    c_->cv.notify_all();
    ended = c_->idle.wait_for(lock, bound, [&] { return c_->running == 0; });
    if (!ended) {
      Logf("window: %d background tasks still running at quit", c_->running);
      return false;
    }
    threads.swap(c_->threads);
  }
  for (std::thread& t : threads) JoinUnlessSelf(t);
  return true;
}

void Workers::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(c_->mu);
    threads.swap(c_->threads);
  }
  for (std::thread& t : threads) JoinUnlessSelf(t);
}

bool Workers::join(Duration bound) {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(c_->mu);
    // A task ends with its thread's next look at the queue: once none runs, each thread is
    // out of its loop (closing, nothing queued) or about to be.
    if (!c_->idle.wait_for(lock, bound, [&] { return c_->running == 0; })) {
      Logf("window: %d background tasks still running after %s; not waiting for them", c_->running,
           DurationString(bound));
      return false;
    }
    threads.swap(c_->threads);
  }
  for (std::thread& t : threads) JoinUnlessSelf(t);
  return true;
}

size_t Workers::load() {
  std::lock_guard lock(c_->mu);
  return c_->queue.size() + static_cast<size_t>(c_->running);
}

// ---- openings ----

struct Opening::Ticket::State {
  uint64_t gen = 0;
  bool open = false;
};

bool Opening::Ticket::live() const {
  if (!bound_) return true;
  auto s = s_.lock();
  return s && s->open && s->gen == gen_;
}

Opening::Opening() : s_(std::make_shared<Ticket::State>()) {}

Opening::Ticket Opening::open() {
  ++s_->gen;
  s_->open = true;
  return Ticket(s_, s_->gen);
}

void Opening::close() {
  ++s_->gen;
  s_->open = false;
}

bool Opening::isOpen() const { return s_->open; }

Opening::Ticket Opening::ticket() const { return Ticket(s_, s_->gen); }

// ---- ordered settings changes ----

struct OrderedChanges::Core {
  // One submitted edit, with what it asked for after a save and on a failure.
  struct Part {
    SettingsChange change;
    std::function<void()> follow;
    int seq = 0;
    std::function<void(const std::string&)> onErr;
  };
  // The edits of one key that waited together: saved as one.
  struct Item {
    std::string key;
    std::vector<Part> parts;
  };
  Save save;
  Stored stored;
  std::function<void(Landed)> landed;
  std::mutex mu;
  std::condition_variable cv, idle;
  std::deque<Item> queue;
  std::thread thread;
  bool busy = false, closing = false;

  // Saves the parts as one change and lands it under the newest part's number.
  Status apply(std::vector<Part>& parts, bool last) {
    std::vector<SettingsChange> edits;
    for (const Part& p : parts) edits.push_back(p.change);
    SettingsChange all = edits.size() == 1 ? edits.front() : [edits](settings::Settings& s) {
      for (const auto& e : edits) e(s);
    };
    Status st = save ? save(all) : Ok();
    if (!st && !last) return st;
    if (st)
      for (const Part& p : parts)
        if (p.follow) p.follow();
    Landed l{parts.back().seq, st, stored ? stored() : settings::Defaults(), {}};
    for (Part& p : parts)
      if (p.onErr) l.onErr.push_back(std::move(p.onErr));
    if (landed) landed(std::move(l));
    return st;
  }

  static void loop(const std::shared_ptr<Core>& c) {
    std::unique_lock lock(c->mu);
    for (;;) {
      c->cv.wait(lock, [&] { return c->closing || !c->queue.empty(); });
      if (c->queue.empty()) return;  // closing, with everything applied or dropped
      Item it = std::move(c->queue.front());
      c->queue.pop_front();
      c->busy = true;
      lock.unlock();
      // Edits that waited together are one save. When that save is refused, each is saved on
      // its own, as if it had not waited: one bad edit (a malformed entry added right after a
      // good one) must not take the good one down with it.
      if (it.parts.size() == 1) {
        c->apply(it.parts, true);
      } else if (!c->apply(it.parts, false)) {
        for (Part& p : it.parts) {
          std::vector<Part> one;
          one.push_back(std::move(p));
          c->apply(one, true);
        }
      }
      it = Item{};
      lock.lock();
      c->busy = false;
      c->idle.notify_all();
    }
  }
};

OrderedChanges::OrderedChanges(Save save, Stored stored, std::function<void(Landed)> landed)
    : c_(std::make_shared<Core>()) {
  c_->save = std::move(save);
  c_->stored = std::move(stored);
  c_->landed = std::move(landed);
}

OrderedChanges::~OrderedChanges() { close(kWorkBound); }

bool OrderedChanges::submit(const std::string& key, SettingsChange change, std::function<void()> follow, int seq,
                            std::function<void(const std::string&)> onErr) {
  if (!change) return false;
  std::lock_guard lock(c_->mu);
  if (c_->closing) return false;
  // Every change is a save of its own, whatever its key.
  c_->queue.push_back(Core::Item{key, {}});
  c_->queue.back().parts.push_back(Core::Part{std::move(change), std::move(follow), seq, std::move(onErr)});
  if (!c_->thread.joinable()) c_->thread = std::thread([c = c_] { Core::loop(c); });
  c_->cv.notify_one();
  return true;
}

bool OrderedChanges::close(Duration bound) {
  bool drained;
  std::thread t;
  {
    std::unique_lock lock(c_->mu);
    c_->closing = true;
    c_->cv.notify_all();
    drained = c_->idle.wait_for(lock, bound, [&] { return c_->queue.empty() && !c_->busy; });
    if (!c_->queue.empty()) {
      Logf("window: %d settings changes not saved at quit", static_cast<int>(c_->queue.size()));
      c_->queue.clear();
    }
    t.swap(c_->thread);
  }
  // The change under way finishes; the controller bounds each save.
  JoinUnlessSelf(t);
  return drained;
}

size_t OrderedChanges::load() {
  std::lock_guard lock(c_->mu);
  return c_->queue.size() + (c_->busy ? 1 : 0);
}

}  // namespace zorel::ui
