// The monitor's bookkeeping, fed with made-up core answers and log lines.
#include "monitor/monitor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "procinfo/finder.h"
#include "testing/testing.h"

namespace zorel::monitor {
namespace {

SysTime At(int64_t secs) { return SysTime(std::chrono::seconds(secs)); }

// Local noon of today, shifted by days.
SysTime Noon(int days = 0) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = 12;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_mday += days;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

mihomo::Connection C(std::string id, int64_t down, int64_t up, std::vector<std::string> chains = {"n1", "proxy"},
                     std::string host = "example.com") {
  mihomo::Connection c;
  c.id = std::move(id);
  c.download = down;
  c.upload = up;
  c.chains = std::move(chains);
  c.metadata.host = std::move(host);
  c.metadata.network = "TCP";
  c.metadata.destinationPort = "443";
  c.metadata.sourceIP = "127.0.0.1";
  c.metadata.sourcePort = "50000";
  c.start = At(1000);
  return c;
}

mihomo::Snapshot S(std::vector<mihomo::Connection> cs, int64_t down = 0, int64_t up = 0) {
  mihomo::Snapshot s;
  s.connections = std::move(cs);
  s.downloadTotal = down;
  s.uploadTotal = up;
  s.memory = 4096;
  return s;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  testing::TempDir tmp_;
};

TEST_F(MonitorTest, PollsTurnIntoRatesClosedConnectionsAndTotals) {
  Monitor m("");
  m.setSkipGroup("KAVO-PROBE");
  SysTime t0 = Noon();
  // First poll: bytes moved before the run are not rates.
  m.apply(S({C("a", 1000, 100), C("a", 9, 9), C("r", 5, 5, {"REJECT"}), C("p", 5, 5, {"x", "KAVO-PROBE"})}, 5000, 500), t0);
  Totals t = m.Now();
  EXPECT_EQ(t.Active, 1);
  EXPECT_EQ(t.Down, 0);
  EXPECT_EQ(t.Memory, 4096);
  EXPECT_EQ(t.TodayDown, 5000);  // the first answer in the monitor's life counts whole
  EXPECT_EQ(t.TodayUp, 500);
  ASSERT_EQ(m.Events(0).size(), 1u);

  // Two seconds later: a grew by 2000, b is new and counts whole.
  m.apply(S({C("a", 3000, 300), C("b", 400, 0, {})}, 7400, 700), t0 + 2s);
  t = m.Now();
  EXPECT_EQ(t.Down, 1200);  // (2000 + 400) / 2
  EXPECT_EQ(t.Up, 100);
  EXPECT_EQ(t.ByGroup["proxy"], 1000);
  EXPECT_EQ(t.ByGroup["DIRECT"], 200);
  EXPECT_EQ(t.GroupBytes["proxy"], 2000);
  EXPECT_EQ(t.TodayDown, 7400);
  auto conns = m.Conns();
  ASSERT_EQ(conns.size(), 2u);
  for (const auto& c : conns) {
    EXPECT_EQ(c.Status, "active");
    EXPECT_EQ(c.App, "Unknown");
    EXPECT_EQ(c.Network, "tcp");
    EXPECT_EQ(c.Port, 443);
  }

  // A failed poll zeroes the rates and keeps the connections.
  m.pollFailed();
  t = m.Now();
  EXPECT_EQ(t.Down, 0);
  EXPECT_EQ(t.Active, 2);
  EXPECT_EQ(t.ByGroup["proxy"], 0);

  // The core restarted: its total starts below the last one and counts whole; a is closed.
  m.apply(S({C("b", 400, 0, {})}, 100, 10), t0 + 4s);
  t = m.Now();
  EXPECT_EQ(t.TodayDown, 7500);
  EXPECT_EQ(t.MonthDown, 7500);
  EXPECT_EQ(t.Active, 1);
  conns = m.Conns();
  ASSERT_EQ(conns.size(), 2u);
  int closed = 0;
  for (const auto& c : conns)
    if (c.ID == "a") {
      closed++;
      EXPECT_EQ(c.Status, "closed");
      EXPECT_EQ(c.End, t0 + 4s);
    }
  EXPECT_EQ(closed, 1);

  // The end of a run closes the rest; the totals survive.
  m.stop(t0 + 5s);
  t = m.Now();
  EXPECT_EQ(t.Active, 0);
  EXPECT_TRUE(t.ByGroup.empty());
  EXPECT_EQ(t.TodayDown, 7500);
}

TEST_F(MonitorTest, ListsStayBounded) {
  Monitor m("");
  SysTime t0 = Noon();
  for (int i = 0; i < 700; i++) {
    m.apply(S({C("c" + std::to_string(i), 1, 1)}), t0 + std::chrono::seconds(i));
  }
  m.stop(t0 + 1000s);
  EXPECT_LE(m.Conns().size(), 300u);
  EXPECT_LE(m.Events(0).size(), 200u);
  EXPECT_EQ(m.Events(5).size(), 5u);
  for (int i = 0; i < 4000; i++) m.addLog("debug", "line " + std::to_string(i), t0);
  auto logs = m.Logs(0);
  EXPECT_EQ(logs.size(), 2000u);
  EXPECT_EQ(logs.back().Seq, 4000u);
  EXPECT_TRUE(m.Logs(logs.back().Seq).empty());
  EXPECT_EQ(m.Logs(3998).size(), 2u);
}

TEST_F(MonitorTest, OutsideTextIsCutAndCleaned) {
  Monitor m("");
  m.addLog("info", "evil\x1b[2J\x07 line\x7f\xc2\x9b end \xff", Noon());
  std::string huge(100000, 'x');
  m.addLog("info", huge, Noon());
  auto logs = m.Logs(0);
  ASSERT_EQ(logs.size(), 2u);
  for (unsigned char ch : logs[0].Text) {
    EXPECT_GE(ch, 0x20);
    EXPECT_NE(ch, 0x7f);
  }
  EXPECT_NE(logs[0].Text.find("line"), std::string::npos);
  EXPECT_EQ(logs[1].Text.size(), kMaxLogText);

  auto c = C(std::string("id"), 1, 1, {std::string(5000, 'g')}, "bad\nhost\x1b");
  c.metadata.process = "app\r";
  m.apply(S({c}), Noon());
  auto conns = m.Conns();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0].Host, "bad host ");
  EXPECT_EQ(conns[0].App, "app ");
  EXPECT_EQ(conns[0].Chains[0].size(), kMaxField);
  // Multi-byte characters are never split.
  EXPECT_EQ(CleanText("ééé", 5), "éé");
}

// Text from the core is kept as it came when it is printable ASCII within its bound, and cut
// or cleaned otherwise, the same whichever way it took.
TEST_F(MonitorTest, CleanTextKeepsPlainTextAndMendsTheRest) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  for (const auto& [in, max, want] : std::vector<Case>{
           {"example.com", 11, "example.com"},
           {"example.com", 10, "example.co"},
           {"", 4, ""},
           {"tab\there", 16, "tab here"},
           {"del\x7f", 8, "del "},
           {"esc\x1b[2J", 16, "esc [2J"},
           {"c1 \xc2\x9b", 8, "c1  "},
           {"bad \xff", 8, "bad \xEF\xBF\xBD"},
           {"例え.テスト", 64, "例え.テスト"},
           {"例え.テスト", 7, "例え."},
           {"例え.テスト", 8, "例え."},
           {"ü~", 3, "ü~"},
       })
    EXPECT_EQ(CleanText(in, max), want) << in << " within " << max;
}

// A connection the monitor knows takes the core's path of each poll, cleaned and bounded, as a
// new one does.
TEST_F(MonitorTest, AKnownConnectionFollowsItsPath) {
  std::vector<std::string> long20;
  for (int i = 0; i < 20; i++) long20.push_back("s" + std::to_string(i));
  struct Case {
    std::string name;
    std::vector<std::string> first, then, want;
  };
  const std::vector<Case> cases = {
      {"unchanged", {"n1", "G"}, {"n1", "G"}, {"n1", "G"}},
      {"another node", {"n1", "G"}, {"n2", "G"}, {"n2", "G"}},
      {"a step more", {"n1", "G"}, {"n1", "G·auto", "G"}, {"n1", "G·auto", "G"}},
      {"a step less", {"n1", "G·auto", "G"}, {"n1", "G"}, {"n1", "G"}},
      {"now empty", {"n1", "G"}, {}, {}},
      {"a control character", {"n1", "G"}, {"n\x01", "G"}, {"n ", "G"}},
      {"the same control character again", {"n\x01", "G"}, {"n\x01", "G"}, {"n ", "G"}},
      {"its cleaned form, now plain", {"n\x01", "G"}, {"n ", "G"}, {"n ", "G"}},
      {"longer than is kept", {"n1", "G"}, long20,
       std::vector<std::string>(long20.begin(), long20.begin() + static_cast<std::ptrdiff_t>(kMaxChains))},
      {"the same long path again", long20, long20,
       std::vector<std::string>(long20.begin(), long20.begin() + static_cast<std::ptrdiff_t>(kMaxChains))},
  };
  for (const auto& c : cases) {
    Monitor m("");
    m.apply(S({C("a", 10, 1, c.first)}), Noon());
    m.apply(S({C("a", 20, 2, c.then)}), Noon() + 1s);
    auto conns = m.Conns();
    ASSERT_EQ(conns.size(), 1u) << c.name;
    EXPECT_EQ(conns[0].Chains, c.want) << c.name;
    EXPECT_EQ(conns[0].DownRate, 10) << c.name;
    // The rates go to the group the path ends in now.
    std::string group = c.want.empty() ? "DIRECT" : c.want.back();
    auto by = m.Now().ByGroup;
    EXPECT_EQ(by[group], 10) << c.name;
    EXPECT_EQ(by.size(), 1u) << c.name;
  }
}

TEST_F(MonitorTest, RejectedAndFailedLines) {
  Monitor m("");
  m.setSkipGroup("KAVO-PROBE");
  // The lines are from the last minute: the usage report below counts the last 10 minutes.
  SysTime t0 = std::chrono::system_clock::now() - 1min;
  const std::string rej = "[TCP] 192.168.1.5:52144(browser, uid=1000) --> 203.0.113.7:443 match DomainKeyword(ads) using REJECT";
  m.addLog("info", rej, t0);
  m.addLog("info", rej, t0 + 30s);     // a repeat
  m.addLog("warning", rej, t0 + 1s);   // wrong level
  auto conns = m.Conns();
  ASSERT_EQ(conns.size(), 1u);
  const Conn& b = conns[0];
  EXPECT_EQ(b.Status, "blocked");
  EXPECT_EQ(b.ID, "blocked-1");
  EXPECT_EQ(b.Network, "tcp");
  EXPECT_EQ(b.App, "browser");
  EXPECT_EQ(b.Host, "203.0.113.7");
  EXPECT_EQ(b.IP, "203.0.113.7");
  EXPECT_EQ(b.Port, 443);
  EXPECT_EQ(b.Rule, "DomainKeyword");
  EXPECT_EQ(b.Payload, "ads");
  EXPECT_EQ(b.Chains, std::vector<std::string>{"REJECT"});
  EXPECT_TRUE(m.Events(0).empty());

  m.addLog("error", "[UDP] dial HK 01 (match Match/) 10.0.0.2:5353 --> [2001:db8::1]:53 error: timeout", t0 + 2s);
  m.addLog("info", "[UDP] dial HK 01 (match Match/) 10.0.0.9:5353 --> [2001:db8::1]:53 error: timeout", t0 + 2s);
  m.addLog("error", "[TCP] dial KAVO-PROBE 10.0.0.2:1 --> x.com:443 error: refused", t0 + 2s);
  conns = m.Conns();
  ASSERT_EQ(conns.size(), 2u);
  const Conn& f = conns[0].Status == "failed" ? conns[0] : conns[1];
  EXPECT_EQ(f.Status, "failed");
  EXPECT_EQ(f.Chains, std::vector<std::string>{"HK 01"});
  EXPECT_EQ(f.Rule, "Match");
  EXPECT_EQ(f.Payload, "");
  EXPECT_EQ(f.Process, "");
  EXPECT_EQ(f.Host, "2001:db8::1");
  EXPECT_EQ(f.IP, "2001:db8::1");
  EXPECT_EQ(f.Port, 53);
  EXPECT_EQ(f.Error, "timeout");
  auto ev = m.Events(0);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].Failed);
  auto u = m.Usage(10min, -1);
  EXPECT_EQ(u.Blocked, 1);
  EXPECT_EQ(u.Failed, 1);
  EXPECT_EQ(m.Logs(0).size(), 6u);  // every line is kept

  auto d = parseDialFailure("[TCP] dial p 1.2.3.4:5(uid=0) --> host error: e");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Process, "");
  EXPECT_EQ(d->Host, "host");
  EXPECT_EQ(d->Port, 0);
}

TEST_F(MonitorTest, PathologicalLinesStayLinear) {
  Monitor m("");
  // Inputs that make a backtracking engine take exponential or quadratic time.
  std::string a = "[TCP] dial " + std::string(2000, ' ') + std::string(2000, '(') + " --> x error:";
  std::string b = "[TCP] " + std::string(1900, 'a') + "(" + std::string(100, '(') + " --> b match c( using REJEC";
  for (int i = 0; i < 200; i++) {
    m.addLog("error", a, Noon());
    m.addLog("info", b, Noon());
  }
  EXPECT_TRUE(m.Conns().empty());
}

TEST_F(MonitorTest, AppNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* want;
  } cases[] = {
      {"", "", "Unknown"},
      {"curl", "", "curl"},
      {"curl", "/usr/bin/curl", "curl"},
      {"", "/usr/bin/curl", "curl"},
      {"x", "/Applications/Safari.app/Contents/MacOS/Safari", "Safari"},
      {"", "C:\\Program Files\\app.exe", "app.exe"},
      {"", ".app/x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(appName(c.name, c.path), c.want) << c.path;
}

TEST_F(MonitorTest, StatsRollAndLoad) {
  SysTime today = Noon();
  Stats y;
  ASSERT_TRUE(y.roll(Noon(-1)));
  y.TodayDown = 10;
  y.TodayUp = 5;
  y.MonthDown = 99;
  std::string path = tmp_ / "stats.json";
  testing::WriteFile(path, encodeStats(y));
  EXPECT_EQ(testing::ReadFileOrDie(path).find(' '), std::string::npos);
  EXPECT_EQ(testing::ReadFileOrDie(path).back(), '}');
  Monitor m(path, today);
  Totals t = m.Now();
  EXPECT_EQ(t.TodayDown, 0);
  EXPECT_EQ(t.TodayUp, 0);
  Stats loaded = loadStats(path);
  bool sameMonth = loaded.Month == m.statsCopy().Month;
  EXPECT_EQ(t.MonthDown, sameMonth ? 99 : 0);
  // The roll at start is not written by itself.
  m.saveIfDue(today, true);
  EXPECT_EQ(loadStats(path), y);

  Stats old;
  old.roll(Noon(-40));
  old.MonthDown = 7;
  testing::WriteFile(path, encodeStats(old));
  Monitor m2(path, today);
  EXPECT_EQ(m2.Now().MonthDown, 0);

  // Unknown keys are ignored.
  testing::WriteFile(path, R"({"date":"2020-01-01","todayDown":1,"extra":[1,2]})");
  EXPECT_EQ(loadStats(path).TodayDown, 1);
}

TEST_F(MonitorTest, BrokenStatsAreKeptAside) {
  std::string path = tmp_ / "stats.json";
  testing::WriteFile(path, "{\"date\":\"2026-");
  Monitor m(path);
  EXPECT_EQ(m.Now().TodayDown, 0);
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(testing::ReadFileOrDie(path + ".broken"), "{\"date\":\"2026-");
}

TEST_F(MonitorTest, SavesAreThrottledAndWhole) {
  std::string path = tmp_ / "sub/stats.json";
  Monitor m(path);
  SysTime t0 = Noon();
  m.apply(S({}, 100, 10), t0);
  m.saveIfDue(t0, false);
  ASSERT_TRUE(PathExists(path));
  EXPECT_EQ(loadStats(path).TodayDown, 100);
  m.apply(S({}, 200, 10), t0 + 3s);
  m.saveIfDue(t0 + 3s, false);
  EXPECT_EQ(loadStats(path).TodayDown, 100);  // not due yet
  m.saveIfDue(t0 + 3s, true);
  EXPECT_EQ(loadStats(path).TodayDown, 200);
  EXPECT_FALSE(PathExists(path + ".tmp"));

  // Nothing is written without a path: not even into the working folder.
  {
    std::string here = tmp_ / "here";
    ASSERT_TRUE(MakeDirs(here, 0700));
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    Monitor none("");
    none.apply(S({}, 100, 10), t0);
    none.saveIfDue(t0, true);
    none.Flush();
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_TRUE(std::filesystem::is_empty(here));
  }

  // A failed write stays dirty and is tried again: once the folder can be made, the same totals
  // are written without another poll.
  std::string blocked = tmp_ / "file";
  testing::WriteFile(blocked, "x");
  Monitor bad(blocked + "/stats.json");
  bad.apply(S({}, 100, 10), t0);
  bad.saveIfDue(t0, true);
  EXPECT_FALSE(PathExists(blocked + "/stats.json"));
  ASSERT_EQ(::unlink(blocked.c_str()), 0);
  bad.saveIfDue(t0 + 1s, true);
  ASSERT_TRUE(PathExists(blocked + "/stats.json"));
  EXPECT_EQ(loadStats(blocked + "/stats.json").TodayDown, 100);
}

TEST_F(MonitorTest, StatsSurviveKill9) {
  std::string path = tmp_ / "stats.json";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Monitor m(path);
    SysTime t = Noon();
    for (int64_t i = 1;; i++) {
      m.apply(S({}, i * 1000, i), t);
      m.saveIfDue(t, true);
    }
  }
  ASSERT_TRUE(testing::Eventually([&] { return PathExists(path); }, 10s, 1ms));
  std::this_thread::sleep_for(30ms);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  auto data = ReadFile(path);
  ASSERT_TRUE(data);
  auto j = ParseJson(*data);
  ASSERT_TRUE(j) << *data;
  EXPECT_GT(GetInt(*j, "todayDown"), 0);
  Monitor after(path);
  EXPECT_EQ(after.Now().TodayDown, GetInt(*j, "todayDown"));
  EXPECT_FALSE(PathExists(path + ".broken"));
}

TEST_F(MonitorTest, LedgerTrimsAndReports) {
  Ledger l;
  l.since = At(0);
  SysTime t = At(1000);
  for (int i = 0; i < 61; i++) l.addBytes(t, 100 + i, HostKey{"h" + std::to_string(i), "a", "g"});
  EXPECT_EQ(l.fine.b.back().hosts.size(), 61u);  // the newest is never trimmed
  l.addBytes(t + 10s, 1, HostKey{"late", "a", "g"});
  EXPECT_EQ(l.fine.b.front().hosts.size(), 60u);
  EXPECT_FALSE(l.fine.b.front().hosts.contains(HostKey{"h0", "a", "g"}));
  EXPECT_EQ(l.fine.b.front().groups["g"], 61 * 100 + 60 * 61 / 2);
  l.addBytes(t - 100s, 5, HostKey{"old", "a", "g"});  // late times land in the newest bucket
  EXPECT_EQ(l.fine.b.size(), 2u);
  for (int i = 0; i < 70; i++) l.addBlocked(t + std::chrono::seconds(20 + 10 * i));
  EXPECT_EQ(l.fine.b.size(), 60u);

  Monitor m("");
  SysTime now = std::chrono::system_clock::now();
  m.apply(S({C("1", 0, 0, {"g1"}, "b.com"), C("2", 0, 0, {"g1"}, "a.com"), C("3", 0, 0, {"g2"}, "c.com")}), now);
  m.apply(S({C("1", 50, 0, {"g1"}, "b.com"), C("2", 50, 0, {"g1"}, "a.com"), C("3", 80, 0, {"g2"}, "c.com")}), now + 1s);
  auto u = m.Usage(10min, -1);
  EXPECT_EQ(u.ByGroup["g1"], 100);
  EXPECT_EQ(u.ByGroup["g2"], 80);
  ASSERT_EQ(u.Hosts.size(), 3u);
  EXPECT_EQ(u.Hosts[0].Key.Host, "c.com");
  EXPECT_EQ(u.Hosts[1].Key.Host, "a.com");  // equal bytes: by host
  EXPECT_EQ(u.Hosts[2].Key.Host, "b.com");
  EXPECT_TRUE(m.Usage(10min, 0).Hosts.empty());
  EXPECT_EQ(m.Usage(11min, 1).Hosts.size(), 1u);
  EXPECT_EQ(m.Usage(11min, 1).ByGroup["g2"], 80);
}

TEST_F(MonitorTest, WakeAndTicksRunALoopAgainstNothing) {
  // A client pointed at a closed port: every poll fails, the loop still ticks and stops.
  auto port = testing::FreePort();
  auto client = mihomo::Client::TCP("127.0.0.1:" + std::to_string(port), "");
  Monitor m("");
  m.setEvery([] { return std::chrono::hours(1); });
  std::atomic<int> ticks{0};
  m.OnTick([&] { ticks++; });
  Context ctx = Context::WithCancel(Context::Background());
  std::thread t([&] { m.RunFed(ctx, *client); });
  ASSERT_TRUE(testing::Eventually([&] { return ticks >= 1; }, 10s));
  m.Wake();
  ASSERT_TRUE(testing::Eventually([&] { return ticks >= 2; }, 10s));
  ctx.Cancel();
  t.join();
  EXPECT_GE(ticks.load(), 3);
}

TEST(ProcInfo, FindAnswersNothingHere) {
  procinfo::Finder f(250ms);
  for (const char* net : {"TCP", "tcp4", "", "tcp", "udp"}) EXPECT_EQ(f.Find(net, "127.0.0.1:80"), "") << net;
  EXPECT_EQ(f.Find("tcp", "not an address"), "");
  auto mine = procinfo::running();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  std::string me(self, static_cast<size_t>(n));
  EXPECT_NE(std::find(mine.begin(), mine.end(), me), mine.end());
}

// A /proc of the test's making: which entries give a program, in which order, and in what form.
TEST(ProcInfo, RunningReadsEveryProcessOfThisUser) {
  testing::TempDir t;
  namespace fs = std::filesystem;
  auto proc = [&](const std::string& pid, const std::string& exe) {
    fs::create_directories(t / pid);
    if (!exe.empty()) fs::create_symlink(exe, fs::path(t / pid) / "exe");
  };
  std::string deep = "/" + std::string(4094, 'd');  // the longest target a link can hold
  proc("10", "/usr/bin/env");
  proc("11", "");                     // a kernel thread: no executable
  proc("13", "/usr/bin/env");         // the same program again: listed again
  proc("9", "/usr/bin/true");         // name order: after 13
  proc("14", "/opt/tool (deleted)");  // replaced on disk while it runs
  proc("141", "/opt/x(deleted)");     // no space before the word: kept as it is
  proc("2", deep);
  fs::create_directories(t / "self");                // not a process
  fs::create_directories(t / "net");                 // not a process
  fs::create_symlink(t / "gone-away", t / "15");     // ended between the listing and the read
  proc("16", "/usr/bin/passwd");                     // another user's (only root can make one here)
  if (::chown((t / "16").c_str(), 65534, 65534) != 0) fs::remove_all(t / "16");
  EXPECT_EQ(procinfo::running(t.path()),
            (std::vector<std::string>{"/usr/bin/env", "/usr/bin/env", "/opt/tool", "/opt/x(deleted)", deep, "/usr/bin/true"}));
  // A folder that is not there lists nothing.
  EXPECT_TRUE(procinfo::running(t / "none").empty());
}

}  // namespace
}  // namespace zorel::monitor
