// The takeover card's and the TUN card's logic without widgets: way status and the way line,
// what a click on a way word or a mode does, entry names, the developer fold and its side
// rows, the TUN status and the TUN options' texts.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/takeover/model.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {
namespace {

app::Entry E(bool wanted, const std::string& status, const std::string& detail = "") {
  app::Entry e;
  e.Wanted = wanted;
  e.Status = status;
  e.Detail = detail;
  return e;
}

// Both ways are always given, so each row states what the other way is doing. Pending holds keys
// of the form "entry:sys" and "entry:tun".
Snapshot Snap(bool on, app::Entry sys, app::Entry tun, std::vector<std::string> pending = {}) {
  Snapshot s;
  s.Takeover.On = on;
  s.Takeover.System = std::move(sys);
  s.Takeover.Tun = std::move(tun);
  s.Pending = std::move(pending);
  return s;
}

devtools::Tool Tool(const std::string& id, const std::string& state) {
  devtools::Tool t;
  t.ID = id;
  t.State = state;
  return t;
}

// A source whose current mirror's probe answered or not; without a probe for it when probed is false.
devtools::Source Src(const std::string& tool, bool ok, bool probed = true) {
  devtools::Source s;
  s.ID = tool;
  s.Tool = tool;
  s.Mirror = "https://mirror.example/" + tool;
  // Mirror and probe carry the same address, which is how a probe is matched to the mirror in use.
  if (probed) s.Probes.push_back({s.Mirror, 40, ok});
  // Another mirror that always answers. It must not hide a current mirror that failed, so
  // Src("npm", false) still counts as unreachable.
  s.Probes.push_back({"https://other.example/", 10, true});
  return s;
}

class TakeoverModel : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
  theme::Pal pal = *theme::Palette(false);
};

// The rows follow the order of the checks: installing, pending, not wanted, takeover off, then the
// status itself. "Not wanted" has a system status of "on" and must still read "Not in use".
TEST_F(TakeoverModel, WayStatusTakesTheFirstRowThatHolds) {
  enum Dot { Faint, Signal, Good };
  struct Case {
    const char* name;
    Snapshot s;
    // The way asked about also picks the pending key: "entry:tun" pending leaves the system proxy
    // at "Active".
    std::string way, text;
    Dot dot;
  };
  // "install" has a text of its own only for TUN while its key is pending; the same status on the
  // system proxy reads "Applying…". The detail after "Active" is also kept to TUN: "utun3" is
  // shown, "gnome" is not. A status that is not recognised, such as "starting", counts as work in
  // progress.
  std::vector<Case> cases = {
      {"tun installing while pending", Snap(true, E(false, "off"), E(true, "install"), {"entry:tun"}), "tun",
       "Installing; confirm in the system dialog…", Faint},
      {"sys pending with install status is only applying", Snap(true, E(true, "install"), E(false, "off"), {"entry:sys"}), "sys",
       "Applying…", Faint},
      {"tun pending", Snap(true, E(false, "off"), E(true, "on"), {"entry:tun"}), "tun", "Applying…", Faint},
      {"the other way's key does not count", Snap(true, E(true, "on"), E(false, "off"), {"entry:tun"}), "sys", "Active", Good},
      {"not wanted", Snap(true, E(false, "on"), E(true, "on")), "sys", "Not in use", Faint},
      {"takeover off", Snap(false, E(true, "on"), E(false, "off")), "sys", "Takes effect once taken over", Faint},
      {"hijacked", Snap(true, E(true, "hijacked", "by kde"), E(false, "off")), "sys", "Changed by another app", Signal},
      {"error shows the detail", Snap(true, E(false, "off"), E(true, "error", "no /dev/net/tun")), "tun", "no /dev/net/tun", Signal},
      {"tun on with detail", Snap(true, E(false, "off"), E(true, "on", "utun3")), "tun", "Active · utun3", Good},
      {"tun on without detail", Snap(true, E(false, "off"), E(true, "on")), "tun", "Active", Good},
      {"sys on leaves its detail out", Snap(true, E(true, "on", "gnome"), E(false, "off")), "sys", "Active", Good},
      {"any other status is work in progress", Snap(true, E(true, "starting"), E(false, "off")), "sys", "Applying…", Faint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = wayStatus(pal, c.s, c.way);
    EXPECT_EQ(st.text, c.text);
    // Dot and text have separate colours. Only a problem colours both; in the faint and good cases
    // the text stays mute.
    switch (c.dot) {
      case Faint:
        EXPECT_EQ(st.dot, pal.faint);
        EXPECT_EQ(st.color, pal.mute);
        break;
      case Signal:
        EXPECT_EQ(st.dot, pal.signal);
        EXPECT_EQ(st.color, pal.signal);
        break;
      case Good:
        EXPECT_EQ(st.dot, pal.good);
        EXPECT_EQ(st.color, pal.mute);
        break;
    }
  }
}

TEST_F(TakeoverModel, WayLineFollowsTheCurrentWay) {
  struct Case {
    const char* name;
    Snapshot s;
    std::string text;
    bool shimmer;
  };
  // With one way wanted the line is that way's status. With both wanted it says so instead, unless
  // the takeover is off, which goes first.
  std::vector<Case> cases = {
      {"system proxy alone", Snap(true, E(true, "on"), E(false, "off")), "Active", false},
      {"both on", Snap(true, E(true, "on"), E(true, "error", "boom")), "Both are on · Change it in Settings", false},
      {"both wanted, takeover off", Snap(false, E(true, "on"), E(true, "on")), "Takes effect once taken over", false},
      {"neither wanted", Snap(true, E(false, "off"), E(false, "off")), "Not in use", false},
      {"tun pending shimmers", Snap(true, E(false, "off"), E(true, "install"), {"entry:tun"}),
       "Installing; confirm in the system dialog…", true},
      {"a pending tun key while on sys does not shimmer", Snap(true, E(true, "on"), E(false, "off"), {"entry:tun"}), "Active",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = wayLine(pal, c.s);
    EXPECT_EQ(l.status.text, c.text);
    // The tooltip repeats the text, so a line cut short can still be read whole.
    EXPECT_EQ(l.tip, c.text);
    // The shimmer belongs to the way being shown: a pending TUN key while the system proxy is
    // current does not start it.
    EXPECT_EQ(l.shimmer, c.shimmer);
  }
  // Both on keeps the TUN status's colours.
  auto both = Snap(true, E(true, "on"), E(true, "error", "boom"));
  // The text "Both are on" does not carry the error "boom", so the signal colour is the only hint
  // of it on the line.
  EXPECT_EQ(wayLine(pal, both).status.dot, pal.signal);
  EXPECT_EQ(wayLine(pal, both).status.color, pal.signal);
}

TEST_F(TakeoverModel, PickWayCallsOnlyWhenItChangesSomething) {
  struct Case {
    const char* name;
    Snapshot s;
    std::string way;
    bool controller, calls;
  };
  // A click calls the controller only if the set of wanted ways would change. With both wanted, a
  // click on either leaves one and so counts; a click on the only wanted way does not, even while
  // it is in error. A pending change to the clicked way and a missing controller also block the
  // call.
  std::vector<Case> cases = {
      {"no controller", Snap(true, E(false, "off"), E(false, "off")), "tun", false, false},
      {"neither wanted", Snap(true, E(false, "off"), E(false, "off")), "sys", true, true},
      {"the other way", Snap(true, E(true, "on"), E(false, "off")), "tun", true, true},
      {"the only wanted way", Snap(true, E(true, "on"), E(false, "off")), "sys", true, false},
      {"both wanted", Snap(true, E(true, "on"), E(true, "on")), "sys", true, true},
      {"entry:tun pending", Snap(true, E(true, "on"), E(false, "off"), {"entry:tun"}), "tun", true, false},
      {"entry:sys pending", Snap(true, E(false, "off"), E(true, "on"), {"entry:sys"}), "sys", true, false},
      {"takeover off still picks", Snap(false, E(false, "off"), E(true, "off")), "sys", true, true},
      {"tun in error, click on tun", Snap(true, E(false, "off"), E(true, "error", "x")), "tun", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickWayCalls(c.s, c.way, c.controller), c.calls);
  }
}

TEST_F(TakeoverModel, ModeClickSkipsTheCurrentMode) {
  Snapshot s;
  s.Mode = "global";
  // Choosing the mode already in use does nothing, and without a controller no choice does.
  EXPECT_FALSE(pickModeCalls(s, "global", true));
  EXPECT_TRUE(pickModeCalls(s, "direct", true));
  EXPECT_FALSE(pickModeCalls(s, "direct", false));
  std::vector<std::string> labels;
  // Labels are collected in the order of modeIds(), so this fixes the order of the words as well
  // as their texts.
  for (const auto& m : modeIds()) labels.push_back(modeLabel(m));
  EXPECT_EQ(labels, (std::vector<std::string>{"Rule", "Global", "Direct"}));
}

TEST_F(TakeoverModel, EntryNamesAndTheCompactCard) {
  // These helpers take the snapshot by value and return it changed, so they can be nested, as in
  // lan(gw(Snap(…))).
  auto gw = [](Snapshot s) {
    s.Takeover.Gateway = Json{{"wanted", true}};
    return s;
  };
  auto lan = [](Snapshot s) {
    s.Takeover.Lan = true;
    return s;
  };
  struct Case {
    const char* name;
    Snapshot s;
    std::vector<std::string> names;
    std::string body, sub;
  };
  // The entry names depend on the takeover being on: while it is off the list is empty even with
  // both ways wanted. What is shared is reported either way. The LAN is never an entry name and
  // shows only in the "Shared with" line, ahead of the gateway.
  std::vector<Case> cases = {
      {"takeover off, nothing shared", Snap(false, E(true, "on"), E(true, "on")), {}, "Not taken over", ""},
      {"takeover off, gateway wanted", gw(Snap(false, E(true, "on"), E(true, "on"))), {}, "Not taken over", "Shared with Gateway"},
      {"off, LAN shared", lan(Snap(false, E(true, "on"), E(false, "off"))), {}, "Not taken over", "Shared with LAN"},
      {"sys and gateway", gw(Snap(true, E(true, "on"), E(false, "off"))), {"System proxy", "Gateway"}, "System proxy + Gateway",
       "Shared with Gateway"},
      {"all three, LAN too", lan(gw(Snap(true, E(true, "on"), E(true, "on")))), {"System proxy", "TUN", "Gateway"},
       "System proxy + TUN + Gateway", "Shared with LAN · Gateway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entryNames(c.s), c.names);
    EXPECT_EQ(compactBody(c.s), c.body);
    // Passing nullopt means no gateway switch is in flight, so the snapshot's own "wanted" is
    // used.
    EXPECT_EQ(compactSub(c.s, gatewayShownOn(c.s, std::nullopt)), c.sub);
  }
  // A gateway switch in flight shows its requested value.
  auto s = gw(Snap(true, E(true, "on"), E(false, "off")));
  // The requested value wins in both directions: a wanted gateway being turned off shows as off,
  // an unwanted one being turned on shows as on.
  EXPECT_FALSE(gatewayShownOn(s, false));
  EXPECT_TRUE(gatewayShownOn(Snap(true, E(true, "on"), E(false, "off")), true));
}

TEST_F(TakeoverModel, FoldSummaryShowsProblemsFirst) {
  settings::Settings devOn;  // DevOff false: developer networks stay direct
  settings::Settings devOff;
  devOff.DevOff = true;
  // The takeover part is the same in all rows, so the summary can depend only on tools, sources,
  // LAN, settings and the two flags.
  auto with = [](std::vector<devtools::Tool> tools, std::vector<devtools::Source> sources, bool lan) {
    Snapshot s = Snap(true, E(true, "on"), E(false, "off"));
    s.Tools = std::move(tools);
    s.Sources = std::move(sources);
    s.Takeover.Lan = lan;
    return s;
  };
  struct Case {
    const char* name;
    Snapshot s;
    // A pointer to one of the two settings above, which outlive the table.
    const settings::Settings* shown;
    bool open, gateway;
    std::string summary;
    bool warn;
  };
  // Problems replace the list of what is shared: the second row has the LAN on and does not
  // mention it. There "stale" and "off" both count, giving 2 tools, and the one failed source is
  // joined on by name. From two failed sources on, the text gives a count instead of a name. An
  // open fold gives an empty text in the mute colour even with a tool off.
  std::vector<Case> cases = {
      {"one tool off", with({Tool("git", "on"), Tool("npm", "off"), Tool("ssh", "on")}, {}, false), &devOn, false, false,
       "1 dev tool not on the proxy", true},
      {"two tools off and one source down",
       with({Tool("git", "stale"), Tool("npm", "off")}, {Src("npm", false), Src("pip", true)}, true), &devOn, false, false,
       "2 dev tools not on the proxy · npm can't reach its source", true},
      {"two sources down", with({}, {Src("npm", false), Src("pip", false)}, false), &devOn, false, false,
       "2 download sources can't be reached", true},
      {"a source without a probe of its mirror is reachable", with({}, {Src("npm", false, false)}, false), &devOff, false,
       false, "None on", false},
      {"open fold is empty", with({Tool("npm", "off")}, {}, true), &devOn, true, false, "", false},
      {"LAN and developer networks", with({Tool("git", "on")}, {}, true), &devOn, false, false, "LAN · Developer networks",
       false},
      {"gateway only", with({}, {}, false), &devOff, false, true, "Gateway", false},
      {"nothing on", with({}, {}, false), &devOff, false, false, "None on", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = foldSummary(pal, c.s, *c.shown, c.open, c.gateway);
    EXPECT_EQ(f.summary, c.summary);
    EXPECT_EQ(f.color, c.warn ? pal.warn : pal.mute);
  }
}

TEST_F(TakeoverModel, SideLinesOfToolsAndSources) {
  struct Case {
    const char* name;
    std::vector<devtools::Tool> tools;
    std::vector<devtools::Source> sources;
    std::string toolsText, sourcesText;
    // Lit means that at least one tool is on the proxy. One of three off is still lit; "off" with
    // "unknown" is not.
    bool toolsLit;
  };
  // Any state other than "on" counts as not on the proxy, so "off" and "unknown" make 2. An empty
  // list of sources has nothing unreachable and reads "All 0 reachable".
  std::vector<Case> cases = {
      {"no tools", {}, {Src("npm", true), Src("pip", true)}, "No developer tools found", "All 2 reachable", false},
      {"one of three off", {Tool("a", "on"), Tool("b", "off"), Tool("c", "on")}, {Src("npm", false)}, "1 not on the proxy",
       "npm can't reach its source", true},
      {"none on", {Tool("a", "off"), Tool("b", "unknown")}, {}, "2 not on the proxy", "All 0 reachable", false},
      {"all on", {Tool("a", "on"), Tool("b", "on")}, {Src("npm", false), Src("go", false)}, "All 2 on the proxy",
       "2 download sources can't be reached", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot s;
    s.Tools = c.tools;
    s.Sources = c.sources;
    auto t = toolsLine(pal, s);
    EXPECT_EQ(t.text, c.toolsText);
    EXPECT_EQ(t.lit, c.toolsLit);
    // The expected dot is derived from the expected text: faint with no tools, good when the text
    // starts with "All", otherwise the warning colour. A new row must keep to that wording or this
    // check will expect the wrong colour.
    EXPECT_EQ(t.dot, c.tools.empty() ? pal.faint : (c.toolsText.starts_with("All") ? pal.good : pal.warn));
    auto src = sourcesSideLine(pal, s);
    EXPECT_EQ(src.text, c.sourcesText);
    // Unlike the tools line, the sources line is lit in every row, including the one with no
    // sources.
    EXPECT_TRUE(src.lit);
    EXPECT_EQ(src.dot, c.sourcesText.starts_with("All") ? pal.good : pal.warn);
  }
}

TEST_F(TakeoverModel, TunStatusRulesInOrder) {
  enum Col { Mute, Good, Signal };
  struct Case {
    const char* name;
    app::Entry tun;
    std::vector<std::string> pending;
    std::string text;
    bool active;
    Col color;
  };
  // A pending "entry:tun" goes before the status, so an old error does not show in the signal
  // colour while a new attempt runs. A pending "entry:sys" has no effect. For "install" without a
  // pending key, a detail replaces the general hint about the administrator's authorization.
  std::vector<Case> cases = {
      {"installing", E(true, "install"), {"entry:tun"}, "Installing; confirm in the system dialog…", false, Mute},
      {"applying", E(true, "on"), {"entry:tun"}, "Applying…", false, Mute},
      {"error while applying is not signal", E(true, "error", "x"), {"entry:tun"}, "Applying…", false, Mute},
      {"on", E(true, "on"), {}, "Active", true, Good},
      {"on with detail", E(true, "on", "zorel0"), {"entry:sys"}, "Active · zorel0", true, Good},
      {"install with detail", E(false, "install", "copy the core first"), {}, "copy the core first", false, Mute},
      {"install hint",
       E(false, "install"),
       {},
       "Not in use · The first time it's turned on, the system asks for an administrator's authorization",
       false,
       Mute},
      {"error", E(true, "error", "no device"), {}, "no device", false, Signal},
      {"off", E(false, "off"), {}, "Not in use", false, Mute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The system proxy is off and the takeover on in each row, so only the TUN entry and the
    // pending keys vary.
    auto s = Snap(true, E(false, "off"), c.tun, c.pending);
    auto st = tunStatus(s);
    EXPECT_EQ(st.text, c.text);
    // Active is true for the status "on" alone, and only when no TUN change is pending.
    EXPECT_EQ(st.active, c.active);
    EXPECT_EQ(tunStatusColor(pal, s), c.color == Good ? pal.good : c.color == Signal ? pal.signal : pal.mute);
  }
}

TEST_F(TakeoverModel, StunWordAndTunInUse) {
  // The first argument decides alone when it is false: the word is "Needs TUN" whatever the second
  // one says. The second matters only once the first is true.
  EXPECT_EQ(stunWord(false, true), "Needs TUN");
  EXPECT_EQ(stunWord(true, true), "Active (rule mode only)");
  EXPECT_EQ(stunWord(true, false), "Not in use");
  // A TUN whose status is "on" is not in use while the takeover is off.
  EXPECT_FALSE(tunInUse(Snap(false, E(false, "off"), E(true, "on"))));
  EXPECT_TRUE(tunInUse(Snap(true, E(false, "off"), E(true, "on"))));
}

TEST_F(TakeoverModel, StackAndDNSTexts) {
  struct StackCase {
    std::string stack, text;
    int index;
  };
  // A stack that is not in the list keeps its name as the text but selects index 0. So "lwip" is
  // shown as "lwip" while the choice stands on the first entry, and an empty name gives an empty
  // text.
  std::vector<StackCase> stacks = {
      {"mixed", "mixed (system for TCP, gVisor for UDP)", 0},
      {"system", "system (the system's own stack)", 1},
      {"gvisor", "gVisor (userspace stack)", 2},
      {"mips", "mips (the core's own stack)", 3},
      {"lwip", "lwip", 0},
      {"", "", 0},
  };
  for (const auto& c : stacks) {
    SCOPED_TRACE(c.stack);
    EXPECT_EQ(tunStackText(c.stack), c.text);
    settings::Settings st;
    st.TunStack = c.stack;
    EXPECT_EQ(tunStackIndex(st), c.index);
  }

  struct DNSCase {
    const char* name;
    // The list is optional: no list and an empty list are different values, but both read "No
    // hijack".
    core::StringList hijack;
    std::string mode;
    bool gateway;
    std::string text;
    int index;
  };
  std::vector<DNSCase> dns = {
      {"no list", std::nullopt, "redir-host", false, "No hijack · redir-host", 1},
      {"empty list", std::vector<std::string>{}, "fake-ip", false, "No hijack · fake-ip", 0},
      {"port 53 written two ways", std::vector<std::string>{"tcp://any:53", "0.0.0.0:53"}, "redir-host", false,
       "Hijacks port 53 · redir-host", 1},
      {"udp and tcp prefixes", std::vector<std::string>{"tcp://udp://any:53", "udp://0.0.0.0:53"}, "fake-ip", false,
       "Hijacks port 53 · fake-ip", 0},
      {"prefixes taken in order only", std::vector<std::string>{"udp://tcp://any:53"}, "fake-ip", false,
       "Hijacks udp://tcp://any:53 · fake-ip", 0},
      {"another address", std::vector<std::string>{"any:53", "10.0.0.1:53"}, "redir-host", false,
       "Hijacks any:53, 10.0.0.1:53 · redir-host", 1},
      {"gateway forces fake-ip", std::vector<std::string>{"any:53"}, "redir-host", true, "Hijacks port 53 · fake-ip", 0},
      {"unknown mode", std::nullopt, "hosts", false, "No hijack · hosts", 0},
  };
  for (const auto& c : dns) {
    SCOPED_TRACE(c.name);
    settings::Settings st;
    st.DNSHijack = c.hijack;
    st.DNSMode = c.mode;
    // With the gateway on, text and index both show fake-ip, whatever mode is stored: a stored
    // "redir-host" gives index 0, not 1.
    st.Gateway = c.gateway;
    EXPECT_EQ(tunDNSText(st), c.text);
    // Index 0 is fake-ip and 1 is redir-host. An unknown mode such as "hosts" keeps its name in
    // the text but selects 0.
    EXPECT_EQ(dnsModeIndex(st), c.index);
  }
}

// The texts come out in every language the catalog serves.
TEST_F(TakeoverModel, TextsInOtherLanguages) {
  // One snapshot is read again after each switch of language, so the text must be looked up at the
  // call and not stored.
  auto s = Snap(true, E(false, "off"), E(true, "install"), {"entry:tun"});
  i18n::Set("zh");
  EXPECT_EQ(tunStatus(s).text, "正在安装，请在系统弹窗中确认…");
  i18n::Set("zh-Hant");
  EXPECT_EQ(tunStatus(s).text, "正在安裝，請在系統彈窗中確認…");
  i18n::Set("ja");
  EXPECT_EQ(stunWord(false, false), "TUN が必要");
  // The expected text comes from the catalog under the same language, so this checks that the card
  // uses that entry without fixing its Japanese wording here.
  EXPECT_EQ(compactBody(Snap(false, E(false, "off"), E(false, "off"))), std::string(i18n::T("未接管", "Not taken over")));
}

}  // namespace
}  // namespace zorel::ui::takeover
