/*
 * Builds a made-up but coherent application state for rendering the window without a running core.
 * The snapshot holds the routes, nodes and providers, and the tick generator gives traffic figures
 * computed from an index. fixtureUI joins them: it registers the fonts, creates the UI from the
 * snapshot and feeds it a history of ticks. Times come from a replaceable clock shared under a
 * mutex, so for repeatable output that clock has to be set before the snapshot and the ticks are
 * built.
 */
#include "ui/window/skinrender/fixture.h"

#include <QByteArray>
#include <QFontDatabase>

#include <unistd.h>

#include <cmath>
#include <mutex>

#include "app/app.h"
#include "base/files.h"

#include "ui/base/skin/skins.h"
#include "ui/window/render.h"

namespace zorel::ui::skinrender {

namespace {

std::mutex gClockMu;
std::function<SysTime()> gClock;

// A zero-width space: it parts the display name from the provider without showing as a gap.
const char kZWSP[] = "\u200b";

app::Place Place(const char* country, const char* city, const char* flag, double lat, double lon) {
  app::Place p;
  p.Country = country;
  p.City = city;
  p.Flag = flag;
  p.Lat = lat;
  p.Lon = lon;
  return p;
}

app::Place HongKong() { return Place("HK", "香港", "🇭🇰", 22.3, 114.2); }
app::Place Tokyo() { return Place("JP", "东京", "🇯🇵", 35.7, 139.7); }
app::Place Singapore() { return Place("SG", "新加坡", "🇸🇬", 1.3, 103.8); }
app::Place LosAngeles() { return Place("US", "洛杉矶", "🇺🇸", 34.05, -118.24); }
app::Place Shanghai() { return Place("CN", "上海", "🇨🇳", 31.2, 121.5); }

// Builds the key that ties the data together: "香港 02" of provider "a" becomes the display name,
// the invisible space and "‹a". Routes, the exit and events refer to nodes by this string, so both
// arguments must match an entry of the node table exactly.
std::string Full(const std::string& display, const std::string& provider) { return display + kZWSP + "‹" + provider; }

constexpr int64_t kGiB = int64_t(1) << 30;

std::string ProgramDir() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. A failed
  // or empty read falls back to the current directory.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return DirName(std::string(buf, static_cast<size_t>(n)));
}

// The window's own faces, from the fonts folder beside the program (the same files the
// application registers at start), once per process.
void RegisterUIFonts() {
  static std::once_flag once;
  // A font that is missing or unreadable is skipped and the rest still load; call_once means it is
  // not tried again later in the process. Qt needs its GUI application object to exist before
  // fonts are added.
  std::call_once(once, [] {
    static const char* const kFiles[] = {"CaldenSans.ttf",          "Jost-500-Medium.ttf",     "Jost-600-Semi.ttf",
                                         "Jost-700-Bold.ttf",       "IBMPlexMono-Regular.ttf", "IBMPlexMono-Medium.ttf",
                                         "IBMPlexMono-SemiBold.ttf", "IBMPlexMono-Bold.ttf"};
    for (const char* file : kFiles) {
      auto path = app::fontPath(ProgramDir(), file);
      if (!path) continue;
      auto data = ReadFile(*path);
      if (!data) continue;
      QFontDatabase::addApplicationFontFromData(QByteArray(data->data(), static_cast<qsizetype>(data->size())));
    }
  });
}

}  // namespace

// An empty function brings the system clock back.
void SetFixtureClock(std::function<SysTime()> now) {
  std::lock_guard lk(gClockMu);
  gClock = std::move(now);
}

SysTime FixtureNow() {
  std::lock_guard lk(gClockMu);
  // The clock runs while the mutex is held, so it must not call FixtureNow or SetFixtureClock
  // itself.
  return gClock ? gClock() : std::chrono::system_clock::now();
}

SysTime DemoMoment() {
  // 2026-12-01T09:41:00Z
  return SysTime(std::chrono::seconds(1796118060));
}

// A sawtooth, not a sine: the value climbs from 1 to just under 4.15 over each 6.283 of x, then
// drops back to 1. For x = 7 the remainder is 0.717 and the result about 1.36. Using floor keeps
// negative x in the same range.
float wave(float x) {
  const float turn = 6.283f;
  float cut = x - std::floor(x / turn) * turn;
  return cut / 2 + 1;
}

Tick DemoTick::View() const {
  Tick t;
  t.Down = Down;
  t.Up = Up;
  t.Memory = Memory;
  t.Active = Active;
  t.ByRoute = ByRoute;
  // These lists fill the target structs by position, so the order here must follow the order of
  // their fields.
  for (const auto& a : Apps) t.Apps.push_back({a.App, a.Host, a.Route, a.Down, a.Up, a.Conns});
  for (const auto& e : Events) t.Events.push_back({e.At, e.Text, e.Route, e.Node, e.Failed});
  t.Failed = Failed;
  t.TodayDown = TodayDown;
  t.TodayUp = TodayUp;
  t.MonthDown = MonthDown;
  return t;
}

app::Snapshot fixture() {
  // Read once, so both provider update times below count back from the same instant.
  SysTime now = FixtureNow();
  app::Snapshot s;
  s.State = "ok";
  s.Core.State = "running";
  s.Core.Version = "v1.19.33";
  s.Mode = "rule";
  s.RuleCount = 79;
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  s.Takeover.Tun.Status = "install";
  s.Takeover.Port = 7899;
  s.Takeover.Bypass = {"localhost", "127.0.0.1", "*.local", "192.168.0.0/16"};

  struct R {
    const char *id, *name, *summary;
    int rules;
    bool autoPick, direct, reject;
    double share;
    std::string node;
  };
  // The shares add up to 1. A route's node must also stand in the node table below; the direct and
  // reject routes name none.
  const R routes[] = {
      {"default", "其他流量", "没命中任何规则的流量", 1, true, false, false, 0.31, Full("香港 03 IPLC", "a")},
      {"ai", "AI 服务", "OpenAI · Claude · Gemini · Perplexity 等", 26, false, false, false, 0.08, Full("洛杉矶 VPS", "c")},
      {"media", "流媒体", "YouTube · Netflix · Spotify · Disney+ 等", 10, false, false, false, 0.52, Full("新加坡 01", "a")},
      {"dev", "开发", "GitHub · npm · Docker · PyPI · Go 等", 24, true, false, false, 0.04, Full("东京 01", "a")},
      {"direct", "直连", "国内网站 · 局域网", 4, false, true, false, 0.05, ""},
      {"reject", "拦截", "命中规则的连接会被拒绝", 0, false, true, true, 0, ""},
  };
  for (const auto& r : routes) {
    app::RouteView v;
    v.ID = r.id;
    v.Name = r.name;
    v.Summary = r.summary;
    v.Rules = r.rules;
    v.Auto = r.autoPick;
    v.Direct = r.direct;
    v.Reject = r.reject;
    v.Share = r.share;
    v.Node = r.node;
    s.Routes.push_back(v);
  }

  struct N {
    const char *display, *provider, *type;
    int64_t delay;
    std::vector<int64_t> history;
    std::optional<app::Place> place;
    const char* source;
  };
  // The table covers the special cases too: 东京 02 has delay 0 though it is marked as tested, and
  // Relay-7 has no place, with "unknown" as its source.
  const N nodes[] = {
      {"香港 03 IPLC", "a", "Shadowsocks", 41, {41, 49, 36, 44, 41, 53, 39, 41, 45, 35}, HongKong(), "probe"},
      {"香港 02", "a", "Trojan", 64, {64, 72, 59, 67, 64, 76, 62, 64, 68, 58}, HongKong(), "probe"},
      {"香港 01", "b", "Trojan", 72, {72, 80, 67, 75, 72, 84, 70, 72, 76, 66}, HongKong(), "name"},
      {"东京 01", "a", "VMess", 118, {118, 126, 113, 121, 118, 130, 116, 118, 122, 112}, Tokyo(), "probe"},
      {"东京 02", "a", "VMess", 0, {0, 0, 120, 0, 0}, Tokyo(), "name"},
      {"新加坡 01", "a", "Shadowsocks", 143, {143, 151, 138, 146, 143, 155, 141, 143, 147, 137}, Singapore(), "probe"},
      {"洛杉矶 VPS", "c", "Hysteria2", 168, {168, 176, 163, 171, 168, 180, 166, 168, 172, 162}, LosAngeles(), "probe"},
      {"Relay-7 专线", "d", "VLESS", 212, {212, 220, 207, 215, 212, 224, 210, 212, 216, 206}, std::nullopt, "unknown"},
  };
  for (const auto& n : nodes) {
    app::NodeView v;
    v.Name = Full(n.display, n.provider);
    v.Display = n.display;
    v.Provider = n.provider;
    v.Type = n.type;
    v.UDP = true;
    v.Tested = true;
    v.Delay = n.delay;
    v.History = n.history;
    v.Where.edit().Place = n.place;
    v.Where.edit().Source = n.source;
    s.Nodes.push_back(v);
  }

  auto usage = [](int64_t down, int64_t total) {
    return Json{{"upload", 0}, {"download", down}, {"total", total}, {"expire", 0}};
  };
  app::ProviderView a;
  a.ID = "a", a.Name = "服务商 A", a.Kind = "subscription", a.Source = "https://sub.example.com/api/v1/client/…";
  // The node counts are written by hand and not taken from the table: this provider claims 42
  // while the table lists five of its nodes.
  a.Enabled = true, a.AutoUpdate = 12, a.AutoUpdateMinutes = 720, a.Nodes = 42;
  a.UpdatedAt = FormatRFC3339(now - std::chrono::minutes(10), true);
  a.Usage = usage(31 * kGiB, 100 * kGiB);
  app::ProviderView b;
  b.ID = "b", b.Name = "服务商 B", b.Kind = "subscription", b.Source = "https://example.net/link/…";
  b.Enabled = true, b.Nodes = 18;
  b.UpdatedAt = FormatRFC3339(now - std::chrono::hours(72), true);
  b.Usage = usage(188 * kGiB, 200 * kGiB);
  app::ProviderView c;
  c.ID = "c", c.Name = "自建 · 洛杉矶 VPS", c.Kind = "link", c.Enabled = true, c.Nodes = 1;
  app::ProviderView d;
  d.ID = "d", d.Name = "朋友分享的专线", d.Kind = "link", d.Enabled = true, d.Nodes = 1;
  // The order matters, because the next line reaches provider b by its index 1.
  s.Providers = {a, b, c, d};
  s.Providers[1].Warn = "quota";  // 188 of 200 GiB used
  app::Exit exit;
  // The same node as the default route uses, with the place its table entry has, so the exit and
  // the route agree.
  exit.Node = Full("香港 03 IPLC", "a");
  exit.Where.Place = HongKong();
  exit.Where.Source = "probe";
  s.Exit = exit;
  app::Located you;
  you.Place = Shanghai();
  you.Source = "probe";
  s.You = you;
  return s;
}

DemoTick fixtureTick(int i) {
  // A smaller divisor makes the sawtooth repeat sooner: dev, with 3, restarts about every 19
  // ticks, and media, with 13, about every 82. The mixed periods keep the routes from moving in
  // step.
  auto w = [&](float div) { return double(wave(float(i) / div)); };
  DemoTick t;
  t.ByRoute["default"] = int64_t(400000 * w(9));
  t.ByRoute["ai"] = int64_t(100000 * w(4));
  t.ByRoute["media"] = int64_t(720000 * w(13));
  t.ByRoute["dev"] = int64_t(60000 * w(3));
  t.ByRoute["direct"] = int64_t(70000 * w(6));
  // Summing the routes ties the total to its parts: at i = 0 each w is 1, so the five routes add
  // 1350000.
  for (const auto& [k, v] : t.ByRoute) t.Down += v;
  t.Up = int64_t(60000 * w(5));
  t.Active = 58;
  t.TodayDown = 2422210560;
  t.TodayUp = 195035136;
  t.MonthDown = 51539607552;
  // The apps, like the day and month totals, do not depend on i; between ticks only the route
  // rates, Down and Up follow the index.
  t.Apps = {{"Arc", "www.youtube.example", "media", 1210000, 0, 18},
            {"Docker", "registry.docker.example", "dev", 210000, 0, 6},
            {"Claude", "api.claude.example", "ai", 84000, 0, 4},
            {"Slack", "app.slack.example", "default", 12000, 0, 3}};
  SysTime now = FixtureNow();
  t.Events = {{"Arc → video.cdn.example", "media", Full("新加坡 01", "a"), now, false},
              {"Claude → api.claude.example", "ai", Full("洛杉矶 VPS", "c"), now, false},
              {"git → github.example:22", "dev", Full("东京 01", "a"), now, false},
              {"Arc → social.example", "default", "", now, true}};
  return t;
}

std::shared_ptr<UI> fixtureUI(const settings::Settings& set, bool dark, int width, int height) {
  app::Snapshot snap = fixture();
  snap.Settings = set;
  RenderOptions o;
  o.width = width;
  o.height = height;
  o.dark = dark;
  o.lang = set.Language.empty() ? "zh" : set.Language;
  o.skin = set.Skin;
  o.accent = set.Accent;
  // Done before the UI is created, so the faces are there when it first needs them.
  RegisterUIFonts();
  auto ui = FixtureUI(snap, o);
  // Runs oldest to newest, which leaves tick 89 as the current one and as the last history entry.
  // Anything already in the history is pushed out at the front by the cap of 90.
  for (int i = 0; i < 90; i++) {
    Tick t = fixtureTick(i).View();
    ui->setTick(t);
    ui->home.hist.push_back(t);
    while (ui->home.hist.size() > 90) ui->home.hist.pop_front();
  }
  // The history is changed in place, so its version is raised to tell those who watch it; once
  // after the loop is enough for all 90 entries.
  ui->home.histVer.Set(ui->home.histVer.Peek() + 1);
  return ui;
}

}  // namespace zorel::ui::skinrender
