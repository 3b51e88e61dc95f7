/*
 * Starts a program, feeds and empties its pipes until it ends or runs out of time, and reports how
 * it ended. Output calls RunCommand, which goes to a replaced runner if one is set and to
 * RunProcess if not. RunProcess connects the streams, spawns, then loops over poll, read, write
 * and a waitpid that does not block; after the loop it reaps a killed child, collects the last
 * output and decodes the status. The runner and the set of held children are shared by the whole
 * process, each behind its own mutex.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/files.h"
#include "base/format.h"

extern char** environ;

namespace zorel {
namespace {

std::shared_mutex& RunnerMu() {
  static std::shared_mutex mu;
  return mu;
}
Runner& CurrentRunner() {
  static Runner r;
  return r;
}

std::vector<std::string> BuildEnv(const RunOptions& opt) {
  std::vector<std::string> env;
  if (!opt.clearEnv)
    for (char** e = environ; e && *e; e++) env.emplace_back(*e);
  for (const auto& kv : opt.env) {
    auto eq = kv.find('=');
    // The key keeps its equals sign, so setting "PATH=/bin" removes "PATH=/usr/bin" but leaves
    // "PATHS=x" alone.
    std::string key = kv.substr(0, eq == std::string::npos ? kv.size() : eq + 1);
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(key); });
    env.push_back(kv);
  }
  return env;
}

void SetNonBlock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

namespace {
// Never destroyed: a thread that reaps a child aside may still release it while the process
// runs its exit handlers, after static objects are gone.
std::mutex& HeldMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::set<int>& Held() {
  static auto* held = new std::set<int>;
  return *held;
}
}  // namespace

void HoldChild(int pid) {
  std::lock_guard lock(HeldMu());
  Held().insert(pid);
}
void ReleaseChild(int pid) {
  std::lock_guard lock(HeldMu());
  Held().erase(pid);
}
bool HeldChild(int pid) {
  std::lock_guard lock(HeldMu());
  return Held().count(pid) > 0;
}

void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  // The test is <= so that an empty last entry counts too: "/bin:" gives "/bin", then "" at i = 5,
  // which means the current folder.
  while (i <= p.size()) {
    size_t c = p.find(':', i);
    if (c == std::string::npos) c = p.size();
    std::string dir = p.substr(i, c - i);
    i = c + 1;
    if (dir.empty()) dir = ".";
    std::string full = JoinPath(dir, name);
    struct stat st;
    // Folders usually pass the X_OK test as well, so only regular files are accepted.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

std::string RunResult::Describe(Duration timeout) const {
  if (timedOut) return timeout.count() > 0 ? "timed out after " + DurationString(timeout) : "timed out";
  if (signal != 0) {
    std::string name = signal == SIGKILL ? "killed" : signal == SIGTERM ? "terminated" : strsignal(signal);
    return "signal: " + name;
  }
  return "exit status " + std::to_string(exitCode);
}

Result<RunResult> RunProcess(const RunOptions& opt) {
  // Without this, writing input to a child that has already closed its end would kill our own
  // process.
  IgnoreSigpipe();
  if (opt.argv.empty() || opt.argv[0].empty()) return Fail("exec: no command");
  std::string prog = opt.argv[0];
  if (prog.find('/') == std::string::npos) {
    prog = LookPath(prog);
    if (prog.empty()) return Fail(Error("exec: \"" + opt.argv[0] + "\": executable file not found in $PATH", ENOENT, Error::kKindNotExist));
  }

  // The -1 marks an input pipe that was never opened; the closing code below tests for it.
  int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return Fail(Error::FromErrno("pipe"));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return Fail(Error::FromErrno("pipe"));
  }
  if (opt.input && ::pipe2(inPipe, O_CLOEXEC) != 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    return Fail(Error::FromErrno("pipe"));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (opt.input) posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves close-on-exec off on the copy, so the child keeps only 0, 1 and 2 of these pipes.
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  // With joinErr both streams share one pipe, which keeps their order; the other pipe then has no
  // writer and reads as ended.
  posix_spawn_file_actions_adddup2(&fa, opt.joinErr ? outPipe[1] : errPipe[1], 2);
  if (!opt.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored across exec, so the child would inherit our ignored SIGPIPE
  // unless it is set back to the default here.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  sigaddset(&def, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &def);
  // Group 0 makes the child the leader of a new group whose number is its pid; the kill below
  // relies on that.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv and envp only point into opt.argv and envStore, so both must stay unchanged until the
  // spawn has returned.
  std::vector<std::string> envStore = BuildEnv(opt);
  std::vector<char*> argv, envp;
  for (const auto& a : opt.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  if (rc == 0) HoldChild(pid);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Our copies of the child's ends must go: an open write end here would keep the output from ever
  // reaching its end.
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (rc != 0) {
    for (int fd : {outPipe[0], errPipe[0], inPipe[1]})
      if (fd >= 0) ::close(fd);
    return Fail(Error::FromErrno("exec " + opt.argv[0], rc));
  }

  RunResult res;
  SetNonBlock(outPipe[0]);
  SetNonBlock(errPipe[0]);
  int inFd = inPipe[1];
  size_t inOff = 0;
  if (inFd >= 0) {
    SetNonBlock(inFd);
    if (opt.input->empty()) {
      ::close(inFd);
      inFd = -1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  std::optional<SteadyTime> deadline;
  if (opt.timeout.count() > 0) deadline = start + opt.timeout;
  // The earlier limit wins: a timeout of 30 s with a context due in 5 s stops the child after 5 s.
  if (opt.ctx)
    if (auto d = opt.ctx->Deadline(); d && (!deadline || *d < *deadline)) deadline = *d;

  int outFd = outPipe[0], errFd = errPipe[0];
  // Readable once the child has ended: its exit wakes the wait at once, not at the next turn
  // (a child closes its output a moment before it can be reaped).
  int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool exited = false;
  int wstatus = 0;
  auto drain = [&](int& fd, std::string& into) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        // Keeps what still fits: with maxOutput 100 and 90 bytes stored, a read of 50 adds 10.
        // Reading goes on past the limit because a full pipe would block the child.
        size_t room = opt.maxOutput > into.size() ? opt.maxOutput - into.size() : 0;
        into.append(buf, std::min(room, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing more for now; the descriptor stays open for the next turn.
      if (n < 0 && errno == EAGAIN) return;
      ::close(fd);  // end of stream or error
      fd = -1;
      return;
    }
  };
  // The negative pid reaches the whole group, so what the child started dies too, unless it moved
  // to another group.
  auto kill = [&] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };

  while (!exited) {
    // A cancelled context does not wake poll, so no wait is longer than 50 ms. This also bounds
    // the delay in noticing an exit when there is no pidfd.
    int waitMs = 50;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        res.timedOut = true;
        kill();
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(left, waitMs));
    }
    // Cancelling is reported as timedOut too, which makes Ok() false.
    if (opt.ctx && opt.ctx->Done()) {
      res.timedOut = true;
      kill();
      break;
    }
    pollfd fds[4];
    int nfds = 0;
    if (outFd >= 0) fds[nfds++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[nfds++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[nfds++] = {inFd, POLLOUT, 0};
    if (exitFd >= 0) fds[nfds++] = {exitFd, POLLIN, 0};
    if (nfds > 0) ::poll(fds, nfds, waitMs);
    // No need to look at revents: the descriptors do not block, so a read with nothing waiting
    // returns at once.
    if (outFd >= 0) drain(outFd, res.out);
    if (errFd >= 0) drain(errFd, res.err);
    if (inFd >= 0) {
      ssize_t n = ::write(inFd, opt.input->data() + inOff, opt.input->size() - inOff);
      if (n > 0) inOff += static_cast<size_t>(n);
      // Closing after the last byte is what shows the child the end of its input. Other write
      // errors, such as EPIPE, only end the feeding; the child runs on.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || inOff >= opt.input->size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) exited = true;
    // With nothing to poll the loop would spin, so it sleeps for the same time instead.
    if (nfds == 0 && !exited) ::usleep(static_cast<useconds_t>(waitMs) * 1000);
  }
  // Reached after a kill only: the blocking wait collects the child so that no zombie remains.
  if (!exited) {
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  ReleaseChild(pid);
  if (exitFd >= 0) ::close(exitFd);
  // Picks up what was written between the last drain and the exit. A surviving grandchild may
  // still hold the pipe open, so this stops at EAGAIN and does not wait for the end of the stream.
  if (outFd >= 0) drain(outFd, res.out);
  if (errFd >= 0) drain(errFd, res.err);
  for (int fd : {outFd, errFd, inFd})
    if (fd >= 0) ::close(fd);
  if (WIFEXITED(wstatus)) {
    res.exitCode = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    res.signal = WTERMSIG(wstatus);
    res.exitCode = -1;
  }
  return res;
}

Result<RunResult> RunCommand(const RunOptions& opt) {
  {
    // The lock is held while a replaced runner works, so SetRunner waits for it and must not be
    // called from inside one. RunProcess runs after the lock is released.
    std::shared_lock lock(RunnerMu());
    if (CurrentRunner()) return CurrentRunner()(opt);
  }
  return RunProcess(opt);
}

Result<std::string> Output(const RunOptions& opt) {
  auto r = RunCommand(opt);
  if (!r) return Fail(r.error());
  if (!r->Ok()) {
    std::string msg = r->Describe(opt.timeout);
    std::string err = r->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    if (!err.empty()) msg += ": " + err;
    return Fail(msg);
  }
  return std::move(r->out);
}

void SetRunner(Runner r) {
  std::unique_lock lock(RunnerMu());
  CurrentRunner() = std::move(r);
}

}  // namespace zorel
