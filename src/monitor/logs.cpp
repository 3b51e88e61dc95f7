// The log side of the monitor: the kept lines, and the refused and failed connections read
// from them.
#include <re2/re2.h>

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "monitor/internal.h"
#include "monitor/monitor.h"

namespace zorel::monitor {

namespace {

// Each list is cut from its max down to its keep in one go, so the cost of erasing from the front
// is spread over many additions.
constexpr size_t kLogsMax = 4000, kLogsKeep = 2000;
constexpr size_t kListMax = 600, kListKeep = 300;
constexpr size_t kEventsMax = 400, kEventsKeep = 200;
constexpr size_t kRecentFailMax = 4096;

const RE2& dialPattern() {
  static const RE2 re(
      R"(^\[(TCP|UDP)\] dial (.+?) (?:\(match ([^/()]*)/(.*?)\) )?(\[[^\]]*\]:\d+|[^\s()]+)(?:\((.*?)\))? --> (\S+) error: (.*)$)");
  return re;
}

const RE2& rejectedPattern() {
  static const RE2 re(
      R"(^\[(TCP|UDP)\] (\[[^\]]*\]:\d+|[^\s()]+)(?:\((.*?)\))? --> (\S+) match ([^\s()]+)(?:\((.*)\))? using REJECT$)");
  return re;
}

// Gives 0 unless the whole text is a number that fits an int and is not negative: "443" is 443,
// while "443x", "-1" and "" are 0.
int readPort(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return 0;
  return v;
}

// Splits "host:port" or "[v6]:port"; nothing when it does not split.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return std::nullopt;
    std::string_view host = s.substr(1, close - 1);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(host), std::string(s.substr(close + 2)));
  }
  // Exactly one colon is accepted, so a bare IPv6 address such as "::1" is refused instead of
  // being cut at the wrong place.
  size_t k = s.find(':');
  if (k == std::string_view::npos || s.find(':', k + 1) != std::string_view::npos) return std::nullopt;
  if (s.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(s.substr(0, k)), std::string(s.substr(k + 1)));
}

// Fills the process and destination from a log line. "curl, uid=1000" leaves "curl", and
// "uid=1000" alone leaves no process, which lets ownerOf look one up. A destination that does not
// split is kept whole as Host, with Port 0.
void place(DialFailure& d, std::string_view detail, std::string_view dest) {
  std::string p(detail);
  if (size_t k = p.find(", uid="); k != std::string::npos)
    p.resize(k);
  else if (p.rfind("uid=", 0) == 0)
    p.clear();
  d.Process = p;
  d.Host = std::string(dest);
  d.Port = 0;
  if (auto hp = splitHostPort(dest)) {
    d.Host = hp->first;
    d.Port = readPort(hp->second);
  }
}

template <class T>
void trimList(std::deque<T>& l, size_t max, size_t keep) {
  // keep must not exceed max, or the end iterator would fall before the beginning. At 4000 log
  // lines the newest 2000 stay.
  if (l.size() >= max) l.erase(l.begin(), l.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

std::optional<DialFailure> parseDialFailure(std::string_view text) {
  text = TrimAsciiSpace(text);
  std::string g[8];
  if (!RE2::FullMatch(text, dialPattern(), &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7])) return std::nullopt;
  DialFailure d;
  d.Network = AsciiLower(g[0]);
  d.Proxy = g[1];
  d.Rule = g[2];
  d.Payload = g[3];
  d.Source = g[4];
  place(d, g[5], g[6]);
  d.Error = g[7];
  return d;
}

std::optional<DialFailure> parseRejected(std::string_view text) {
  text = TrimAsciiSpace(text);
  std::string g[6];
  if (!RE2::FullMatch(text, rejectedPattern(), &g[0], &g[1], &g[2], &g[3], &g[4], &g[5])) return std::nullopt;
  DialFailure d;
  d.Network = AsciiLower(g[0]);
  // A refused line names no proxy, so a fixed one is set; it also keeps these entries apart from
  // dial failures in the key of repeatedLocked.
  d.Proxy = "REJECT";
  d.Source = g[1];
  place(d, g[2], g[3]);
  d.Rule = g[4];
  d.Payload = g[5];
  return d;
}

std::string Monitor::ownerOf(const DialFailure& d) {
  // findProcess_ is set once, before the monitor is handed to the tasks that feed it, and
  // only read after that: it is copied without mu_ (which one caller holds).
  FindFn find = findProcess_;
  if (!d.Process.empty() || !find) return {};
  auto hp = splitHostPort(d.Source);
  if (!hp) return {};
  auto ip = readIP(hp->first);
  if (!ip || readPort(hp->second) == 0) return {};
  // The source is rebuilt from the address as readIP gives it, with brackets around IPv6, the same
  // form findProcesses passes to the lookup.
  std::string src = ip->find(':') != std::string::npos ? "[" + *ip + "]:" + hp->second : *ip + ":" + hp->second;
  return CleanText(find(d.Network, src), kMaxPath);
}

// Tells whether the same connection was reported in the last 60 seconds. Each repeat renews the
// time, so one that comes back every 30 seconds is counted once until it has been quiet for more
// than a minute.
bool Monitor::repeatedLocked(SysTime now, const DialFailure& d) {
  std::erase_if(recentFail_, [&](const auto& kv) { return kv.second < now - 60s; });
  std::string key = d.Network + "|" + d.Source + "|" + d.Host + ":" + std::to_string(d.Port) + "|" + d.Proxy;
  bool seen = recentFail_.contains(key);
  if (!seen && recentFail_.size() >= kRecentFailMax) {
    // Bounded: the oldest entry goes first.
    auto oldest = std::min_element(recentFail_.begin(), recentFail_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    recentFail_.erase(oldest);
  }
  recentFail_[key] = now;
  return seen;
}

Conn Monitor::connOfLocked(const DialFailure& d, const std::string& owner, const std::string& status, SysTime now) {
  // One counter serves both statuses, so ids such as "blocked-1" and "failed-2" never share a
  // number.
  failSeq_++;
  std::string path = owner;
  if (path.empty()) {
    // Without an owner, the path comes from paths_, which apply fills from connections it has
    // seen; an unknown process leaves it empty.
    if (auto it = paths_.find(d.Process); it != paths_.end()) path = it->second;
  }
  Conn c;
  c.ID = status + "-" + std::to_string(failSeq_);
  c.App = appName(d.Process, path);
  c.Process = path;
  c.Host = d.Host;
  c.Port = d.Port;
  c.Network = d.Network;
  c.Rule = d.Rule;
  c.Payload = d.Payload;
  c.Error = d.Error;
  // IP is set only when the destination was written as an address, not as a name.
  if (readIP(d.Host)) c.IP = d.Host;
  if (!d.Proxy.empty()) c.Chains = {d.Proxy};
  c.Start = now;
  c.End = now;
  c.Status = status;
  return c;
}

void Monitor::addLog(std::string_view level, std::string_view rawText, SysTime now) {
  std::string lv = CleanText(level, 32);
  std::string text = CleanText(rawText, kMaxLogText);
  std::optional<DialFailure> rejected;
  std::string owner;
  if (lv == "info") {
    rejected = parseRejected(text);
    // Parsed and looked up before mu_ is taken, so a refused connection's lookup holds up no other
    // user of the lock.
    if (rejected) owner = ownerOf(*rejected);
  }
  std::lock_guard lock(mu_);
  seq_++;
  // The line itself is kept even when the connection it reports is a repeat and goes no further.
  logs_.push_back(Log{seq_, now, lv, text});
  trimList(logs_, kLogsMax, kLogsKeep);
  if (rejected) {
    if (!repeatedLocked(now, *rejected)) {
      blocked_.push_back(connOfLocked(*rejected, owner, "blocked", now));
      trimList(blocked_, kListMax, kListKeep);
      ledger_.addBlocked(now);
    }
    return;
  }
  if (lv != "warning" && lv != "error") return;
  auto d = parseDialFailure(text);
  // Failures of the skipped group stay out of the lists, as apply leaves out its connections.
  if (!d || d->Proxy == skipGroup_) return;
  if (repeatedLocked(now, *d)) return;
  // The repeat check comes first, so a process is looked up only for a failure that will be
  // listed.
  Conn c = connOfLocked(*d, ownerOf(*d), "failed", now);
  events_.push_back(Event{now, c.App, d->Host, c.Chains, true, d->Error});
  trimList(events_, kEventsMax, kEventsKeep);
  // Moved last, because the event above still copies App and Chains from c.
  closed_.push_back(std::move(c));
  trimList(closed_, kListMax, kListKeep);
  ledger_.addFailed(now);
}

void Monitor::Feed(std::string_view level, std::string_view text) {
  addLog(level, text, std::chrono::system_clock::now());
}

void Monitor::Note(std::string_view text) { addLog("info", text, std::chrono::system_clock::now()); }

std::vector<Log> Monitor::Logs(uint64_t after) {
  std::lock_guard lock(mu_);
  auto from = logs_.size() > kLogsKeep ? logs_.end() - kLogsKeep : logs_.begin();
  auto it = std::upper_bound(from, logs_.end(), after, [](uint64_t a, const Log& l) { return a < l.Seq; });
  return std::vector<Log>(it, logs_.end());
}

void Monitor::streamLogs(const Context& ctx, mihomo::Client& client) {
  while (!ctx.Done()) {
    (void)client.StreamLogs(ctx, "info", [this](const std::string& level, const std::string& text) {
      addLog(level, text, std::chrono::system_clock::now());
    });
    // A stream that ends for whatever reason is opened again after a pause of a second, so a core
    // that is down is not called in a tight loop.
    if (ctx.WaitFor(1s)) return;
  }
}

}  // namespace zorel::monitor
