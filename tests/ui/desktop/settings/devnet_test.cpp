/*
 * Checks how a record of detected networks becomes the words, rows and switches of the devnet
 * section. The word tests run plain data through DevViewOf and compare what the text functions
 * make of it and of the settings. The section tests build a pane over a UI, push changed snapshots
 * into it with setSnapshot and look widgets up by object name. Writes go the other way: a click
 * reaches the fixture's Store, and the saved settings are read only once over is empty. The
 * interface language is process-wide, so tests that leave English put it back.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/devnet.h"
#include "ui/desktop/settings/sections.h"
#include "ui/desktop/settings/model.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// Builds a Tailscale record in which an empty string or zero peers leaves the key out altogether,
// so the callers test missing keys and not empty ones. With peers = 2 the list is p0 and p1, each
// with an empty ips array.
Json TsJson(bool installed, const std::string& state, const std::string& iface, const std::string& suffix, int peers) {
  Json ts = Json{{"installed", installed}};
  if (!state.empty()) ts["state"] = state;
  if (!iface.empty()) ts["iface"] = iface;
  if (!suffix.empty()) ts["suffix"] = suffix;
  Json ps = Json::array();
  for (int i = 0; i < peers; ++i) ps.push_back(Json{{"name", "p" + std::to_string(i)}, {"ips", Json::array()}});
  if (peers) ts["peers"] = ps;
  return ts;
}

TEST(DevnetWords, TailscaleMeshStateAndFacts) {
  i18n::Set("en");
  struct Case {
    const char* what;
    Json ts;
    bool devOff;
    std::vector<std::string> offScen;
    std::string tsWord, mesh, firstFact;
  };
  // TailscaleWord depends on the record alone, while MeshWord also asks the settings: DevOff, or
  // "mesh" among the scenarios switched off, wins over the connection state. In the last case
  // Tailscale is running with 2 devices, so tsWord says connected, yet mesh and the first fact
  // read "Not kept direct". The first case shows where those two part: a missing Tailscale gives
  // "Not found" as the first fact though the mesh scenario is off.
  std::vector<Case> cases = {
      {"not installed, mesh off too", TsJson(false, "", "", "", 0), false, {"mesh"}, "Not found", "Not kept direct", "Not found"},
      {"running with suffix and peers", TsJson(true, "Running", "tailscale0", "cat-crocodile.ts.net", 3), false, {},
       "Connected · tailscale0 · cat-crocodile.ts.net · 3 devices", "Connected · 3 devices", "Connected · 3 devices"},
      {"running without peers", TsJson(true, "Running", "tailscale0", "", 0), false, {}, "Connected · tailscale0", "Connected",
       "Connected"},
      {"needs login", TsJson(true, "NeedsLogin", "", "", 0), false, {}, "Needs login", "Needs login", "Needs login"},
      {"stopped", TsJson(true, "Stopped", "", "", 0), false, {}, "Not connected", "Not connected", "Not connected"},
      {"developer networks off", TsJson(true, "Running", "tailscale0", "", 2), true, {}, "Connected · tailscale0 · 2 devices",
       "Not kept direct", "Not kept direct"},
  };
  for (const Case& c : cases) {
    settings::Settings s = settings::Defaults();
    s.DevOff = c.devOff;
    s.DevOffScenarios = c.offScen;
    DevView d = DevViewOf(Json{{"env", {{"tailscale", c.ts}}}});
    EXPECT_EQ(TailscaleWord(d.ts), c.tsWord) << c.what;
    EXPECT_EQ(MeshWord(s, d.ts), c.mesh) << c.what;
    EXPECT_EQ(DevnetFacts(s, d)[0].second, c.firstFact) << c.what;
  }
  settings::Settings s = settings::Defaults();
  EXPECT_EQ(DevnetState(s), "Kept direct");
  s.DevOff = true;
  EXPECT_EQ(DevnetState(s), "Not kept direct");
  i18n::Set("zh");
  EXPECT_EQ(DevnetState(s), "没有自动放行");
  // The {} is an empty Tailscale status: with DevOff set, the answer doesn't need one.
  EXPECT_EQ(MeshWord(s, {}), "没有自动直连");
  i18n::Set("en");
}

// Follows one settings value through three records, empty, malformed and full; the fact list grows
// from two entries to three once resolvers are there.
TEST(DevnetWords, OtherVpnsSplitDnsAndTheScenarioList) {
  i18n::Set("en");
  settings::Settings s = settings::Defaults();
  // Nothing detected: "Other VPNs" still a fact, reading None; no split DNS fact.
  DevView none = DevViewOf(Json::object());
  auto f = DevnetFacts(s, none);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], (std::pair<std::string, std::string>{"Other VPNs", "None"}));
  EXPECT_EQ(VpnFact(none), "");
  // Odd types in the record read as empty rather than throwing.
  DevView odd = DevViewOf(Json{{"env", {{"vpns", "x"}, {"tailscale", 3}}}, {"warnings", {1, "w"}}, {"exports", 5}});
  EXPECT_TRUE(odd.vpns.empty());
  EXPECT_EQ(odd.warnings, std::vector<std::string>{"w"});
  EXPECT_EQ(odd.exports, "");
  Json dev = {{"env",
               {{"vpns", {{{"iface", "wg0"}, {"kind", "wireguard"}, {"prefixes", {"10.8.0.0/16", "10.9.0.0/16"}}},
                          {{"iface", "ppp0"}, {"kind", "ppp"}, {"prefixes", {"172.16.0.0/12"}}}}},
                {"resolvers", {{{"domain", "corp.example.com"}, {"servers", {"10.8.0.2"}}}, {{"domain", "lab.internal"}, {"servers", {"10.8.0.3"}}}}}}},
              {"exports", "export http_proxy=…"},
              {"unsets", "unset http_proxy"}};
  DevView d = DevViewOf(dev);
  // The number is the count of prefixes: wg0 has two and ppp0 one. DevnetFacts leaves the counts
  // out and joins the bare names with a middle dot.
  EXPECT_EQ(VpnFact(d), "wg0 (2 networks), ppp0 (1 networks)");
  EXPECT_EQ(DnsFact(d), "corp.example.com, lab.internal");
  f = DevnetFacts(s, d);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].second, "wg0 · ppp0");
  EXPECT_EQ(f[2], (std::pair<std::string, std::string>{"Split DNS", "corp.example.com · lab.internal"}));
  // Switching a scenario off twice keeps it once; on removes every copy.
  using V = std::vector<std::string>;
  EXPECT_EQ(ScenarioSwitched(V{"lan"}, "mesh", false), (V{"lan", "mesh"}));
  EXPECT_EQ(ScenarioSwitched(V{"lan", "mesh"}, "mesh", false), (V{"lan", "mesh"}));
  EXPECT_EQ(ScenarioSwitched(V{"mesh", "lan", "mesh"}, "mesh", true), (V{"lan"}));
}

// Takes the snapshot by value, so the one the UI holds stays as it is and only the copy gets the
// new Dev.
app::Snapshot WithDev(app::Snapshot s, Json dev) {
  s.Dev = std::move(dev);
  return s;
}

// A row of the section by its title, shown now.
bool RowShown(QWidget* host, const std::string& title) {
  auto* r = host->findChild<QWidget*>(QString::fromStdString("row:" + title));
  return r && r->isVisibleTo(host);
}

controls::Switch* SwitchOf(QWidget* host, const std::string& key) {
  return host->findChild<controls::Switch*>(QString::fromStdString("switch-" + key));
}

// One pane is kept from start to end while snapshots and clicks change around it, which shows that
// the section follows them without being opened again. The steps build on each other: dev is
// edited in place and carries over, and the switches turned off stay off.
TEST(DevnetSection, SwitchesFactsAndTerminalLinesFollowSettingsAndSnapshot) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("devnet");
  auto host = fx::Pane(*ui);
  EXPECT_TRUE(Shows(host.get(), "Keep developer networks direct"));
  EXPECT_TRUE(Shows(host.get(), "Networks on this computer"));
  // RowShown is false both for a row that isn't there and for one that is hidden, so this holds
  // whichever way the section leaves it out.
  EXPECT_FALSE(RowShown(host.get(), "Other VPNs"));
  EXPECT_FALSE(RowShown(host.get(), "Terminal proxy"));
  // Detection finds a VPN, split DNS, a warning and terminal lines.
  Json dev = {{"env",
               {{"tailscale", TsJson(true, "Running", "tailscale0", "tail1234.ts.net", 3)},
                {"vpns", {{{"iface", "wg0"}, {"kind", "wireguard"}, {"prefixes", {"10.8.0.0/16"}}}}},
                {"resolvers", {{{"domain", "corp.example.com"}, {"servers", {"10.8.0.2"}}}}}}},
              {"warnings", {"TUN is off: containers still go by the system proxy"}},
              {"exports", "export http_proxy=http://127.0.0.1:7890 no_proxy=localhost,corp.example.com"},
              {"unsets", "unset http_proxy no_proxy"}};
  ui->setSnapshot(WithDev(*ui->snap.Peek(), dev));
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Connected · tailscale0 · tail1234.ts.net · 3 devices"));
  EXPECT_TRUE(Shows(host.get(), "wg0 (1 networks)"));
  EXPECT_TRUE(Shows(host.get(), "corp.example.com"));
  EXPECT_TRUE(Shows(host.get(), "TUN is off: containers still go by the system proxy"));
  // Each warning stands 9 below what is above it, not indented.
  auto* warning = host->findChild<QWidget*>("devnet-warning");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->contentsMargins(), QMargins(0, 9, 0, 0));
  auto* line = host->findChild<QLineEdit*>("devexports-line");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text().toStdString(), "export http_proxy=http://127.0.0.1:7890 no_proxy=localhost,corp.example.com");
  // A new line from the next detection replaces the shown one.
  dev["exports"] = "export http_proxy=http://127.0.0.1:7999";
  ui->setSnapshot(WithDev(*ui->snap.Peek(), dev));
  Settle();
  // Looked up afresh, because a new line may come with a new field and the old pointer would
  // dangle.
  line = host->findChild<QLineEdit*>("devexports-line");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text().toStdString(), "export http_proxy=http://127.0.0.1:7999");
  auto* sa = host->findChild<QScrollArea*>("settings-body");
  sa->verticalScrollBar()->setValue(0);
  Settle();
  Keep(Grab(host.get(), 760, 660), "settings-devnet-found-en-light");

  // A scenario switched off is stored once; the main switch off disables every scenario.
  auto* mesh = SwitchOf(host.get(), "dev-mesh");
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(mesh->isEnabled());
  mesh->click();
  Settle();
  // The write is finished once over is empty; the stored settings are compared only after that.
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_EQ(core::Items(store.saved().DevOffScenarios), std::vector<std::string>{"mesh"});
  auto* main = SwitchOf(host.get(), "devnet");
  ASSERT_TRUE(main);
  main->click();
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_TRUE(store.saved().DevOff);
  EXPECT_FALSE(SwitchOf(host.get(), "dev-lan")->isEnabled());
  // mesh is the pointer found before either click, so the section has to keep its switches alive
  // through both changes.
  EXPECT_FALSE(mesh->isEnabled());
  // Off, the snapshot brings no warnings; the lines still show.
  dev.erase("warnings");
  ui->setSnapshot(WithDev(*ui->snap.Peek(), dev));
  Settle();
  EXPECT_FALSE(Shows(host.get(), "TUN is off: containers still go by the system proxy"));
  EXPECT_TRUE(RowShown(host.get(), "Terminal proxy"));
  // The VPN and split-DNS rows leave with the detection, and an empty export hides both lines.
  dev["env"].erase("vpns");
  dev["env"].erase("resolvers");
  dev["exports"] = "";
  ui->setSnapshot(WithDev(*ui->snap.Peek(), dev));
  Settle();
  EXPECT_FALSE(RowShown(host.get(), "Other VPNs"));
  EXPECT_FALSE(RowShown(host.get(), "Split DNS"));
  EXPECT_FALSE(RowShown(host.get(), "Terminal proxy"));
  EXPECT_FALSE(RowShown(host.get(), "Turn off the terminal proxy"));
}

// Starts from a section and a search that are both wrong for devnet, so OpenDevnet must replace
// the one and clear the other; lit has to be empty as well.
TEST(DevnetSection, OpeningFromOutsideClearsTheSearchAndTheSwitchWritesTheSetting) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  State& st = StateOf(*ui);
  st.query.Set("port");
  st.section.Set("dns");
  OpenDevnet(*ui);
  EXPECT_EQ(st.query.Peek(), "");
  EXPECT_EQ(st.section.Peek(), "devnet");
  EXPECT_FALSE(st.lit.has_value());
  // The switch of other screens' rows writes the same setting.
  QWidget host;
  kit::Build(&host, [&] { DevnetSwitch(*ui, &host, LookPal(*ui, &host)); });
  auto* sw = host.findChild<controls::Switch*>("devnet-switch");
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->accessibleName().toStdString(), "Keep developer networks direct");
  sw->click();
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_TRUE(store.saved().DevOff);
  // OpenDevnet may have brought up the settings window, so it is closed here before the UI goes.
  if (QWidget* w = SettingsWindow(*ui)) w->close();
  Settle();
}

// Compares nothing: it saves two pictures per language and theme, the top of the section and its
// end, for looking at. No actions are passed because nothing is clicked.
TEST(DevnetSection, RendersWithLongCjkFactsLightAndDark) {
  for (std::string lang : {"zh", "en"})
    for (bool dark : {false, true}) {
      auto ui = fx::MakeUI(nullptr, lang, dark, [](app::Snapshot& s) {
        s.Dev = Json{{"env",
                      {{"tailscale", TsJson(true, "Running", "tailscale0", "很长的公司内网名字-example.ts.net", 12)},
                       {"vpns", {{{"iface", "wg-公司内网"}, {"kind", "wireguard"}, {"prefixes", {"10.8.0.0/16", "10.9.0.0/16"}}}}},
                       {"resolvers", {{{"domain", "研发.corp.example.com"}, {"servers", {"10.8.0.2"}}}}}}},
                     {"warnings", {"系统代理关着：终端和容器不受影响"}},
                     {"exports", "export http_proxy=http://127.0.0.1:7890 https_proxy=http://127.0.0.1:7890"},
                     {"unsets", "unset http_proxy https_proxy"}};
      });
      StateOf(*ui).section.Set("devnet");
      auto host = fx::Pane(*ui);
      Keep(Grab(host.get(), 760, 660), "settings-devnet-facts-" + lang + (dark ? "-dark" : "-light"));
      auto* sa = host->findChild<QScrollArea*>("settings-body");
      // The range is read after Pane has settled the layout; before that the maximum could still
      // be 0 and both pictures would show the top.
      sa->verticalScrollBar()->setValue(sa->verticalScrollBar()->maximum());
      Settle();
      Keep(Grab(host.get(), 760, 660), "settings-devnet-lines-" + lang + (dark ? "-dark" : "-light"));
    }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::setwin
