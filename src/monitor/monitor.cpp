// The poll loop and the connection lists.
#include "monitor/monitor.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <thread>
#include <unordered_set>

#include "base/strings.h"
#include "i18n/i18n.h"
#include "monitor/internal.h"

namespace zorel::monitor {

namespace {

constexpr size_t kListMaxMonitor = 600, kListKeepMonitor = 300;
constexpr size_t kEventsMaxMonitor = 400, kEventsKeepMonitor = 200;
constexpr size_t kPathsMax = 500;

int readPortInMonitor(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return 0;
  return v;
}

std::vector<std::string> cleanChains(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  out.reserve(std::min(in.size(), kMaxChains));
  for (const auto& c : in) {
    if (out.size() == kMaxChains) break;
    out.push_back(CleanText(c, kMaxField));
  }
  return out;
}

Conn convert(const mihomo::Connection& c) {
  const auto& m = c.metadata;
  Conn out;
  out.ID = CleanText(c.id, kMaxField);
  std::string process = CleanText(m.process, kMaxField);
  out.Process = CleanText(m.processPath, kMaxPath);
  out.App = CleanText(appName(process, out.Process), kMaxField);
  // The first that is not empty wins: the requested host, the sniffed one, then the bare address.
  const std::string& host = !m.host.empty() ? m.host : !m.sniffHost.empty() ? m.sniffHost : m.destinationIP;
  out.Host = CleanText(host, kMaxField);
  out.IP = CleanText(m.destinationIP, kMaxField);
  out.Port = readPortInMonitor(m.destinationPort);
  out.Network = AsciiLower(CleanText(m.network, 16));
  out.Rule = CleanText(c.rule, kMaxField);
  out.Payload = CleanText(c.rulePayload, kMaxField);
  out.Chains = cleanChains(c.chains);
  out.Down = c.download;
  out.Up = c.upload;
  out.Start = c.start;
  out.Status = "active";
  out.Source = CleanText(m.sourceIP, kMaxField);
  return out;
}

std::string lastChain(const std::vector<std::string>& chains) { return chains.empty() ? std::string() : chains.back(); }

// The kept path is what cleaning the core's path gives: the core names its groups and nodes
// alike from one poll to the next, and a name that needs no cleaning reads the same.
bool sameChains(const std::vector<std::string>& raw, const std::vector<std::string>& kept) {
  // The kept path was cut to kMaxChains, so the raw length is cut the same way before comparing. A
  // name that cleaning changes never compares equal, and its path is just rebuilt on each poll.
  if (std::min(raw.size(), kMaxChains) != kept.size()) return false;
  for (size_t i = 0; i < kept.size(); i++)
    if (raw[i] != kept[i]) return false;
  return true;
}

// Rounds to the nearest whole: 5 bytes in 2 seconds give 2.5 + 0.5, so 3. An interval of 0, as on
// the first poll, or a negative one after the clock was set back, gives 0.
int64_t perSecond(int64_t amount, double interval) {
  if (interval <= 0 || amount < 1) return 0;
  return static_cast<int64_t>(static_cast<double>(amount) / interval + 0.5);
}

template <class T>
void trimListInMonitor(std::deque<T>& l, size_t max, size_t keep) {
  if (l.size() >= max) l.erase(l.begin(), l.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

Monitor::Monitor(std::string statsPath, SysTime now) : statsPath_(std::move(statsPath)) {
  stats_ = loadStats(statsPath_);
  stats_.roll(now);
  ledger_.since = now;
}

void Monitor::setSkipGroup(std::string g) {
  std::lock_guard lock(mu_);
  skipGroup_ = std::move(g);
}
// Set this before anything feeds the monitor: ownerOf copies findProcess_ without taking mu_.
void Monitor::setFindProcess(FindFn f) {
  std::lock_guard lock(mu_);
  findProcess_ = std::move(f);
}
void Monitor::setMine(MineFn f) {
  std::lock_guard lock(mu_);
  mine_ = std::move(f);
}
void Monitor::setEvery(EveryFn f) {
  std::lock_guard lock(mu_);
  every_ = std::move(f);
}

void Monitor::Wake() {
  {
    std::lock_guard lock(wakeMu_);
    // The flag remembers a wake that arrives while run is polling, so the next wait ends at once.
    // Several wakes before that wait make one poll.
    wake_ = true;
  }
  wakeCv_.notify_all();
}

void Monitor::OnTick(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  ticks_.push_back(std::move(fn));
}

void Monitor::tick() {
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard lock(mu_);
    // The callbacks run on a copy with mu_ released, so they may call methods that lock it, such
    // as Now.
    fns = ticks_;
  }
  for (auto& f : fns) f();
}

void Monitor::setRunFirstPoll() {
  std::lock_guard lock(mu_);
  // With no last poll, apply takes the counters it finds as the starting point. totals_ is left
  // alone, so a later run goes on from the last totals instead of counting them again.
  lastPoll_.reset();
  named_ = false;
  unnamed_ = 0;
}

void Monitor::run(const Context& parent, mihomo::Client& client, bool withLogs) {
  // Only one loop runs at a time; a second call waits here until the first has returned.
  std::lock_guard runLock(runMu_);
  Context ctx = Context::WithCancel(parent);
  // Taking wakeMu_ for a moment before the notify keeps a cancel from slipping between the loop's
  // check of its condition and its sleep, which would leave it asleep for the full wait.
  ctx.OnCancel([this] {
    { std::lock_guard lock(wakeMu_); }
    wakeCv_.notify_all();
  });
  setRunFirstPoll();
  std::thread logs;
  // The thread holds client by reference, which is sound because it is joined before run returns.
  if (withLogs) logs = std::thread([this, ctx, &client] { streamLogs(ctx, client); });
  while (true) {
    auto snap = client.Connections(Context::WithTimeout(ctx, 3s));
    // Checked before the answer is used, so a poll cut short by the cancel does not count as a
    // failed one.
    if (ctx.Done()) break;
    if (snap)
      apply(*snap, std::chrono::system_clock::now());
    else
      pollFailed();
    saveIfDue(std::chrono::system_clock::now(), false);
    tick();
    Duration every = 1s;
    {
      EveryFn f;
      {
        std::lock_guard lock(mu_);
        f = every_;
      }
      // f is called without mu_, and the pause is never shorter than a second, whatever it
      // returns.
      if (f) every = std::max<Duration>(f(), 1s);
    }
    std::unique_lock lock(wakeMu_);
    wakeCv_.wait_for(lock, every, [&] { return wake_ || ctx.Done(); });
    wake_ = false;
    if (ctx.Done()) break;
  }
  // The loop's wakeMu_ lock is gone by here, which matters because the cancel callback takes that
  // mutex. Cancelling is also what ends streamLogs, so it must come before the join.
  ctx.Cancel();
  if (logs.joinable()) logs.join();
  // Only after the log thread has ended are the connections closed, the stats saved and the
  // callbacks told, so they see the final state.
  stop(std::chrono::system_clock::now());
  saveIfDue(std::chrono::system_clock::now(), true);
  tick();
}

// Asks for the owners of new connections that the core left unnamed and returns paths by
// connection id. The wanted ones are gathered under mu_, and the lookups run after it is released.
std::map<std::string, std::string> Monitor::findProcesses(const mihomo::Snapshot& snap) {
  struct Want {
    std::string id, network, src;
  };
  std::vector<Want> wants;
  FindFn find;
  {
    std::lock_guard lock(mu_);
    if (!findProcess_) return {};
    find = findProcess_;
    size_t n = 0;
    for (const auto& c : snap.connections) {
      // Counts skipped entries too, so this covers the same leading part of the answer as apply
      // does.
      if (++n > kMaxConnsPerPoll) break;
      if (c.id.empty() || active_.contains(c.id)) continue;
      if (!skipGroup_.empty() && lastChain(c.chains) == skipGroup_) continue;
      if (!c.metadata.processPath.empty() || !c.metadata.process.empty()) continue;
      Want w{c.id, AsciiLower(CleanText(c.metadata.network, 16)), ""};
      if (auto ip = readIP(c.metadata.sourceIP); ip && readPortInMonitor(c.metadata.sourcePort) > 0)
        w.src = ip->find(':') != std::string::npos ? "[" + *ip + "]:" + c.metadata.sourcePort
                                                    : *ip + ":" + c.metadata.sourcePort;
      wants.push_back(std::move(w));
    }
  }
  std::map<std::string, std::string> out;
  for (const auto& w : wants) out[w.id] = CleanText(find(w.network, w.src), kMaxPath);
  return out;
}

// Learns whether the core names processes at all. Only new connections from this machine count:
// loopback, or an address in mine when that list was fetched. One named process settles it for the
// rest of the run; otherwise unnamed_ grows, and Now reports it from 5 on.
void Monitor::countNamedLocked(const mihomo::Connection& c, const std::optional<std::vector<std::string>>& mine) {
  if (named_) return;
  if (c.metadata.inboundName.rfind("zorel-port-", 0) == 0) return;
  auto ip = readIP(c.metadata.sourceIP);
  if (!ip) return;
  bool local = isLoopback(*ip);
  if (!local && mine)
    for (const auto& a : *mine) {
      auto m = readIP(a);
      if (m && *m == *ip) {
        local = true;
        break;
      }
    }
  if (!local) return;
  if (!c.metadata.process.empty() || !c.metadata.processPath.empty())
    named_ = true;
  else
    unnamed_++;
}

void Monitor::closeLocked(Tracked& t, SysTime now) {
  // The record is moved out, so the caller must drop t right after, as apply and stop do. The byte
  // totals stay with the closed record; only the rates are cleared.
  Conn c = std::move(t.c);
  c.Status = "closed";
  c.End = now;
  c.DownRate = 0;
  c.UpRate = 0;
  closed_.push_back(std::move(c));
  trimListInMonitor(closed_, kListMaxMonitor, kListKeepMonitor);
}

void Monitor::apply(const mihomo::Snapshot& snap, SysTime now) {
  // Both this and the address query below run before the main lock, since they take mu_ themselves
  // and call functions handed in from outside.
  auto found = findProcesses(snap);
  // This machine's addresses, asked at most once a poll and only while the core has not
  // yet named a process.
  std::optional<std::vector<std::string>> mine;
  {
    MineFn mineFn;
    {
      std::lock_guard lock(mu_);
      if (!named_) mineFn = mine_;
    }
    if (mineFn) mine = mineFn();
  }

  std::lock_guard lock(mu_);
  memory_ = snap.memory;
  bool first = !lastPoll_;
  double interval = first ? 0 : std::chrono::duration<double>(now - *lastPoll_).count();
  // The answer's ids, held by snap for the whole pass.
  std::unordered_set<std::string_view> seen;
  seen.reserve(std::min(snap.connections.size(), kMaxConnsPerPoll));
  std::map<std::string, int64_t> rates;
  int64_t sumDown = 0, sumUp = 0;
  size_t n = 0;
  for (const auto& raw : snap.connections) {
    if (++n > kMaxConnsPerPoll) break;
    // A repeated id is taken once; counting it again would add to the sums twice.
    if (raw.id.empty() || raw.id.size() > kMaxField || !seen.insert(raw.id).second) continue;
    static const std::string kNoChain;
    const std::string& last = raw.chains.empty() ? kNoChain : raw.chains.back();
    // Refused connections are left out here because addLog lists them from the log lines.
    if ((!skipGroup_.empty() && last == skipGroup_) || last == "REJECT") continue;
    auto it = active_.find(raw.id);
    if (it != active_.end()) {
      if (!sameChains(raw.chains, it->second.c.Chains)) it->second.c.Chains = cleanChains(raw.chains);
    } else {
      countNamedLocked(raw, mine);
      Tracked t{convert(raw), 0, 0};
      if (auto f = found.find(raw.id); f != found.end() && !f->second.empty()) {
        t.c.Process = f->second;
        t.c.App = CleanText(appName("", f->second), kMaxField);
      }
      // On the first poll the bytes already moved become the baseline: a connection at 5000 adds
      // nothing. One that appears in a later poll keeps a baseline of 0, so its 5000 bytes all
      // count as new.
      if (first) {
        t.pollDown = raw.download;
        t.pollUp = raw.upload;
      }
      // connOfLocked uses these paths to complete log lines that give only a process name. Once
      // the map is full, nothing more is learned.
      if (!t.c.Process.empty() && paths_.size() < kPathsMax) paths_[pathBase(t.c.Process)] = t.c.Process;
      // Recorded before t is moved into active_ below. A connection without a start time gets the
      // time of this poll.
      events_.push_back(Event{t.c.Start == SysTime{} ? now : t.c.Start, t.c.App, t.c.Host, t.c.Chains, false, ""});
      trimListInMonitor(events_, kEventsMaxMonitor, kEventsKeepMonitor);
      it = active_.emplace(raw.id, std::move(t)).first;
    }
    Tracked& t = it->second;
    // A counter that went down gives 0 rather than a negative amount, and the lower value becomes
    // the new baseline.
    int64_t dDown = std::max<int64_t>(raw.download - t.pollDown, 0);
    int64_t dUp = std::max<int64_t>(raw.upload - t.pollUp, 0);
    t.c.Down = raw.download;
    t.c.Up = raw.upload;
    t.pollDown = raw.download;
    t.pollUp = raw.upload;
    t.c.DownRate = perSecond(dDown, interval);
    t.c.UpRate = perSecond(dUp, interval);
    static const std::string kDirectGroup = "DIRECT";
    // An empty path, or an empty last name, is counted under DIRECT.
    const std::string& group = t.c.Chains.empty() || t.c.Chains.back().empty() ? kDirectGroup : t.c.Chains.back();
    // Adding even a rate of 0 creates the entry, so a group with an idle connection is still
    // listed.
    rates[group] += t.c.DownRate;
    groupBytes_[group] += dDown;
    if (dDown > 0) ledger_.addBytes(now, dDown, HostKey{t.c.Host, t.c.App, group});
    sumDown += dDown;
    sumUp += dUp;
  }
  // Tracked connections whose id was not met in this pass are closed. closeLocked moves only the
  // record, so the map key stays whole for the erase.
  for (auto it = active_.begin(); it != active_.end();) {
    if (seen.contains(std::string_view(it->first))) {
      ++it;
      continue;
    }
    closeLocked(it->second, now);
    it = active_.erase(it);
  }
  down_ = perSecond(sumDown, interval);
  up_ = perSecond(sumUp, interval);
  byGroup_ = std::move(rates);
  lastPoll_ = now;
  int64_t incDown = snap.downloadTotal, incUp = snap.uploadTotal;
  // The core's totals only grow while it runs, so a lower value means they began again and all of
  // it is new: 1000 then 1500 adds 500, and 1500 then 200 adds 200. The first answer counts in
  // full.
  if (totals_) {
    incDown = snap.downloadTotal < lastDown_ ? snap.downloadTotal : snap.downloadTotal - lastDown_;
    incUp = snap.uploadTotal < lastUp_ ? snap.uploadTotal : snap.uploadTotal - lastUp_;
  }
  totals_ = true;
  lastDown_ = snap.downloadTotal;
  lastUp_ = snap.uploadTotal;
  addTotalsLocked(incDown, incUp, now);
}

// Clears the rates but keeps the connections and lastPoll_. The next good answer is spread over
// the whole gap: 3000 bytes after 3 seconds show as 1000 a second.
void Monitor::pollFailed() {
  std::lock_guard lock(mu_);
  down_ = 0;
  up_ = 0;
  for (auto& [id, t] : active_) {
    t.c.DownRate = 0;
    t.c.UpRate = 0;
  }
  for (auto& [g, v] : byGroup_) v = 0;
}

void Monitor::stop(SysTime now) {
  std::lock_guard lock(mu_);
  for (auto& [id, t] : active_) closeLocked(t, now);
  active_.clear();
  down_ = 0;
  up_ = 0;
  // Rates by group go, while groupBytes_ keeps what the groups have moved so far.
  byGroup_.clear();
  lastPoll_.reset();
}

Totals Monitor::Now() {
  std::lock_guard lock(mu_);
  // Rolled here as well, so the day and month figures are right even when no poll has come in;
  // dirty_ notes that the stats changed.
  if (stats_.roll(std::chrono::system_clock::now())) dirty_ = true;
  Totals t;
  t.Down = down_;
  t.Up = up_;
  t.Memory = memory_;
  t.ByGroup = byGroup_;
  t.GroupBytes = groupBytes_;
  t.Active = static_cast<int64_t>(active_.size());
  t.TodayDown = stats_.TodayDown;
  t.TodayUp = stats_.TodayUp;
  t.MonthDown = stats_.MonthDown;
  t.Unnamed = !named_ && unnamed_ >= 5;
  return t;
}

std::vector<Conn> Monitor::Conns() {
  // The records are put in order by their places and then copied once, each to its place:
  // thousands of them are listed every second while the activity is watched.
  std::vector<const Conn*> order;
  std::vector<Conn> out;
  // The pointers in order lead into active_, closed_ and blocked_, so the lock must be held until
  // the last record is copied.
  std::lock_guard lock(mu_);
  order.reserve(active_.size() + std::min(closed_.size(), kListKeepMonitor) + std::min(blocked_.size(), kListKeepMonitor));
  for (const auto& [id, t] : active_) order.push_back(&t.c);
  for (auto* l : {&closed_, &blocked_}) {
    auto from = l->size() > kListKeepMonitor ? l->end() - kListKeepMonitor : l->begin();
    for (auto it = from; it != l->end(); ++it) order.push_back(&*it);
  }
  // Newest start first; equal starts go by ID, so the order does not jump between calls.
  std::stable_sort(order.begin(), order.end(), [](const Conn* a, const Conn* b) {
    if (a->Start != b->Start) return a->Start > b->Start;
    return a->ID < b->ID;
  });
  out.reserve(order.size());
  for (const Conn* c : order) out.push_back(*c);
  return out;
}

std::vector<std::string> Monitor::Sources() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  // One entry for each active connection, so an address with several connections appears several
  // times.
  for (const auto& [id, t] : active_) out.push_back(t.c.Source);
  return out;
}

std::vector<Rate> Monitor::Rates() {
  std::lock_guard lock(mu_);
  std::vector<Rate> out;
  for (const auto& [id, t] : active_)
    out.push_back(Rate{t.c.ID, t.c.App, t.c.Host, t.c.Rule, lastChain(t.c.Chains), t.c.Start, t.c.DownRate, t.c.UpRate});
  return out;
}

std::vector<Event> Monitor::Events(int n) {
  std::lock_guard lock(mu_);
  // At most 200 events, newest first. An n of 0 or less asks for as many as allowed: with 120
  // kept, 0 gives 120 and 50 gives the last 50.
  size_t limit = std::min(events_.size(), kEventsKeepMonitor);
  if (n > 0 && static_cast<size_t>(n) < limit) limit = static_cast<size_t>(n);
  std::vector<Event> out(events_.rbegin(), events_.rbegin() + static_cast<std::ptrdiff_t>(limit));
  return out;
}

}  // namespace zorel::monitor
