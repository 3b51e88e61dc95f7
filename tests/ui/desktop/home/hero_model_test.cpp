/*
 * Checks the functions that turn an app snapshot and the stored settings into what the hero shows:
 * headline, route choice, hints, buttons, sizes and the phone's scrolling bar. Tests of
 * snapshot-based functions start from a snapshot with two nodes and three routes, change a few
 * fields and compare plain values, so no widget is built. Others fill a HeroNow by hand or pass
 * numbers alone. Expected texts depend on the current language, which the tests that compare
 * translated sentences set first.
 */
#include "ui/desktop/home/hero_model.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::ui::home {
namespace hero_model_test {
namespace {

// Name and Display differ on purpose: routes and the exit refer to a node by Name, with its
// invisible separator and provider suffix, while headlines are expected to show Display. An empty
// city leaves Place unset, but the address and network fields are still filled.
app::NodeView Node(const std::string& name, int64_t delay, const std::string& city = "东京") {
  app::NodeView n;
  n.Name = name + "\u200b‹p1";
  n.Display = name;
  n.Provider = "p1";
  n.Type = "vless";
  n.Delay = delay;
  n.Tested = true;
  n.History = {120, delay};
  if (!city.empty()) n.Where.edit().Place = app::Place{"JP", city, "🇯🇵", 35.7, 139.7};
  n.Where.edit().Source = "probe";
  n.Where.edit().IP = "203.0.113.9";
  n.Where.edit().ASN = 64500;
  n.Where.edit().Org = "Example";
  return n;
}

// The node argument is a node's Name, not its Display; an empty string gives a route without a
// node.
app::RouteView Route(const std::string& id, const std::string& name, const std::string& node, double share = 0) {
  app::RouteView r;
  r.ID = id;
  r.Name = name;
  r.Node = node;
  r.Share = share;
  r.Main.URL = "http://probe.test/" + id;
  return r;
}

// Taken over in rule mode: "default" exits through Tokyo, g1 through Frankfurt.
app::Snapshot Base() {
  app::Snapshot s;
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  app::NodeView tokyo = Node("Tokyo 01", 84), fra = Node("Frankfurt 02", 230, "法兰克福");
  // g1 gets its own result for Frankfurt, 333 ms against the node's 230, so an expected delay
  // tells which of the two records was read.
  speed::NodeTest own;
  own.Delay = 333;
  own.Tested = true;
  own.History = {333};
  fra.Routes["g1"] = own;
  // The nodes are copied into the list here, so g1's result has to be on fra before this line.
  s.Nodes = {tokyo, fra};
  // Later tests reach these by position: 0 is g1, 1 is direct, 2 is default. Reordering them would
  // make those edits hit another route.
  s.Routes = {Route("g1", "AI", fra.Name, 0.125), Route("direct", "Direct", ""), Route("default", "Default", tokyo.Name, 0.5)};
  s.Routes[1].Direct = true;
  s.Exit = app::Exit{tokyo.Name, tokyo.Where};
  s.Providers = {{"p1", "Airport"}};
  s.RuleCount = 12;
  return s;
}

// An empty hero group stands for "default".
settings::Settings Shown(const std::string& hero = "") {
  settings::Settings s = settings::Defaults();
  s.HeroRoute = hero;
  return s;
}

TEST(HeroNow, HeadlineAndRecordFollowTheTakeoverModeAndGroup) {
  i18n::Set("en");
  struct Case {
    const char* what;
    std::function<void(app::Snapshot&)> edit;
    std::string hero;
    bool phone, console;
    std::string headline;
    bool ok, bad;
    int64_t delay;
    bool timedOut;
  };
  // ok and bad are separate answers: ok says that a node's details are filled in, bad that the
  // takeover is lost. The hijacked case has both, with a warning as headline and Tokyo's 84 ms
  // still there.
  std::vector<Case> cases = {
      {"desktop, takeover off", [](app::Snapshot& s) { s.Takeover.On = false; }, "", false, false, "Not taken over", false,
       false, 0, false},
      {"phone, takeover off: the node's own name", [](app::Snapshot& s) { s.Takeover.On = false; }, "g1", true, false,
       "Frankfurt 02", true, false, 333, false},
      {"hijacked with a node: lost, yet the place is filled",
       [](app::Snapshot& s) { s.Takeover.System.Status = "hijacked"; }, "", false, false, "Takeover lost", true, true, 84,
       false},
      {"default group's exit keeps the node's own results", [](app::Snapshot&) {}, "", false, false, "Tokyo 01", true,
       false, 84, false},
      {"another group's exit takes that group's results", [](app::Snapshot&) {}, "g1", false, false, "Frankfurt 02", true,
       false, 333, false},
      {"direct mode keeps a locked group's node",
       [](app::Snapshot& s) {
         // The lock makes the difference here: g1 keeps Frankfurt and its own 333 ms in direct
         // mode, while the same group unlocked, in the next case, reads "Direct" with no delay.
         s.Mode = "direct";
         s.Routes[0].Locked = true;
       },
       "g1", false, false, "Frankfurt 02", true, false, 333, false},
      {"direct mode, unlocked group: Direct", [](app::Snapshot& s) { s.Mode = "direct"; }, "g1", false, false, "Direct",
       false, false, 0, false},
      {"no nodes in rule mode",
       [](app::Snapshot& s) {
         // The exit record names a node too, so it is removed together with the list to leave
         // nothing to show.
         s.Nodes.clear();
         s.Exit.reset();
       },
       "", false, false, "No nodes yet", false, false, 0, false},
      {"no nodes in direct mode",
       [](app::Snapshot& s) {
         s.Nodes.clear();
         s.Mode = "direct";
       },
       "", false, false, "Direct", false, false, 0, false},
      {"failed test: a failure tag only on console skins",
       [](app::Snapshot& s) {
         // A failed test is a node that was tested and has a delay of 0. The same edit is used
         // twice, and only the console argument decides whether timedOut is set.
         s.Nodes[0].Delay = 0;
         s.Nodes[0].Tested = true;
       },
       "", false, true, "Tokyo 01", true, false, 0, true},
      {"failed test on other skins",
       [](app::Snapshot& s) {
         s.Nodes[0].Delay = 0;
         s.Nodes[0].Tested = true;
       },
       "", false, false, "Tokyo 01", true, false, 0, false},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    c.edit(s);
    // The table lists phone before console, but heroNow takes console first. Both are bools, so a
    // swap would compile and quietly test the wrong case.
    HeroNow h = heroNow(s, Shown(c.hero), c.console, c.phone);
    EXPECT_EQ(h.headline, c.headline) << c.what;
    EXPECT_EQ(h.ok, c.ok) << c.what;
    EXPECT_EQ(h.bad, c.bad) << c.what;
    EXPECT_EQ(h.delay, c.delay) << c.what;
    EXPECT_EQ(h.timedOut, c.timedOut) << c.what;
    // With a node shown, the provider must appear by its name, "Airport", and not by its id "p1".
    // Without one, the place must be empty, so that no old location stays beside a headline such
    // as "Direct".
    if (c.ok) {
      EXPECT_EQ(h.provider, "Airport") << c.what;
      EXPECT_EQ(h.net, "203.0.113.9 · AS64500 Example") << c.what;
      EXPECT_FALSE(h.hist.empty()) << c.what;
    } else {
      EXPECT_EQ(h.place, "") << c.what;
    }
  }
}

// 0.125 is the telling value: it is exactly 12.5 percent, which rounds to 13 here but would give
// 12 if halves went to the even number.
TEST(HeroNow, SharesRoundHalfUp) {
  for (auto [f, want] : std::vector<std::pair<double, int>>{{0.125, 13}, {0.994, 99}, {0.995, 100}, {0, 0}}) {
    EXPECT_EQ(sharePct(f), want) << f;
  }
  app::Snapshot s = Base();
  HeroNow h = heroNow(s, Shown("g1"), false, false);
  EXPECT_EQ(h.share, 13);
  EXPECT_EQ(h.defShare, 50);
  // The history is g1's own single result; the node's own record would have given 120 and 230.
  EXPECT_EQ(h.hist, "[333]");
}

TEST(HeroChoice, ChoicesFollowThePlanAndAStaleChoiceFallsBackWithoutBeingCleared) {
  settings::Settings shown = Shown();
  std::vector<std::string> order = shown.Routing.GroupOrder();
  std::vector<std::string> known;
  // The ids come from the default settings instead of being written out, so the test holds when
  // the default groups change, as long as two remain besides these three.
  for (const auto& id : order)
    if (id != "default" && id != "direct" && id != "reject") known.push_back(id);
  // This has to stop the test, since known[0] and known[1] are read below.
  ASSERT_GE(known.size(), 2u);
  app::Snapshot s = Base();
  // The routes are deliberately out of order: the second known group comes before the first, and
  // "zz" is in no plan.
  s.Routes = {Route(known[1], "B", ""), Route("zz", "Unknown", ""), Route("default", "Default", ""),
              Route(known[0], "A", ""), Route("direct", "Direct", "")};
  s.Routes[4].Direct = true;
  std::vector<std::string> ids;
  for (const auto& r : heroChoices(s, shown)) ids.push_back(r.ID);
  // "default" leads, the group unknown to the plan follows, then the known ones in plan order
  // whatever their order in the snapshot. The "direct" route is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{"default", "zz", known[0], known[1]}));

  // A stored group that is gone shows "default" (the reading takes the settings as they are:
  // only a choice stores another group).
  shown.HeroRoute = "gone";
  EXPECT_EQ(heroRoute(s, shown), "default");
  // Under an imported configuration a direct group is no choice.
  s.Routes.push_back(Route("g9", "Direct one", ""));
  s.Routes.back().Direct = true;
  shown.HeroRoute = "g9";
  EXPECT_EQ(heroRoute(s, shown), "g9");
  // An empty object is enough to count as an imported configuration. The same stored "g9" was
  // accepted just above, so being direct rules a group out only together with the import.
  s.Imported = Json::object();
  EXPECT_EQ(heroRoute(s, shown), "default");

  // "default" is stored as nothing.
  settings::Settings w = Shown("g1");
  storeHeroRoute(w, "default");
  EXPECT_EQ(w.HeroRoute, "");
  storeHeroRoute(w, "g1");
  EXPECT_EQ(w.HeroRoute, "g1");
  // The phone shows "default" in global mode.
  s.Mode = "global";
  EXPECT_EQ(heroRouteFor(s, shown, true), "default");
}

// The route group menu on the phone shows the phone's group, and is a plain text where the
// phone offers no choice; the desktop always has the button on its stored choice.
TEST(HeroChoice, TheGroupMenuFollowsThePhoneRules) {
  i18n::Set("en");
  struct Case {
    std::string mode;
    bool phone;
    std::string rid, name;
    bool plain;
    std::string text;
  };
  // On the phone, global mode changes the group itself, from the stored g1 to "default", while
  // direct mode keeps g1 and changes just the text. The desktop keeps g1 and a real button in both
  // modes it is tried in.
  for (const Case& c : std::vector<Case>{
           {"rule", false, "g1", "AI", false, "AI"},
           {"rule", true, "g1", "AI", false, "AI"},
           {"global", false, "g1", "AI", false, "AI · Global mode"},
           {"global", true, "default", "Default", true, "Default · Global mode"},
           {"direct", true, "g1", "AI", true, "Direct mode"},
       }) {
    app::Snapshot s = Base();
    s.Mode = c.mode;
    GroupMenuLook l = heroGroupMenuLook(s, Shown("g1"), c.phone);
    EXPECT_EQ(l.rid, c.rid) << c.mode << c.phone;
    EXPECT_EQ(l.name, c.name) << c.mode << c.phone;
    EXPECT_EQ(l.plain, c.plain) << c.mode << c.phone;
    // The text is checked for button rows as well, so it must be right even where plain is false.
    EXPECT_EQ(heroGroupPlainText(l), c.text) << c.mode << c.phone;
    // The menu and the head agree on the group whose exit is shown.
    EXPECT_EQ(l.rid, heroNow(s, Shown("g1"), false, c.phone).rid) << c.mode << c.phone;
  }
  // Rule mode with "default" the only group to show: nothing to pick on the phone.
  app::Snapshot one = Base();
  // Position 2 in Base is "default".
  one.Routes = {one.Routes[2]};
  EXPECT_FALSE(heroPhonePicks(one, Shown()));
  EXPECT_TRUE(heroGroupMenuLook(one, Shown(), true).plain);
  EXPECT_FALSE(heroGroupMenuLook(one, Shown(), false).plain);
  i18n::Set("zh");
  app::Snapshot g = Base();
  g.Mode = "global";
  // The mode word is translated, but the group's name is data from the snapshot and stays
  // "Default".
  EXPECT_EQ(heroGroupPlainText(heroGroupMenuLook(g, Shown(), true)), "Default · 全局模式");
  // The language outlives this test, so it is put back for those that follow.
  i18n::Set("en");
}

TEST(HeroFaces, SizesBandsAndBars) {
  auto measure = [](const std::string& t, double s) { return static_cast<double>(t.size()) * s * 0.6; };
  // Width 0: the start size; too wide: the floor, not fitting; large text measures larger.
  EXPECT_EQ(heroSize(measure, "Tokyo", false, 0, 46, 30).size, 46);
  // Even at the floor of 30, 200 characters take 200 × 30 × 0.6 = 3600 px against 100, so the
  // floor comes back with fits false.
  Fit f = heroSize(measure, std::string(200, 'x'), false, 100, 46, 30);
  EXPECT_EQ(f.size, 30);
  EXPECT_FALSE(f.fits);
  // For the text alone, 8 characters need 4.8 times the size, so 220 px allows about 45.8.
  // Measured 1.25 times wider they need 6 times the size, about 36.7. Both lie between the floor
  // of 20 and the start of 46, so the two results can differ.
  Fit small = heroSize(measure, "Tokyo 01", true, 220, 46, 20);
  Fit large = heroSize([&](const std::string& t, double s) { return measure(t, s * 1.25); }, "Tokyo 01", true, 220, 46, 20);
  EXPECT_TRUE(small.fits);
  EXPECT_LT(large.size, small.size);

  // A result of 0 gets the full height, 35 ms is already shorter, and a huge delay still keeps 3
  // px so that its bar can be seen.
  EXPECT_EQ(stabilityHeights({0, 35, 9999}, 16), (std::vector<double>{16, 11, 3}));

  struct Band {
    double H;
    bool large;
    int gap;
    bool low, noSentence, smallDelay, noExitIP, oneLine;
  };
  // Large text tightens the layout earlier: 300 px with it loses the sentence and has a gap of 4,
  // while 260 px without it keeps the sentence and a gap of 8. A height of 0 gives the same roomy
  // layout as 450.
  for (const Band& b : std::vector<Band>{{180, false, 8, true, true, true, true, true},
                                         {260, false, 8, false, false, true, true, true},
                                         {450, false, 14, false, false, false, false, false},
                                         {300, true, 4, false, true, true, true, true},
                                         {0, false, 14, false, false, false, false, false}}) {
    HeroBands h = heroBands(b.H, b.large);
    EXPECT_EQ(h.gap, b.gap) << b.H;
    EXPECT_EQ(h.low, b.low) << b.H;
    EXPECT_EQ(h.noSentence, b.noSentence) << b.H;
    EXPECT_EQ(h.smallDelay, b.smallDelay) << b.H;
    EXPECT_EQ(h.noExitIP, b.noExitIP) << b.H;
    EXPECT_EQ(h.oneLine, b.oneLine) << b.H;
  }

  // 40 ticks fill the 40 rightmost of 90 slots; all zero draws nothing.
  std::vector<int64_t> rates(40, 100);
  auto bars = heroBarRects(rates, 0, 0, 900, 50);
  // front() and back() below need a filled list, so a wrong count ends the test here.
  ASSERT_EQ(bars.size(), 40u);
  // 900 px over 90 slots makes each 10 px wide. The 40 bars take slots 50 to 89, each set in by
  // half a pixel.
  EXPECT_DOUBLE_EQ(bars.front().x, 10 * 50 + 0.5);
  EXPECT_DOUBLE_EQ(bars.back().x, 10 * 89 + 0.5);
  // The highest rate is scaled to 1/1.05 of the height, about 47.6 of 50 px, which leaves a little
  // room above it.
  EXPECT_NEAR(bars.back().h, 50 / 1.05, 1e-9);
  EXPECT_TRUE(heroBarRects(std::vector<int64_t>(40, 0), 0, 0, 900, 50).empty());
}

// One HeroNow is carried through all steps, and each new condition must win over those already
// set. From strongest to weakest: lost takeover, failed takeover, no nodes, lock, then the mode
// sentence. The order of the assignments is therefore part of the test.
TEST(HeroFaces, HintsInTheirOrder) {
  i18n::Set("en");
  HeroNow h;
  h.on = true;
  h.nodes = true;
  h.mode = "rule";
  h.ruleCount = 1;
  EXPECT_EQ(heroHint(h, false, false).text, "1 rule sort the traffic; what none matches is Other.");
  EXPECT_EQ(heroHint(h, false, true).kind, "");  // short: no mode sentence
  // The import's name and its 30 rules replace the count of 1 set above.
  h.imported = true;
  h.impName = "Work";
  h.impRules = 30;
  EXPECT_EQ(heroHint(h, false, false).text, "Split by the 30 rules of Work.");
  h.lock = true;
  EXPECT_EQ(heroHint(h, false, true).kind, "lock");
  h.nodes = false;
  EXPECT_EQ(heroHint(h, false, true).kind, "add-provider-hint");
  h.on = false;
  EXPECT_EQ(heroHint(h, false, true).kind, "add-provider-hint");
  // The takeover is turned on again before the failure is set; nodes stays false, so the failure
  // is seen to outrank the missing provider.
  h.on = true;
  h.sysErr = true;
  h.sysDetail = "gsettings failed";
  EXPECT_EQ(heroHint(h, false, true).text, "Takeover failed · gsettings failed");
  h.hijacked = true;
  EXPECT_EQ(heroHint(h, false, true).kind, "retake");
  // The second argument says that retaking is under way: the hint keeps its place but changes its
  // words and is marked busy.
  Hint busy = heroHint(h, true, true);
  EXPECT_EQ(busy.text, "Retaking…");
  EXPECT_TRUE(busy.busy);
}

TEST(HeroFaces, DeckAndButtonsPerState) {
  i18n::Set("en");
  struct Case {
    const char* what;
    std::function<void(HeroNow&)> edit;
    std::string deck;
    std::vector<std::string> buttons;
  };
  std::vector<Case> cases = {
      {"exit through a node", [](HeroNow&) {}, "", {"change", "auto", "direct"}},
      {"locked group: no Direct",
       [](HeroNow& h) {
         h.rid = "g1";
         h.locked = true;
       },
       "", {"change", "auto"}},
      {"group set direct in rule mode",
       [](HeroNow& h) {
         // A group sent direct has no exit to change, so its one button offers a node, and the
         // deck gives the share instead.
         h.ok = false;
         h.rid = "g1";
         h.name = "AI";
         h.direct = true;
         h.share = 13;
       },
       "AI traffic uses no node, about 13%.", {"use-node"}},
      {"direct mode", [](HeroNow& h) {
         h.ok = false;
         h.mode = "direct";
       },
       "Direct mode: no traffic goes through any node and rules are paused. Useful for troubleshooting the network.", {}},
      {"no providers", [](HeroNow& h) {
         h.ok = false;
         h.nodes = false;
       },
       "Add a provider (a subscription link, node link or config file) and its nodes show up here. For now all traffic "
       "connects directly.",
       {"add-provider"}},
      {"no providers, takeover off", [](HeroNow& h) {
         // Without the takeover the deck has nothing to say, but the button for adding a provider
         // stays.
         h.ok = false;
         h.nodes = false;
         h.on = false;
       },
       "", {"add-provider"}},
      {"lost takeover", [](HeroNow& h) { h.bad = true; }, "Web traffic isn't going through Zorel",
       {"change", "auto", "direct"}},
  };
  for (const auto& c : cases) {
    // Every case starts from a working exit through a node in rule mode; the edit comes last so
    // that it can override any of these values.
    HeroNow h;
    h.rid = "default";
    h.ok = h.on = h.nodes = true;
    h.mode = "rule";
    h.choosesExit = true;
    c.edit(h);
    EXPECT_EQ(heroDeckMessage(h, true).text, c.deck) << c.what;
    std::vector<std::string> ids;
    for (const auto& b : heroButtons(h, false)) ids.push_back(b.id);
    EXPECT_EQ(ids, c.buttons) << c.what;
  }
  HeroNow g;
  g.rid = "default";
  g.mode = "global";
  EXPECT_EQ(heroBlockShare(g), "In global mode, all traffic leaves through here.");
  g.rid = "g1";
  g.name = "AI";
  EXPECT_EQ(heroBlockShare(g), "In global mode AI traffic takes the global exit too; back in rule mode it leaves through here.");
  // The mode is still global here: a locked group keeps its own exit, so the sentence about the
  // global exit gives way to the one with its share.
  g.locked = true;
  g.share = 13;
  EXPECT_EQ(heroBlockShare(g), "AI traffic leaves through here, about 13%.");
  EXPECT_EQ(heroShareWord(g), "about 13% of today's traffic");
}

TEST(HeroFaces, CompactSummaryAndStateLine) {
  i18n::Set("en");
  app::Snapshot s = Base();
  // Wanting TUN is enough for the summary to name it; no status is set.
  s.Takeover.Tun.Wanted = true;
  // Base gives the city in Chinese, so it is replaced to match the English line below.
  s.Nodes[0].Where.edit().Place->City = "Tokyo";
  EXPECT_EQ(heroCompactLine(s, Shown()), "Rule · System proxy + TUN · 84 ms · Tokyo");
  CompactState c = heroCompactState(s, Shown());
  EXPECT_EQ(c.val, "Tokyo 01");
  EXPECT_TRUE(c.hasFlag);
  // With the takeover off the summary is empty, and the compact state shows the takeover's state
  // in place of the node's name.
  s.Takeover.On = false;
  EXPECT_EQ(heroCompactLine(s, Shown()), "");
  EXPECT_EQ(heroCompactState(s, Shown()).val, "Not taken over");

  app::Snapshot t = Base();
  EXPECT_EQ(heroStateLine(t, false), (StateLine{"Taking over ·", true, "leaves here", "ink2", false}));
  EXPECT_EQ(heroStateLine(t, true).tail, "");
  // While the takeover is pending, On already holds the state being moved to: true reads "Taking
  // over…", false "Turning off…".
  t.Pending = {"takeover"};
  EXPECT_EQ(heroStateLine(t, false).lead, "Taking over…");
  t.Takeover.On = false;
  EXPECT_EQ(heroStateLine(t, false).lead, "Turning off…");
  t.Pending.clear();
  t.Takeover.On = true;
  t.Mode = "direct";
  // A lost takeover colours the line as a warning even in direct mode.
  t.Takeover.System.Status = "hijacked";
  EXPECT_EQ(heroStateLine(t, false).color, "signal");
}

TEST(HeroBar, FadesInWithTheScrollAndFliesTheExit) {
  // Without a morph: nothing up to 24 px, half at 52, whole from 80.
  struct Case {
    float scroll, k, row;
    bool present;
  };
  for (const Case& c : std::vector<Case>{{24, 0, 0, false}, {52, 0.5f, 0.5f, true}, {80, 1, 1, true}, {200, 1, 1, true}}) {
    // The zeros stand for a head that has not been laid out, so the bar takes its plain fade: k is
    // (scroll − 24) / 56, for example 28 / 56 = 0.5 at 52 px.
    HeroBarLook b = heroBarLook(c.scroll, heroExitMorph(c.scroll, 0, 0, 0, 0));
    EXPECT_FLOAT_EQ(b.k, c.k) << c.scroll;
    EXPECT_FLOAT_EQ(b.row, c.row) << c.scroll;
    EXPECT_EQ(b.present, c.present) << c.scroll;
    EXPECT_FALSE(b.flying);
  }
  // With a morph, at 28 px the paper is opaque, the row invisible, the exit halfway.
  HeroMorph m = heroExitMorph(28, 100, 40, 30, 26);
  // The morph is halfway at 28 px and complete at 56, earlier than the plain fade, which ends at
  // 80.
  EXPECT_FLOAT_EQ(m.k, 0.5f);
  HeroBarLook b = heroBarLook(28, m);
  EXPECT_FLOAT_EQ(b.paper, 1);
  EXPECT_FLOAT_EQ(b.row, 0);
  // The row must not take clicks while it is invisible, even though the paper behind it is already
  // opaque.
  EXPECT_FALSE(b.rowInput);
  // 63 is midway between the start at 100 and a landing place at 26.
  EXPECT_FLOAT_EQ(b.left, 63);
  // The exit shrinks from 26 px to 16, a final scale of about 0.615, so halfway it is about 0.808.
  EXPECT_FLOAT_EQ(b.scale, 1 + (16.0f / 26 - 1) / 2);
  EXPECT_TRUE(heroBarLook(56, heroExitMorph(56, 100, 40, 30, 26)).rowInput);
  // A head not laid out gives no morph.
  EXPECT_FALSE(heroExitMorph(28, 0, 0, 0, 26).ok);
}

}  // namespace
}  // namespace hero_model_test
}  // namespace zorel::ui::home
