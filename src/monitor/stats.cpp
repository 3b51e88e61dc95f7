// The day and month totals in stats.json, and the usage ledger.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "monitor/monitor.h"

namespace zorel::monitor {

namespace {

// Checked against the bytes already read, before any parsing; a larger file is put aside like an
// unreadable one.
constexpr size_t kMaxStatsFile = 64 * 1024;

std::string localFormat(SysTime t, const char* fmt) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

// Any difference resets, so a clock set back across midnight also clears the day. A default Stats
// has empty strings, which match no date, so its first roll fills in both and reports a change.
bool Stats::roll(SysTime t) {
  bool changed = false;
  std::string day = localFormat(t, "%Y-%m-%d");
  std::string month = localFormat(t, "%Y-%m");
  if (day != Date) {
    Date = day;
    TodayDown = 0;
    TodayUp = 0;
    changed = true;
  }
  if (month != Month) {
    Month = month;
    MonthDown = 0;
    changed = true;
  }
  return changed;
}

std::string encodeStats(const Stats& s) {
  Json j = Json::object();
  j["date"] = s.Date;
  j["todayDown"] = s.TodayDown;
  j["todayUp"] = s.TodayUp;
  j["month"] = s.Month;
  j["monthDown"] = s.MonthDown;
  return DumpJson(j, -1);
}

Stats loadStats(const std::string& path) {
  Stats s;
  if (path.empty()) return s;
  auto data = ReadFile(path);
  if (!data) return s;
  // If the rename fails, the file stays in place and nothing is logged, but the totals still start
  // from zero.
  auto keepAside = [&](std::string_view why) {
    std::string aside = path + ".broken";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
      Logf("monitor: %s is %s; kept as %s, totals start from zero", path, why, aside);
    return Stats{};
  };
  if (data->size() > kMaxStatsFile) return keepAside("too large");
  auto j = ParseJson(*data);
  if (!j || !j->is_object()) return keepAside("not readable");
  // A missing or non-integer value reads as 0 and a negative one is raised to 0, so one bad field
  // does not discard the others.
  auto num = [&](std::string_view k) -> int64_t {
    auto it = j->find(std::string(k));
    if (it == j->end() || !it->is_number_integer()) return 0;
    return std::max<int64_t>(0, it->get<int64_t>());
  };
  auto str = [&](std::string_view k) -> std::string {
    auto it = j->find(std::string(k));
    if (it == j->end() || !it->is_string()) return {};
    return it->get<std::string>().substr(0, 16);
  };
  s.Date = str("date");
  s.TodayDown = num("todayDown");
  s.TodayUp = num("todayUp");
  s.Month = str("month");
  s.MonthDown = num("monthDown");
  return s;
}

void Monitor::addTotalsLocked(int64_t down, int64_t up, SysTime now) {
  // Rolling comes first so that these bytes land in the new day, and it happens without traffic
  // too, so an idle midnight still marks the totals dirty.
  if (stats_.roll(now)) dirty_ = true;
  if (down < 1 && up < 1) return;
  // One direction can be negative while the other counts: down -5 with up 100 adds 0 and 100.
  down = std::max<int64_t>(down, 0);
  up = std::max<int64_t>(up, 0);
  stats_.TodayDown += down;
  stats_.MonthDown += down;
  stats_.TodayUp += up;
  dirty_ = true;
}

void Monitor::saveIfDue(SysTime now, bool force) {
  Stats copy;
  {
    std::lock_guard lock(mu_);
    if (statsPath_.empty() || !dirty_) return;
    if (!force && lastSave_ && now - *lastSave_ < 10s) return;
    // The copy is written after mu_ is released, so disk work does not hold up its other users.
    // Clearing dirty_ before the write lets traffic added meanwhile set it again for the next
    // save.
    copy = stats_;
    dirty_ = false;
    lastSave_ = now;
  }
  // lastSave_ keeps its new value after a failure, so an unforced retry waits out the 10 seconds.
  if (!writeStats(copy)) {
    std::lock_guard lock(mu_);
    dirty_ = true;
  }
}

Status Monitor::writeStats(const Stats& s) {
  std::lock_guard lock(saveMu_);
  if (auto st = MakeDirs(DirName(statsPath_), 0700); !st) return st;
  return WriteFileAtomic(statsPath_, encodeStats(s), WriteOptions{.mode = 0600});
}

Stats Monitor::statsCopy() {
  std::lock_guard lock(mu_);
  return stats_;
}

void Monitor::Flush() {
  std::lock_guard run(runMu_);
  saveIfDue(std::chrono::system_clock::now(), true);
}

// ---- ledger ----

void Bucket::trim() {
  if (hosts.size() <= kBucketHosts) return;
  std::vector<std::pair<HostKey, int64_t>> kv(hosts.begin(), hosts.end());
  // Moves the 60 largest to the front without sorting them fully. Only host detail is lost; the
  // group sums keep the bytes of dropped hosts.
  std::nth_element(kv.begin(), kv.begin() + kBucketHosts, kv.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  kv.resize(kBucketHosts);
  hosts = std::map<HostKey, int64_t>(kv.begin(), kv.end());
}

Bucket& Ring::at(SysTime t) {
  auto since = t.time_since_epoch();
  auto n = since / step;
  // Division rounds towards zero: with 10 s steps, -5 s gives 0 and is corrected to -1, a bucket
  // starting at -10 s.
  if (since.count() < 0 && n * step != since) n -= 1;  // floor before 1970
  SysTime start = SysTime(std::chrono::duration_cast<SysTime::duration>(n * step));
  // A time before the newest bucket is counted in that bucket, which keeps the starts strictly
  // increasing.
  if (!b.empty() && start <= b.back().start) return b.back();
  if (!b.empty()) b.back().trim();
  b.push_back(Bucket{.start = start});
  while (b.size() > keep) b.pop_front();
  return b.back();
}

void Ledger::addBytes(SysTime t, int64_t bytes, const HostKey& k) {
  if (bytes < 1) return;
  for (Ring* r : {&fine, &coarse}) {
    Bucket& bk = r->at(t);
    bk.groups[k.Group] += bytes;
    bk.hosts[k] += bytes;
  }
}

void Ledger::addBlocked(SysTime t) {
  fine.at(t).blocked++;
  coarse.at(t).blocked++;
}

void Ledger::addFailed(SysTime t) {
  fine.at(t).failed++;
  coarse.at(t).failed++;
}

UsageReport Monitor::Usage(Duration range, int n) {
  SysTime now = std::chrono::system_clock::now();
  std::lock_guard lock(mu_);
  // The fine ring spans 60 buckets of 10 s, exactly 10 minutes; longer ranges need the coarse one.
  const Ring& r = range > 10min ? ledger_.coarse : ledger_.fine;
  UsageReport out;
  SysTime start = now - std::chrono::duration_cast<SysTime::duration>(range);
  out.Since = std::max(start, ledger_.since);
  std::map<HostKey, int64_t> hosts;
  for (const Bucket& b : r.b) {
    // A bucket that began before the range is left out whole: with a start at 11:50:05, the bucket
    // of 11:50:00 is skipped.
    if (b.start < start) continue;
    for (const auto& [g, v] : b.groups) out.ByGroup[g] += v;
    if (n != 0)
      for (const auto& [k, v] : b.hosts) hosts[k] += v;
    out.Blocked += b.blocked;
    out.Failed += b.failed;
  }
  for (auto& [k, v] : hosts) out.Hosts.push_back(HostUse{k, v});
  std::stable_sort(out.Hosts.begin(), out.Hosts.end(), [](const HostUse& a, const HostUse& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    return a.Key.Host < b.Key.Host;
  });
  // A negative n returns all hosts, and 0 returns none.
  if (n >= 0 && static_cast<size_t>(n) < out.Hosts.size()) out.Hosts.resize(n);
  return out;
}

}  // namespace zorel::monitor
