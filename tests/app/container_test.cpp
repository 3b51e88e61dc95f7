// Reading the daemon's environment and reaping orphans in a container.
#include "app/container.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/app.h"
#include "base/files.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "settings/store.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// Checks what a container start takes from environment variables, how it refuses the desktop's
// system proxy, and how it reaps orphaned children. Table stands in for the environment: its
// reader owns a copy of the map and gives nullopt for an unset name, which is distinct from an
// empty value. The variable parsers answer with envChange records, a note for the log plus a
// change to run on a Settings, and the change is empty when the value was refused. Tests therefore
// compare the note first, then run the change on a Settings and look at the fields. The proxy
// tests build a whole App over a temporary folder, and the last reaper test forks real children.
EnvReader Table(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Keeps the notes only; the change half is a callable and can be checked only by running it.
std::vector<std::string> Lines(const std::vector<envChange>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.line);
  return out;
}

TEST(ContainerEnv, BooleanWordsAndContainerTest) {
  struct Case {
    std::string v;
    bool container;
  } cases[] = {{"1", true},  {"yes", true}, {"podman", true}, {" on ", true},
               {"off", false}, {"0", false}, {"NO", false},     {"  ", false}, {"", false}};
  // Looser than envBool: "podman" is no boolean word, yet it means a container. Of these values,
  // only the off words and blank ones say no, and " on " shows that blanks around a word don't
  // matter.
  for (const auto& c : cases) EXPECT_EQ(isContainer(c.v), c.container) << "[" << c.v << "]";
  EXPECT_EQ(envBool(" True "), std::make_pair(true, true));
  // An unknown word gives false in both halves, so it can be told from a recognised one.
  EXPECT_EQ(envBool("maybe"), std::make_pair(false, false));
}

TEST(ContainerEnv, BasicVariables) {
  i18n::Set("en");
  // The address list mixes a full-width comma and a space as separators; the note shows the list
  // joined by single spaces.
  auto cs = envSettings(Table({{"ZOREL_MIXED_PORT", "70000"}, {"ZOREL_ALLOW_LAN", "  maybe "},
                               {"ZOREL_LAN_ALLOWED_IPS", "10.0.0.0/8，192.168.0.0/16 172.16.0.0/12"}}));
  ASSERT_EQ(cs.size(), 3u);
  // This order is envSettings' own: the map would sort ALLOW_LAN first. A refused value is quoted
  // untrimmed, so "  maybe " leaves three spaces after the colon.
  EXPECT_EQ(Lines(cs), (std::vector<std::string>{"ZOREL_MIXED_PORT: not a port, ignored: 70000",
                                                 "ZOREL_ALLOW_LAN: not a boolean, ignored:   maybe ",
                                                 "ZOREL_LAN_ALLOWED_IPS: 10.0.0.0/8 192.168.0.0/16 172.16.0.0/12"}));
  // A refused variable still yields a record, for its note, so change has to be tested before it
  // is run.
  EXPECT_FALSE(cs[0].change);
  EXPECT_FALSE(cs[1].change);
  settings::Settings s = settings::Defaults();
  cs[2].change(s);
  EXPECT_EQ(core::Items(s.LanAllowedIPs).size(), 3u);

  cs = envSettings(Table({{"ZOREL_MIXED_PORT", "abc"}, {"ZOREL_LAN_ALLOWED_IPS", "10.0.0.1"}}));
  EXPECT_EQ(cs[0].line, "ZOREL_MIXED_PORT: not a port, ignored: abc");
  EXPECT_TRUE(cs[1].line.starts_with("ZOREL_LAN_ALLOWED_IPS: ignored: ")) << cs[1].line;
  EXPECT_FALSE(cs[1].change);
  // A blank value counts as unset: there is no record at all, not even a note.
  EXPECT_TRUE(envSettings(Table({{"ZOREL_MIXED_PORT", " "}})).empty());
}

TEST(ContainerEnv, SubscriptionSources) {
  struct Case {
    std::string v;
    std::vector<std::string> want;
  } cases[] = {
      {"https://sub.example.com/api?a=1,2&b=3", {"https://sub.example.com/api?a=1,2&b=3"}},
      {"trojan://p@a:443#A, vless://u@b:443#B", {"trojan://p@a:443#A", "vless://u@b:443#B"}},
      {" https://x.test/s \n\n ss://abc#C", {"https://x.test/s", "ss://abc#C"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(envSources(c.v), c.want) << c.v;
}

TEST(ContainerEnv, ExtraPorts) {
  i18n::Set("en");
  // Both "=" and ":" may stand between port and route, and blanks after the comma are dropped.
  auto two = parseExtraPorts("7001=default, 7002:hk");
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].Port, 7002);
  EXPECT_EQ((*two)[1].Route, "hk");
  EXPECT_FALSE((*two)[1].Lan);
  EXPECT_EQ(parseExtraPorts("7001").error().message(), "\"7001\" is not port=route");
  EXPECT_EQ(parseExtraPorts("x1=hk").error().message(), "\"x1=hk\": \"x1\" is not a port");
  // "NONE", in capitals here, is a success with no ports, not a refusal.
  EXPECT_TRUE(parseExtraPorts("NONE")->empty());
  EXPECT_FALSE(parseExtraPorts("70000=hk"));
  EXPECT_EQ(parseExtraPorts("7001=").error().message(), "Port 7001 names no route group");
  // The same variable may hold JSON, which can set lan; the port=route form above leaves it off.
  auto json = parseExtraPorts(R"([{"port":7003,"route":"default","lan":true}])");
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_TRUE((*json)[0].Lan);
  EXPECT_TRUE(parseExtraPorts("[1,").error().message().starts_with("not extraPorts' JSON: "));

  settings::Settings s = settings::Defaults();
  // The default settings have no group "hk", so its port is described as closed.
  EXPECT_EQ(describePorts(*two, s), "7001=default 7002=hk (no such route group: closed)");
  EXPECT_EQ(describePorts({}, s), "none");
  s.ImportedRouting = "p1";
  // With ImportedRouting set, the same list is described without reporting hk as missing.
  EXPECT_EQ(describePorts(*two, s), "7001=default 7002=hk");

  // Saved as given; in a container each one listens on the LAN, the record keeps lan off.
  s.ExtraPorts = *two;
  auto o = containerCoreOptions(s, true);
  for (const auto& p : *o.ExtraPorts) EXPECT_TRUE(p.Lan);
  EXPECT_FALSE((*s.ExtraPorts)[0].Lan);
  // The flag alone decides: the same settings with false keep lan off.
  EXPECT_FALSE((*containerCoreOptions(s, false).ExtraPorts)[0].Lan);
}

TEST(ContainerEnv, ExitLock) {
  settings::Settings s = settings::Defaults();
  // Takes the ids from the default routes instead of naming them, leaving out the three fixed ones
  // that can't be locked.
  std::vector<std::string> lockable;
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    if (r.ID != "default" && r.ID != "direct" && r.ID != "reject") lockable.push_back(r.ID);
  // One group will be named in the variable and another left out; this also guards the lockable[1]
  // reads below.
  ASSERT_GE(lockable.size(), 2u);
  std::string first = lockable[0];
  std::string upper = first;
  // The cast to unsigned char is needed because toupper is undefined for a negative char.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  auto c = envLock(upper, s);
  // The id matched in capitals, and the note prints it as the settings spell it.
  EXPECT_EQ(c.line, "ZOREL_LOCK: locked " + first);
  ASSERT_TRUE(c.change);
  // The change was made from s but runs on another Settings, so it has to find its groups in
  // whatever it is given.
  settings::Settings t = s;
  // Locked beforehand and not named in the variable: a fully accepted list is the whole list, so
  // the change must unlock this one.
  t.Routing.group(lockable[1])->Locked = true;
  // A group that went direct or followed another exits through its own nodes once locked
  // (locked and direct together would block all its traffic).
  t.Routing.group(first)->Policy.Direct = true;
  t.Routing.group(first)->Policy.Follow = true;
  c.change(t);
  EXPECT_TRUE(t.Routing.group(first)->Locked);
  EXPECT_FALSE(t.Routing.group(first)->Policy.Direct);
  EXPECT_FALSE(t.Routing.group(first)->Policy.Follow);
  EXPECT_FALSE(t.Routing.group(lockable[1])->Locked);

  // A fixed group refused: the named group locks, nothing unlocks.
  c = envLock(first + ",direct", s);
  EXPECT_EQ(c.line, "ZOREL_LOCK: locked " + first +
                        "; direct: not a route group whose exit can be locked (default, direct and reject can't be), "
                        "so none is unlocked");
  t = s;
  // Locked beforehand, so that its staying locked shows the refused "direct" kept the change from
  // unlocking anything.
  t.Routing.group(lockable[1])->Locked = true;
  c.change(t);
  EXPECT_TRUE(t.Routing.group(lockable[1])->Locked);

  // "None" is an accepted, empty list, so unlike the refused name above it does unlock.
  c = envLock("None", s);
  EXPECT_EQ(c.line, "ZOREL_LOCK: locked none");
  t = s;
  t.Routing.group(first)->Locked = true;
  c.change(t);
  EXPECT_FALSE(t.Routing.group(first)->Locked);

  // Under an imported routing the whole variable is refused, even for a group id that was accepted
  // above.
  s.ImportedRouting = "p1";
  c = envLock(first, s);
  EXPECT_FALSE(c.change);
  EXPECT_TRUE(c.line.starts_with("ZOREL_LOCK: ignored: ")) << c.line;
}

TEST(ContainerEnv, TunAndRawSettings) {
  i18n::Set("en");
  settings::Settings s = settings::Defaults();
  // Paused and the system proxy start on, so the checks below can see that turning TUN on clears
  // both.
  s.Paused = true;
  s.SystemProxy = true;
  auto cs = envEgress(Table({{"ZOREL_TUN", "1"}}), s);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].line, "ZOREL_TUN: tun true");
  cs[0].change(s);
  EXPECT_TRUE(s.Tun);
  EXPECT_FALSE(s.Paused);
  EXPECT_FALSE(s.SystemProxy);
  EXPECT_EQ(envEgress(Table({{"ZOREL_TUN", " sure"}}), s)[0].line, "ZOREL_TUN: not a boolean, ignored:  sure");

  settings::Settings d = settings::Defaults();
  auto mode = envSettingsJSON(R"({"mode":"global"})", d);
  EXPECT_FALSE(mode.change);
  EXPECT_TRUE(mode.line.starts_with("ZOREL_SETTINGS: ignored: ")) << mode.line;
  EXPECT_FALSE(envSettingsJSON(R"({"noSuchKey":1})", d).change);
  EXPECT_EQ(envSettingsJSON("[1]", d).line, "ZOREL_SETTINGS: ignored: not a JSON object of settings");
  auto url = envSettingsJSON(R"({"testUrl":"http://t.test/204"})", d);
  // The note names the key that was set, without its value.
  EXPECT_EQ(url.line, "ZOREL_SETTINGS: testUrl");
  settings::Settings after = d;
  url.change(after);
  EXPECT_EQ(after.TestURL, "http://t.test/204");
  // Putting the one expected field back and comparing the whole record shows that the change
  // touched nothing else.
  after.TestURL = d.TestURL;
  EXPECT_TRUE(after == d);
}

// A value that fails validation never reaches settings.json, and its note never quotes a
// secret the variable held.
TEST(ContainerEnv, ApplyValidatesAndSaves) {
  i18n::Set("en");
  testing::TempDir tmp;
  auto store = settings::Open(tmp.path());
  ASSERT_TRUE(store);
  // 17000 is a valid port for either setting; only the two together clash, so the check has to
  // look at the edited settings as a whole.
  applyEnv(**store, envChange{[](settings::Settings& s) {
                                s.MixedPort = 17000;
                                s.HTTPPort = 17000;
                              },
                              "same port"});
  EXPECT_NE((*store)->Get().MixedPort, 17000);
  // The generation counts stores: it is still 0 after the refusal and becomes 1 with the good
  // change below.
  EXPECT_EQ((*store)->Gen(), 0u);
  applyEnv(**store, envChange{[](settings::Settings& s) { s.MixedPort = 17890; }, "good"});
  EXPECT_EQ((*store)->Get().MixedPort, 17890);
  EXPECT_EQ((*store)->Gen(), 1u);
  auto secret = envSettingsJSON(R"({"authentication":["hunter2-no-colon"]})", (*store)->Get());
  EXPECT_FALSE(secret.change);
  EXPECT_TRUE(secret.line.starts_with("ZOREL_SETTINGS: ignored: ")) << secret.line;
  EXPECT_EQ(secret.line.find("hunter2"), std::string::npos) << secret.line;
}

// The values are cut out of a refusal where they stand whole, longest first: a short ordinary
// value leaves the words of the note alone, and a secret is gone wherever it is quoted.
TEST(ContainerEnv, RefusalNotesCutValuesWhereTheyStandWhole) {
  i18n::Set("en");
  settings::Settings d = settings::Defaults();
  // The letter "e" also occurs in "ignored" and "language", so replacing it everywhere would spoil
  // the note.
  auto lang = envSettingsJSON(R"({"language":"e"})", d);
  EXPECT_FALSE(lang.change);
  EXPECT_TRUE(lang.line.starts_with("ZOREL_SETTINGS: ignored: ")) << lang.line;
  EXPECT_NE(lang.line.find("language"), std::string::npos) << lang.line;
  // Equal first and last positions mean there is no second ellipsis.
  EXPECT_EQ(lang.line.find("…"), lang.line.rfind("…")) << "only the value itself is cut: " << lang.line;
  // A secret that holds a shorter value of the same variable is cut whole.
  auto both = envSettingsJSON(R"({"authentication":["hunter2-no-colon"],"language":"hunter2"})", d);
  EXPECT_FALSE(both.change);
  EXPECT_EQ(both.line.find("hunter2"), std::string::npos) << both.line;
  // Cutting the shorter "hunter2" first would leave "-no-colon" of the longer secret behind, hence
  // longest first.
  EXPECT_EQ(both.line.find("-no-colon"), std::string::npos) << both.line;
}

// A container has no desktop proxy: every way of turning the system proxy on is refused with
// the container's message before anything is stored; turning it off still works.
TEST(ContainerProxy, TurningTheSystemProxyOnIsRefusedBeforeStoring) {
  testing::TempDir tmp;
  // Points at a file that doesn't exist, so no core can start during the test.
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  i18n::Set("en");
  // Written before newApp, which loads it: the checks below rely on starting paused with the
  // system proxy off.
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en","systemProxy":false,"paused":true})");
  auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(made) << made.error().message();
  App& a = **made;
  startContainer(a, Table({{"ZOREL_CONTAINER", "1"}}));
  auto& t = *a.services().takeover;
  const std::string want = "A container has no system proxy to set: point programs at the proxy port, or use TUN";
  struct Case {
    const char* name;
    std::function<Status()> op;
  } cases[] = {
      {"takeover on", [&] { return t.setTakeover(true); }},
      {"system proxy on", [&] { return t.setSystemProxy(true); }},
      {"system way", [&] { return t.setWay("system"); }},
      {"both", [&] { return t.setBoth(true); }},
  };
  // Read after startContainer, so that anything the start itself stores isn't counted against the
  // cases.
  uint64_t gen = a.settings().Gen();
  for (const auto& c : cases) {
    Status st = c.op();
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), want) << c.name;
    settings::Settings s = a.settings().Get();
    EXPECT_FALSE(s.SystemProxy) << c.name;
    EXPECT_TRUE(s.Paused) << c.name;
    // An unchanged generation also rules out a value that was stored and then put back, which
    // comparing the fields would miss.
    EXPECT_EQ(a.settings().Gen(), gen) << c.name;
  }
  // Off is a change like any other.
  (void)t.setSystemProxy(false);
  EXPECT_FALSE(a.settings().Get().SystemProxy);
  a.shutdown();
}

// The exit lock wanting the system proxy while TUN is down (the setting itself off) is refused
// the same way: no desktop command runs inside a container, and the reason is the container's.
TEST(ContainerProxy, TheExitLocksFallbackIsRefusedToo) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  // Set in the process as well as in the Table, so code that reads the environment directly sees a
  // container too.
  testing::ScopedEnv container{"ZOREL_CONTAINER", "1"};
  i18n::Set("en");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en","systemProxy":false,"paused":true})");
  auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(made) << made.error().message();
  App& a = **made;
  startContainer(a, Table({{"ZOREL_CONTAINER", "1"}}));
  // A local copy that is never stored: it is handed straight to lockFallback, wanted, apply and
  // retake.
  settings::Settings s = a.settings().Get();
  s.Paused = false;
  s.SystemProxy = false;
  s.Tun = true;
  routes::GroupConf g;
  g.ID = "work";
  g.Name = "Work";
  // The locked group, with TUN wanted and the core down, is what makes the system proxy needed
  // although its setting is off.
  g.Locked = true;
  s.Routing.Groups.push_back(g);
  auto& proxy = *a.services().proxy;
  // Both conditions are checked first, so the error below comes from a proxy that really was
  // wanted.
  ASSERT_TRUE(a.services().takeover->lockFallback(s, a.core().Status())) << "the core is down: TUN can't hold";
  ASSERT_TRUE(proxy.wanted(s));
  // apply's outcome is read from error() afterwards, while retake hands the same refusal back as
  // its Status.
  proxy.apply(s, {});
  const std::string refusal = "A container has no system proxy to set: point programs at the proxy port, or use TUN";
  EXPECT_EQ(proxy.error(), refusal);
  // Only the desktop write fails: the desktop was read and saved before it, as anywhere.
  EXPECT_TRUE(PathExists(tmp / "data/sysproxy-before.json"));
  Status back = proxy.retake(s);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(), refusal);
  a.shutdown();
}

TEST(Reaper, StatLines) {
  struct Case {
    std::string text;
    // The values are zombie, parent, ok. In "42 (a) b) S 7 1" the process name itself holds a ")",
    // so the state has to be looked for after the last one: S, parent 7. A line without a numeric
    // parent is not ok, and its Z is not reported either.
    StatLine want;
  } cases[] = {
      {"42 (sh) Z 1 42 42 0", {true, 1, true}},
      {"42 (a) b) S 7 1", {false, 7, true}},
      {"42 (x) Z", {false, 0, false}},
      {"42 (x) Z one", {false, 0, false}},
      {"garbage", {false, 0, false}},
  };
  for (const auto& c : cases) {
    StatLine got = statZombie(c.text);
    EXPECT_EQ(got.ok, c.want.ok) << c.text;
    EXPECT_EQ(got.zombie, c.want.zombie) << c.text;
    EXPECT_EQ(got.parent, c.want.parent) << c.text;
  }
}

// An orphan is reaped at the second tick, not the first; a child that someone here waits for
// keeps its exit status for them.
TEST(Reaper, ReapsOnlyWhatNobodyWaitsFor) {
  auto child = [](int code) {
    pid_t pid = ::fork();
    // _exit leaves at once, without running the exit handlers or flushing the output buffers
    // copied from the test process.
    if (pid == 0) ::_exit(code);
    return static_cast<int>(pid);
  };
  int orphan = child(3), owned = child(7);
  // Has to come before the first tick, or the reaper could take this child's exit status.
  HoldChild(owned);
  int self = static_cast<int>(::getpid());
  // Both must already be zombies: an orphan that died after the first tick would be new at the
  // second and not be reaped there.
  ASSERT_TRUE(testing::Eventually([&] {
    auto z = zombieChildren(self);
    return std::count(z.begin(), z.end(), orphan) && std::count(z.begin(), z.end(), owned);
  }));
  // Carries what one tick saw to the next; an orphan is reaped only when it is already in here.
  std::vector<int> seen;
  EXPECT_TRUE(reapTick(seen, self).empty());
  EXPECT_EQ(reapTick(seen, self), std::vector<int>{orphan});
  EXPECT_TRUE(reapTick(seen, self).empty());
  int st = 0;
  // Succeeds only if none of the three ticks collected this child; its code 7 is still there to
  // read.
  ASSERT_EQ(::waitpid(owned, &st, 0), owned);
  EXPECT_EQ(WEXITSTATUS(st), 7);
  // Released only after the wait, so the pid stays held for as long as its status is wanted.
  ReleaseChild(owned);
  // -1 means there is no such child left to wait for: the second tick really collected it.
  EXPECT_EQ(::waitpid(orphan, &st, WNOHANG), -1);
}

}  // namespace
}  // namespace zorel::app
