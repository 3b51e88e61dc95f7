#include "core/guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/process.h"

extern char** environ;

namespace zorel::core {

namespace {

constexpr int kPipeFd = 3;
constexpr int kCoreFd = 4;

std::mutex& ExeMu() {
  static std::mutex mu;
  return mu;
}
std::string& Exe() {
  static std::string exe;
  return exe;
}

int PidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// Whether the process behind a process descriptor ended within ms (-1: wait for ever).
bool Ends(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

void GuardWith(const std::string& exe) {
  std::lock_guard lock(ExeMu());
  Exe() = exe;
}

std::unique_ptr<CoreGuard> CoreGuard::Start(int corePid) {
  std::string exe;
  {
    std::lock_guard lock(ExeMu());
    exe = Exe();
  }
  if (exe.empty() || corePid <= 1) return nullptr;
  int core = PidfdOpen(corePid);
  if (core < 0) {
    Logf("core: no guard for the core: pidfd_open: %s", std::strerror(errno));
    return nullptr;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    Logf("core: no guard for the core: pipe: %s", std::strerror(errno));
    ::close(core);
    return nullptr;
  }
  // Out of the way of the numbers the guard receives them under, so that each dup2 below
  // makes a copy without the close-on-exec mark.
  int readEnd = ::fcntl(pipeFds[0], F_DUPFD_CLOEXEC, 10);
  int coreFd = ::fcntl(core, F_DUPFD_CLOEXEC, 10);
  ::close(pipeFds[0]);
  ::close(core);
  auto fail = [&](const char* what, int err) -> std::unique_ptr<CoreGuard> {
    Logf("core: no guard for the core: %s: %s", what, std::strerror(err));
    if (readEnd >= 0) ::close(readEnd);
    if (coreFd >= 0) ::close(coreFd);
    ::close(pipeFds[1]);
    return nullptr;
  };
  if (readEnd < 0 || coreFd < 0) return fail("fcntl", errno);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, readEnd, kPipeFd);
  posix_spawn_file_actions_adddup2(&fa, coreFd, kCoreFd);
  posix_spawn_file_actions_addclosefrom_np(&fa, kCoreFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: an interrupt typed at the program's terminal does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = exe, arg1 = "core-guard";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("start", rc);
  HoldChild(pid);
  ::close(readEnd);
  ::close(coreFd);
  return std::unique_ptr<CoreGuard>(new CoreGuard(pipeFds[1], pid));
}

void CoreGuard::Release() {
  if (fd_ < 0) return;
  char c = 'r';
  while (::write(fd_, &c, 1) < 0 && errno == EINTR) {
  }
}

CoreGuard::~CoreGuard() {
  if (fd_ >= 0) ::close(fd_);
  // The guard ends at once once its core has ended or it was let go; it is reaped aside, so
  // that nothing here waits for a guard still stopping a core.
  int pid = pid_;
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ReleaseChild(pid);
  }).detach();
}

int RunGuard() {
  if (::fcntl(kPipeFd, F_GETFD) < 0 || ::fcntl(kCoreFd, F_GETFD) < 0) return 2;
  pollfd fds[2] = {{kCoreFd, POLLIN, 0}, {kPipeFd, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents) return 0;  // the core ended
    if (!fds[1].revents) continue;
    char c = 0;
    ssize_t k = ::read(kPipeFd, &c, 1);
    if (k < 0 && errno == EINTR) continue;
    if (k == 1) return 0;  // let go: the core was handed over
    // The end of the pipe: the program that drove the core is gone and left it running.
    if (PidfdSignal(kCoreFd, SIGTERM) != 0) return 0;
    if (!Ends(kCoreFd, 3000)) PidfdSignal(kCoreFd, SIGKILL);
    return 0;
  }
}

}  // namespace zorel::core
