// The connection and traffic monitor: while the core runs, polls its connection list, keeps
// each connection with its application, path and traffic, turns the differences between two
// answers into rates, events and closed connections, reads refused and failed dials from the
// core's log, and keeps the day and month totals (stats.json) and a usage ledger.
//
// Everything the core hands over (log lines, hosts, process names, chains) is outside text:
// it is cut to a bounded length, cleaned of control characters, and every list is bounded.
#pragma once

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "mihomo/client.h"

namespace zorel::monitor {

// Bounds on outside text.
inline constexpr size_t kMaxLogText = 2048;   // bytes of one log line kept
inline constexpr size_t kMaxField = 512;      // bytes of one host, name, rule, address
inline constexpr size_t kMaxPath = 1024;      // bytes of a process path
inline constexpr size_t kMaxChains = 16;      // elements of a chain kept
inline constexpr size_t kMaxConnsPerPoll = 20000;

// Cut to at most max bytes (on a character boundary), invalid UTF-8 mended, control
// characters (C0, DEL, C1) replaced by spaces.
std::string CleanText(std::string_view s, size_t max);

struct Conn {
  std::string ID;
  std::string App;
  std::string Process;
  std::string Host;
  std::string IP;
  int Port = 0;
  std::string Network;
  std::string Rule;
  std::string Payload;
  std::vector<std::string> Chains;
  int64_t Down = 0, Up = 0;
  int64_t DownRate = 0, UpRate = 0;
  SysTime Start{};
  SysTime End{};
  std::string Status;
  std::string Error;
  std::string Source;
};

struct Event {
  SysTime Time{};
  std::string App;
  std::string Host;
  std::vector<std::string> Chains;
  bool Failed = false;
  std::string Error;
};

struct Rate {
  std::string ID, App, Host, Rule, Group;
  SysTime Start{};
  int64_t DownRate = 0, UpRate = 0;
};

struct Totals {
  int64_t Down = 0, Up = 0, Memory = 0;
  std::map<std::string, int64_t> ByGroup;
  std::map<std::string, int64_t> GroupBytes;
  int64_t Active = 0;
  int64_t TodayDown = 0, TodayUp = 0, MonthDown = 0;
  bool Unnamed = false;
};

struct Log {
  uint64_t Seq = 0;
  SysTime Time{};
  std::string Level;
  std::string Text;
};

// ---- totals (stats.json) ----

struct Stats {
  std::string Date;
  int64_t TodayDown = 0, TodayUp = 0;
  std::string Month;
  int64_t MonthDown = 0;
  // Moves the totals to the local day and month of t; true when anything changed.
  bool roll(SysTime t);
  bool operator==(const Stats&) const = default;
};

// The file's content: compact JSON, no line break at the end.
std::string encodeStats(const Stats& s);
// Reads stats.json. Missing or empty path: zero. A file that cannot be parsed is renamed to
// "<path>.broken" (replacing an older one) so that the next save does not lose the evidence.
Stats loadStats(const std::string& path);

// ---- usage ledger ----

struct HostKey {
  std::string Host, App, Group;
  auto operator<=>(const HostKey&) const = default;
};
struct HostUse {
  HostKey Key;
  int64_t Bytes = 0;
};
struct UsageReport {
  SysTime Since{};
  std::map<std::string, int64_t> ByGroup;
  std::vector<HostUse> Hosts;
  int64_t Blocked = 0, Failed = 0;
};

inline constexpr size_t kBucketHosts = 60;

struct Bucket {
  SysTime start{};
  std::map<std::string, int64_t> groups;
  std::map<HostKey, int64_t> hosts;
  int64_t blocked = 0, failed = 0;
  void trim();
};

struct Ring {
  Duration step{};
  size_t keep = 0;
  std::deque<Bucket> b;
  Bucket& at(SysTime t);
};

struct Ledger {
  SysTime since{};
  Ring fine{10s, 60, {}};
  Ring coarse{60s, 1440, {}};
  void addBytes(SysTime t, int64_t bytes, const HostKey& k);
  void addBlocked(SysTime t);
  void addFailed(SysTime t);
};

// ---- log lines ----

struct DialFailure {
  std::string Network, Proxy, Rule, Payload, Source, Process, Host;
  int Port = 0;
  std::string Error;
};
std::optional<DialFailure> parseDialFailure(std::string_view text);
std::optional<DialFailure> parseRejected(std::string_view text);

// The application's name from a process name and a path.
std::string appName(std::string_view name, std::string_view path);

class Monitor {
 public:
  using FindFn = std::function<std::string(const std::string& network, const std::string& src)>;
  using MineFn = std::function<std::vector<std::string>()>;
  using EveryFn = std::function<Duration()>;

  explicit Monitor(std::string statsPath, SysTime now = std::chrono::system_clock::now());
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Set before the first run.
  void setSkipGroup(std::string g);
  void setFindProcess(FindFn f);
  void setMine(MineFn f);
  void setEvery(EveryFn f);

  // The poll loop, with the log streamed by the monitor itself (Run) or fed (RunFed); both
  // return when ctx is cancelled.
  void Run(const Context& ctx, mihomo::Client& client) { run(ctx, client, true); }
  void RunFed(const Context& ctx, mihomo::Client& client) { run(ctx, client, false); }
  // A poll at once; never blocks.
  void Wake();
  void OnTick(std::function<void()> fn);

  Totals Now();
  std::vector<Conn> Conns();
  std::vector<std::string> Sources();
  std::vector<Rate> Rates();
  std::vector<Event> Events(int n);
  std::vector<Log> Logs(uint64_t after);
  void Note(std::string_view text);
  void Feed(std::string_view level, std::string_view text);
  UsageReport Usage(Duration range, int n);
  void Flush();

  // ---- the steps, reachable for tests ----
  void apply(const mihomo::Snapshot& snap, SysTime now);
  void pollFailed();
  void stop(SysTime now);
  void addLog(std::string_view level, std::string_view text, SysTime now);
  void saveIfDue(SysTime now, bool force);
  Status writeStats(const Stats& s);
  void setRunFirstPoll();  // as at the start of a run
  Stats statsCopy();

 private:
  struct Tracked {
    Conn c;
    int64_t pollDown = 0, pollUp = 0;
  };

  void run(const Context& ctx, mihomo::Client& client, bool streamLogs);
  void streamLogs(const Context& ctx, mihomo::Client& client);
  void tick();
  std::map<std::string, std::string> findProcesses(const mihomo::Snapshot& snap);
  void countNamedLocked(const mihomo::Connection& c, const std::optional<std::vector<std::string>>& mine);
  void closeLocked(Tracked& t, SysTime now);
  void addTotalsLocked(int64_t down, int64_t up, SysTime now);
  bool repeatedLocked(SysTime now, const DialFailure& d);
  Conn connOfLocked(const DialFailure& d, const std::string& owner, const std::string& status, SysTime now);
  std::string ownerOf(const DialFailure& d);

  std::string statsPath_;
  std::mutex runMu_;
  std::mutex saveMu_;
  std::mutex mu_;

  std::string skipGroup_;
  FindFn findProcess_;
  MineFn mine_;
  EveryFn every_;

  std::map<std::string, Tracked> active_;
  std::deque<Conn> closed_;
  std::deque<Conn> blocked_;
  std::deque<Event> events_;
  std::deque<Log> logs_;
  uint64_t seq_ = 0;
  std::optional<SysTime> lastPoll_;
  int64_t down_ = 0, up_ = 0, memory_ = 0;
  std::map<std::string, int64_t> byGroup_, groupBytes_;
  bool totals_ = false;
  int64_t lastDown_ = 0, lastUp_ = 0;
  Stats stats_;
  bool dirty_ = false;
  std::optional<SysTime> lastSave_;
  std::map<std::string, SysTime> recentFail_;
  uint64_t failSeq_ = 0;
  std::map<std::string, std::string> paths_;
  std::vector<std::function<void()>> ticks_;
  Ledger ledger_;
  bool named_ = false;
  int unnamed_ = 0;

  std::mutex wakeMu_;
  std::condition_variable wakeCv_;
  bool wake_ = false;
};

}  // namespace zorel::monitor
