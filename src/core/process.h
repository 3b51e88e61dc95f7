// Internal pieces of the core manager: the two kinds of core process, starting the
// executable, and the tail of core.log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/manager.h"

namespace zorel::core {

class Manager;

// A pid counts as alive while signal 0 reaches it (or is refused for lack of permission).
bool PidAlive(int pid);

class ChildProcess : public Process {
 public:
  explicit ChildProcess(int pid);
  int Pid() const override { return pid_; }
  void Stop() override;
  void Kill() override;
  zorel::Status Wait() override;

 private:
  void signal(int sig);
  int pid_;
  std::mutex mu_;
  bool reaped_ = false;
};

class AdoptedProcess : public Process {
 public:
  explicit AdoptedProcess(int pid);
  ~AdoptedProcess() override;
  int Pid() const override { return pid_; }
  void Stop() override;
  void Kill() override;
  // Polls every 200 ms until the pid is gone (reaping it when it is our child).
  zorel::Status Wait() override;

 private:
  int pid_;
};

// Starts bin with args in its own process group, working folder dir, standard output and
// error on logFd, our environment plus extraEnv ("KEY=VALUE" replacing ours).
Result<int> SpawnCore(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
                      int logFd, const std::vector<std::string>& extraEnv);

// Follows core.log from an offset, a piece of at most 1 MiB per read, and empties the file
// once more than 4 MiB were read.
class LogTail {
 public:
  LogTail(Manager* m, int64_t offset);
  // A tail from the current end of the file (0 when it cannot be examined).
  static int64_t EndOf(const std::string& path);
  void Read();

 private:
  Manager* m_;
  std::mutex mu_;
  int64_t off_;
  std::string rest_;
};

// The core's own messages in a check's output: the text of every level=error or level=fatal
// msg, one a line; without any, the last 3 lines of the output.
std::string CoreMessages(std::string_view output);

}  // namespace zorel::core
