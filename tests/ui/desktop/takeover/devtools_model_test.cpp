// The developer tools section's logic without widgets: why a tool is or isn't on the proxy,
// a test's result line, the detail line's rule, the controls a row offers, the arming of
// actions that restart Colima, the heading and footer words, the preview's parts and the rows
// of a diff.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/takeover/devtools_model.h"

namespace zorel::ui::takeover {
namespace {

using devtools::Tool;
using theme::Color;

// Feeds tables of cases to the functions that turn a tool's state into words, colours and buttons,
// and compares the results with literal text and palette entries. DtTool and DtCheck make the
// inputs, and a test sets further fields such as Pending, Guard or Restart where a rule depends on
// them. Every test selects English first, because the expected strings are in English and the
// language is shared by the whole process. Where Zorel's current port matters, 17890 is passed in.
theme::Pal DtPal() { return theme::PaperLight(); }

// The defaults describe a tool nobody has configured: no source and nothing applied. Fields not
// given here keep the defaults of Tool, so a case that depends on them sets them itself.
Tool DtTool(std::string id, std::string state, std::string source = "none", std::string applied = "") {
  Tool t;
  t.ID = std::move(id);
  t.State = std::move(state);
  t.Source = std::move(source);
  t.Applied = std::move(applied);
  return t;
}

// The cases pair conditions that hold at the same time, so they fix the order of the rules as well
// as the wording. A dockerd that is both stale and pending must read as pending, and one both
// unknown and pending as unknown.
TEST(ToolWhy, FirstRowThatHoldsWins) {
  i18n::Set("en");
  // Takes the tool by value and returns the changed copy, which lets a case set an extra field
  // inside the table.
  auto with = [](Tool t, auto fn) {
    fn(t);
    return t;
  };
  struct Case {
    const char* name;
    Tool t;
    std::string want;
  };
  // State alone doesn't choose the sentence. "on" reads as Zorel's proxy when the source is zorel
  // and as the person's own setting when it is own; "off" has three readings, by source and by
  // what was applied. In the stale case 7890 is the tool's stored port, and 17890 comes from the
  // call below.
  std::vector<Case> cases = {
      {"unknown beats pending", with(DtTool("dockerd", "unknown"), [](Tool& t) { t.Pending = true; }),
       "Couldn't be read. Open it and test"},
      {"pending beats stale", with(DtTool("dockerd", "stale", "zorel", "proxy"), [](Tool& t) { t.Pending = true; }),
       "Written. Takes effect when Colima restarts"},
      {"stale names both ports", with(DtTool("shell", "stale", "zorel", "proxy"), [](Tool& t) { t.Port = 7890; }),
       "Points at 7890, but Zorel now uses 17890, so it can't reach the proxy"},
      {"proxy written", DtTool("shell", "on", "zorel", "proxy"), "Proxy written, pointing at Zorel's current port"},
      {"direct written", DtTool("git-https", "off", "zorel", "direct"), "Its proxy is turned off; it connects directly"},
      {"follows beats other", DtTool("git-https", "other", "follow"),
       "Follows the terminal's environment, with no setting of its own"},
      {"another proxy", with(DtTool("shell", "other", "own"), [](Tool& t) { t.Value = "http://10.0.0.1:3128"; }),
       "Points at http://10.0.0.1:3128, which isn't Zorel's port"},
      {"own and on", with(DtTool("git-ssh", "on", "own"), [](Tool& t) { t.Value = "127.0.0.1:17890"; }),
       "Your own setting, pointing at 127.0.0.1:17890"},
      {"own and off", DtTool("git-ssh", "off", "own"), "You turned its proxy off yourself"},
      {"nothing set", DtTool("shell", "off"), "No proxy is set"},
      {"outside text kept as it is", with(DtTool("shell", "other", "own"), [](Tool& t) { t.Value = "<b>%s</b>"; }),
       "Points at <b>%s</b>, which isn't Zorel's port"},
  };
  for (const auto& c : cases) EXPECT_EQ(toolWhy(c.t, 17890), c.want) << c.name;
  // The words are looked up at each call, so the same input reads in Chinese straight after the
  // switch. English is put back afterwards because the setting outlives the test.
  i18n::Set("zh");
  EXPECT_EQ(toolWhy(DtTool("shell", "off"), 17890), "没有设置代理");
  i18n::Set("en");
}

// Fills every field whatever the result is, so a case shows which of them its sentence uses:
// "direct" leaves out Via and Detail, and "error" uses Detail alone.
devtools::Check DtCheck(std::string result, double secs) {
  devtools::Check c;
  c.Result = std::move(result);
  c.What = "curl https://example.test";
  c.Via = "127.0.0.1:17890";
  c.Detail = "HTTP 502";
  c.Took = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs));
  return c;
}

TEST(CheckWord, EachResultAndTheTimeTaken) {
  i18n::Set("en");
  struct Case {
    std::string result;
    double secs;
    std::string want;
  };
  // The time appears only on success, rounded to one decimal: 1.26 s gives "1.3 s", and zero is
  // still written as "0.0 s". An empty result is worded as an error, not left blank.
  std::vector<Case> cases = {
      {"ok", 1.26, "✓ curl https://example.test went through Zorel (127.0.0.1:17890) · 1.3 s"},
      {"ok", 0, "✓ curl https://example.test went through Zorel (127.0.0.1:17890) · 0.0 s"},
      {"direct", 2, "✗ curl https://example.test didn't go through Zorel; it connected directly"},
      {"failed", 2, "✗ curl https://example.test reached Zorel but failed: HTTP 502"},
      {"elsewhere", 2, "✗ curl https://example.test connected to 127.0.0.1:17890, which isn't Zorel's port"},
      {"error", 2, "✗ Couldn't test: HTTP 502"},
      {"", 2, "✗ Couldn't test: HTTP 502"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkWord(DtCheck(c.result, c.secs)), c.want) << c.result;
}

// The line has three sources in order of rank: nothing while a test runs, then the stored result,
// then toolWhy's explanation. A stored result counts only while the tool is in the state it was
// tested in.
TEST(ToolDetail, TestUnderWayThenStoredResultOfTheSameStateThenWhy) {
  i18n::Set("en");
  theme::Pal p = DtPal();
  Tool on = DtTool("shell", "on", "zorel", "proxy");
  // The first value is the tool's state at the time of the test. The tool here is "on", so the
  // result stored under "off" is passed over although it succeeded.
  ToolCheck passed{"on", DtCheck("ok", 1)};
  ToolCheck failed{"on", DtCheck("direct", 1)};
  ToolCheck older{"off", DtCheck("ok", 1)};
  struct Case {
    const char* name;
    bool testing;
    const ToolCheck* stored;
    std::string text;
    Color color;
  };
  // The expected texts come from checkWord and toolWhy themselves, so this table fixes only which
  // source is chosen and its colour. A null stored result means the tool was never tested.
  std::vector<Case> cases = {
      {"testing hides the line", true, &passed, "", p.mute},
      {"passed", false, &passed, checkWord(passed.check), p.good},
      {"failed", false, &failed, checkWord(failed.check), p.warn},
      {"tested in another state", false, &older, toolWhy(on, 17890), p.mute},
      {"never tested", false, nullptr, toolWhy(on, 17890), p.mute},
  };
  for (const auto& c : cases) {
    Worded d = toolDetail(p, on, 17890, c.testing, c.stored);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.color, c.color) << c.name;
  }
}

// Which buttons a row offers depends on the tool's ID, state, source and applied value together.
// The lists are compared whole, so a change in button order fails too.
TEST(ToolControls, WhatEachRowOffers) {
  i18n::Set("en");
  auto kinds = [](const Tool& t) {
    std::vector<std::string> out;
    // Flattens a control to "kind:action=label", for example "proxy:apply=Connect". Without an
    // action the colon goes as well, as in "copy=Copy command".
    for (const auto& c : toolControls(t)) out.push_back(c.kind + (c.action.empty() ? "" : ":" + c.action) + "=" + c.label);
    return out;
  };
  Tool need = DtTool("git-ssh", "off");
  need.Guard = "need";
  Tool autoGuard = DtTool("shell", "off");
  autoGuard.Guard = "auto";
  Tool stale = DtTool("shell", "stale", "zorel", "proxy");
  struct Case {
    const char* name;
    Tool t;
    std::vector<std::string> want;
  };
  // The kind tells where the press leads and the action how it gets there. Taking out Zorel's
  // proxy is therefore "direct:undo", while taking out a direct setting Zorel wrote is
  // "proxy:undo", labelled "Restore proxy". An empty list is a valid answer: git-https that is off
  // with no source offers nothing.
  std::vector<Case> cases = {
      {"terminal off", autoGuard, {"copy=Copy command", "proxy:apply=Connect"}},
      {"terminal on by Zorel", DtTool("shell", "on", "zorel", "proxy"), {"copy=Copy command", "test=Test", "direct:undo=Undo"}},
      {"terminal own, no note", DtTool("shell", "on", "own"), {"copy=Copy command", "test=Test"}},
      {"stale", stale, {"copy=Copy command", "proxy:update=Update address", "direct:undo=Undo"}},
      {"made direct", DtTool("git-https", "off", "zorel", "direct"), {"proxy:undo=Restore proxy"}},
      {"git https following the terminal", DtTool("git-https", "on", "follow"), {"test=Test", "direct:direct=Make direct"}},
      {"git https never connects", DtTool("git-https", "off"), {}},
      {"langs never get a proxy action", DtTool("langs", "off"), {}},
      {"langs following", DtTool("langs", "on", "follow"), {"note=Follows the terminal"}},
      {"own setting", DtTool("git-ssh", "other", "own"), {"note=Your own setting"}},
      {"containers on are not tested", DtTool("containers", "on", "zorel", "proxy"), {"direct:undo=Undo"}},
      {"git ssh off", need, {"proxy:apply=Connect"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.t), c.want) << c.name;

  // Previews, the accent, and the Connect button's tooltip by guard.
  auto ctl = [](const Tool& t, const std::string& kind) {
    for (const auto& c : toolControls(t))
      if (c.kind == kind) return c;
    // A missing kind comes back as an empty ToolCtl, so the checks below lean on the table above,
    // which shows that these controls exist.
    return ToolCtl{};
  };
  EXPECT_TRUE(ctl(need, "proxy").preview);
  EXPECT_TRUE(ctl(need, "proxy").primary);
  // Guard picks the tooltip: "need" warns that the tool loses its proxy when Zorel stops, and
  // "auto" says that it falls back to a direct connection.
  EXPECT_EQ(ctl(need, "proxy").tip, "When Zorel isn't running, this tool can't reach the proxy");
  EXPECT_EQ(ctl(autoGuard, "proxy").tip, "When Zorel isn't running, it connects directly");
  EXPECT_TRUE(ctl(stale, "proxy").primary);
  EXPECT_TRUE(ctl(stale, "proxy").tip.empty()) << "only Connect has a tooltip";
  EXPECT_FALSE(ctl(stale, "direct").preview) << "Undo is written without a preview";
  EXPECT_TRUE(ctl(DtTool("git-https", "on", "follow"), "direct").preview) << "Make direct is previewed";
  // The proxy kind alone doesn't earn the accent: Connect and Update address have it, Restore
  // proxy doesn't.
  EXPECT_FALSE(ctl(DtTool("git-https", "off", "zorel", "direct"), "proxy").primary);
}

// An armed button is remembered as the tool's ID joined to the action, so dockerd and apply give
// "dockerdapply". A tool with Restart set runs an action only when that exact key is already
// armed; otherwise the press arms it. As a single key is held, arming one action disarms the
// other.
TEST(ToolArming, ColimaActionsTakeASecondPress) {
  i18n::Set("en");
  Tool docker = DtTool("dockerd", "off");
  docker.Restart = true;
  Tool shell = DtTool("shell", "off");
  struct Case {
    const char* name;
    Tool t;
    std::string action;
    bool preview;
    std::string armedBefore;
    PressDo what;
    std::string armedAfter;
  };
  // Once a press isn't spent on arming, the preview flag decides between Preview and Change, and
  // the key is cleared either way. The second case shows that pressing a tool without Restart also
  // clears a key left by dockerd.
  std::vector<Case> cases = {
      {"no restart: at once", shell, "apply", true, "", PressDo::Preview, ""},
      {"no restart, other armed: disarms", shell, "undo", false, "dockerdapply", PressDo::Change, ""},
      {"restart: first press arms", docker, "apply", true, "", PressDo::Arm, "dockerdapply"},
      {"restart: second press previews", docker, "apply", true, "dockerdapply", PressDo::Preview, ""},
      {"restart: another action armed", docker, "undo", false, "dockerdapply", PressDo::Arm, "dockerdundo"},
      {"restart: armed without preview changes", docker, "undo", false, "dockerdundo", PressDo::Change, ""},
  };
  for (const auto& c : cases) {
    ToolPress pr = toolPress(c.t, c.action, c.preview, c.armedBefore);
    EXPECT_EQ(pr.what, c.what) << c.name;
    EXPECT_EQ(pr.armed, c.armedAfter) << c.name;
  }
  ToolCtl connect{"proxy", "apply", "Connect", true, true, ""};
  // Only the button's own key changes its label. The last of the three checks does pass the
  // shell's own key, but without Restart it still reads "Connect".
  EXPECT_EQ(toolButtonLabel(docker, connect, "dockerdapply"), "Press again; Colima will restart");
  EXPECT_EQ(toolButtonLabel(docker, connect, "dockerdundo"), "Connect");
  EXPECT_EQ(toolButtonLabel(shell, connect, "shellapply"), "Connect") << "only tools that restart Colima arm";

  // The undo-all link.
  Tool zd = DtTool("dockerd", "on", "zorel", "proxy");
  zd.Restart = true;
  std::vector<Tool> withColima = {DtTool("shell", "on", "zorel", "proxy"), zd};
  // Here dockerd has Restart set but its source is own. Undo all touches only what Zorel wrote, so
  // this list must run on the first press and count one tool, not two.
  std::vector<Tool> without = {DtTool("shell", "on", "zorel", "proxy"), DtTool("dockerd", "on", "own")};
  without[1].Restart = true;
  EXPECT_EQ(undoAllLabel(withColima, false), "Undo all 2");
  EXPECT_EQ(undoAllLabel(withColima, true), "Press again; Colima will restart");
  // Undo all is armed by a flag of its own, not by a key. The first press returns it set with run
  // false, and the second clears it and runs.
  auto first = undoAllPress(withColima, false);
  EXPECT_TRUE(first.allArmed);
  EXPECT_FALSE(first.run);
  auto second = undoAllPress(withColima, true);
  EXPECT_FALSE(second.allArmed);
  EXPECT_TRUE(second.run);
  EXPECT_TRUE(undoAllPress(without, false).run) << "Colima's own setting is not undone, so nothing restarts";
  EXPECT_EQ(zorelTools(without), 1);
}

TEST(ToolsWords, NamesStatesSummaryAndFooter) {
  i18n::Set("en");
  theme::Pal p = DtPal();
  struct StateCase {
    std::string state, word;
    Color color;
  };
  // An empty state must give the same word and colour as "unknown", so a tool without a state
  // isn't shown as off.
  for (const auto& c : std::vector<StateCase>{{"on", "Via Zorel", p.good},
                                              {"off", "Not via Zorel", p.signal},
                                              {"other", "Another proxy", p.warn},
                                              {"stale", "Out of date", p.warn},
                                              {"unknown", "Unknown", p.mute},
                                              {"", "Unknown", p.mute}}) {
    EXPECT_EQ(toolStateWord(p, c.state).text, c.word) << c.state;
    EXPECT_EQ(toolStateWord(p, c.state).color, c.color) << c.state;
  }
  struct SubCase {
    Tool t;
    std::string name, sub;
  };
  // The shell's name is taken from its start-up file, not from the ID. The zsh path lies outside
  // the usual place to show that the folder doesn't matter, and config.fish gives no name at all.
  Tool bash = DtTool("shell", "off");
  bash.File = "~/.bashrc";
  Tool zsh = DtTool("shell", "off");
  zsh.File = "/home/me/.config/zsh/.zshenv";
  Tool fish = DtTool("shell", "off");
  fish.File = "~/.config/fish/config.fish";
  // An ID without a known name is shown exactly as it came, markup characters included, and gets
  // no second line.
  for (const auto& c : std::vector<SubCase>{{bash, "Terminal", "bash"},
                                            {zsh, "Terminal", "zsh"},
                                            {fish, "Terminal", ""},
                                            {DtTool("git-https", "on"), "Git HTTPS", "github.com"},
                                            {DtTool("git-ssh", "on"), "Git SSH", "git@github.com"},
                                            {DtTool("dockerd", "on"), "Docker pulls", "Colima · dockerd"},
                                            {DtTool("containers", "on"), "Containers and docker build", "With the apt, pip and npm inside"},
                                            {DtTool("langs", "on"), "Go · pip · Homebrew", "Tools that read the environment"},
                                            {DtTool("<i>odd</i>", "on"), "<i>odd</i>", ""}}) {
    EXPECT_EQ(toolName(c.t.ID), c.name);
    EXPECT_EQ(toolSubOf(c.t), c.sub) << c.t.ID;
  }

  // An empty list takes the "all on the proxy" wording, since the summary counts tools that aren't
  // on it and finds none.
  EXPECT_EQ(toolsSummary(p, {}).text, "All developer tools are on the proxy");
  EXPECT_EQ(toolsSummary(p, {}).color, p.ink2);
  // Anything but "on" counts as not on the proxy, so the off and unknown tools make 2 out of 3.
  std::vector<Tool> some = {DtTool("shell", "on"), DtTool("git-ssh", "off"), DtTool("dockerd", "unknown")};
  EXPECT_EQ(toolsSummary(p, some).text, "2 developer tools aren't on the proxy");
  EXPECT_EQ(toolsSummary(p, some).color, p.warn);

  EXPECT_EQ(absentLine({}), "") << "before the first detection nothing is named";
  // The text ends in its separator, a dot between two ideographic spaces, so that more words can
  // follow it on the same line.
  EXPECT_EQ(absentLine({DtTool("shell", "off")}), "Not installed: Colima · Git · Go · pip · Homebrew\u3000·\u3000");
  // One tool of a group is enough for its name to be left out: git-https alone covers Git, and
  // langs covers Go, pip and Homebrew together.
  EXPECT_EQ(absentLine({DtTool("shell", "off"), DtTool("git-https", "off"), DtTool("dockerd", "off"), DtTool("langs", "off")}),
            "");
  EXPECT_EQ(zorelTools({}), 0);

  // Test maps are copied, never changed in place.
  std::map<std::string, bool> m;
  // Both helpers return a new map. The size checks on the source map after each call would fail if
  // either edited its argument, and removing an absent key must simply give an equal map.
  auto m1 = withKey(m, "shell", true);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m1.size(), 1u);
  auto m2 = withoutKey(m1, "shell");
  EXPECT_EQ(m1.size(), 1u);
  EXPECT_TRUE(m2.empty());
  EXPECT_TRUE(withoutKey(m2, "absent").empty());
}

// An error outranks everything else: its text becomes the note and writing is barred, even when
// the preview carries files. Without an error, an empty file list also bars writing, but with a
// neutral note instead of a warning.
TEST(PreviewView, PartsByErrorFilesAndRestart) {
  i18n::Set("en");
  theme::Pal p = DtPal();
  devtools::FileChange f{.File = "~/.bashrc", .Before = "a\n", .After = "a\nb\n"};
  Tool docker = DtTool("dockerd", "off");
  docker.Restart = true;
  struct Case {
    const char* name;
    ToolPreview pv;
    std::string note;
    Color noteColor;
    bool colima, canWrite;
    std::string write;
  };
  std::vector<Case> cases = {
      {"error", {DtTool("shell", "off"), {}, "read ~/.bashrc: permission denied"}, "read ~/.bashrc: permission denied",
       p.warn, false, false, ""},
      {"error with files", {docker, {.ID = "dockerd", .Kind = "apply", .Files = {f}}, "boom"}, "boom", p.warn, true, false, ""},
      {"nothing to change", {docker, {.ID = "dockerd", .Kind = "apply"}, ""},
       "The file already says this; there's nothing to change.", p.ink2, false, false, ""},
      {"files", {DtTool("shell", "off"), {.ID = "shell", .Kind = "apply", .Files = {f}}, ""}, "", Color{}, false, true, "Write"},
      {"files and Colima", {docker, {.ID = "dockerd", .Kind = "apply", .Files = {f}}, ""}, "", Color{}, true, true,
       "Write and restart Colima"},
  };
  for (const auto& c : cases) {
    PreviewView v = previewView(p, c.pv);
    EXPECT_EQ(v.note, c.note) << c.name;
    // Color{} in the table only fills the field where there is no note, so the colour is compared
    // only when a note is expected.
    if (!c.note.empty()) {
      EXPECT_EQ(v.noteColor, c.noteColor) << c.name;
    }
    EXPECT_EQ(v.canWrite, c.canWrite) << c.name;
    EXPECT_EQ(v.writeLabel, c.write) << c.name;
    // The Colima flag is compared only for previews that can be written.
    if (c.canWrite) {
      EXPECT_EQ(v.colima, c.colima) << c.name;
    }
  }
  // The title comes from the tool's name, and a preview that failed gets one too.
  EXPECT_EQ(previewView(p, cases[0].pv).title, "Terminal: look before it's written");
}

TEST(DiffRows, ColoursBackgroundsAndGaps) {
  i18n::Set("en");
  theme::Pal p = DtPal();
  struct Case {
    // The operation is a Unicode code point, not a char: the ellipsis and é don't fit in a byte of
    // UTF-8 and must come out whole in the row's text.
    int32_t op;
    std::string text, shown;
    Color color, background;
  };
  // A row is the operation, a space and the text, with tabs and markup left alone. The ellipsis
  // marks skipped lines and drops its text. Operations other than plus, minus and the ellipsis
  // share the plain colour and a clear background.
  std::vector<Case> cases = {
      {'+', "export A=1", "+ export A=1", p.good, alphaTimes(p.good, 0.09)},
      {'-', "export A=0", "- export A=0", p.signal, alphaTimes(p.signal, 0.08)},
      {0x2026, "ignored", "…", p.mute, theme::kClear},
      {' ', "alias ll='ls -l'", "  alias ll='ls -l'", p.ink2, theme::kClear},
      {'?', "odd", "? odd", p.ink2, theme::kClear},
      {0x00E9, "x", "é x", p.ink2, theme::kClear},
      {'+', "<b>not bold</b>\t", "+ <b>not bold</b>\t", p.good, alphaTimes(p.good, 0.09)},
  };
  for (const auto& c : cases) {
    DiffRow r = diffRow(p, {c.op, c.text});
    EXPECT_EQ(r.text, c.shown);
    EXPECT_EQ(r.color, c.color) << c.shown;
    EXPECT_EQ(r.background, c.background) << c.shown;
  }
  struct AlphaCase {
    uint8_t a;
    double f;
    uint8_t want;
  };
  // The product is rounded to the nearest whole number and held within 0 to 255: 255 × 0.09 =
  // 22.95 gives 23, 255 × 0.08 = 20.4 gives 20, 200 × 2 stops at 255 and 200 × -1 at 0.
  for (const auto& c : std::vector<AlphaCase>{{255, 0.09, 23}, {255, 0.08, 20}, {100, 0.09, 9}, {0, 0.5, 0}, {200, 2.0, 255}, {200, -1, 0}}) {
    Color in{10, 20, 30, c.a};
    Color out = alphaTimes(in, c.f);
    EXPECT_EQ(out.a, c.want) << int(c.a) << " x " << c.f;
    EXPECT_EQ(out.r, 10);
  }

  // The rows of a change at the end of a long file and of one in its middle.
  auto rows = [&](std::string_view before, std::string_view after) {
    std::vector<std::string> out;
    // The 2 is the number of unchanged lines kept on each side of a change.
    for (const auto& d : devtools::diffTexts(before, after, 2)) out.push_back(diffRow(p, d).text);
    return out;
  };
  std::string longFile;
  for (int i = 1; i <= 10; ++i) longFile += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(rows(longFile, longFile + "export A=1\n"),
            (std::vector<std::string>{"…", "  line 9", "  line 10", "+ export A=1"}));
  std::string middle = longFile;
  middle.replace(middle.find("line 5\n"), 7, "line five\n");
  auto mid = rows(longFile, middle);
  // Stops the test on an empty result, because front() and back() of an empty vector are
  // undefined.
  ASSERT_FALSE(mid.empty());
  EXPECT_EQ(mid.front(), "…");
  EXPECT_EQ(mid.back(), "…");
  EXPECT_NE(std::find(mid.begin(), mid.end(), "- line 5"), mid.end());
  EXPECT_NE(std::find(mid.begin(), mid.end(), "+ line five"), mid.end());
}

}  // namespace
}  // namespace zorel::ui::takeover
