// `zorel daemon` of this build run as a child of the test, on the stand-in core, in a data
// folder of the test's own.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/time.h"

namespace zorel::testing {

// The environment of zorel runs for a data folder: the folder, English texts, the stand-in
// core, no colours, and none of the markers by which a run counts as an agent's or a
// container's. `extra` entries replace those of the same name.
// The node names the core lists for the program's providers (without the provider's mark),
// asked over the controller socket of the data folder's core; empty when it does not answer.
std::vector<std::string> CoreNodes(const std::string& data);

std::vector<std::string> ZorelEnv(const std::string& data, const std::vector<std::string>& extra = {});

class Daemon {
 public:
  // Starts it with the test's environment overlaid by ZorelEnv(data, env); its standard error
  // goes to logPath (default: data + ".log").
  explicit Daemon(std::string data, std::vector<std::string> env = {}, std::string logPath = {});
  // A daemon still running gets SIGTERM (so it stops its core too), then SIGKILL after 20s.
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  int pid() const { return pid_; }
  const std::vector<std::string>& Env() const { return env_; }

  // Runs `zorel args...` with the daemon's environment; a run that could not start gives
  // exit code -1 and the reason in err.
  RunResult Cmd(std::vector<std::string> args) const;

  bool Running();
  // Waits until `zorel status` succeeds; false when the daemon ended first or the limit passed.
  bool Ready(Duration limit = std::chrono::seconds(60));
  // Waits until the command-line socket gives any answer but "isn't running".
  bool Answers(Duration limit = std::chrono::seconds(60));
  // Waits until the process has ended.
  bool Ended(Duration wait);
  // The exit status (128 + signal for a signal), or -1 when it has not ended within the limit.
  int Wait(Duration limit = std::chrono::seconds(40));
  void Signal(int sig) const;

  // Its standard error so far, and the end of it for failure messages.
  std::string Log() const;
  std::string Tail() const;
  bool WaitLog(const std::string& text, Duration limit = std::chrono::seconds(60)) const;

 private:
  bool Reap();

  std::string data_, logPath_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace zorel::testing
