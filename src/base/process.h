// Running programs: from an argument vector (never a shell), with a time limit, output
// captured, in a process group of its own so that a time-out kills the child and anything it
// started. System programs (gsettings, ip, resolvectl, …) go through RunCommand, which tests can
// replace with SetRunner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel {

struct RunOptions {
  std::vector<std::string> argv;         // argv[0] is looked up in PATH unless it has a slash
  Duration timeout = std::chrono::seconds(30);  // zero or less: no limit of its own
  const Context* ctx = nullptr;          // cancelling it kills the child too
  std::optional<std::string> input;      // standard input; none means /dev/null
  std::string dir;                       // working folder; empty keeps ours
  std::vector<std::string> env;          // "KEY=VALUE" added to (or replacing in) our environment
  bool clearEnv = false;                 // start from an empty environment instead
  size_t maxOutput = 16 << 20;           // bytes kept of each stream; the rest is read and dropped
  bool joinErr = false;                  // standard error into out, in the order written (err stays empty)
};

struct RunResult {
  int exitCode = -1;   // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, 0 if none
  bool timedOut = false;
  std::string out;
  std::string err;

  bool Ok() const { return exitCode == 0 && !timedOut; }
  // "exit status 2", "signal: killed", "timed out after 5s" — how Go's exec describes an end.
  std::string Describe(Duration timeout = {}) const;
};

using Runner = std::function<Result<RunResult>(const RunOptions&)>;

// Runs through the current runner. Fails only when the program cannot be started; a
// non-zero exit, a signal or a time-out are in the result.
Result<RunResult> RunCommand(const RunOptions& opt);
// Runs and returns standard output; any end but exit status 0 is an error whose text is
// Describe() followed by the trimmed standard error, if any.
Result<std::string> Output(const RunOptions& opt);

// The real runner (what RunCommand uses unless replaced).
Result<RunResult> RunProcess(const RunOptions& opt);
// Replaces the runner for the whole process (tests); an empty function restores the real one.
void SetRunner(Runner r);

// Children whose exit status someone in this process waits for. Whoever spawns a child it will
// wait for holds it until the wait returned; a reaper of orphaned processes (process 1 in a
// container) leaves held children alone, so that it never takes an exit status from its owner.
void HoldChild(int pid);
void ReleaseChild(int pid);
bool HeldChild(int pid);

// Ignores SIGPIPE for the process (writes to closed pipes and sockets return EPIPE instead).
void IgnoreSigpipe();

// Looks a program up in PATH; empty when not found.
std::string LookPath(const std::string& name);

}  // namespace zorel
