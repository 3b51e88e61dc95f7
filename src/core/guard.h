// The core's guard: a small process (this program run as `core-guard`) that ends the core
// when the program that drives it ends without stopping it (killed, crashed). It waits on
// a pipe whose writing end only the driving program holds, and on the core itself; it does
// not depend on the core keeping the parent-death signal, which a core with file
// capabilities (the TUN copy) loses when it starts.
#pragma once

#include <memory>
#include <string>

namespace zorel::core {

// Cores started or adopted from now on are guarded by `exe core-guard`; empty: none are
// (tests whose own executable is not the program).
void GuardWith(const std::string& exe);

class CoreGuard {
 public:
  // Starts a guard for the core with this pid; null when no guard program is set or it
  // could not start (the reason is logged).
  static std::unique_ptr<CoreGuard> Start(int corePid);
  // Closes the pipe: a guard whose core still runs ends it (SIGTERM, SIGKILL after 3 s).
  ~CoreGuard();
  CoreGuard(const CoreGuard&) = delete;
  CoreGuard& operator=(const CoreGuard&) = delete;
  // The guard leaves and the core keeps running (it is handed over to another instance).
  void Release();

 private:
  CoreGuard(int fd, int pid) : fd_(fd), pid_(pid) {}
  int fd_;
  int pid_;
};

// `zorel core-guard`: the guard's own loop, on descriptor 3 (the pipe) and 4 (the core's
// process descriptor); its exit code.
int RunGuard();

}  // namespace zorel::core
