/*
 * Tests the phone hero's model functions: a test edits a Base snapshot, turns it into a UI with
 * UIOf and compares what the function returns, with the case's name in the failure text. Edits go
 * by position, so the tests depend on Base keeping g1 at Routes[0] and "Frankfurt 02", tested at
 * 230 ms, at Nodes[1]. Tests that compare translated words set the process-wide language before
 * the call under test. Text widths are measured at run time, which keeps the fitting limits tied
 * to the fonts present.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>

#include <functional>

#include "ui/base/controls/widgets.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"
#include "ui/support/render.h"
#include "support.h"

namespace zorel::ui {

// gtest finds PrintTo by argument-dependent lookup, which doesn't look into an unnamed namespace,
// so both overloads stay outside the one below.
void PrintTo(const phoneOpt& o, std::ostream* os) { *os << "{" << o.ID << ", " << o.Label << ", " << o.Sub << ", " << o.Trail << "}"; }
// A failed fit reads like "{Rule/Global/Direct @13 icons}".
void PrintTo(const phoneModeChoice& c, std::ostream* os) {
  *os << "{" << c.labels[0] << "/" << c.labels[1] << "/" << c.labels[2] << " @" << c.fontSize << (c.showIcon ? " icons}" : "}");
}

namespace {

using phonetest::Base;
using phonetest::Light;
using phonetest::Node;
using phonetest::Route;
using phonetest::UIOf;

// The template's route groups in the user's order, without "default".
std::vector<std::string> Ordered(const app::Snapshot& s) {
  // Settings is dereferenced here, so the snapshot must carry it.
  std::vector<std::string> out;
  for (const auto& id : s.Settings->Routing.GroupOrder())
    if (id != "default") out.push_back(id);
  return out;
}

// Keeps order and duplicates, so one comparison checks the order, the count and the absence of
// strays.
std::vector<std::string> Ids(const std::vector<app::RouteView>& v) {
  std::vector<std::string> out;
  for (const auto& r : v) out.push_back(r.ID);
  return out;
}

// ---- the mode line's fitting ----

float Widest(const theme::Pal& p, const std::array<std::string, 3>& labels, float size) {
  // Computes the width apart from phoneModeFit, at weight 700 and, on a capitals skin, with 0.6 of
  // letter spacing. These have to match how the mode line prints its labels, or the limits built
  // from them below shift. Only the body face is measured, since the spec asks for no other.
  controls::FontSpec f{size, 700};
  if (p.caps) f.spacing = 0.6;
  QFontMetricsF fm(controls::MakeFont(p, f));
  float w = 0;
  for (const auto& l : labels) w = std::max<float>(w, fm.horizontalAdvance(QString::fromStdString(p.cap(l))));
  return w;
}

TEST(PhoneModeFit, WindowWidthsLanguagesAndCapitals) {
  // Each segment of a W-wide line gets (W - 36) / 3: 88 px at 300, 118 px at 390.
  struct Case {
    std::string lang;
    bool caps;
    float W;
    phoneModeChoice want;
  };
  const std::vector<Case> cases = {
      {"zh", false, 300, {{"规则模式", "全局模式", "直连模式"}, 13, true}},
      {"zh", false, 390, {{"规则模式", "全局模式", "直连模式"}, 13, true}},
      {"en", false, 300, {{"Rule", "Global", "Direct"}, 13, true}},
      {"en", false, 390, {{"Rule", "Global", "Direct"}, 13, true}},
      {"en", true, 300, {{"Rule", "Global", "Direct"}, 13, true}},
      {"en", true, 390, {{"Rule", "Global", "Direct"}, 13, true}},
  };
  for (const auto& c : cases) {
    // Set before the fit, because the labels in the result are words of the current language.
    i18n::Set(c.lang);
    theme::Pal p = Light();
    p.caps = c.caps;
    auto ui = UIOf(Base(), c.lang);
    float seg = phoneModeSegment(*ui, c.W);
    EXPECT_FLOAT_EQ(seg, (c.W - 36) / 3);
    phoneModeChoice got = phoneModeFit(p, seg);
    std::string name = c.lang + (c.caps ? " caps " : " ") + std::to_string(static_cast<int>(c.W));
    EXPECT_EQ(got.labels, c.want.labels) << name;
    // The measured width is printed because the size depends on the machine's fonts: at W = 300 a
    // segment is 88 px, and a widest label over 56 px no longer fits beside the 32 px kept for the
    // icon and padding.
    EXPECT_EQ(got.fontSize, c.want.fontSize) << name << " widest at 13: " << Widest(p, got.labels, 13);
    EXPECT_EQ(got.showIcon, c.want.showIcon) << name;
  }
}

// Walks the fallbacks at their exact limits: full words at 13, full words at 12, short words from
// 13 downwards and, with no room left, short words at 10 without icons. A segment of zero, below
// zero or NaN is treated as not laid out yet and gives the first choice.
TEST(PhoneModeFit, EdgesOfTheRoom) {
  i18n::Set("zh");
  theme::Pal p = Light();
  std::array<std::string, 3> full{"规则模式", "全局模式", "直连模式"}, shortL{"规则", "全局", "直连"};
  float full12 = Widest(p, full, 12), full13 = Widest(p, full, 13), short13 = Widest(p, shortL, 13);
  // The limit cases need these strict steps. If full words were as wide at 12 as at 13, or short
  // words at 13 as wide as full ones at 12, taking half a pixel off would not lead to the expected
  // step.
  ASSERT_LT(full12, full13);
  ASSERT_LT(short13, full12);
  struct Case {
    std::string name;
    float seg;
    phoneModeChoice want;
  };
  // 32 is the part of a segment that text can't use while the icon shows, so 32 plus a label's
  // width is the smallest segment that holds it. Taking off 0.5 px is enough to force the next
  // step.
  const std::vector<Case> cases = {
      {"no width: nothing measured", 0, {full, 13, true}},
      {"not a number", std::nanf(""), {full, 13, true}},
      {"negative", -5, {full, 13, true}},
      {"no room even without icons", 16, {shortL, 10, false}},
      {"a label exactly as wide as the room fits", 32 + full13, {full, 13, true}},
      {"a pixel short of 13 takes 12", 32 + full13 - 0.5f, {full, 12, true}},
      {"too narrow for full at 12: short labels grow back to 13", 32 + full12 - 0.5f, {shortL, 13, true}},
  };
  // Runs while the language is still "zh"; the lines below switch it to English.
  for (const auto& c : cases) EXPECT_EQ(phoneModeFit(p, c.seg), c.want) << c.name;
  // A capitals skin measures the upper-cased words with their letter spacing.
  i18n::Set("en");
  theme::Pal caps = Light();
  caps.caps = true;
  std::array<std::string, 3> en{"Rule", "Global", "Direct"};
  float plain13 = Widest(p, en, 13), caps13 = Widest(caps, en, 13);
  // The margin proves that a segment cut to the plain words is too narrow for the capitals, so the
  // two expectations below can differ.
  ASSERT_LT(plain13 + 1, caps13);
  EXPECT_EQ(phoneModeFit(p, 32 + plain13), (phoneModeChoice{en, 13, true}));
  // The same segment makes the capitals skin step down to 12 and give up its icons, while the
  // words stay.
  EXPECT_EQ(phoneModeFit(caps, 32 + plain13), (phoneModeChoice{en, 12, false}));
  // A skin whose label face differs from its body face: the labels are printed in the label
  // face, so they are measured in it, as on a skin whose body face it were.
  struct Faces {
    // Both directions are needed: measuring in the wrong face gives too large a size when the
    // label face is wider, and too small a one when it is narrower.
    const char* name;
    std::string body, label;
  } faces[] = {{"a wider label face", "sans", "mono"}, {"a narrower label face", "mono", "sans"}};
  for (const Faces& f : faces) {
    theme::Pal skin = Light();
    skin.font = f.body;
    skin.label = f.label;
    theme::Pal asBody = Light();
    asBody.font = f.label;
    // Widest measures the body face, so asBody, whose body is the skin's label face, supplies the
    // label face's width.
    float inBody = Widest(skin, en, 13), inLabel = Widest(asBody, en, 13);
    // If both names resolve to fonts of like width on this machine, the checks below would prove
    // nothing, so the test stops here.
    ASSERT_GT(std::abs(inBody - inLabel), 1) << f.name << ": the faces measure alike here";
    // Tries the exact limit of each face, the two widths where a mix-up would show.
    for (float seg : {32 + inBody, 32 + inLabel}) {
      EXPECT_EQ(phoneModeFit(skin, seg), phoneModeFit(asBody, seg)) << f.name << " at " << seg;
    }
    // The body face's fit would be wrong one way or the other.
    EXPECT_EQ(phoneModeFit(skin, 32 + inLabel), (phoneModeChoice{en, 13, true})) << f.name;
    // Holds only for the wider label face. With the narrower one, a segment cut to the body face
    // has room to spare, and 13 with icons is right.
    if (inLabel > inBody) { EXPECT_NE(phoneModeFit(skin, 32 + inBody), (phoneModeChoice{en, 13, true})) << f.name; }
  }
  // The window's width stands in for a width of 0, read when the line is built.
  auto ui = UIOf(Base(), "zh");
  // (336 - 36) / 3 = 100.
  ui->winW.Set(336);
  EXPECT_FLOAT_EQ(phoneModeSegment(*ui, 0), 100);
}

// A mode without words of its own comes back as its id, as "tun" does. In Chinese the full form is
// longer than the short one, while English uses a single word.
TEST(PhoneModeFull, FullAndShortWords) {
  i18n::Set("zh");
  EXPECT_EQ(phoneModeFull("rule"), "规则模式");
  EXPECT_EQ(phoneModeFull("direct"), "直连模式");
  EXPECT_EQ(phoneModeFull("tun"), "tun");
  i18n::Set("en");
  EXPECT_EQ(phoneModeFull("global"), "Global");
}

// ---- takeover status ----

TEST(PhoneTakeoverState, CasesInOrder) {
  i18n::Set("en");
  theme::Pal p = Light();
  // Cases name a role instead of a colour, so the table stays readable and color() looks the value
  // up in the same palette that is passed to phoneTakeoverState.
  enum Role { Warn, Faint, Mute, Signal, Good, Accent };
  auto color = [&](Role r) {
    switch (r) {
      case Warn: return p.warn;
      case Faint: return p.faint;
      case Mute: return p.mute;
      case Signal: return p.signal;
      case Good: return p.good;
      case Accent: return p.accent;
    }
    // No role in the enum gets here; it gives the lambda a value on every path.
    return p.ink;
  };
  struct Case {
    std::string name;
    std::function<void(app::Snapshot&)> edit;
    std::string word;
    Role dot, col;
    bool moving;
  };
  // The third field is the short text, the one the status word uses.
  app::Issue issue{"warn", "Some nodes are down", "3 nodes down", "", "", ""};
  // The rows fix which condition wins when several hold. A pending takeover reads "Starting" or
  // "Stopping" by whether On is set, a starting core counts only while takeover is on, and a
  // general error hides a TUN error.
  const std::vector<Case> cases = {
      {"on while the core starts, nothing pending", [](app::Snapshot& s) { s.Core.State = "starting"; }, "Starting", Warn,
       Mute, true},
      {"turning on", [](app::Snapshot& s) { s.Pending = {"takeover"}; }, "Starting", Warn, Mute, true},
      {"turning off", [](app::Snapshot& s) {
         s.Takeover.On = false;
         s.Pending = {"takeover"};
       },
       "Stopping", Faint, Mute, true},
      {"off while the core starts", [](app::Snapshot& s) {
         s.Takeover.On = false;
         s.Core.State = "starting";
       },
       "Off", Faint, Mute, false},
      {"error beats a TUN failure", [](app::Snapshot& s) {
         s.State = "error";
         s.Takeover.Tun.Status = "error";
       },
       "Error", Signal, Signal, false},
      {"TUN didn't start", [](app::Snapshot& s) { s.Takeover.Tun.Status = "error"; }, "TUN didn't start", Warn, Warn, false},
      {"degraded with a short text", [&](app::Snapshot& s) {
         s.State = "degraded";
         s.FirstIssue = issue;
       },
       "3 nodes down", Warn, Mute, false},
      {"degraded with an empty short text", [&](app::Snapshot& s) {
         s.State = "degraded";
         s.FirstIssue = issue;
         // With the short text empty, the word falls back to the general "Partly working" and not
         // to the issue's longer title.
         s.FirstIssue->Short = "";
       },
       "Partly working", Warn, Mute, false},
      {"ok", [](app::Snapshot&) {}, "OK", Good, Mute, false},
  };
  for (const auto& c : cases) {
    // A fresh Base for each case keeps one edit from reaching the next.
    app::Snapshot s = Base();
    c.edit(s);
    auto ui = UIOf(s);
    phoneTakeover t = phoneTakeoverState(*ui, p);
    EXPECT_EQ(t.word, c.word) << c.name;
    EXPECT_EQ(t.dot, color(c.dot)) << c.name;
    EXPECT_EQ(t.col, color(c.col)) << c.name;
    EXPECT_EQ(t.moving, c.moving) << c.name;
  }
}

// ---- groups ----

TEST(PhoneGroupsShown, OrderDuplicatesAndImports) {
  app::Snapshot s = Base();
  std::vector<std::string> order = Ordered(s);
  // a, b and c below index the first three groups, so the test must stop if there are fewer.
  ASSERT_GE(order.size(), 3u) << "the template gives groups";
  std::string a = order[0], b = order[1], c = order[2];
  struct Case {
    std::string name;
    std::vector<app::RouteView> routes;
    bool imported;
    std::vector<std::string> want;
  };
  // The name defaults to the id; only the duplicate check below needs a different one.
  auto R = [](const std::string& id, const std::string& name = "") { return Route(id, name.empty() ? id : name); };
  // Groups missing from the user's order come first, the known ones follow in that order and
  // "default" closes the list: c, default, mine-x, a, b becomes mine-x, a, b, c, default. With an
  // import just "default" moves, to the end.
  const std::vector<Case> cases = {
      {"empty", {}, false, {}},
      {"only default", {R("default")}, false, {"default"}},
      {"user's order, unknown first, default last",
       {R(c), R("default"), R("mine-x"), R(a), R(b)},
       false,
       {"mine-x", a, b, c, "default"}},
      {"an imported configuration keeps the snapshot's order", {R(c), R("default"), R(a), R("mine-x")}, true, {c, a, "mine-x", "default"}},
  };
  for (const auto& cs : cases) {
    app::Snapshot t = s;
    t.Routes = cs.routes;
    if (cs.imported) t.Imported = Json{{"name", "Cfg"}};
    auto ui = UIOf(t);
    EXPECT_EQ(Ids(phoneGroupsShown(*ui)), cs.want) << cs.name;
  }
  // Of two "default" entries only the last counts.
  app::Snapshot t = s;
  // The first "default" is dropped and not merged, so the name shown is "second".
  t.Routes = {R("default", "first"), R(a), R("default", "second")};
  auto ui = UIOf(t);
  auto got = phoneGroupsShown(*ui);
  ASSERT_EQ(Ids(got), (std::vector<std::string>{a, "default"}));
  EXPECT_EQ(got.back().Name, "second");
}

// A group's rule count becomes its second line: 3 gives "3 rules" and 0 gives an empty text.
TEST(PhoneRuleGroups, EveryGroupButDefaultInOrder) {
  i18n::Set("en");
  app::Snapshot s = Base();
  std::vector<std::string> order = Ordered(s);
  std::string a = order[0], b = order[1];
  auto withRules = [](app::RouteView r, int n) {
    r.Rules = n;
    return r;
  };
  s.Routes = {withRules(Route(b, "B"), 3), Route("default", "Default"), Route("mine-x", "Mine"), withRules(Route(a, "A"), 0)};
  // Unlike phoneGroupsShown, the result is the same with and without an import: the user's order
  // applies in both, with the unknown group first.
  for (bool imported : {false, true}) {
    app::Snapshot t = s;
    if (imported) t.Imported = Json{{"name", "Cfg"}};
    auto ui = UIOf(t);
    std::vector<phoneOpt> want = {{"mine-x", "Mine", "", ""}, {a, "A", "", ""}, {b, "B", "3 rules", ""}};
    EXPECT_EQ(phoneRuleGroups(*ui), want) << "imported " << imported;
  }
}

// The first jump stores the tab it replaces and the second must not store again, or folding would
// bring back "rules" instead of "nodes".
TEST(PhoneAddRuleTo, TwoJumpsGiveTheFirstTabBack) {
  auto ui = UIOf(Base());
  ui->home.dtab.Set("nodes");
  phoneAddRuleTo(*ui, "g1");
  EXPECT_EQ(ui->home.x.Peek(), "routes");
  EXPECT_EQ(ui->home.sub.Peek(), "g1");
  EXPECT_EQ(ui->home.dtab.Peek(), "rules");
  EXPECT_TRUE(ui->phone.groupDirect.Peek());
  phoneAddRuleTo(*ui, "default");
  EXPECT_EQ(ui->home.sub.Peek(), "default");
  EXPECT_EQ(ui->home.dtab.Peek(), "rules");
  // Still the tab from before the first jump, although the second one started on "rules".
  EXPECT_EQ(ui->phone.tabBefore, "nodes");
  // Folding closes the opened page, restores the stored tab and clears tabTaken, so a later jump
  // can store a tab afresh.
  phoneHeroFold(*ui);
  EXPECT_EQ(ui->home.x.Peek(), "");
  EXPECT_EQ(ui->home.dtab.Peek(), "nodes");
  EXPECT_FALSE(ui->phone.tabTaken);
}

TEST(PhoneSwap, WhoseNodeTheHeroMayChange) {
  struct Case {
    std::string name, mode, id;
    bool direct, imported, want;
  };
  // Direct mode refuses a swap whatever the group. In rule mode a group set to direct can still
  // take a node if it is the user's own, but not under an import, and the built-in direct and
  // reject groups never can. An unknown id is accepted.
  const std::vector<Case> cases = {
      {"a node group", "rule", "g1", false, false, true},
      {"direct mode", "direct", "g1", false, false, false},
      {"global mode", "global", "g1", false, false, true},
      {"the user's group set to direct", "rule", "g1", true, false, true},
      {"the same under an imported configuration", "rule", "g1", true, true, false},
      {"built-in direct", "rule", "direct", true, false, false},
      {"built-in reject", "rule", "reject", true, false, false},
      {"an unknown id", "rule", "gone", false, false, true},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    s.Mode = c.mode;
    // Adds the built-in groups so that the cases naming them find a route to flag.
    s.Routes.push_back(Route("direct", "Direct"));
    s.Routes.push_back(Route("reject", "Reject"));
    for (auto& r : s.Routes)
      if (r.ID == c.id) r.Direct = c.direct;
    if (c.imported) s.Imported = Json{{"name", "Cfg"}};
    auto ui = UIOf(s);
    auto [ok, name] = phoneSwap(*ui, c.id);
    EXPECT_EQ(ok, c.want) << c.name;
    // The name is checked for g1 alone, whose name in Base is "AI".
    if (ok && c.id == "g1") { EXPECT_EQ(name, "AI") << c.name; }
  }
}

// ---- the hero's queries ----

TEST(PhoneExit, Cases) {
  struct Case {
    std::string name;
    std::function<void(app::Snapshot&)> edit;
    std::string id;
    bool found;
    std::string display;
    int64_t delay;
  };
  // Without an exit the node comes back empty, with no display name and a delay of 0. Direct mode
  // hides the exit unless the group is locked, and a delay measured for the group itself (512)
  // wins over the node's general one (230).
  const std::vector<Case> cases = {
      {"a node group", [](app::Snapshot&) {}, "g1", true, "Frankfurt 02", 230},
      {"takeover off still names the node", [](app::Snapshot& s) { s.Takeover.On = false; }, "g1", true, "Frankfurt 02",
       230},
      {"a direct group", [](app::Snapshot& s) { s.Routes[0].Direct = true; }, "g1", false, "", 0},
      {"direct mode without the lock", [](app::Snapshot& s) { s.Mode = "direct"; }, "g1", false, "", 0},
      {"direct mode with the lock", [](app::Snapshot& s) {
         s.Mode = "direct";
         s.Routes[0].Locked = true;
       },
       "g1", true, "Frankfurt 02", 230},
      {"a node not in the snapshot", [](app::Snapshot& s) { s.Routes[0].Node = "gone"; }, "g1", false, "", 0},
      {"an unknown group", [](app::Snapshot&) {}, "nope", false, "", 0},
      {"the group's own result", [](app::Snapshot& s) {
         speed::NodeTest t;
         t.Delay = 512;
         t.Tested = true;
         // The result is stored on the node under the group's id, so it applies to g1 and to no
         // other group.
         s.Nodes[1].Routes.set("g1", t);
       },
       "g1", true, "Frankfurt 02", 512},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    c.edit(s);
    auto ui = UIOf(s);
    auto [node, found] = phoneExit(*ui, c.id);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(node.Display, c.display) << c.name;
    EXPECT_EQ(node.Delay, c.delay) << c.name;
    // Given the widget that shows it, the exit is reported as measured on the home page, on the
    // group's main target, until that widget goes; no exit reports nothing.
    QWidget view;
    ui->watch(&view, "window");
    // Handles waiting events before reading, so that reports and withdrawals posted to the event
    // loop have arrived.
    auto tests = [&] {
      QCoreApplication::processEvents();
      return ui->seen["window"].tests;
    };
    auto* shown = new QWidget(&view);
    // The same query with a widget also reports the measurement; the call above, without one, only
    // answers.
    phoneExit(*ui, c.id, shown);
    std::vector<speed::Target> want;
    if (c.found) want.push_back(speed::Target{node.Name, "https://example.test/" + c.id});
    EXPECT_EQ(tests(), want) << c.name;
    // Deleting a child detaches it from view, so view's own destruction doesn't delete it again.
    delete shown;
    EXPECT_TRUE(tests().empty()) << c.name;
  }
}

TEST(PhoneHero, RouteLabelAndPicks) {
  i18n::Set("en");
  struct Case {
    std::string name, mode, stored;
    std::vector<std::string> routes;
    std::string rid, label;
    bool picks;
  };
  // Picking needs rule mode and more than one group. Global mode switches to "default" whatever is
  // stored, direct mode keeps the stored group but offers no choice, and a stored id without a
  // route falls back to "default".
  const std::vector<Case> cases = {
      {"rule mode, the stored group", "rule", "g1", {"g1", "default"}, "g1", "Exit for AI", true},
      {"global mode shows default whatever is stored", "global", "g1", {"g1", "default"}, "default",
       "Global mode · all traffic leaves here", false},
      {"direct mode", "direct", "g1", {"g1", "default"}, "g1", "Direct mode · no traffic goes by a node", false},
      {"a stored group that is gone", "rule", "g9", {"g1", "default"}, "default", "Exit for other traffic", true},
      {"only default to pick", "rule", "", {"default"}, "default", "Exit for other traffic", false},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    s.Mode = c.mode;
    s.Settings->HeroRoute = c.stored;
    std::vector<app::RouteView> rs;
    // Keeps Base's own route order and drops what the case doesn't list.
    for (const auto& r : s.Routes)
      if (std::find(c.routes.begin(), c.routes.end(), r.ID) != c.routes.end()) rs.push_back(r);
    s.Routes = rs;
    auto ui = UIOf(s);
    EXPECT_EQ(phoneHeroRoute(*ui), c.rid) << c.name;
    EXPECT_EQ(phoneHeroLabel(*ui), c.label) << c.name;
    EXPECT_EQ(phoneHeroPicks(*ui), c.picks) << c.name;
  }
}

TEST(PhoneHero, NowReadsTheHeadlineAndTheGroupsBusyKey) {
  i18n::Set("en");
  app::Snapshot s = Base();
  s.Settings->HeroRoute = "g1";
  // "node:g10" begins with "node:g1", so this catches a busy test that compares prefixes instead
  // of whole keys.
  s.Pending = {"node:default", "node:g10"};
  auto ui = UIOf(s);
  phoneHero h = phoneHeroNow(*ui);
  EXPECT_EQ(h.rid, "g1");
  EXPECT_EQ(h.headline, "Frankfurt 02");
  EXPECT_TRUE(h.ok);
  EXPECT_FALSE(h.busy) << "another group's key";
  s.Pending = {"node:g1"};
  s.Takeover.System.Status = "hijacked";
  // The UI is built anew from the edited snapshot. A hijacked system proxy marks the hero bad and
  // replaces the node's name in the headline, while busy still follows the group's key.
  ui = UIOf(s);
  h = phoneHeroNow(*ui);
  EXPECT_TRUE(h.busy);
  EXPECT_TRUE(h.bad);
  EXPECT_EQ(h.headline, "Takeover lost");
}

// The limit counts code points and includes the ellipsis: "Streaming" has 9, so at 8 it keeps 7
// letters and the mark. A flag is two code points, so five flags count as 10 and the cut after 7
// leaves three flags and half of a fourth. At a limit of 1 just the mark remains.
TEST(PhoneShort, CodePoints) {
  struct Case {
    std::string in;
    int n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Streamin", 8, "Streamin"},      {"Streaming", 8, "Streami…"}, {"流媒体视频服务组合", 8, "流媒体视频服务…"},
      {"流媒体视频服务组", 8, "流媒体视频服务组"}, {"", 8, ""},                 {"🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵", 8, "🇯🇵🇯🇵🇯🇵🇯…"},
      {"abc", 1, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(phoneShort(c.in, c.n), c.want) << c.in;
}

// Each limit belongs to the slower step: 200 is already warn and 500 already signal.
TEST(PhoneDelayColor, Steps) {
  theme::Pal p = Light();
  EXPECT_EQ(phoneDelayColor(p, 199), p.good);
  EXPECT_EQ(phoneDelayColor(p, 200), p.warn);
  EXPECT_EQ(phoneDelayColor(p, 499), p.warn);
  EXPECT_EQ(phoneDelayColor(p, 500), p.signal);
}

TEST(PhoneGroupExit, FacesOfLiveAndNodelessGroups) {
  i18n::Set("en");
  struct Case {
    std::string name;
    std::function<void(app::Snapshot&, app::RouteView&)> edit;
    bool live;
    std::string text, result, tone;
  };
  // A tested node with delay 0 reads "Timeout", or "Refused" if that flag is set, while an
  // untested one shows a dash whatever its delay. Groups without a live node have neither result
  // nor tone, and for them blocking wins over direct.
  const std::vector<Case> cases = {
      {"untested", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Tested = false; }, true, "Frankfurt 02", "—", "mute"},
      {"199 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 199; }, true, "Frankfurt 02", "199 ms", "good"},
      {"200 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 200; }, true, "Frankfurt 02", "200 ms", "warn"},
      {"500 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 500; }, true, "Frankfurt 02", "500 ms", "signal"},
      {"timeout", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 0; }, true, "Frankfurt 02", "Timeout", "fail"},
      {"the group's own result",
       [](app::Snapshot& s, app::RouteView&) {
         speed::NodeTest t;
         t.Delay = 0;
         t.Tested = true;
         t.Refused = true;
         s.Nodes[1].Routes.set("g1", t);
       },
       true, "Frankfurt 02", "Refused", "fail"},
      {"blocking", [](app::Snapshot&, app::RouteView& r) {
         r.Direct = true;
         r.Reject = true;
       },
       false, "Blocked", "", ""},
      {"a user's direct group", [](app::Snapshot&, app::RouteView& r) { r.Direct = true; }, false, "—", "", ""},
      {"a direct group under an imported configuration", [](app::Snapshot& s, app::RouteView& r) {
         r.Direct = true;
         s.Imported = Json{{"name", "Cfg"}};
       },
       false, "Domestic · LAN", "", ""},
      {"built-in direct", [](app::Snapshot&, app::RouteView& r) {
         r.ID = "direct";
         r.Direct = true;
       },
       false, "Domestic · LAN", "", ""},
      {"no current node", [](app::Snapshot&, app::RouteView& r) { r.Node = ""; }, false, "Domestic · LAN", "", ""},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    // r is a copy taken before the edit, so a case has to change r itself; a change to s.Routes[0]
    // would not reach the call.
    app::RouteView r = s.Routes[0];
    c.edit(s, r);
    phoneExitFace f = phoneExitFaceOf(s, r);
    EXPECT_EQ(f.live, c.live) << c.name;
    EXPECT_EQ(f.text, c.text) << c.name;
    EXPECT_EQ(f.result, c.result) << c.name;
    EXPECT_EQ(f.tone, c.tone) << c.name;
  }
  // The group's own result replaces the node's in its line only.
  app::Snapshot s = Base();
  // Both groups now use one node, so any difference between their lines must come from the result
  // stored for g1: 40 ms there against the node's 230 ms.
  s.Routes[1].Node = s.Nodes[1].Name;
  speed::NodeTest t;
  t.Delay = 40;
  t.Tested = true;
  s.Nodes[1].Routes.set("g1", t);
  EXPECT_EQ(phoneExitFaceOf(s, s.Routes[0]).result, "40 ms");
  EXPECT_EQ(phoneExitFaceOf(s, s.Routes[1]).result, "230 ms");
  // Busy goes by the group, so the other group on the same node stays idle.
  s.Pending = {"node:g1"};
  EXPECT_TRUE(phoneExitFaceOf(s, s.Routes[0]).busy);
  EXPECT_FALSE(phoneExitFaceOf(s, s.Routes[1]).busy);
}

TEST(LanShown, FromTheTakeoverRecord) {
  app::Snapshot s = Base();
  s.Takeover.Lan = true;
  s.Takeover.LanAddr = "192.0.2.7";
  s.Takeover.Port = 7890;
  // The last three fields stay empty or false, because the takeover record edited here gives them
  // nothing.
  lanShown want{true, "192.0.2.7", 7890, "", "", false};
  EXPECT_EQ(lanShownOf(s), want);
}

// Works on parts of words, so "computers" becomes "phones", and keeps the capital where there is
// one. Text without the word comes back unchanged.
TEST(PhoneDeviceWords, SwapsOnlyTheComputerWords) {
  EXPECT_EQ(phoneDeviceWords("这台电脑还没有局域网地址"), "这台手机还没有局域网地址");
  EXPECT_EQ(phoneDeviceWords("This computer · Computer"), "This phone · Phone");
  EXPECT_EQ(phoneDeviceWords("computers"), "phones");
  EXPECT_EQ(phoneDeviceWords("Wi‑Fi"), "Wi‑Fi");
}

}  // namespace
}  // namespace zorel::ui
