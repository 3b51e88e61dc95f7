// Starting the stand-in core in a test: a child process with its log in a file, stopped
// (SIGKILL) and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"

extern char** environ;

namespace zorel::testing {

inline std::string StandinBin() { return BuiltProgram("tools/standin-core/mihomo-standin"); }

class StandinProcess {
 public:
  StandinProcess() = default;
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;
  ~StandinProcess() { Kill(); }

  // Runs "-d dir -f dir/config.yaml" with extra environment entries; output to dir/core.log.
  bool Start(const std::string& dir, const std::vector<std::string>& env = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; e && *e; e++) envs.emplace_back(*e);
    for (const auto& kv : env) envs.push_back(kv);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = StandinBin(), cfg = dir + "/config.yaml", log = dir + "/core.log";
    std::vector<std::string> args{bin, "-d", dir, "-f", cfg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }

  int pid() const { return pid_; }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

  // Waits for the process to end by itself; its wait status, or -1 after the limit.
  int WaitExit(std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return st;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace zorel::testing
