// The download sources section: its heading, rows and ways over snapshots, the fixes it
// starts (a route fix asks before removing rules), and a real controller switching a
// registry between loopback servers that stand in for the registries and mirrors.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"
#include "ui/base/controls/widgets.h"
#include "ui/window/frontend/actions.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/sources_view.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "tick.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

constexpr const char* kFast = "https://fast.mirror.example/npm/";
constexpr const char* kSlow = "https://slow.mirror.example/repository/npm/";

devtools::Source Src(const std::string& id, const std::string& tool, const std::string& mirror,
                     std::vector<devtools::Probe> probes) {
  devtools::Source s;
  s.ID = id;
  s.Tool = tool;
  s.Mirror = mirror;
  s.Mirrors = {id == "npm" ? kFast : "https://u1.example/" + id + "/", id == "npm" ? kSlow : "https://u2.example/" + id + "/"};
  s.Probes = std::move(probes);
  return s;
}

// Four sources on their official way, each answering in 40 ms. Tests edit element 0 to change npm,
// so npm must stay first.
std::vector<devtools::Source> AllAnswer() {
  std::vector<devtools::Source> out;
  // The explicit std::pair on the first element fixes the type for the others. Ids and tool names
  // differ: the row shown as "pip" belongs to the source "pypi".
  for (auto [id, tool] : {std::pair{"npm", "npm"}, {"pypi", "pip"}, {"golang", "Go"}, {"rust", "Cargo"}})
    out.push_back(Src(id, tool, "", {{"", 40, true}}));
  return out;
}

// Holds still mode for the life of a test. The destructor ends it on an early return from a failed
// ASSERT too, so the setting doesn't leak into the next test.
struct SrcStill {
  SrcStill() { kit::SetStill(true); }
  ~SrcStill() { kit::SetStill(false); }
};

// A controller stand-in counting the section's calls; setToolSource waits for release.
struct SrcCalls {
  // Guards both `calls` and `stored`, since actions can run on another thread than the test
  // reading them.
  std::mutex mu;
  std::vector<std::string> calls;
  std::atomic<bool> release{true};
  settings::Settings stored = settings::Defaults();
  void add(const std::string& c) {
    std::lock_guard lock(mu);
    calls.push_back(c);
  }
  // Returns a copy made under the lock, so a test can compare it while further calls arrive.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  // The actions capture `this`, so a test declares its SrcCalls before the Section that uses it,
  // and it is destroyed after.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->setToolSource = [this](const std::string& id, const std::string& mirror) {
      // The call is recorded before the wait, so a test can see a switch that is still under way.
      // The wait blocks the calling thread, which therefore can't be the test's own: that thread
      // is the one that sets `release`.
      add("source " + id + " " + mirror);
      while (!release.load()) std::this_thread::yield();
      return Status{};
    };
    a->probeSources = [this] { add("probe"); };
    // The stored settings, changed by the ordered settings path as the controller would.
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) {
      // The change runs with the lock held, and the mutex isn't recursive, so a change must not
      // call `seen()` or the other settings action.
      std::lock_guard lock(mu);
      change(stored);
      return Status{};
    };
    a->storedSettings = [this] {
      std::lock_guard lock(mu);
      return stored;
    };
    return a;
  }
};

// Mounts the section alone in an offscreen host over a fixture UI. `ui` is declared before `host`
// because the widgets are built from a reference to it and must go first.
struct Section {
  std::shared_ptr<UI> ui;
  std::unique_ptr<controls::Box> host;
  Section(const app::Snapshot& s, bool dark, const std::string& lang, std::shared_ptr<Actions> a = nullptr) {
    i18n::Set(lang);
    RenderOptions o;
    o.dark = dark;
    o.lang = lang;
    ui = FixtureUI(s, o);
    if (a) ui->app = a;
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    host = std::make_unique<controls::Box>();
    host->look.fill = controls::Fixed(p.paper);
    host->follow();
    // The host is shown without appearing on screen. It still has to be shown, since `find` and
    // `row` skip widgets that aren't visible.
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = host->column(0, {24, 0, 24, 18});
    kit::Build(host.get(), [&] { l->addWidget(SourcesSection(*ui, host.get(), p)); });
    l->addStretch(1);
    host->resize(720, 520);
    host->show();
    Settle();
  }
  ~Section() {
    // The widgets are removed and pending events handled while the UI they refer to is still
    // alive.
    host.reset();
    Settle();
  }
  // Returns the first visible match by object name, or null. A null `in` means the whole host, so
  // a caller passing `row(...)` searches everything when that row is absent.
  template <class W = QWidget>
  W* find(const QString& name, QWidget* in = nullptr) {
    for (auto* w : (in ? in : host.get())->findChildren<W*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  }
  QWidget* row(const std::string& tool) {
    // Rows share one object name and are told apart by their accessible name. The space after the
    // tool name keeps a tool from matching a longer name that merely starts the same way.
    for (auto* w : host->findChildren<QWidget*>("row"))
      if (w->isVisible() && w->accessibleName().startsWith(QString::fromStdString(tool + " "))) return w;
    return nullptr;
  }
  void open(bool list) {
    panelOf(*ui).srcList.Set(list);
    Settle();
  }
  void set(const app::Snapshot& s) {
    ui->setSnapshot(s);
    Settle();
  }
};

// A snapshot on default settings. `pending` holds the keys of work under way, such as "source:npm"
// for a switch of npm's source.
app::Snapshot With(std::vector<devtools::Source> sources, std::vector<std::string> pending = {}) {
  app::Snapshot s;
  s.Settings = settings::Defaults();
  s.Sources = std::move(sources);
  s.Pending = std::move(pending);
  return s;
}

TEST(SourcesSection, HeadingRowsAndWaysFollowTheSnapshot) {
  SrcStill still;
  auto npmDown = AllAnswer();
  // The official source fails, and the mirrors answer in 20 and 90 ms, so the fix offered is the
  // fast one.
  npmDown[0].Probes = {{"", 0, false}, {kFast, 20, true}, {kSlow, 90, true}};
  auto own = AllAnswer();
  // The registry in use is in neither the mirror list nor the official slot. It needs its own
  // probe, the 12 ms one, for the row to have a time to show.
  own[0].Mirror = "https://registry.own.example/";
  own[0].Probes = {{"", 40, true}, {"https://registry.own.example/", 12, true}};
  struct Case {
    const char* name;
    std::vector<devtools::Source> sources;
    std::vector<std::string> pending;
    std::string line;
    bool fixLink;
    std::string npmStatus;  // the npm row's status column
    bool npmFix;
    std::string npmSub;
  };
  // While npm is being switched, its row shows "Switching…" in place of the result and loses its
  // Fix, but the heading keeps both the warning and the link.
  std::vector<Case> cases = {
      {"all answer", AllAnswer(), {}, "All 4 download sources answer", false, "40 ms", false, ""},
      {"npm down, a mirror answers", npmDown, {}, "npm can't reach its source", true, "No answer", true, ""},
      {"npm being switched", npmDown, {"source:npm"}, "npm can't reach its source", true, "Switching…", false, ""},
      {"a registry of the user's own", own, {}, "All 4 download sources answer", false, "12 ms", false,
       "Mirror registry.own.example"},
  };
  for (bool dark : {false, true})
    for (std::string lang : {"en", "zh"})
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (dark ? " dark " : " light ") + lang);
        Section sec(With(c.sources, c.pending), dark, lang);
        sec.open(true);
        // The expected words are English, so the Chinese pass checks none of them. It only renders
        // the one state with a warning, a fix and the ways open, once light and once dark.
        if (lang != "en") {
          if (std::string(c.name) == "npm down, a mirror answers") {
            panelOf(*sec.ui).srcOpen.Set("npm");
            Settle();
            Keep(RenderWidget(sec.host.get(), 720, 520), std::string("takeover-sources-down-") + (dark ? "dark-" : "light-") + lang);
            panelOf(*sec.ui).srcOpen.Set("");
          }
          continue;
        }
        EXPECT_TRUE(Shows(sec.host.get(), QString::fromStdString(c.line)));
        EXPECT_EQ(sec.find("src-fix-all") != nullptr, c.fixLink);
        QWidget* npm = sec.row("npm");
        ASSERT_TRUE(npm);
        EXPECT_TRUE(Shows(npm, QString::fromStdString(c.npmStatus)));
        auto* fix = sec.find<QAbstractButton>("src-fix", npm);
        EXPECT_EQ(fix != nullptr, c.npmFix);
        if (fix) { EXPECT_EQ(fix->toolTip().toStdString(), "Switch to the mirror fast.mirror.example"); }
        if (!c.npmSub.empty()) { EXPECT_TRUE(Shows(npm, QString::fromStdString(c.npmSub))); }
        // The ways: "In use" on the current one only, "Use this" on the others unless busy.
        panelOf(*sec.ui).srcOpen.Set("npm");
        Settle();
        // The row is looked up again after opening the ways, because the change may have replaced
        // the widget found earlier.
        npm = sec.row("npm");
        ASSERT_TRUE(npm);
        bool busy = !c.pending.empty();
        bool ownRegistry = !c.npmSub.empty();
        EXPECT_EQ(sec.find("way-in-use", npm) != nullptr, !ownRegistry) << "a value outside the list has no way";
        // A pending switch takes "Use this" off every way, so a second switch of the same source
        // can't be started from the list.
        EXPECT_EQ(sec.find("way-use", npm) != nullptr, !busy);
        EXPECT_TRUE(sec.find("official", npm));
        // A mirror's host is set in the monospaced face list, the official source's words are not.
        int mirrors = 0;
        for (auto* name : npm->findChildren<controls::Text*>("way-name")) {
          bool official = name->parentWidget()->objectName() == "official";
          QStringList families = name->font().families();
          ASSERT_FALSE(families.isEmpty());
          EXPECT_EQ(families.first() == "SF Mono", !official) << families.join(", ").toStdString();
          if (official) continue;
          mirrors++;
          EXPECT_EQ(families.mid(0, 2), (QStringList{"SF Mono", "Menlo"}));
          // QFontInfo reports the font actually resolved, not the one asked for, so this holds on
          // a machine that has neither named face.
          EXPECT_TRUE(QFontInfo(name->font()).fixedPitch()) << "a monospaced face stands in for the two";
        }
        // Also guards the loop above, which would pass without checking anything if no mirror name
        // were found.
        EXPECT_EQ(mirrors, 2);
        std::string tag = c.name;
        // Makes the case name fit for a file name: "npm down, a mirror answers" becomes
        // "npm-down--a-mirror-answers".
        std::replace(tag.begin(), tag.end(), ' ', '-');
        std::replace(tag.begin(), tag.end(), ',', '-');
        Keep(RenderWidget(sec.host.get(), 720, 520), "takeover-sources-" + std::string(dark ? "dark-" : "light-") + tag);
      }
  i18n::Set("zh");
}

// The sources are read at once whenever the section is mounted, a mount straight after another
// included, and again on every tick of the 3-s timer.
TEST(SourcesSection, ReadsAtOnceOnEveryMountAndOnEveryTick) {
  SrcStill still;
  SrcCalls calls;
  std::atomic<int> reads{0};
  auto a = calls.actions();
  // Set before the Section is made, so the read at mount is counted too. The lambda captures
  // `reads` by reference, and `reads` outlives the Section.
  a->refreshSources = [&](Duration) { reads++; };
  Section sec(With(AllAnswer()), false, "en", a);
  ASSERT_TRUE(WaitUntil([&] { return reads.load() == 1; }));
  ASSERT_TRUE(TickNow(sec.host.get(), 3000));
  EXPECT_TRUE(WaitUntil([&] { return reads.load() == 2; })) << "a tick reads again";
  // Letting the tick's read finish first keeps it apart from the one the second mount starts.
  EXPECT_TRUE(WaitUntil([&] { return sec.ui->inflight.Peek().empty(); }));
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget* second = nullptr;
  // The first section stays mounted, so two sections share the UI here and the new one has to
  // start its own read.
  kit::Build(sec.host.get(), [&] { second = SourcesSection(*sec.ui, sec.host.get(), p); });
  EXPECT_TRUE(WaitUntil([&] { return reads.load() == 3; })) << "a second mount reads at once, however soon";
  EXPECT_TRUE(WaitUntil([&] { return sec.ui->inflight.Peek().empty(); }));
  // Checked again once nothing is in flight: the wait above would also pass on the way to a fourth
  // read.
  EXPECT_EQ(reads.load(), 3);
  delete second;
  Settle();
}

TEST(SourcesSection, NoSourcesNoSectionAndOneRowOpenAtATime) {
  SrcStill still;
  Section none(With({}), false, "en");
  EXPECT_FALSE(none.find("src-head"));
  Section sec(With(AllAnswer()), false, "en");
  ASSERT_TRUE(sec.find("src-head"));
  EXPECT_FALSE(sec.row("npm")) << "the list starts closed";
  auto* toggle = sec.find<QAbstractButton>("src-toggle");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->accessibleName().toStdString(), "Show");
  toggle->click();
  Settle();
  // The same button object is read before and after the click, so the toggle must change its name
  // in place and not be rebuilt.
  EXPECT_EQ(toggle->accessibleName().toStdString(), "Hide");
  // An ASSERT inside the lambda leaves only the lambda; the expectations after each call still run
  // and show the row didn't open.
  auto clickRow = [&](const std::string& tool) {
    auto* b = sec.find<QAbstractButton>("src-change", sec.row(tool));
    ASSERT_TRUE(b);
    b->click();
    Settle();
  };
  clickRow("npm");
  EXPECT_EQ(panelOf(*sec.ui).srcOpen.Peek(), "npm");
  clickRow("pip");
  // The open row is kept as one source id, not a tool name, so opening "pip" stores "pypi" and
  // closes npm. An empty string means no row is open.
  EXPECT_EQ(panelOf(*sec.ui).srcOpen.Peek(), "pypi") << "opening a second row closes the first";
  EXPECT_FALSE(sec.find("src-ways", sec.row("npm")));
  clickRow("pip");
  EXPECT_EQ(panelOf(*sec.ui).srcOpen.Peek(), "");
  i18n::Set("zh");
}

TEST(SourcesSection, FixesCallOnceAndTheWaysSwitch) {
  SrcStill still;
  auto npmDown = AllAnswer();
  npmDown[0].Probes = {{"", 0, false}, {kFast, 20, true}, {kSlow, 90, true}};
  SrcCalls calls;
  // Holds the first switch in flight, so the heading's link is pressed while the row's fix is
  // still running.
  calls.release = false;
  Section sec(With(npmDown), false, "en", calls.actions());
  sec.open(true);
  auto* fix = sec.find<QAbstractButton>("src-fix", sec.row("npm"));
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->toolTip().toStdString(), "Switch to the mirror fast.mirror.example");
  fix->click();
  Settle();
  // The heading's link meanwhile asks for the same switch, which is under way: it isn't made twice.
  auto* all = sec.find<QAbstractButton>("src-fix-all");
  ASSERT_TRUE(all);
  all->click();
  Settle();
  // The call has to arrive before the hold is lifted, otherwise the second press wouldn't be known
  // to overlap a running switch.
  EXPECT_TRUE(WaitUntil([&] { return !calls.seen().empty(); }));
  calls.release = true;
  EXPECT_TRUE(WaitUntil([&] { return !sec.ui->pending("source:npm"); }));
  // A single entry shows that the heading's press added no second switch.
  EXPECT_EQ(calls.seen(), (std::vector<std::string>{std::string("source npm ") + kFast}));
  // A way's "Use this" switches to that way; the official one is the empty mirror.
  panelOf(*sec.ui).srcOpen.Set("npm");
  Settle();
  auto* official = sec.find("official", sec.row("npm"));
  ASSERT_TRUE(official);
  EXPECT_FALSE(sec.find("way-use", official)) << "the current way says In use";
  // A mirror's way carries its URL as its object name; the official one is named "official".
  auto* slow = sec.find(QString(kSlow), sec.row("npm"));
  ASSERT_TRUE(slow);
  auto* use = sec.find<QAbstractButton>("way-use", slow);
  ASSERT_TRUE(use);
  use->click();
  EXPECT_TRUE(WaitUntil([&] { return calls.seen().size() == 2; }));
  EXPECT_EQ(calls.seen().back(), std::string("source npm ") + kSlow);
  i18n::Set("zh");
}

// Settings whose npm service goes direct, with two rules of its own and one of pip's.
settings::Settings NpmRoutedDirect() {
  settings::Settings s = settings::Defaults();
  s.Rules.push_back({.Kind = "domain", .Value = "registry.npmjs.org", .Route = "dev", .Service = "npm"});
  s.Rules.push_back({.Kind = "domain", .Value = "npmjs.com", .Route = "dev", .Service = "npm"});
  s.Rules.push_back({.Kind = "domain", .Value = "pypi.org", .Route = "dev", .Service = "pypi"});
  s.Routing.MoveService(s.Rules, "npm", "direct");
  return s;
}

TEST(SourcesSection, ARouteFixRemovesExactlyTheServiceAtOnePress) {
  SrcStill still;
  auto sources = AllAnswer();
  // No mirror answers either, so changing the route is the only fix that can be offered.
  sources[0].Probes = {{"", 0, false}, {kFast, 0, false}, {kSlow, 0, false}};
  app::Snapshot s = With(sources);
  s.Settings = NpmRoutedDirect();
  for (const char* button : {"src-fix", "src-fix-all"}) {  // the row's Fix and the heading's
    SCOPED_TRACE(button);
    SrcCalls calls;
    Section sec(s, false, "en", calls.actions());
    calls.stored = SettingsOf(*sec.ui->snap.Peek());
    sec.open(true);
    EXPECT_TRUE(Shows(sec.row("npm"), "Official source · direct"));
    auto* b = sec.find<QAbstractButton>(button);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->accessibleName().toStdString(), "Fix");
    if (std::string(button) == "src-fix") {
      EXPECT_EQ(b->toolTip().toStdString(),
                "Send it through a node again: put its service back in its default route group");
    }
    settings::Settings before = sec.ui->shownSettings();
    b->click();
    Settle();
    // Read right after the press, before the test waits for the save, so the edit must already
    // show while it is being stored.
    settings::Settings after = sec.ui->shownSettings();
    ASSERT_EQ(after.Rules.size(), 1u);
    EXPECT_EQ(after.Rules[0].Value, "pypi.org");
    EXPECT_EQ(after.Routing.findService("npm").ID, "");
    // The expected result comes from the same removal the model tests cover, and comparing whole
    // settings catches any other change.
    auto expected = before;
    removeSourceService(expected, "npm");
    EXPECT_EQ(after, expected) << "nothing but the service's entry and rules";
    // Once saved, the sources are probed again, and what was saved is exactly that edit.
    EXPECT_TRUE(WaitUntil([&] { return calls.seen() == std::vector<std::string>{"probe"}; }));
    // Once `over` is clear, no unsaved edit covers the snapshot, so the next comparison sees what
    // was really stored.
    EXPECT_TRUE(WaitUntil([&] { return !sec.ui->over.Peek(); }));
    EXPECT_EQ(SettingsOf(*sec.ui->snap.Peek()), expected);
    EXPECT_FALSE(sec.find("src-fix", sec.row("npm"))) << "npm's official source now goes through a node; no fix left";
  }
  i18n::Set("zh");
}

// ---- a real controller on loopback registries ----

// The tools' own location variables must not move the files the sources read.
bool SrcMovesAFile(std::string_view name) {
  // The comparison is case-sensitive, so npm's variable is listed in both spellings.
  for (const char* v : {"NPM_CONFIG_USERCONFIG", "npm_config_userconfig", "XDG_CONFIG_HOME", "PIP_CONFIG_FILE", "GOENV",
                        "CARGO_HOME"})
    if (name == v) return true;
  return false;
}

TEST(SourcesController, TheFixSwitchesToTheMirrorThatAnswersAndUseThisGoesBack) {
  SrcStill still;
  zorel::testing::TempDir tmp;
  // Points at a path this test never creates, so the controller runs without a core.
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  zorel::testing::ScopedEnv noProbe{"ZOREL_NO_PROBE", ""};
  i18n::Set("en");
  zorel::testing::LocalServer up([](httplib::Server& s) {
    // Only this path answers; httplib gives 404 for the rest. The npm probe must therefore ask for
    // "ms" below the registry's URL.
    s.Get("/npm/ms", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  });
  zorel::testing::LocalServer down([](httplib::Server& s) {
    // The server can be reached but answers 503 to every path, which has to count as no answer
    // just like a refused connection.
    s.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  });
  zorel::testing::RefusingPort closed;
  std::string good = up.URL("/npm/"), bad = down.URL("/npm/");
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> urls;
  // These three stay on their official source on a port that refuses connections. They still don't
  // count as down, since an official source without a probe isn't reported, so the heading can
  // reach "All 4".
  for (const char* id : {"pypi", "golang", "rust"}) urls[id] = {closed.URL("/"), {closed.URL("/m/")}};
  // The failing mirror is listed first, so a fix that simply took the first mirror would not pass.
  urls["npm"] = {closed.URL("/npm/"), {bad, good}};
  // The controller's options keep the address of this table, so it is declared before the app and
  // outlives it.
  auto table = devtools::sourcesWith(urls);
  std::string home = tmp / "home";
  // The registry line is the file's only content, so taking the setting out later leaves nothing
  // and the file itself goes.
  zorel::testing::WriteFile(home + "/.npmrc", "registry=" + bad + "\n");

  zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto made = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<app::App> a = std::move(*made);
  // The hook is in place before the first snapshot and refresh, so the tools work on the temporary
  // home and the loopback table from the start.
  a->setToolOptionsHook([&](devtools::Options& o) {
    o.Home = home;
    o.Getenv = [](std::string_view name) -> std::string {
      if (SrcMovesAFile(name)) return "";
      // getenv returns null for an unset variable, and a std::string can't be built from null, so
      // that case becomes an empty string.
      const char* v = std::getenv(std::string(name).c_str());
      return v ? v : "";
    };
    o.Sources = &table;
  });
  auto ui = UI::newUI(ActionsOf(a.get(), [] {}, [] {}));
  ui->setSnapshot(a->snapshot());
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  {
    auto host = std::make_unique<QWidget>();
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QVBoxLayout(host.get());
    kit::Build(host.get(), [&] { l->addWidget(SourcesSection(*ui, host.get(), p)); });
    host->resize(720, 520);
    host->show();
    panelOf(*ui).srcList.Set(true);
    // Nothing pushes the controller's state to this UI, so each poll copies the snapshot over and
    // handles events before testing the condition. The limit is long because real files and
    // connections are involved.
    auto follow = [&](const std::function<bool()>& cond) {
      return WaitUntil(
          [&] {
            ui->setSnapshot(a->snapshot());
            Settle();
            return cond();
          },
          std::chrono::seconds(30));
    };
    // Looks the row up afresh on each call, since new snapshots may rebuild it; null while it
    // isn't there.
    auto npmRow = [&]() -> QWidget* {
      for (auto* w : host->findChildren<QWidget*>("row"))
        if (w->isVisible() && w->accessibleName().startsWith("npm ")) return w;
      return nullptr;
    };
    // The section's own refresh reads the file and probes: the mirror in use answers 503.
    ASSERT_TRUE(follow([&] { return Shows(host.get(), "npm can't reach its source"); }));
    QWidget* npm = npmRow();
    ASSERT_TRUE(npm);
    EXPECT_TRUE(Shows(npm, "No answer"));
    auto* fix = npm->findChild<QAbstractButton*>("src-fix");
    ASSERT_TRUE(fix);
    // The tooltip has only the host, which both loopback mirrors share, so it can't tell them
    // apart. The file's content, checked after the click, does.
    EXPECT_EQ(fix->toolTip().toStdString(), "Switch to the mirror 127.0.0.1");
    fix->click();
    // The fix writes the mirror that answers into the file, and the probe after it says so.
    ASSERT_TRUE(follow([&] { return zorel::testing::ReadFileOrDie(home + "/.npmrc") == "registry=" + good + "\n"; }));
    ASSERT_TRUE(follow([&] { return Shows(host.get(), "All 4 download sources answer"); }));
    // "Use this" on the official source takes the setting out; the file held only it.
    panelOf(*ui).srcOpen.Set("npm");
    // The row is tested first, so the lookup inside it never runs on null while the list is being
    // rebuilt.
    ASSERT_TRUE(follow([&] { return npmRow() && npmRow()->findChild<QWidget*>("official"); }));
    auto* official = npmRow()->findChild<QWidget*>("official");
    auto* use = official->findChild<QAbstractButton*>("way-use");
    ASSERT_TRUE(use);
    use->click();
    ASSERT_TRUE(follow([&] { return !std::filesystem::exists(home + "/.npmrc"); }));
    ASSERT_TRUE(follow([&] { return npmRow() && Shows(npmRow(), "Official source"); }));
  }
  // The section is already gone at this point. Remaining events are handled first, then the UI's
  // work is closed, and only then is the controller that this work calls shut down.
  Settle();
  ui->closeWork();
  a->shutdown();
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
