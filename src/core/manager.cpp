#include "core/manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "core/guard.h"
#include "core/process.h"
#include "i18n/i18n.h"

extern char** environ;

namespace zorel::core {

using i18n::T;

Json Status::ToJson() const {
  Json j;
  j["state"] = state;
  if (!version.empty()) j["version"] = version;
  if (!error.empty()) j["error"] = error;
  if (!tunError.empty()) j["tunError"] = tunError;
  if (pid != 0) j["pid"] = pid;
  if (startedAt) j["startedAt"] = FormatRFC3339Nano(*startedAt);
  return j;
}

// ---- processes ----

bool PidAlive(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

zorel::Status ExitStatus(int st) {
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return Ok();
  if (WIFEXITED(st)) return Fail(Sprintf("exit status %d", WEXITSTATUS(st)));
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    std::string name = sig == SIGKILL ? "killed" : sig == SIGTERM ? "terminated" : strsignal(sig);
    return Fail("signal: " + name);
  }
  return Fail("exited");
}

}  // namespace

ChildProcess::ChildProcess(int pid) : pid_(pid) { HoldChild(pid); }

void ChildProcess::Stop() { signal(SIGTERM); }
void ChildProcess::Kill() { signal(SIGKILL); }

void ChildProcess::signal(int sig) {
  std::lock_guard lock(mu_);
  if (!reaped_) ::kill(pid_, sig);
}

zorel::Status ChildProcess::Wait() {
  // wait without reaping first, so that no signal can reach a reused pid
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int st = 0;
  {
    std::lock_guard lock(mu_);
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    ReleaseChild(pid_);
  }
  return ExitStatus(st);
}

// An adopted core is our own child when this process is the program that handed it over,
// started again in place after an update: then it must be reaped (a zombie still answers
// kill(pid, 0)), and a reaper of orphans must leave it to us.
AdoptedProcess::AdoptedProcess(int pid) : pid_(pid) { HoldChild(pid); }
AdoptedProcess::~AdoptedProcess() { ReleaseChild(pid_); }
void AdoptedProcess::Stop() { ::kill(pid_, SIGTERM); }
void AdoptedProcess::Kill() { ::kill(pid_, SIGKILL); }
zorel::Status AdoptedProcess::Wait() {
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) return ExitStatus(st);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && !PidAlive(pid_)) return Ok();  // not ours, and gone
    std::this_thread::sleep_for(200ms);
  }
}

Result<int> SpawnCore(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
                      int logFd, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) env.emplace_back(*e);
  for (const auto& kv : extraEnv) {
    std::string key = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(key); });
    env.push_back(kv);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{bin};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, logFd, 1);
  posix_spawn_file_actions_adddup2(&fa, logFd, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // the core gets none of our other descriptors (locks, sockets, windows)
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, bin.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(Error::FromErrno("fork/exec " + bin, rc));
  return static_cast<int>(pid);
}

struct ExitSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void Close() {
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
  }
  bool Done() {
    std::lock_guard lock(mu);
    return done;
  }
  // True once closed, waiting up to d.
  bool Wait(Duration d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return done; });
  }
};

// ---- manager ----

Manager::Manager(std::string bin, std::string dir) : dir_(std::move(dir)), bin_(std::move(bin)) {}

Manager::~Manager() = default;  // a guard left ends a core left running

Result<std::shared_ptr<Manager>> Manager::New(const std::string& bin, const std::string& dir) {
  if (auto s = MakeDirs(dir, 0700); !s) return std::unexpected(s.error());
  std::shared_ptr<Manager> m(new Manager(bin, dir));
  if (auto s = m->setupEndpoint(); !s) return std::unexpected(s.error());
  return m;
}

void Manager::SetBin(const std::string& bin) {
  std::lock_guard lock(mu_);
  bin_ = bin;
}

std::string Manager::BinPath() const {
  std::lock_guard lock(mu_);
  return bin_;
}

void Manager::SetSafePaths(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  safePaths_ = std::move(paths);
}

std::vector<std::string> Manager::SafePaths() const {
  std::lock_guard lock(mu_);
  return safePaths_;
}

std::string Manager::ConfigPath() const { return path("config.yaml"); }

std::vector<std::string> Manager::CoreEnv() const {
  std::vector<std::string> env;
  auto unset = [](const char* k) {
    const char* v = std::getenv(k);
    return !v || !*v;
  };
  if (unset("GOMEMLIMIT")) env.push_back("GOMEMLIMIT=64MiB");
  if (unset("GOGC")) env.push_back("GOGC=50");
  auto safe = SafePaths();
  if (!safe.empty()) {
    std::string joined;
    for (const auto& p : safe) joined += (joined.empty() ? "" : ":") + p;
    env.push_back("SAFE_PATHS=" + joined);
  }
  return env;
}

core::Status Manager::Status() const {
  std::lock_guard lock(mu_);
  core::Status s = status_;
  if (s.state == kRunning) {
    s.error = listenErr_;
    s.tunError = tunErr_;
  }
  return s;
}

Result<std::shared_ptr<mihomo::Client>> Manager::Client() const {
  std::lock_guard lock(mu_);
  if (status_.state == kRunning && client_) return client_;
  return Fail(T("内核未运行", "The core is not running"));
}

void Manager::setStatus(core::Status s) {
  {
    std::lock_guard lock(mu_);
    status_ = s;
    reports_.push_back(std::move(s));
  }
  deliver();
}

namespace {
// The manager whose reports this thread is handing on, if any.
thread_local const Manager* tDelivering = nullptr;
}  // namespace

void Manager::deliver() {
  // A report made from within a hook, on its thread, is handed on by the loop below once the
  // hook returns.
  if (tDelivering == this) return;
  // One thread at a time hands the reports on, oldest first: a core that ends just after it
  // was reported running must reach the hook as "running", then "error", or the reviver
  // never learns that a running core quit.
  std::lock_guard one(deliverMu_);
  struct Mark {
    const Manager* outer;
    explicit Mark(const Manager* m) : outer(tDelivering) { tDelivering = m; }
    ~Mark() { tDelivering = outer; }
  } mark(this);
  for (;;) {
    core::Status s;
    std::function<void(const core::Status&)> hook;
    {
      std::lock_guard lock(mu_);
      if (reports_.empty()) return;
      s = std::move(reports_.front());
      reports_.pop_front();
      hook = OnStatus;
    }
    if (hook) hook(s);
  }
}

std::optional<Error> Manager::missingBin() {
  std::string bin = BinPath();
  struct stat st;
  if (::stat(bin.c_str(), &st) == 0) return std::nullopt;
  std::string text = Sprintf(T("找不到 mihomo 内核 (%s)，先运行 scripts/fetch-core.sh",
                               "No mihomo core at %s; run scripts/fetch-core.sh first"),
                             bin);
  setStatus(core::Status{.state = std::string(kError), .error = text});
  return StartError(Error(text));
}

zorel::Status Manager::start() {
  std::string bin;
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::unexpected(Error("the core manager is closed", 0, kKindClosed));
    // Only a core without a client gets here: one that outlived its stop (even SIGKILL, as
    // a process stuck in the kernel does) runs no configuration of ours.
    if (cmd_) return std::unexpected(StartError(Error(T("内核没有停下来", "The core did not stop"))));
    stopping_ = false;
    loaded_.reset();
    bin = bin_;
  }
  if (auto e = missingBin()) return std::unexpected(*e);
  endStray();
  clearErrors();
  std::string sock;
  {
    std::lock_guard lock(mu_);
    sock = socket_;
  }
  if (!sock.empty()) ::unlink(sock.c_str());
  setStatus(core::Status{.state = std::string(kStarting)});

  std::string logPath = path("core.log");
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error e = Error::FromErrno("open " + logPath);
    setStatus(core::Status{.state = std::string(kError), .error = e.message()});
    return std::unexpected(StartError(e));
  }
  ::fchmod(fd, 0600);
  auto pid = SpawnCore(bin, {"-d", dir_, "-f", ConfigPath()}, dir_, fd, CoreEnv());
  ::close(fd);
  if (!pid) {
    setStatus(core::Status{.state = std::string(kError), .error = pid.error().message()});
    return std::unexpected(StartError(pid.error()));
  }
  auto tail = std::make_shared<LogTail>(this, 0);
  return watch(std::make_shared<ChildProcess>(*pid), tail);
}

zorel::Status Manager::watch(std::shared_ptr<Process> p, std::shared_ptr<LogTail> tail, bool adopted) {
  auto exited = std::make_shared<ExitSignal>();
  Context ctx = Context::WithCancel(Context::Background());
  bool closed, taken = false;
  // The core ends with this program even when it is killed before it could stop the core.
  std::unique_ptr<CoreGuard> guard = CoreGuard::Start(p->Pid());
  {
    std::lock_guard lock(mu_);
    // A core started or taken over meanwhile (a takeover probes without the lock) keeps its
    // place: replacing its record would drop its guard, which ends it.
    if (cmd_) {
      taken = true;
    } else {
      cmd_ = p;
      exited_ = exited;
      cancel_ = ctx;
      guard_.swap(guard);
    }
    closed = closed_;
  }
  if (taken) {
    if (adopted) {
      // Not ours to end: it goes on as it was.
      if (guard) guard->Release();
    } else {
      p->Kill();
      (void)p->Wait();
    }
    return std::unexpected(Error(T("另一个内核已经在运行", "Another core is already running")));
  }
  // Our own child is named in mihomo.pid only once it holds the record: a child that lost its
  // place to a core taken over meanwhile must not replace the name of the core that runs.
  if (!adopted) (void)WriteFileAtomic(path("mihomo.pid"), std::to_string(p->Pid()));
  guard.reset();
  auto self = shared_from_this();
  std::thread([self, tail, ctx] {
    while (!ctx.WaitFor(150ms)) tail->Read();
  }).detach();
  std::thread([self, p, tail, exited] { self->exitWatcher(p, tail, exited); }).detach();

  if (closed) {
    Stop();
    return std::unexpected(Error("the core manager is closed", 0, kKindClosed));
  }
  std::string endpoint;
  {
    std::lock_guard lock(mu_);
    endpoint = endpointLocked();
  }
  auto client = NewClient();
  auto deadline = std::chrono::steady_clock::now() + limits.ready;
  while (!exited->Done()) {
    Context probe = Context::WithTimeout(ctx, 1s);
    std::string version;
    bool ok = false;
    if (auto v = client->Version(probe)) {
      version = v->version;
      if (auto global = client->HasProxy(probe, "GLOBAL")) ok = *global;
    }
    if (ok) {
      core::Status s{.state = std::string(kRunning),
                     .version = version,
                     .pid = p->Pid(),
                     .startedAt = std::chrono::system_clock::now()};
      bool current;
      {
        std::lock_guard lock(mu_);
        current = cmd_ == p;
        if (current) {
          client_ = client;
          startedEndpoint_ = endpoint;
          status_ = s;
          reports_.push_back(s);
        }
      }
      if (current) {
        deliver();
        return Ok();
      }
      break;  // the process ended meanwhile
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      std::string text = std::string(T("内核启动超时: ", "The core took too long to start: ")) + logs_.Last(2);
      setStatus(core::Status{.state = std::string(kError), .error = text});
      return std::unexpected(StartError(Error(text)));
    }
    exited->Wait(150ms);
  }
  exited->Wait(5s);  // the watcher sets the status before it signals
  std::string text = Status().error;
  if (text.empty()) text = "the core was stopped while it started";
  return std::unexpected(StartError(Error(text)));
}

void Manager::exitWatcher(std::shared_ptr<Process> p, std::shared_ptr<LogTail> tail,
                          std::shared_ptr<ExitSignal> exited) {
  auto err = p->Wait();
  bool stopping;
  std::unique_ptr<CoreGuard> guard;
  {
    std::lock_guard lock(mu_);
    if (cancel_ && cmd_ == p) cancel_->Cancel();
    if (detached_) {
      exited->Close();
      return;
    }
    stopping = stopping_;
    if (cmd_ == p) {
      // removed before the process is forgotten, so a start right after keeps its own file
      ::unlink(path("mihomo.pid").c_str());
      cmd_.reset();
      guard = std::move(guard_);
      client_.reset();
      loaded_.reset();
    }
  }
  tail->Read();
  if (stopping) {
    setStatus(core::Status{});
  } else {
    std::string text(T("内核意外退出", "The core quit unexpectedly"));
    if (!err) text += ": " + err.error().message();
    std::string last = logs_.Last(2);
    if (!last.empty()) text += "\n" + last;
    setStatus(core::Status{.state = std::string(kError), .error = text});
  }
  exited->Close();
}

void Manager::Stop() {
  std::shared_ptr<Process> p;
  std::shared_ptr<ExitSignal> exited;
  std::optional<Context> cancel;
  {
    std::lock_guard lock(mu_);
    p = cmd_;
    exited = exited_;
    cancel = cancel_;
    stopping_ = true;
  }
  if (!p) return;
  if (cancel) cancel->Cancel();
  p->Stop();
  if (!exited->Wait(limits.term)) {
    p->Kill();
    exited->Wait(1s);
  }
}

void Manager::Close() {
  bool idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle = !cmd_ && !detached_;
  }
  closing_.Cancel();
  Stop();
  if (idle) endStray();
}

void Manager::Kill() {
  std::shared_ptr<Process> p;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    stopping_ = true;
    p = cmd_;
  }
  closing_.Cancel();
  if (p) p->Kill();
}

void Manager::endStray() {
  std::string pidFile = path("mihomo.pid");
  int pid = LiveCore(pidFile);
  if (pid == 0) return;
  auto gone = [pid](Duration limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (!PidAlive(pid)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return !PidAlive(pid);
  };
  ::kill(pid, SIGTERM);
  if (!gone(limits.term)) {
    ::kill(pid, SIGKILL);
    if (!gone(1s)) return;
  }
  ::unlink(pidFile.c_str());
}

}  // namespace zorel::core
