// The controller's side of the desktop's system proxy: points the desktop at our mixed port
// when the system proxy is wanted, after saving the desktop's own settings in
// sysproxy-before.json, and writes them back when it is no longer wanted. A failed write is
// retried on a growing schedule; the user can take the proxy back after another program
// changed it.
//
// The backup file is written whole (temporary file, fsync, rename) with mode 0600, so a crash
// at any moment leaves either the old or the new record. A backup that cannot be read is moved
// aside (never overwritten, never restored from): the desktop's proxy is then switched off
// instead of being "restored" from a guess.
//
// Locks: mu() (the system-proxy lock) serialises every write of the desktop's settings and the
// retry record's counters; it is taken before the small state lock, never after it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sysproxy/sysproxy.h"

namespace zorel::sysproxy {

// The desktop operations the controller calls; they start out as the package's own.
struct Ops {
  std::function<zorel::Status(const std::string&, int, const std::vector<std::string>&)> Enable = sysproxy::Enable;
  std::function<zorel::Status()> Disable = sysproxy::Disable;
  std::function<Result<Saved>()> Snapshot = sysproxy::Snapshot;
  std::function<zorel::Status(const Context&, const std::vector<Service>&)> Restore = sysproxy::Restore;
};
struct Probes {
  std::function<bool(const Context&, const std::string&, int)> Listening = sysproxy::Listening;
  std::function<Written()> LastWrite = sysproxy::LastWrite;
  std::function<Result<Status>(int)> Check = sysproxy::Check;
};

// What the caller wants for the current settings.
struct Want {
  bool wanted = false;               // proxyWanted of the settings
  int port = 0;                      // the mixed port
  std::vector<std::string> bypass;   // the bypass list to write
  std::string inputs;                // what a failed write depended on (writeInputs)
};

// The retry record of the last failed write.
struct FailedWrite {
  Saved left;          // the desktop as read right after the failed write
  std::string inputs;  // the write's inputs when it failed
  int tries = 0;       // retries that failed so far
  int wait = 0;        // retry passes still to skip
};

class Controller {
 public:
  struct Host {
    std::function<bool()> quitting = [] { return false; };
    std::function<bool()> coreRunning = [] { return true; };
  };
  Controller(std::string dataDir, Host host);

  Ops ops;
  Probes probe;

  // The system-proxy lock.
  std::mutex& mu() { return proxyMu_; }

  // Takes the lock; makes the desktop match w.wanted. Logs its failures.
  void apply(const Want& w, const std::vector<int>& extraPorts);
  // Caller holds mu(). Points the desktop at us, keeping the backup when it still points at
  // one of our ports.
  zorel::Status enable(const Want& w, const std::vector<int>& extraPorts);
  // Caller holds mu().
  zorel::Status pointProxy(const std::vector<int>& ports, bool keep, const Want& w);
  // Caller holds mu(). One pass of the retry schedule.
  void retryWrite(const Want& w);
  // Caller holds mu(). Writes the saved settings back (switches everything off when there
  // is no readable backup) and removes the backup on success.
  zorel::Status disable(const Context& ctx, int port);
  void dropBackup();
  // Takes the lock; points the desktop at us again, keeping the backup as it is.
  zorel::Status pointBack(const Want& w);
  // Takes the lock; when w.wanted and the desktop still points at us, writes it again (a new
  // bypass list). Reading and writing under one lock, a system proxy turned off in between
  // stays off.
  zorel::Status rewrite(const Want& w);
  // The quit step: under the lock; when ours, restores; when the check shows someone else's
  // proxy, leaves it and drops the backup; when the check fails, changes nothing.
  void quit(const Context& ctx, int port);
  // Check of the first desktop; when ours, clears the last error.
  Result<Status> check(int port);

  // The first line of the last failed write, empty after a successful one.
  std::string error() const;
  bool admin() const { return admin_.load(); }
  // The bypass list of the last successful write.
  std::vector<std::string> lastBypass() const;
  std::optional<FailedWrite> failed() const;
  std::string backupPath() const { return backup_; }
  bool backupExists() const;

 private:
  struct WriteOutcome {
    std::optional<FailedWrite> record;  // set only with a failure whose aftermath could be read
    zorel::Status status;
  };
  WriteOutcome writeProxy(const std::vector<int>& ports, bool keep, const Want& w);
  void noteWritten();
  // The desktop shows our own endpoints next to the user's (a write cut short by a crash).
  bool halfOurs(const std::vector<int>& ports);
  zorel::Status saveBackup(const Saved& s);
  void setAside();

  std::string backup_;
  Host host_;
  std::mutex proxyMu_;
  mutable std::mutex stateMu_;
  std::string proxyErr_;
  std::atomic<bool> admin_{false};
  std::optional<FailedWrite> failed_;
  std::string writtenLine_;
  std::vector<std::string> bypass_;
};

// The one line shown for a failed write: the text up to its first line break.
std::string failure(const Error& e);

}  // namespace zorel::sysproxy
