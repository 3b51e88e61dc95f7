// The controller without a running core: construction, the settings change's checks and
// roll-back, busy keys and emission, the snapshot's shape, quitting, and the pure helpers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <cstring>
#include <stdexcept>

#include "app/agent_hosts.h"
#include "app/app.h"
#include "app/daemon.h"
#include "app/handover.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "platform/memory.h"
#include "settings/settings.h"
#include "skin/builtin.h"
#include "skin/registry.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Timers that fire only when the test says so.
class ManualTimers : public Timers {
 public:
  void After(Duration, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    armed_.push_back(std::move(fn));
  }
  size_t Armed() {
    std::lock_guard lock(mu_);
    return armed_.size();
  }
  void FireAll() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mu_);
      now.swap(armed_);
    }
    for (auto& f : now) f();
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> armed_;
};

using testing::Eventually;

// Collects log lines (without their time stamps) for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line.size() > 20 ? line.substr(20) : line);
    });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  int Count(std::string_view prefix) {
    int n = 0;
    for (const auto& l : Lines())
      if (l.starts_with(prefix)) n++;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Holds a loopback TCP port open.
class Holder {
 public:
  Holder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Holder() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Controller {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  ManualTimers timers;
  std::unique_ptr<App> app;
  explicit Controller(Services svc = {}, std::shared_ptr<Frontend> fe = nullptr) {
    i18n::Set("en");
    testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data",
                                 .resourcesDir = tmp / "res",
                                 .services = std::move(svc),
                                 .frontend = std::move(fe),
                                 .timers = &timers});
    EXPECT_TRUE(a) << a.error().message();
    if (a) app = std::move(*a);
  }
  ~Controller() {
    if (app) app->shutdown();
  }
  std::string SettingsFile() { return testing::ReadFileOrDie(tmp / "data/settings.json"); }
};

TEST(Controller, ConstructionUsesTheCoreVariableAndMakesTheStores) {
  Controller c;
  ASSERT_TRUE(c.app);
  EXPECT_EQ(c.app->coreBin(), c.tmp / "no-core");  // taken even though it does not exist
  EXPECT_TRUE(PathExists(c.tmp / "data/providers"));
  EXPECT_TRUE(PathExists(c.tmp / "data/core"));
  EXPECT_GT(c.app->probePort(), 0);
  // An ordinary user's TUN copy sits in the root-owned folder the install step makes.
  std::string tun = ::geteuid() == 0 ? c.tmp / "no-core" : c.tmp / "data/bin/tun/no-core";
  EXPECT_EQ(c.app->tunBin(), tun);
  EXPECT_EQ(c.app->core().Status().state, "stopped");
}

TEST(Controller, RejectedChangesLeaveSettingsUntouched) {
  Controller c;
  ASSERT_TRUE(c.app);
  // Make sure a saved file exists to compare against.
  ASSERT_TRUE(c.app->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#112233"; }));
  std::string before = c.SettingsFile();
  Holder taken;
  struct Case {
    std::string name;
    std::function<void(settings::Settings&)> edit;
    std::string want;
  };
  int probe = c.app->probePort();
  auto freePort = core::FreePort();
  ASSERT_TRUE(freePort);
  int extra = *freePort;
  std::vector<Case> cases = {
      {"invalid", [](settings::Settings& s) { s.MixedPort = 70000; }, ""},
      {"probe port", [&](settings::Settings& s) { s.HTTPPort = probe; },
       Sprintf("Port %d is taken by Zorel itself", probe)},
      {"busy port", [&](settings::Settings& s) { s.SocksPort = taken.port(); },
       Sprintf("Port %d is taken by another program", taken.port())},
      {"extra port without route",
       [&](settings::Settings& s) {
         s.ExtraPorts = std::vector<core::ExtraPort>{{.Port = extra, .Route = "nowhere", .Lan = false}};
       },
       Sprintf("Port %d points at a route group that doesn't exist: nowhere", extra)},
  };
  for (const auto& tc : cases) {
    auto st = c.app->updateSettingsAnd(tc.edit);
    ASSERT_FALSE(st) << tc.name;
    if (!tc.want.empty()) {
      EXPECT_EQ(st.error().message(), tc.want) << tc.name;
    }
    EXPECT_EQ(c.SettingsFile(), before) << tc.name;
  }
}

TEST(Controller, AppOnlyChangeSavesWithoutBuildingAConfiguration) {
  Controller c;
  ASSERT_TRUE(c.app);
  LogCapture logs;
  std::vector<std::string> pendingDuringEdit;
  ASSERT_TRUE(c.app->updateSettingsAnd([&](settings::Settings& s) {
    s.Accent = "#445566";
    pendingDuringEdit = c.app->snapshot().Pending;
  }));
  EXPECT_EQ(pendingDuringEdit, std::vector<std::string>{"settings"});
  EXPECT_EQ(c.app->settings().Get().Accent, "#445566");
  EXPECT_EQ(logs.Count("zorel: config"), 0);
  EXPECT_FALSE(PathExists(c.tmp / "data/core/config.next.yaml"));
  EXPECT_TRUE(c.app->snapshot().Pending.empty());
}

TEST(Controller, RefusedConfigurationRollsTheSettingsBack) {
  Controller c;  // the core cannot even be checked: every apply fails
  ASSERT_TRUE(c.app);
  ASSERT_TRUE(c.app->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#445566"; }));
  std::string before = c.SettingsFile();
  LogCapture logs;
  auto st = c.app->updateSettingsAnd([](settings::Settings& s) {
    s.Language = "zh";
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "example.com", .Route = "direct"});
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(c.SettingsFile(), before);
  EXPECT_EQ(i18n::Lang(), "en");
  EXPECT_TRUE(c.app->settings().Get().Rules.empty());
  // The new configuration and then the old one were tried.
  EXPECT_EQ(logs.Count("zorel: config not applied"), 2);
  auto next = ReadFile(c.tmp / "data/core/config.next.yaml");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->find("example.com"), std::string::npos);
}

// Undoing a failed change puts back only what that change changed: what another writer
// changed meanwhile (a member beside it, or another member of the same record) stays.
TEST(Controller, UndoingAChangeKeepsWhatOthersChangedMeanwhile) {
  settings::Settings before = settings::Defaults().Clone();
  before.Nearby.Name = "desk";
  before.Accent = "#111111";
  using Edit = std::function<void(settings::Settings&)>;
  struct Case {
    const char* name;
    Edit change, meanwhile, want;
  };
  const Edit none = [](settings::Settings&) {};
  const std::vector<Case> cases = {
      {"alone", [](auto& s) { s.LogLevel = "debug"; }, none, none},
      {"beside it", [](auto& s) { s.LogLevel = "debug"; }, [](auto& s) { s.Nearby.Name = "laptop"; },
       [](auto& s) { s.Nearby.Name = "laptop"; }},
      {"in the same record", [](auto& s) { s.Nearby.ID = "abc"; }, [](auto& s) { s.Nearby.Name = "laptop"; },
       [](auto& s) { s.Nearby.Name = "laptop"; }},
      {"the same member, set again since", [](auto& s) { s.Accent = "#222222"; }, [](auto& s) { s.Accent = "#333333"; },
       [](auto& s) { s.Accent = "#333333"; }},
      {"a list", [](auto& s) { s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "a.example", .Route = "direct"}); },
       [](auto& s) { s.Gateway = true; }, [](auto& s) { s.Gateway = true; }},
      {"a member the change added", [](auto& s) { s.WebDAVKeepBackups = 3; }, [](auto& s) { s.Mode = "global"; },
       [](auto& s) { s.Mode = "global"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings after = before.Clone();
    c.change(after);
    settings::Settings now = after.Clone();
    c.meanwhile(now);
    settings::Settings want = before.Clone();
    c.want(want);
    EXPECT_EQ(settings::Encode(undoChange(now, before, after)), settings::Encode(want));
  }
}

// A change saves only what it changed: a member another writer stored straight into the
// settings while the change was on its way (the takeover's switches, the gateway, the nearby
// name, the imported routing cleared with its provider) keeps that writer's value.
TEST(Controller, AChangeKeepsWhatAnotherWriterStoredMeanwhile) {
  Controller c;
  ASSERT_TRUE(c.app);
  using Edit = std::function<void(settings::Settings&)>;
  struct Case {
    const char* name;
    Edit meanwhile;
    std::function<bool(const settings::Settings&)> kept;
  };
  const std::vector<Case> cases = {
      {"paused", [](auto& s) { s.Paused = false; }, [](const auto& s) { return !s.Paused; }},
      {"gateway", [](auto& s) { s.Gateway = true; }, [](const auto& s) { return s.Gateway; }},
      {"nearby name", [](auto& s) { s.Nearby.Name = "laptop"; },
       [](const auto& s) { return s.Nearby.Name == "laptop"; }},
      {"imported routing", [](auto& s) { s.ImportedRouting = "abc123"; },
       [](const auto& s) { return s.ImportedRouting == "abc123"; }},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string accent = "#11223" + std::to_string(n++);
    auto st = c.app->updateSettingsAnd([&](settings::Settings& s) {
      s.Accent = accent;
      // Lands after the change read the settings and before it saves them.
      ASSERT_TRUE(c.app->settings().Update(k.meanwhile));
    });
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(c.app->settings().Get().Accent, accent);
    EXPECT_TRUE(k.kept(c.app->settings().Get()));
    auto file = settings::Decode(c.SettingsFile());
    ASSERT_TRUE(file.err) << file.err.error().message();
    EXPECT_TRUE(k.kept(file.settings)) << "settings.json holds it too";
  }
}

// The pure merge behind it: the change's members over whatever the settings hold now.
TEST(Controller, ApplyingAChangeTakesOnlyItsOwnMembers) {
  settings::Settings before = settings::Defaults().Clone();
  before.Nearby.Name = "desk";
  before.Accent = "#111111";
  before.WebDAVKeepBackups = 3;
  using Edit = std::function<void(settings::Settings&)>;
  struct Case {
    const char* name;
    Edit change, meanwhile;
  };
  const Edit none = [](settings::Settings&) {};
  const std::vector<Case> cases = {
      {"alone", [](auto& s) { s.LogLevel = "debug"; }, none},
      {"beside it", [](auto& s) { s.LogLevel = "debug"; }, [](auto& s) { s.Gateway = true; }},
      {"in the same record", [](auto& s) { s.Nearby.ID = "abc"; }, [](auto& s) { s.Nearby.Name = "laptop"; }},
      {"a list", [](auto& s) { s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "a.example", .Route = "direct"}); },
       [](auto& s) { s.Paused = false; }},
      {"a member the change put back to its default", [](auto& s) { s.WebDAVKeepBackups = 0; },
       [](auto& s) { s.Mode = "global"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings after = before.Clone();
    c.change(after);
    settings::Settings now = before.Clone();
    c.meanwhile(now);
    settings::Settings want = after.Clone();
    c.meanwhile(want);
    EXPECT_EQ(settings::Encode(applyChange(now, before, after)), settings::Encode(want));
  }
  // The same member set by both: the change, saved last, wins.
  settings::Settings after = before.Clone();
  after.Accent = "#222222";
  settings::Settings now = before.Clone();
  now.Accent = "#333333";
  EXPECT_EQ(applyChange(now, before, after).Accent, "#222222");
}

// With nobody to receive it (the daemon), an emission still builds and judges the state, in
// its summary form.
TEST(Controller, EmissionWithoutReceiversStillBuildsTheSummary) {
  Controller c;
  ASSERT_TRUE(c.app);
  c.timers.FireAll();
  auto end = c.app->begin("add");
  EXPECT_EQ(c.timers.Armed(), 1u);
  c.timers.FireAll();
  Snapshot last;
  ASSERT_TRUE(c.app->latest(&last));
  EXPECT_TRUE(last.Summary);
  EXPECT_EQ(last.Pending, std::vector<std::string>{"add"});
  end();
}

TEST(Controller, BusyKeysAreASetAndEmissionCoalesces) {
  Controller c;
  ASSERT_TRUE(c.app);
  std::vector<std::pair<uint64_t, std::vector<std::string>>> got;
  std::mutex mu;
  c.app->onSnapshot([&](uint64_t seq, const Snapshot& s) {
    std::lock_guard lock(mu);
    got.push_back({seq, s.Pending});
  });
  c.timers.FireAll();  // whatever construction asked for
  got.clear();

  auto endA = c.app->begin("provider:x");
  auto endB = c.app->begin("provider:x");
  auto endC = c.app->begin("add");
  for (int i = 0; i < 10; i++) c.app->emit();
  EXPECT_EQ(c.timers.Armed(), 1u);
  c.timers.FireAll();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, (std::vector<std::string>{"add", "provider:x"}));

  // Nothing changed: built again, handed to nobody.
  c.app->emit();
  c.timers.FireAll();
  EXPECT_EQ(got.size(), 1u);

  endA();  // the first clear removes the key even though it was marked twice
  c.timers.FireAll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].second, std::vector<std::string>{"add"});
  EXPECT_GT(got[1].first, got[0].first);
  endB();
  endC();
  c.timers.FireAll();
  Snapshot last;
  uint64_t seq = 0;
  ASSERT_TRUE(c.app->latest(&last, &seq));
  EXPECT_TRUE(last.Pending.empty());
  EXPECT_EQ(seq, got.back().first);
}

// A controller speaks the saved language, ZOREL_LANG or not, and follows a change of it.
TEST(Controller, TheSavedLanguageDecidesAndAChangeOfItIsTaken) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", "ja"};
  ManualTimers timers;
  i18n::Set("zh");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .timers = &timers});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  EXPECT_EQ(i18n::OwnLang(), "en");
  ASSERT_TRUE(app->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#112233"; }));
  EXPECT_EQ(i18n::OwnLang(), "en");
  ASSERT_TRUE(app->updateSettingsAnd([](settings::Settings& s) { s.Language = "zh"; }));
  EXPECT_EQ(i18n::OwnLang(), "zh");
  app->shutdown();
  i18n::Set("en");
}

// What every face is handed speaks the instance's language, also when it was asked for by
// a command answered in another; that command's own reading of the state speaks its caller's.
TEST(Controller, SharedSnapshotSpeaksTheInstancesLanguage) {
  Controller c;  // English
  ASSERT_TRUE(c.app);
  auto otherTitle = [](const Snapshot& s) {
    for (const auto& r : s.Routes)
      if (r.ID == "default") return r.Name;
    return std::string("<no default route>");
  };
  std::mutex mu;
  std::vector<std::string> handed;
  c.app->onSnapshot([&](uint64_t, const Snapshot& s) {
    std::lock_guard lock(mu);
    handed.push_back(otherTitle(s));
  });
  {
    i18n::Scope caller("zh");
    EXPECT_EQ(otherTitle(c.app->snapshot()), "其他流量");
    c.app->refresh();
    c.app->emit();
    c.timers.FireAll();
  }
  c.timers.FireAll();
  std::lock_guard lock(mu);
  ASSERT_FALSE(handed.empty());
  for (const auto& t : handed) EXPECT_EQ(t, "Other");
  Snapshot last;
  ASSERT_TRUE(c.app->latest(&last));
  EXPECT_EQ(otherTitle(last), "Other");
}

// A window that records what reaches it.
class RecordingFrontend : public Frontend {
 public:
  bool hasUI() const override { return ui; }
  void setSnapshot(uint64_t seq, const std::shared_ptr<const Snapshot>&) override {
    std::lock_guard lock(mu);
    window.push_back(seq);
  }
  void refreshTray(uint64_t seq, const std::shared_ptr<const Snapshot>&) override {
    std::lock_guard lock(mu);
    tray.push_back(seq);
  }
  Status registerFont(const std::string& family, const std::string& data) override {
    std::lock_guard lock(mu);
    fonts.push_back(family + "=" + data);
    return Ok();
  }
  void showWindow() override { shown++; }
  std::atomic<bool> ui{false};
  std::atomic<int> shown{0};
  std::mutex mu;
  std::vector<uint64_t> window, tray;
  std::vector<std::string> fonts;
};

// The tray trim: a hide arms it, a show within the delay cancels it (and wakes the monitor),
// and a trim that fires drops the baked layers on the GUI loop and the process's free memory
// while the window stays hidden. An open settings or changelog window stops it before anything
// is posted; a GUI loop that does not answer within the second keeps its layers, and the memory
// is trimmed all the same.
TEST(Controller, TrayTrimFollowsHidingAndShowing) {
  struct TrimFrontend : RecordingFrontend {
    void post(std::function<void()> fn) override {
      posts++;
      if (!stuck) fn();
    }
    bool sideWindowOpen() const override { return side; }
    bool trimBakes() override {
      if (refuse) return false;
      trims++;
      return true;
    }
    std::atomic<int> trims{0}, posts{0};
    std::atomic<bool> side{false}, refuse{false}, stuck{false};
  };
  struct Woken : Monitor {
    void wake() override { wakes++; }
    std::atomic<int> wakes{0};
  };
  auto fe = std::make_shared<TrimFrontend>();
  auto mon = std::make_shared<Woken>();
  Controller c(Services{.monitor = mon}, fe);
  ASSERT_TRUE(c.app);
  enum Loop { kAnswers, kSaysNo, kStuck };
  struct Step {
    const char* name;
    std::vector<bool> events;  // shown (true) or hidden (false), in order
    bool side;                 // a settings or changelog window is open
    Loop loop;
    int posts, trims, memory;
  };
  const std::vector<Step> steps = {
      {"hidden", {false}, false, kAnswers, 1, 1, 1},
      {"hidden then shown again", {false, true}, false, kAnswers, 0, 0, 0},
      {"hidden twice: one trim", {false, false}, false, kAnswers, 1, 1, 1},
      {"shown, hidden, shown, hidden", {true, false, true, false}, false, kAnswers, 1, 1, 1},
      {"the settings window is open: nothing is posted", {false}, true, kAnswers, 0, 0, 0},
      {"the step finds a window opened meanwhile", {false}, false, kSaysNo, 1, 0, 0},
      {"the GUI loop does not answer in time", {false}, false, kStuck, 1, 0, 1},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    fe->trims = 0;
    fe->posts = 0;
    fe->side = st.side;
    fe->refuse = st.loop == kSaysNo;
    fe->stuck = st.loop == kStuck;
    int wakes = mon->wakes.load();
    uint64_t memory = platform::memoryTrims();
    int shows = 0;
    for (bool shown : st.events) {
      c.app->windowShownChanged(shown);
      shows += shown;
    }
    c.timers.FireAll();
    EXPECT_EQ(fe->posts.load(), st.posts);
    EXPECT_EQ(fe->trims.load(), st.trims);
    EXPECT_EQ(platform::memoryTrims() - memory, static_cast<uint64_t>(st.memory));
    EXPECT_EQ(mon->wakes.load() - wakes, shows) << "showing wakes the monitor at once";
  }
}

// A skin with one palette only sets the theme source whatever the appearance says.
TEST(Controller, ThemeSourceFollowsASinglePaletteSkin) {
  if (skin::All().empty()) { ASSERT_TRUE(skin::SetBuiltin(skin::BuiltinFS(), skin::BuiltinOrder())); }
  ASSERT_FALSE(skin::All().empty());
  settings::Settings s = settings::Defaults().Clone();
  s.Appearance = "light";
  for (const auto& pack : skin::All()) {
    s.Skin = pack->ID;
    std::string want = pack->Light && pack->Dark ? "light" : pack->Dark ? "dark" : "light";
    EXPECT_EQ(App::themeSource(s), want) << pack->ID;
  }
  s.Appearance = "system";
  s.Skin = "no such skin";
  auto all = skin::All();
  if (!all.empty() && all.front()->Light && all.front()->Dark) { EXPECT_EQ(App::themeSource(s), "system"); }
}

// A change sets the process's language to the saved one, even over a language the environment
// pinned at the start, and hands the window a theme only when the theme source moved.
TEST(Controller, AChangeSetsTheLanguageAndTheThemeOnlyWhenItsSourceMoves) {
  if (skin::All().empty()) { ASSERT_TRUE(skin::SetBuiltin(skin::BuiltinFS(), skin::BuiltinOrder())); }
  std::vector<std::string> both;  // skins with both palettes: the appearance decides
  for (const auto& pack : skin::All())
    if (pack->Light && pack->Dark) both.push_back(pack->ID);
  ASSERT_GE(both.size(), 2u);
  struct ThemeFrontend : RecordingFrontend {
    void setTheme(const std::string& source) override {
      std::lock_guard lock(mu);
      themes.push_back(source);
    }
    std::vector<std::string> themes;
  };
  auto fe = std::make_shared<ThemeFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  ASSERT_TRUE(c.app->updateSettingsAnd([&](settings::Settings& s) {
    s.Appearance = "light";
    s.Skin = both[0];
  }));
  auto themes = [&] {
    std::lock_guard lock(fe->mu);
    auto out = fe->themes;
    fe->themes.clear();
    return out;
  };
  (void)themes();
  struct Step {
    const char* name;
    std::function<void(settings::Settings&)> edit;
    std::vector<std::string> want;
  };
  const std::vector<Step> steps = {
      {"another two-palette skin: same source", [&](settings::Settings& s) { s.Skin = both[1]; }, {}},
      {"the accent only", [](settings::Settings& s) { s.Accent = "#224466"; }, {}},
      {"dark appearance", [](settings::Settings& s) { s.Appearance = "dark"; }, {"dark"}},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    ASSERT_TRUE(c.app->updateSettingsAnd(st.edit));
    EXPECT_EQ(themes(), st.want);
  }
  // Pinned to Japanese over the saved English: the next change speaks the saved language.
  i18n::Pin("ja", "en");
  ASSERT_TRUE(c.app->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#446688"; }));
  EXPECT_EQ(i18n::T("中文", "English"), "English");
  i18n::Set("en");
}

TEST(Controller, FontsFromEitherFolderAndOnlyUnreadableOnesLogged) {
  auto fe = std::make_shared<RecordingFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  testing::WriteFile(c.tmp / "res/fonts/CaldenSans.ttf", "calden");
  testing::WriteFile(c.tmp / "res/linux/fonts/Jost-700-Bold.ttf", "jost");
  ASSERT_TRUE(MakeDirs(c.tmp / "res/fonts/IBMPlexMono-Bold.ttf"));  // a folder: cannot be read
  LogCapture logs;
  c.app->registerFonts();
  {
    std::lock_guard lock(fe->mu);
    EXPECT_EQ(fe->fonts, (std::vector<std::string>{"Calden Sans=calden", "Jost=jost"}));
  }
  auto lines = logs.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("font: ")) << lines[0];
  EXPECT_EQ(fontPath(c.tmp / "res", "Jost-500-Medium.ttf"), std::nullopt);
}

// A desktop that reports a failure after changing its state part-way (the autostart entry
// written, its last step refused).
class HalfLoginFrontend : public RecordingFrontend {
 public:
  bool openAtLogin() const override { return state; }
  Status setOpenAtLogin(bool on) override {
    state = on;
    return Fail(Error("autostart: could not be confirmed"));
  }
  std::atomic<bool> state{false};
};

TEST(Controller, ARefusedOpenAtLoginStillPublishesTheDesktopsRealState) {
  auto fe = std::make_shared<HalfLoginFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  Status st = c.app->setOpenAtLogin(true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "autostart: could not be confirmed");
  EXPECT_TRUE(c.app->snapshot().OpenAtLogin);  // read back, not the state before the call
}

// The switch's new state is told even though the core answered nothing new.
TEST(Controller, AnOperationsRefreshTellsWhatItChanged) {
  auto fe = std::make_shared<HalfLoginFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  c.app->emit();
  c.timers.FireAll();
  size_t before;
  {
    std::lock_guard lock(fe->mu);
    before = fe->tray.size();
  }
  (void)c.app->setOpenAtLogin(true);
  c.timers.FireAll();
  std::lock_guard lock(fe->mu);
  EXPECT_EQ(fe->tray.size(), before + 1);
}

// The window hands every second start here (with or without a link among its arguments),
// and its tray, shortcut and links show the window through showWindow, which counts.
TEST(Controller, SecondStartShowsTheWindowUnlessQuitting) {
  auto fe = std::make_shared<RecordingFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  EXPECT_EQ(c.app->showGen(), 0u);
  c.app->onSecondInstance();
  EXPECT_EQ(fe->shown.load(), 1);
  EXPECT_EQ(c.app->showGen(), 1u);
  std::vector<std::string> order;
  c.app->showMainWindow([&] { order.push_back("before " + std::to_string(fe->shown.load())); },
                        [&] { order.push_back("after " + std::to_string(fe->shown.load())); });
  EXPECT_EQ(order, (std::vector<std::string>{"before 1", "after 2"}));
  EXPECT_EQ(c.app->showGen(), 2u);
  c.app->onOpenURL("zorel://add-provider?url=https%3A%2F%2Fexample.com%2Fsub");
  EXPECT_EQ(fe->shown.load(), 3);
  EXPECT_EQ(c.app->showGen(), 3u);
  c.app->shutdown();
  c.app->onSecondInstance();
  EXPECT_EQ(fe->shown.load(), 3);
  EXPECT_EQ(c.app->showGen(), 3u);
}

TEST(Controller, ChangedSnapshotsReachTheTrayAlwaysAndTheWindowWhenItExists) {
  auto fe = std::make_shared<RecordingFrontend>();
  Controller c({}, fe);
  ASSERT_TRUE(c.app);
  c.app->emit();
  c.timers.FireAll();
  auto done = c.app->begin("add");
  c.timers.FireAll();
  fe->ui = true;
  done();
  c.timers.FireAll();
  std::lock_guard lock(fe->mu);
  ASSERT_EQ(fe->tray.size(), 3u);  // the first snapshot is always handed on
  ASSERT_EQ(fe->window.size(), 1u);
  EXPECT_EQ(fe->window[0], fe->tray[2]);
  EXPECT_LT(fe->tray[0], fe->tray[1]);
  EXPECT_LT(fe->tray[1], fe->tray[2]);
}

TEST(Controller, SnapshotJsonHasItsArraysAndPaths) {
  Controller c;
  ASSERT_TRUE(c.app);
  Json j = ToJson(c.app->snapshot());
  for (const char* key : {"nodes", "providers", "pending"}) {
    ASSERT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(j[key].is_array() && j[key].empty()) << key;
  }
  ASSERT_TRUE(j["routes"].is_array());
  ASSERT_FALSE(j["routes"].empty());
  EXPECT_EQ(j["routes"].back()["id"], "default");
  EXPECT_EQ(j["routes"].back()["rules"], 1) << "the catch-all line";
  // Test sites belong to the routes that go through a node: a direct route has none.
  bool sawDirect = false;
  for (const auto& r : c.app->snapshot().Routes) {
    if (r.Direct) sawDirect = true;
    EXPECT_EQ(r.Targets.empty(), r.Direct) << r.ID;
    EXPECT_EQ(r.Main.URL.empty(), r.Direct) << r.ID;
  }
  EXPECT_TRUE(sawDirect) << "the built-in routes hold a direct one";
  EXPECT_EQ(j["state"], "off");
  EXPECT_EQ(j["core"]["state"], "stopped");
  EXPECT_EQ(j["configPath"], c.tmp / "data/core/config.yaml");
  EXPECT_EQ(j["settings"]["language"], "en");
  EXPECT_FALSE(j["takeover"]["on"]);
  EXPECT_FALSE(j.contains("issue"));
}

// With takeover off nothing is told: records left out for their unusable ids make no issue.
TEST(Controller, TakeoverOffTellsNoIssue) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  ManualTimers timers;
  i18n::Set("en");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  testing::WriteFile(tmp / "data/providers/index.json",
                     R"([{"id":"../x","name":"one","kind":"file","source":"/tmp/x.yaml","enabled":true,"autoUpdate":0,)"
                     R"("updatedAt":"2026-01-01T00:00:00Z"},)"
                     R"({"id":"../y","name":"two","kind":"file","source":"/tmp/y.yaml","enabled":true,"autoUpdate":0,)"
                     R"("updatedAt":"2026-01-01T00:00:00Z"}])");
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .timers = &timers});
  ASSERT_TRUE(a) << a.error().message();
  Snapshot s = (*a)->snapshot();
  EXPECT_EQ(s.State, "off");
  EXPECT_FALSE(s.FirstIssue) << s.FirstIssue->Text;
  EXPECT_TRUE(s.More.empty());
  Json j = ToJson(s);
  EXPECT_FALSE(j.contains("issue"));
  EXPECT_FALSE(j.contains("more"));
  (*a)->shutdown();
}

TEST(Controller, ShutdownRunsTheQuitStepsOnce) {
  Controller c;
  ASSERT_TRUE(c.app);
  LogCapture logs;
  std::thread other([&] { c.app->shutdown(); });
  c.app->shutdown();
  other.join();
  EXPECT_TRUE(c.app->isQuitting());
  int lines = 0;
  for (const auto& l : logs.Lines()) {
    if (!l.starts_with("quit: ")) continue;
    lines++;
    for (const char* step : {"gateway ", "system proxy ", "system dns ", "core ", "update "})
      EXPECT_NE(l.find(step), std::string::npos) << l;
  }
  EXPECT_EQ(lines, 1);
}

TEST(Controller, QuitInDaemonModeClosesTheStopSignalOnce) {
  Controller c;
  ASSERT_TRUE(c.app);
  c.app->quit();  // not headless: nothing to close
  EXPECT_FALSE(c.app->waitStop(0s));
  c.app->setHeadless();
  c.app->quit();
  c.app->quit();
  EXPECT_TRUE(c.app->waitStop(0s));
}

TEST(Controller, PollIntervalFollowsWhoWatchesAndWhetherTrafficIsTakenOver) {
  Controller c;
  ASSERT_TRUE(c.app);
  auto set = [&](bool traySpeed, bool proxy, bool paused) {
    // Straight into the store: without a core a change of the takeover would be rolled back.
    ASSERT_TRUE(c.app->settings().Update([&](settings::Settings& s) {
      s.TraySpeed = traySpeed;
      s.SystemProxy = proxy;
      s.Paused = paused;
    }));
  };
  set(false, true, false);
  EXPECT_EQ(c.app->pollEvery(), 5s);  // no rates in the tray
  set(true, true, false);
  EXPECT_EQ(c.app->pollEvery(), 2s);  // traffic taken over
  set(true, true, true);
  EXPECT_EQ(c.app->pollEvery(), 5s);  // paused, nothing flowing
  c.app->watched();
  EXPECT_EQ(c.app->pollEvery(), 1s);  // a command-line client watches
}

// Not taken over and nobody watching: open connections alone keep the poll at 2 s, as bytes do.
TEST(Controller, PollIntervalCountsOpenConnections) {
  struct Quiet : Monitor {
    monitor::Totals totals;
    monitor::Totals now() override { return totals; }
  };
  auto mon = std::make_shared<Quiet>();
  Controller c(Services{.monitor = mon});
  ASSERT_TRUE(c.app);
  ASSERT_TRUE(c.app->settings().Update([](settings::Settings& s) {
    s.TraySpeed = true;
    s.SystemProxy = s.Tun = false;
  }));
  struct Case {
    int64_t active, down;
    Duration want;
  };
  for (const Case& k : {Case{0, 0, 5s}, Case{2, 0, 2s}, Case{0, 100, 2s}}) {
    mon->totals.Active = k.active;
    mon->totals.Down = k.down;
    c.app->onTick();
    EXPECT_EQ(c.app->pollEvery(), k.want) << k.active << " open, " << k.down << " down";
  }
}

// A tick's "apps unknown" follows the setting that looks processes up, through every change
// of it: the tick reads the setting only when the settings changed, and never a stale one.
TEST(Controller, TicksFollowTheProcessLookupSetting) {
  struct Unnamed : Monitor {
    monitor::Totals now() override {
      monitor::Totals t;
      t.Unnamed = true;
      return t;
    }
  };
  Controller c(Services{.monitor = std::make_shared<Unnamed>()});
  ASSERT_TRUE(c.app);
  for (const char* how : {"always", "off", "strict", "always", "always"}) {
    ASSERT_TRUE(c.app->settings().Update([&](settings::Settings& s) { s.CoreOptions().FindProcess = how; }));
    for (int i = 0; i < 2; i++) {
      c.app->onTick();
      EXPECT_EQ(c.app->tick().AppsUnknown, std::string(how) == "always") << how;
    }
  }
}

TEST(Controller, GeoFilesAreCopiedButNeverOverwritten) {
  Controller c;
  ASSERT_TRUE(c.app);
  testing::WriteFile(c.tmp / "res/geo/GeoSite.dat", "site");
  testing::WriteFile(c.tmp / "res/geo/GeoIP.dat", "new ip");
  testing::WriteFile(c.tmp / "data/core/GeoIP.dat", "old ip");
  c.app->copyGeo();
  EXPECT_EQ(testing::ReadFileOrDie(c.tmp / "data/core/GeoSite.dat"), "site");
  EXPECT_EQ(testing::ReadFileOrDie(c.tmp / "data/core/GeoIP.dat"), "old ip");
  struct stat st;
  ASSERT_EQ(::stat((c.tmp / "data/core/GeoSite.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A system proxy whose quit step waits until it is released.
class SlowProxy : public SystemProxy {
 public:
  void quit(const Context&, int) override {
    std::unique_lock lock(mu);
    calls++;
    cv.wait(lock, [this] { return released; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int calls = 0;
};

TEST(Controller, ASecondQuitWhileLeavingIsRefused) {
  auto proxy = std::make_shared<SlowProxy>();
  Services svc;
  svc.proxy = proxy;
  Controller c(svc);
  ASSERT_TRUE(c.app);
  std::atomic<bool> firstDone{false};
  bool first = false;
  std::thread quitting([&] {
    first = c.app->beforeQuit(false);
    firstDone = true;
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(proxy->mu);
    return proxy->calls == 1;
  }));
  EXPECT_FALSE(c.app->beforeQuit(false));
  EXPECT_FALSE(firstDone.load());
  proxy->Release();
  quitting.join();
  EXPECT_TRUE(first);
  EXPECT_EQ(proxy->calls, 1);
  EXPECT_TRUE(c.app->isQuitting());
}

// The end of a run destroys the App only once nothing of its shutdown still runs. While a quit
// step holds the shutdown (as when a window's quit gave up waiting after 12 s) the App is kept,
// so the caller ends the process instead of freeing it under that step.
TEST(QuitSteps, TheAppIsReleasedOnlyOnceItsShutdownEnded) {
  auto proxy = std::make_shared<SlowProxy>();
  Services svc;
  svc.proxy = proxy;
  Controller c(svc);
  ASSERT_TRUE(c.app);
  App* app = c.app.get();
  std::thread shutting([app] { app->shutdown(); });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(proxy->mu);
    return proxy->calls == 1;
  }));
  {
    LogCapture logs;
    EXPECT_FALSE(releaseApp(c.app, "window"));
    EXPECT_EQ(c.app.get(), app);
    auto lines = logs.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "window: a task ignored its cancellation; ending without waiting for it"),
              lines.end());
  }
  proxy->Release();
  shutting.join();
  EXPECT_TRUE(releaseApp(c.app, "window"));
  EXPECT_EQ(c.app, nullptr);
}

// The handover guard's controller, like the window's and the daemon's, is kept when a quit
// step it gave up on still runs: that step goes on using it (here it still holds the system
// proxy the controller owns), so it must not be destroyed on the guard's way out.
TEST(QuitSteps, TheHandoverGuardKeepsItsControllerWhileAStepIsGivenUp) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  i18n::Set("en");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto proxy = std::make_shared<SlowProxy>();
  Services svc;
  svc.proxy = proxy;
  LogCapture logs;
  // No core of this folder has that pid: nothing is taken over, nothing is ended by it.
  auto kept = endLeftCore(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .services = svc}, 0x3ffffff0);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_FALSE(*kept);
  EXPECT_GT(proxy.use_count(), 2) << "the controller holding the stuck step's proxy was destroyed";
  auto lines = logs.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "handover: a task ignored its cancellation; ending without waiting for it"),
            lines.end());
  proxy->Release();
}

TEST(QuitSteps, BoundGivesUpOnAHangingShutdown) {
  LogCapture logs;
  std::promise<void> never;
  auto bound = quitBound(never.get_future().share(), 50ms);
  bound.wait();
  EXPECT_EQ(logs.Lines(), std::vector<std::string>{"quit: shutdown still running after 50ms; quitting without it"});
  std::promise<void> quick;
  quick.set_value();
  quitBound(quick.get_future().share(), 30s).wait();
  EXPECT_EQ(logs.Lines().size(), 1u);
}

// A lock that can't be set up at all is not another instance: the start runs without it and
// says why.
TEST(Instance, ALockThatCannotBeSetUpIsNoRunningInstance) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> folder;  // the data folder to try
    std::string why;
  };
  testing::TempDir tmp;
  const std::vector<Case> cases = {
      {"the lock file is a folder", [](const std::string& d) {
         (void)MakeDirs(d + "/instance.lock");
         return d;
       }, "open "},
      {"the lock file is a link", [](const std::string& d) {
         (void)::symlink("/nonexistent", (d + "/instance.lock").c_str());
         return d;
       }, "open "},
      {"no data folder", [](const std::string& d) { return d + "/missing/deeper"; }, "open "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp / ("d" + std::to_string(n++));
    ASSERT_TRUE(MakeDirs(dir));
    std::string folder = c.folder(dir);
    std::string why;
    EXPECT_EQ(takeInstanceLock(folder, &why), InstanceLock::kUnavailable);
    EXPECT_EQ(why.rfind(c.why + folder + "/instance.lock", 0), 0u) << why;
    EXPECT_EQ(noInstanceLock(why).rfind("zorel: the single-instance lock can't be set up, running without it: ", 0), 0u);
  }
}

TEST(Instance, LockIsHeldOnceAndAWindowStartSeesARunningInstance) {
  i18n::Set("en");
  testing::TempDir tmp;
  EXPECT_EQ(takeInstanceLock(tmp.path()), InstanceLock::kTaken);
  EXPECT_EQ(takeInstanceLock(tmp.path()), InstanceLock::kHeld);
  EXPECT_TRUE(windowMayStart(tmp.path()));
  EXPECT_FALSE(running(tmp.path()));

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string path = tmp / "cli.sock";
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_TRUE(running(tmp.path()));
  auto st = windowMayStart(tmp.path());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Zorel is already running; see `zorel status`, or `zorel stop` it first");
  ::close(fd);
}

// ---- quit steps ----

TEST(QuitSteps, QuickStepsAreListedWithTheirTimes) {
  LogCapture logs;
  std::vector<QuitStep> steps;
  for (const char* n : {"a", "b", "c"}) steps.push_back({n, [](const Context&) {}});
  auto left = runQuitSteps(Context::WithTimeout(Context::Background(), 30s), steps);
  EXPECT_TRUE(left.empty());
  auto lines = logs.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("quit: ")) << lines[0];
  for (const char* n : {"a ", "b ", "c "}) EXPECT_NE(lines[0].find(n), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("ms"), std::string::npos);
}

TEST(QuitSteps, AThrowingStepIsLoggedAndAHangingOneGivenUp) {
  LogCapture logs;
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::vector<QuitStep> steps = {
      {"boom", [](const Context&) { throw std::runtime_error("kaput"); }},
      {"stuck",
       [release](const Context&) {
         while (!release->load()) std::this_thread::sleep_for(10ms);
       }},
      {"fine", [](const Context&) {}},
  };
  auto left = runQuitSteps(Context::WithTimeout(Context::Background(), 300ms), steps);
  release->store(true);
  EXPECT_EQ(left, std::vector<std::string>{"stuck"});
  bool thrown = false, gaveUp = false;
  for (const auto& l : logs.Lines()) {
    if (l == "quit: boom: kaput") thrown = true;
    if (l.starts_with("quit: gave up on stuck (")) {
      gaveUp = true;
      EXPECT_NE(l.find("boom "), std::string::npos) << l;
      EXPECT_NE(l.find("fine "), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(gaveUp);
}

// ---- pure helpers ----

settings::Settings Base() {
  settings::Settings s = settings::Defaults();
  s.Routing.ensure();
  return s;
}

TEST(Reach, ChangesAreSortedByHowFarTheyReach) {
  auto urls = [](const settings::Settings& s) { return mainURLs(s); };
  struct Case {
    std::string name;
    std::function<void(settings::Settings&)> edit;
    bool app;
    bool routing;
  };
  std::vector<Case> cases = {
      {"accent", [](settings::Settings& s) { s.Accent = "#010203"; }, true, true},
      {"language", [](settings::Settings& s) { s.Language = "ja"; }, true, true},
      {"rename group", [](settings::Settings& s) { s.Routing.group("ai")->Name = "Robots"; }, true, true},
      {"fixed node",
       [](settings::Settings& s) {
         s.Routing.group("ai")->Policy.Mode = "fixed";
         s.Routing.group("ai")->Policy.Fixed = "n1";
       },
       true, true},
      {"follow", [](settings::Settings& s) { s.Routing.group("ai")->Policy.Follow = true; }, false, true},
      {"user rule",
       [](settings::Settings& s) {
         s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "example.com", .Route = "direct"});
       },
       false, true},
      {"mixed port", [](settings::Settings& s) { s.MixedPort = 17890; }, false, false},
      {"log level", [](settings::Settings& s) { s.LogLevel = "debug"; }, false, false},
  };
  for (const auto& tc : cases) {
    settings::Settings a = Base(), b = Base();
    tc.edit(b);
    EXPECT_EQ(appOnly(a, b, urls), tc.app) << tc.name;
    if (!tc.app) {
      EXPECT_EQ(routingOnly(a, b), tc.routing) << tc.name;
    }
  }
}

TEST(Reach, ListenPortsInOrder) {
  settings::Settings s = Base();
  s.MixedPort = 1;
  s.HTTPPort = 2;
  s.SocksPort = 0;
  s.ExtController = "127.0.0.1:9090";
  s.ExtraPorts = std::vector<core::ExtraPort>{{.Port = 5, .Route = "default"}, {.Port = 6, .Route = "ai"}};
  EXPECT_EQ(listenPorts(s), (std::vector<int>{1, 2, 0, 9090, 5, 6}));
}

TEST(Routing, InScope) {
  routes::Policy byProvider{.Providers = {"p1"}};
  routes::Policy exceptProvider{.Providers = {"p1"}, .ExceptProviders = true};
  routes::Policy onlyExcept{.ExceptProviders = true};
  routes::Policy byRegion{.Regions = {"JP"}};
  routes::Policy nodes{.Nodes = {"a"}};
  routes::Policy exceptNodes{.Nodes = {"a"}, .ExceptNodes = true};
  struct Case {
    const routes::Policy* p;
    std::string name, provider, region;
    bool want;
  };
  std::vector<Case> cases = {
      {&byProvider, "a", "p1", "", true},      {&byProvider, "a", "p2", "", false},
      {&exceptProvider, "a", "p1", "", false}, {&exceptProvider, "a", "p2", "", true},
      {&onlyExcept, "a", "p1", "", true},      {&byRegion, "a", "p1", "JP", true},
      {&byRegion, "a", "p1", "", false},       {&nodes, "a", "p1", "", true},
      {&nodes, "b", "p1", "", false},          {&exceptNodes, "a", "p1", "", false},
      {&exceptNodes, "b", "p1", "", true},
  };
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(inScope(cases[i].name, cases[i].provider, cases[i].region, *cases[i].p), cases[i].want) << i;
}

TEST(Routing, CoreViewIgnoresNamesFixedNodesAndIntervals) {
  routes::Plan a = Base().Routing;
  routes::Plan b = a;
  b.group("ai")->Name = "x";
  b.group("ai")->Policy.Fixed = "n";
  b.group("ai")->Policy.Mode = "fixed";
  b.group("ai")->Policy.DownloadEvery = 6;
  EXPECT_TRUE(routingCoreSame(a, b));
  routes::Plan c = a;
  c.group("ai")->Policy.Order = {"n"};
  EXPECT_FALSE(routingCoreSame(a, c));
  routes::Plan d = a;
  d.group("ai")->Locked = true;
  EXPECT_FALSE(routingCoreSame(a, d));
}

TEST(Loop, NodeSignatureFollowsMembersNotSelections) {
  mihomo::ProxyMap base = {{"g", mihomo::Proxy{.name = "g", .now = "a", .all = {"a", "b"}}},
                                               {"a", mihomo::Proxy{.name = "a"}}};
  uint64_t sig = nodeSig(base);
  auto selected = base;
  selected["g"].now = "b";
  EXPECT_EQ(nodeSig(selected), sig);
  auto moved = base;
  moved["g"].all = {"b", "a"};
  EXPECT_NE(nodeSig(moved), sig);
  auto grown = base;
  grown["g"].all.push_back("c");
  EXPECT_NE(nodeSig(grown), sig);
  EXPECT_NE(nodeSig({}), sig);
}

// The moment a refresh emits with nothing read anew: when the first result shown as fresh
// (the last result for one of the test addresses) has grown older than the stale age.
TEST(Loop, TheNextStaleResultIsTheFirstFreshOneToAge) {
  const SysTime now = SysTime{} + std::chrono::hours(1000);
  const Duration age = 90s;
  const std::map<std::string, std::string> urls = {{"default", "https://a.test/"}, {"ai", "https://b.test/"}};
  auto node = [](const std::string& name, std::vector<std::pair<std::string, std::vector<SysTime>>> results) {
    mihomo::Proxy p{.name = name};
    for (const auto& [url, times] : results)
      for (SysTime t : times) p.extra[url].history.push_back({t, 100});
    return mihomo::ProxyMap::value_type(name, p);
  };
  struct Case {
    const char* name;
    mihomo::ProxyMap proxies;
    SysTime want;
  };
  const SysTime never = SysTime::max();
  const Duration tick = std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(1));
  const std::vector<Case> cases = {
      {"no results", {node("n", {})}, never},
      {"a fresh result ages out after the stale age", {node("n", {{"https://a.test/", {now - 10s}}})},
       now - 10s + age + tick},
      {"only the last result of an address counts",
       {node("n", {{"https://a.test/", {now - 80s, now - 5s}}})}, now - 5s + age + tick},
      {"a result already stale is not waited for", {node("n", {{"https://a.test/", {now - 100s}}})}, never},
      {"an address no route tests is not shown", {node("n", {{"https://c.test/", {now - 10s}}})}, never},
      {"a result without a time never ages", {node("n", {{"https://a.test/", {SysTime{}}}})}, never},
      {"the first of several nodes and addresses",
       {node("m", {{"https://a.test/", {now - 20s}}}), node("n", {{"https://b.test/", {now - 60s}}}),
        node("o", {{"https://a.test/", {now - 95s}}})},
       now - 60s + age + tick},
  };
  for (const auto& c : cases) EXPECT_EQ(nextStale(c.proxies, urls, age, now), c.want) << c.name;
}

// A refresh waits three seconds for the core, so a core that hangs holds neither the loop nor
// a change's refresh for long; a large answer, or the read after one that ran out of time (its
// size unknown), is given the time a whole read of tens of megabytes takes.
TEST(Loop, ARefreshWaitsForTheCoreByTheAnswersSize) {
  struct Case {
    const char* name;
    size_t lastBytes;
    bool ranOut;
    Duration limit;
  } cases[] = {
      {"never read", 0, false, 3s},
      {"a small answer", 7 << 20, false, 3s},
      {"a large answer", 8 << 20, false, 30s},
      {"the last read ran out of time", 0, true, 30s},
      {"a small answer that ran out", 1 << 20, true, 30s},
  };
  for (const auto& c : cases) EXPECT_EQ(readLimit(c.lastBytes, c.ranOut), c.limit) << c.name;
}

TEST(Apply, ProviderNotAddedSaysWhy) {
  i18n::Set("en");
  Error full("write /data/core/config.next.yaml: no space left on device", ENOSPC);
  EXPECT_EQ(providerNotAdded(full).message(),
            "Not added: with this Provider, the core refuses the new config. write /data/core/config.next.yaml: no "
            "space left on device");
  EXPECT_EQ(providerNotAdded(Error("proxy 1: missing type")).message(),
            "Not added: with this Provider, the core refuses the new config. proxy 1: missing type");
}

TEST(Apply, TimingLine) {
  SteadyTime t0{};
  core::ApplyTiming reload{.Check = Duration::zero(), .Reload = 301ms, .Start = Duration::zero()};
  EXPECT_EQ(applyNote(Ok(), t0, t0 + 342ms, 35ms, t0 + 412ms, reload),
            "zorel: config applied in 412ms (build 35ms, check by the running core, reload 301ms, after 70ms)");
  core::ApplyTiming started{.Check = 48ms, .Reload = Duration::zero(), .Start = 160ms};
  EXPECT_EQ(applyNote(Fail("no"), t0, t0 + 210ms, 1500us, t0 + 211ms, started),
            "zorel: config not applied in 211ms (build 1ms, check 48ms, core start 160ms)");
  // Nothing ran (no core executable, a failed build): no stage is claimed.
  EXPECT_EQ(applyNote(Fail("no"), t0, t0 + 3ms, 2ms, t0 + 3ms, core::ApplyTiming{}),
            "zorel: config not applied in 3ms (build 2ms)");
}

TEST(Snapshot, LanIPTakesTheFirstPrivateIPv4OfAnInterfaceThatIsUp) {
  auto v4 = [](std::initializer_list<int> b) {
    IfAddr a;
    a.family = AF_INET;
    int i = 0;
    for (int x : b) a.addr[i++] = static_cast<unsigned char>(x);
    return a;
  };
  IfAddr mapped;
  mapped.family = AF_INET6;
  unsigned char m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 7, 9};
  std::memcpy(mapped.addr, m, 16);
  struct Case {
    bool up;
    std::vector<IfAddr> addrs;
    std::string want;
  };
  std::vector<Case> cases = {
      {true, {v4({8, 8, 8, 8}), v4({10, 1, 2, 3})}, "10.1.2.3"},
      {true, {v4({127, 0, 0, 1}), v4({172, 20, 0, 1})}, "172.20.0.1"},
      {true, {v4({172, 32, 0, 1})}, ""},
      {false, {v4({192, 168, 1, 2})}, ""},
      {true, {mapped}, "192.168.7.9"},
      {true, {}, ""},
  };
  for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(lanIP(cases[i].up, cases[i].addrs), cases[i].want) << i;
  EXPECT_EQ(firstLine("one\ntwo"), "one");
  EXPECT_EQ(firstLine("only"), "only");
}

TEST(Paths, MigrationMovesTheEarlierFolder) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "Kavo-dev/providers/index.json", "[]");
  testing::WriteFile(tmp / "Kavo-dev/stats.json", "{}");
  testing::WriteFile(tmp / "zorel-dev/stats.json", "mine");
  migrateData(tmp / "zorel-dev");
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "zorel-dev/providers/index.json"), "[]");
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "zorel-dev/stats.json"), "mine");
  EXPECT_TRUE(PathExists(tmp / "Kavo-dev/stats.json"));  // present in both: stays

  testing::WriteFile(tmp / "Kavo/a", "1");
  migrateData(tmp / "zorel");
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "zorel/a"), "1");
  EXPECT_FALSE(PathExists(tmp / "Kavo"));

  testing::WriteFile(tmp / "Kavo2/b", "1");
  testing::WriteFile(tmp / "zorel2/settings.json", "{}");
  migrateData(tmp / "zorel2");  // has settings: nothing moves
  EXPECT_FALSE(PathExists(tmp / "zorel2/b"));
  EXPECT_TRUE(PathExists(tmp / "Kavo2/b"));

  // An earlier folder reached through a link is listed like any other; the link itself,
  // not being an empty folder, stays.
  testing::WriteFile(tmp / "elsewhere/c", "1");
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "Kavo3").c_str()), 0);
  migrateData(tmp / "zorel3");
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "zorel3/c"), "1");
  EXPECT_FALSE(PathExists(tmp / "elsewhere/c"));
}

TEST(Paths, CoreExecutable) {
  testing::TempDir tmp;
  {
    testing::ScopedEnv env("KAVO_CORE", std::nullopt);
    EXPECT_EQ(bundledCore(tmp.path()), tmp / "linux-amd64/bin/mihomo");
    testing::WriteFile(tmp / "bin/mihomo", "");
    EXPECT_EQ(bundledCore(tmp.path()), tmp / "bin/mihomo");
  }
  testing::ScopedEnv env("KAVO_CORE", "/nowhere/core");
  EXPECT_EQ(bundledCore(tmp.path()), "/nowhere/core");
}

}  // namespace
}  // namespace zorel::app
