// The window's background work: a small pool that runs the controller's operations off the
// GUI loop, the openings whose late answers are dropped, and the one worker that applies the
// window's settings changes in the order they were made. Nothing here touches the reactive
// state: results go back through the post function each owner gives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "settings/settings.h"

namespace zorel::ui {

// How long quitting waits for the window's background work before it stops waiting for more.
inline constexpr Duration kWorkBound = std::chrono::seconds(3);

// A few worker threads, started when first needed. Each task gets the pool's context, which
// is cancelled when the pool closes; a task that has not started by then never runs.
class Workers {
 public:
  explicit Workers(int threads = 4);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Queues fn; false once the pool is closing (fn then never runs).
  bool run(std::function<void(const Context&)> fn);
  // Cancels the context, drops the queued tasks and waits up to bound for the running ones.
  // True when they had all ended within the bound; the threads are joined then. A task still
  // running (one waiting on a dialog that the GUI loop's end closes, say) is left to join().
  bool close(Duration bound);
  // Waits for every thread of the pool to end (after close).
  void join();
  // The same, up to bound: true when every task had ended by then and the threads are joined;
  // false leaves a task that ignores its cancellation running, its thread to a later join()
  // (or to the process's end).
  bool join(Duration bound);
  // Tasks queued or running now.
  size_t load();

 private:
  // Shared with the threads, so that a pool ended from one of its own tasks stays whole
  // until that thread is out.
  struct Core;
  std::shared_ptr<Core> c_;
};

// One opening of a dialog or a run a screen started. open() starts a new generation; an
// answer carries the ticket of the generation it was asked in and is dropped unless that
// generation is still the open one. Read and written on the GUI loop only.
class Opening {
 public:
  class Ticket {
   public:
    Ticket() = default;
    // Still the current generation of an opening that is open (a default ticket always is).
    bool live() const;

   private:
    friend class Opening;
    struct State;
    Ticket(std::weak_ptr<State> s, uint64_t gen) : s_(std::move(s)), gen_(gen), bound_(true) {}
    std::weak_ptr<State> s_;
    uint64_t gen_ = 0;
    bool bound_ = false;
  };

  Opening();
  Ticket open();
  void close();
  bool isOpen() const;
  // The current generation's ticket (dropped once the opening closes or opens again).
  Ticket ticket() const;

 private:
  std::shared_ptr<Ticket::State> s_;
};

// One settings change of the window: a plain edit of the record, run once more by the
// controller on its stored settings.
using SettingsChange = std::function<void(settings::Settings&)>;

// What became of a change (or of a run of changes of one key taken together).
struct Landed {
  int seq = 0;                 // the newest change's overlay sequence number
  Status st;                   // the save's outcome
  settings::Settings stored;   // the stored settings after it
  std::vector<std::function<void(const std::string&)>> onErr;  // where its failure goes
};

// Applies settings changes one at a time, in the order they were submitted, on one worker
// thread: each change is one save of its own, so a refused edit never undoes an earlier one.
// landed is called on the worker after each save, with the settings stored then.
class OrderedChanges {
 public:
  using Save = std::function<Status(const SettingsChange&)>;
  using Stored = std::function<settings::Settings()>;
  OrderedChanges(Save save, Stored stored, std::function<void(Landed)> landed);
  ~OrderedChanges();
  OrderedChanges(const OrderedChanges&) = delete;
  OrderedChanges& operator=(const OrderedChanges&) = delete;

  // Queues a change; follow runs on the worker after a successful save. False once closed.
  bool submit(const std::string& key, SettingsChange change, std::function<void()> follow, int seq,
              std::function<void(const std::string&)> onErr);
  // Stops taking changes and applies the queued ones until bound has passed; what is left
  // then is dropped (and logged), the change under way finishes, and the worker is joined.
  // True when every queued change was applied.
  bool close(Duration bound);
  // Changes waiting or being saved.
  size_t load();

 private:
  struct Core;
  std::shared_ptr<Core> c_;
};

}  // namespace zorel::ui
