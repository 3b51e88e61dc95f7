// The core manager: runs the one mihomo core process with the configuration in its
// directory, waits until its controller answers with a loaded configuration, watches it,
// stops it, applies new configurations by reload or by check and start, follows its log,
// and hands a running core over to (or takes it over from) another instance of Zorel.
//
// Locks: applyMu_ is held across a whole apply; mu_ only for field access, never across
// a request, a wait, a process run or a hook call. Hooks run outside both, on whichever
// thread made the change; status reports reach OnStatus one at a time in the order they
// were stored (deliverMu_), so a report may be handed on by the thread of an earlier one.
#pragma once

#include "base/net.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "mihomo/client.h"

namespace zorel::core {

// States of the core.
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kStarting = "starting";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kError = "error";

struct Status {
  std::string state{kStopped};
  std::string version;   // set when running
  std::string error;     // reason of "error"; while running, the port error
  std::string tunError;  // while running, the TUN error
  int64_t pid = 0;
  std::optional<SysTime> startedAt;

  // {"state", "version", "error", "tunError", "pid", "startedAt"}, empty ones left out.
  Json ToJson() const;
};

struct ApplyTiming {
  Duration Check{};
  Duration Reload{};
  Duration Start{};
};

// Error kinds: a failed start (StartError: its text is the wrapped error's text) and the
// closed manager ("the core manager is closed", returned unwrapped).
inline constexpr std::string_view kKindStartError = "core-start";
inline constexpr std::string_view kKindClosed = "core-closed";
inline bool IsStartError(const Error& e) { return e.Is(kKindStartError); }
inline Error StartError(const Error& e) { return e.WithKind(kKindStartError); }

// A core process: a child we started, or a core adopted by its pid.
class Process {
 public:
  virtual ~Process() = default;
  virtual int Pid() const = 0;
  virtual void Stop() = 0;  // SIGTERM
  virtual void Kill() = 0;  // SIGKILL
  // Blocks until the process has ended; an abnormal end is an error ("exit status 2").
  virtual zorel::Status Wait() = 0;
};

// The last 1000 lines of the core's log, with subscribers for new lines.
class LogRing {
 public:
  void Add(const std::string& line);
  std::vector<std::string> Lines() const;
  // The last n lines joined with line breaks; empty when there are none.
  std::string Last(size_t n) const;
  // Calls fn for every line added from now on; the returned function ends the subscription.
  // Once it returns, fn is not running and is never called again, so what fn uses may go;
  // called from within fn itself, it waits for the other threads' calls only.
  std::function<void()> Subscribe(std::function<void(const std::string&)> fn);

 private:
  struct Sub {
    std::function<void(const std::string&)> fn;
    int calls = 0;      // calls under way, guarded by mu_
    bool gone = false;  // unsubscribed: no new call starts
  };
  mutable std::mutex mu_;
  std::condition_variable callEnded_;
  std::deque<std::string> lines_;
  std::map<int, std::shared_ptr<Sub>> subs_;
  int next_ = 0;
};

class LogTail;
struct ExitSignal;
class CoreGuard;

class Manager : public std::enable_shared_from_this<Manager> {
 public:
  // Creates dir (0700) and sets up the controller endpoint.
  static Result<std::shared_ptr<Manager>> New(const std::string& bin, const std::string& dir);
  ~Manager();

  // Time limits; the defaults are the ones in force. Tests shorten them before use.
  struct Limits {
    Duration ready = std::chrono::seconds(15);   // readiness wait after a start or takeover
    Duration reload = std::chrono::seconds(15);  // PUT /configs
    Duration check = std::chrono::seconds(30);   // the core's "-t"
    Duration term = std::chrono::seconds(3);     // SIGTERM to SIGKILL
  };
  Limits limits;

  // Hooks; set them before the first start.
  std::function<void(const Status&)> OnStatus;
  std::function<void()> OnListenError;  // the port, TUN or a provider's error text changed
  std::function<void(const mihomo::Log&)> OnLog;  // kept for the monitor; never called here

  void SetBin(const std::string& bin);
  std::string BinPath() const;
  const std::string& Dir() const { return dir_; }
  void SetSafePaths(std::vector<std::string> paths);
  std::vector<std::string> SafePaths() const;
  std::string ConfigPath() const;

  core::Status Status() const;
  // The REST client of the running core, or "The core is not running".
  Result<std::shared_ptr<mihomo::Client>> Client() const;
  bool LogStreamed() const { return false; }

  // Stops the core: SIGTERM, SIGKILL after 3 s; returns when it ended or the waits passed.
  void Stop();
  // Stop at quit; afterwards nothing starts. Ends a stray core when nothing ran.
  void Close();
  // Close without waiting: SIGKILL to the core at once (the process is about to end).
  void Kill();

  // ---- applying ----
  // Writes config.next.yaml and reloads the running core, or checks and starts it. When the
  // controller endpoint differs from the one the running core started with (the core reads
  // its controller keys only at start), the configuration is checked and the core restarted.
  zorel::Status Apply(std::string_view yaml);
  // The core's check of a configuration that is not to be applied.
  zorel::Status Check(std::string_view yaml);
  // The core's check ("-t") of a file.
  zorel::Status Test(const std::string& path);
  // Whether exactly these bytes are loaded by the running core, with no port or TUN error.
  bool Loaded(std::string_view yaml);
  bool Loading();
  ApplyTiming Timing() const;

  // ---- controller endpoint ----
  std::map<std::string, std::string> ControllerFields() const;
  std::string TCPAddr() const;
  // Sets the user's controller for the next apply. The running core keeps the endpoint it
  // started with, and so does Client(), until an apply restarts the core with the new one.
  void SetExternalController(const std::string& addr, const std::string& secret);
  // A new REST client for the current endpoint.
  std::shared_ptr<mihomo::Client> NewClient() const;

  // ---- log ----
  std::vector<std::string> Logs() const;
  std::function<void()> Subscribe(std::function<void(const std::string&)> fn);
  // {up, known}: asks the running core whether TUN is enabled.
  std::pair<bool, bool> TunUp(const Context& ctx);
  // The port error and the TUN error as last read from the log.
  std::string ListenError() const;
  std::string TunError() const;
  // The providers the core could not load since the last start or reload, by the name the
  // configuration gives them, with the core's error ("proxy 2 error: …").
  std::map<std::string, std::string> ProviderErrors() const;

  // ---- handover ----
  // Lets the running core go (it keeps running); its pid, or 0 when none was let go.
  int Detach();
  // Adopts the live core recorded in mihomo.pid when it is pid and answers (with the given
  // version, unless empty); true when it is now watched and running.
  bool TakeOver(int pid, const std::string& version);

  // Environment entries added for the core and its check (GOMEMLIMIT, GOGC, SAFE_PATHS).
  std::vector<std::string> CoreEnv() const;

 private:
  friend class LogTail;
  Manager(std::string bin, std::string dir);
  zorel::Status setupEndpoint();
  zorel::Status start();
  // The "no core" failure when the executable is missing (status "error", a StartError).
  std::optional<Error> missingBin();
  // Watches a started (or, adopted, a taken-over) core; refused while another one is watched.
  zorel::Status watch(std::shared_ptr<Process> p, std::shared_ptr<LogTail> tail, bool adopted = false);
  void exitWatcher(std::shared_ptr<Process> p, std::shared_ptr<LogTail> tail, std::shared_ptr<ExitSignal> exited);
  void endStray();
  // Stores the status and hands it to OnStatus after the reports stored before it.
  void setStatus(core::Status s);
  // Hands the stored reports to OnStatus, oldest first; returns once the queue is empty.
  void deliver();
  void takeLine(const std::string& line);
  void setListenErr(const std::string& text);
  void setTunErr(const std::string& text);
  void setProviderErr(const std::string& name, const std::string& text);
  void clearErrors();
  void record(std::optional<std::string> yaml);
  bool loadingLocked();
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  const std::string dir_;
  std::mutex applyMu_;
  mutable std::mutex mu_;
  std::string bin_;
  std::vector<std::string> safePaths_;
  std::shared_ptr<Process> cmd_;
  // Ends cmd_ should this program end without stopping it (none without a guard program).
  std::unique_ptr<CoreGuard> guard_;
  std::shared_ptr<ExitSignal> exited_;
  std::shared_ptr<mihomo::Client> client_;
  core::Status status_;
  // Reports stored and not yet handed to OnStatus, oldest first.
  std::deque<core::Status> reports_;
  // Held by the one thread handing reports on; taken before mu_, never while mu_ is held.
  std::mutex deliverMu_;
  std::string listenErr_, tunErr_;
  std::map<std::string, std::string> providerErrs_;
  bool loading_ = false;
  std::optional<SteadyTime> loadingUntil_;
  std::optional<std::string> loaded_;
  ApplyTiming timing_;
  bool stopping_ = false;
  bool closed_ = false;
  // Cancelled by Close: ends a check or a reload in progress, so quitting never waits for one.
  Context closing_ = Context::WithCancel(Context::Background());
  bool detached_ = false;
  std::optional<Context> cancel_;
  std::string socket_, tcpAddr_, secret_, privateAddr_, privateSecret_;
  // The user's external controller as last set; with a socket the configuration carries
  // it beside ours.
  std::string extAddr_, extSecret_;
  // The controller endpoint the running core opened at its start (endpointLocked); the
  // core takes its controller keys only when it starts, never on a reload.
  std::string startedEndpoint_;
  std::string endpointLocked() const;
  LogRing logs_;
};

// A loopback port free for both TCP and UDP.
Result<int> FreePort();
// "::" when IPv6 listeners work here, else "0.0.0.0" (computed once).
using zorel::WildcardListenAddress;
// The pid of a live core recorded in a pid file, or 0.
int LiveCore(const std::string& pidFile);
// The live core recorded in a core directory's mihomo.pid, or 0.
int Left(const std::string& dir);
// Whether process pid holds a TCP listening socket on port (read from /proc, or `proc` for
// tests). When the process's descriptors can't be read (a core started from a file with
// capabilities), a socket and a process that both belong to this user count.
bool ListensOn(int pid, int port, const std::string& proc = "/proc");

}  // namespace zorel::core
