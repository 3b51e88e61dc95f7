// The reviver: when the core quits by itself after it had been running, applies the
// configuration again after a growing delay (1 s, 2 s, 5 s, 15 s, 30 s, then every 60 s)
// until the core runs again or the application quits. A core that never ran is left in
// its error for the user to see.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/time.h"
#include "core/manager.h"

namespace zorel::core {

class Reviver {
 public:
  struct Funcs {
    std::function<std::string()> state;     // the manager's current state
    std::function<bool()> quitting;         // the application is quitting
    std::function<zorel::Status()> apply;   // applies the configuration (starts the core)
    std::function<void(Duration)> sleep;    // empty: a wait that ends early when destroyed
    std::function<SteadyTime()> now;        // empty: the steady clock
  };
  explicit Reviver(Funcs f);
  // Ends a loop under way (after its current wait or apply).
  ~Reviver();
  Reviver(const Reviver&) = delete;
  Reviver& operator=(const Reviver&) = delete;

  // Hands the reviver a status the manager reported; only its state is read.
  void note(const Status& s);
  // Whether a revival loop is under way.
  bool Waiting() const;
  // Revivals tried since the last reset.
  int Fails() const;

 private:
  void run();
  bool stop();
  SteadyTime now() const { return f_.now ? f_.now() : std::chrono::steady_clock::now(); }

  Funcs f_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<SteadyTime> ranAt_;
  int fails_ = 0;
  bool waiting_ = false;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace zorel::core
