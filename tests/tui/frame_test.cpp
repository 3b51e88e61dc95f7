// The frame: clipping, tables, colours, the layout's heights, the pages and the panels, all
// painted into lines without a terminal.
#include <gtest/gtest.h>

#include "cli/render.h"
#include "fixture.h"

namespace zorel::tui {
namespace {

using testing::Fixture;
using testing::StatusWith;

// Puts a newline after each line, the last included, so a search can end in "\n" to check that
// nothing follows a row's text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// clip takes a width in terminal columns, not bytes. The ellipsis counts as one of them: at 8,
// "hello world" keeps 7 characters and gets the mark as the eighth.
TEST(Frame, Clip) {
  EXPECT_EQ(clip("hello", 5), "hello");
  EXPECT_EQ(clip("hello world", 8), "hello w…");
  // Escape sequences take no columns, and the reset behind the cut is kept. Without it the red
  // would run on into whatever is drawn next.
  EXPECT_EQ(clip("\x1b[31mhello world\x1b[0m", 8), "\x1b[31mhello w…\x1b[0m");
  EXPECT_EQ(clip("ab中文", 4), "ab…");  // the wide character that would straddle the edge goes whole
  // The mark needs one of the 4 columns, which leaves 3 for text. "ab" takes 2 and the next
  // character needs 2 more, so the result is 3 wide: a clipped text can be narrower than asked.
  EXPECT_EQ(visWidth(clip("ab中文", 4)), 3);
  // Width 0 is an edge case: a text that doesn't fit still yields the mark, one column more than
  // asked, while an empty text fits and stays empty.
  EXPECT_EQ(clip("x", 0), "…");
  EXPECT_EQ(clip("", 0), "");
  // The sequence cut off at the end of the text is dropped as well, although its final letter
  // never comes.
  EXPECT_EQ(stripANSI("a\x1b[1;4mb\x1b[0mc\x1b[3"), "abc");
  // The literals are split because "b" is a hex digit: written as one, "\x1bb" would be read as a
  // single escape.
  EXPECT_EQ(stripANSI("a\x1b" "b"), "a\x1b" "b");  // an ESC without "[" stays
  EXPECT_EQ(visWidth("\x1b[32m●\x1b[0m ok"), 4);
}

// rows gives back the first row it showed, and the caller passes that in as the offset of the next
// draw. Without this hand-over the window could not stay put while the selection moves inside it.
TEST(Frame, TableScrollsOnlyWhenTheSelectionLeavesTheWindow) {
  Fixture f;
  std::vector<std::vector<cell>> rs = {{{"a", ""}}, {{"b", ""}}, {{"c", ""}}};
  int off = 0;
  std::vector<int> firsts;
  // Height 3 is the head and two rows. Selections 0 and 1 fit the window at 0; 2 pushes it to 1;
  // going back to 1 is still inside, so it stays; 0 pulls it back to 0.
  for (int sel : {0, 1, 2, 1, 0}) {
    auto [lines, first] = f.t->rows({"H"}, rs, sel, off, 3);
    EXPECT_LE(lines.size(), 3u);
    off = first;
    firsts.push_back(first);
  }
  EXPECT_EQ(firsts, (std::vector<int>{0, 0, 1, 1, 0}));
  // With no selection (-1) the old offset of 2 is not kept: the table starts from its first row
  // again, and the mark column holds a space.
  auto [lines, first] = f.t->rows({"H"}, rs, -1, 2, 3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(lines[1], " a");
}

TEST(Frame, RowsWithAndWithoutColour) {
  Fixture f;
  std::vector<std::vector<cell>> rs = {{{"one", "32"}, {"x", ""}}, {{"two\x1b[2J", ""}, {"y", ""}}};
  auto plain = f.t->rows({"Name", "V"}, rs, 1, 0, 5).first;
  // Control bytes become visible text before the columns are measured: "two^[[2J" is 8 wide, so
  // "Name" is padded to 8, plus a gap of 2. A raw sequence here would clear the screen when drawn.
  EXPECT_EQ(plain, (std::vector<std::string>{" Name      V", " one       x", ">two^[[2J  y"}));
  // Colour is switched on after the tui was built, so what follows holds only if the flag is read
  // at drawing time and not kept from construction.
  f.ctx.color = true;
  auto colour = f.t->rows({"Name", "V"}, rs, 0, 0, 5).first;
  // With colour the selected row is marked by a bold bar in place of ">", in the same single
  // column, so the cells don't shift.
  EXPECT_EQ(colour[1].substr(0, std::string("\x1b[1m▌\x1b[0m").size()), "\x1b[1m▌\x1b[0m");
  EXPECT_EQ(visWidth(colour[1]), 80);  // the highlight spans the whole width
  EXPECT_NE(colour[1].find("\x1b[7m"), std::string::npos);
  EXPECT_EQ(colour[1].find("\x1b[32m"), std::string::npos);  // a selected row drops its cell colours
  EXPECT_NE(colour[0].find("\x1b[38;5;243m"), std::string::npos);  // grey heads
}

TEST(Frame, AccentAndBrand) {
  Fixture f;
  f.ctx.color = true;
  // Setting values are held as JSON text, so a string carries its own quotes. A bare #3366ff would
  // not be the same value.
  f.t->set.Settings = {{"accent", "\"#3366ff\""}};
  f.vars["COLORTERM"] = "truecolor";
  // The hex pairs in decimal: 33 is 51, 66 is 102, ff is 255.
  EXPECT_EQ(f.t->accent(false), "38;2;51;102;255");
  EXPECT_EQ(f.t->brand(), "\x1b[1;97;48;2;51;102;255m Zorel \x1b[0m");
  f.vars.erase("COLORTERM");
  // Without truecolor the accent maps to the 6×6×6 colour cube. Scaled to 0..5 the parts are 1, 2
  // and 5, and 16 + 36·1 + 6·2 + 5 = 69.
  EXPECT_EQ(f.t->accent(false), "38;5;69");
  EXPECT_EQ(f.t->brand(), "\x1b[1;97;48;5;69m Zorel \x1b[0m");
  f.t->set.Settings = {{"accent", "\"#ffcc00\""}};
  // On a light accent the brand's text turns black (30) instead of bright white (97), to stay
  // readable.
  EXPECT_NE(f.t->brand().find("1;30;"), std::string::npos);
  // Too few digits, no "#", a digit that isn't hex, and no value at all: each gives no accent, and
  // the brand falls back to plain bold without its padding.
  for (const char* bad : {"\"#fff\"", "\"3366ff\"", "\"#3366fg\"", "null"}) {
    f.t->set.Settings = {{"accent", bad}};
    EXPECT_EQ(f.t->accent(false), "") << bad;
    EXPECT_EQ(f.t->brand(), "\x1b[1mZorel\x1b[0m") << bad;
  }
  f.t->set.Settings = {{"accent", "\"#3366ff\""}};
  // A valid accent is still set, but colour off wins over it: no escape may get out, whatever the
  // argument.
  f.ctx.color = false;
  EXPECT_EQ(f.t->accent(true), "");
  EXPECT_EQ(f.t->brand(), "Zorel");
}

TEST(Frame, HeightsAndTooSmall) {
  Fixture f;
  // The smallest window is 20 columns by 8 rows. One column less and view returns a single line,
  // itself clipped to the 19 columns there are.
  f.t->w = 19;
  EXPECT_EQ(f.t->view(), (std::vector<std::string>{"The window is too …"}));
  f.t->w = 20;
  f.t->h = 7;
  // Wide enough now but a row short: either dimension alone is enough to refuse.
  EXPECT_EQ(f.t->view().size(), 1u);
  f.t->h = 8;
  auto v = f.t->view();
  // From the smallest size on, view returns exactly h lines, none wider than w; a longer one would
  // wrap on a terminal and push the rest down.
  ASSERT_EQ(v.size(), 8u);
  for (const auto& l : v) EXPECT_LE(visWidth(l), 20) << l;

  // The Settings page shows the selected setting's detail in the footer, with a rule above
  // it once there is room.
  f.t->tab = 5;
  f.t->w = 80;
  f.t->setKeys = {"mixedPort"};
  f.t->set.Settings = {{"mixedPort", "7890"}};
  f.t->w = 80;
  auto rules = [](const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) n += l.starts_with("───");
    return n;
  };
  f.t->h = 8;
  // This one is the rule below the tabs. At 8 rows the detail gets no rule of its own, which would
  // cost the body a line.
  EXPECT_EQ(rules(f.t->view()), 1);
  f.t->h = 9;
  v = f.t->view();
  EXPECT_EQ(v.size(), 9u);
  EXPECT_EQ(rules(v), 2);
  EXPECT_EQ(v[7], " mixedPort · One port for both HTTP and SOCKS5; the system proxy points at it");
  f.t->setKeys = {"paused"};  // no catalogue entry: the key alone
  EXPECT_EQ(f.t->view()[7], " paused");
  // With no settings there is nothing selected to describe, so the detail and the rule above it
  // both go, though the height would allow them.
  f.t->setKeys = {};
  EXPECT_EQ(rules(f.t->view()), 1);
}

TEST(Frame, HeadLine) {
  Fixture f;
  f.t->st = cli::status::From(Json{{"state", "degraded"},
                                   {"mode", "global"},
                                   {"issue", {{"text", "The core\x1b]0;owned\x07 is slow"}, {"short", "Slow"}}},
                                   {"activeConnections", 3},
                                   {"traffic", {{"downBps", 1500}, {"upBps", 10}}}});
  f.t->w = 120;
  auto v = f.t->view();
  // The issue's short text stands in for the state's name, and 1500 / 1024 gives 1.46 KB. ESC and
  // BEL from the instance are spelled out as ^[ and ^G, so the text can't set the window title.
  EXPECT_EQ(v[0], " Zorel  ● Slow  Global  ↓ 1.46 KB/s  ↑ 10 B/s  3 connections  The core^[]0;owned^G is slow");
  EXPECT_EQ(v[2], " [1 Overview]   2 Connections   3 Logs   4 Rules   5 Providers   6 Settings   ");
  // The old status is still in st, but an error replaces its state, mode and traffic, so stale
  // figures are not shown as current.
  f.t->err = Error("Zorel closed the connection (it may be quitting).");
  EXPECT_EQ(f.t->view()[0], " Zorel  Zorel closed the connection (it may be quitting).");
}

TEST(Frame, HintBarDropsPageHintsFirst) {
  Fixture f;
  f.t->tab = 4;
  f.t->w = 120;
  f.t->provs = {cli::providerView{}};
  f.t->w = 100;
  EXPECT_EQ(f.t->hintBar(), " [a] Add   [u] Update   [U] Update all   [e] On/off   [d] Remove   [?] Help   [q] Quit");
  // Exactly the width of the expected bar: 1 + 7 + 3 + 10 + 3 + 8 + 3 + 8 = 43. One column less
  // and Update, the last page hint left, has to go.
  f.t->w = 43;
  EXPECT_EQ(f.t->hintBar(), " [a] Add   [u] Update   [?] Help   [q] Quit");
  f.t->w = 42;
  EXPECT_EQ(f.t->hintBar(), " [a] Add   [?] Help   [q] Quit");
  // Help and Quit stay even where they don't fit: together they need 20 columns and there are 5.
  f.t->w = 5;
  EXPECT_EQ(f.t->hintBar(), " [?] Help   [q] Quit");
}

TEST(Frame, Overview) {
  Fixture f;
  f.t->st = cli::status::From(StatusWith({Json{{"id", "ai"}, {"name", "AI"}, {"nodeLabel", "Tokyo"}, {"auto", true}, {"userRules", 2}, {"summary", "OpenAI"}},
                                          Json{{"id", "default"}, {"name", "Other"}, {"direct", true}}},
                                         0));
  // One index runs through both tables of the page. The switches come first, so 5 lands on AI, the
  // first route.
  f.t->sel[0] = 5;
  auto lines = f.t->pageLines(30);
  std::string text = Joined(lines);
  EXPECT_NE(text.find("No subscription yet, so traffic goes direct. Press a to add one."), std::string::npos);
  EXPECT_NE(text.find(" ○  Takeover      off    The main switch\n"), std::string::npos) << text;
  EXPECT_NE(text.find(">AI     Tokyo (Auto)  2         OpenAI\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(">○"), std::string::npos);  // the switches table has no selection now

  // A body of 10 lines: the routes table still gets its head and one row, the frame cuts the row.
  f.t->st.Providers = 1;
  f.t->sel[0] = 0;
  lines = f.t->pageLines(10);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], " Route  Node          My rules  About");
}

// The Overview's summary is one grey run from its start to its end, whatever the core's
// state puts into the version fact.
TEST(Frame, OverviewSummaryIsGreyToItsEnd) {
  // what names the case in a failure, core goes into the status as it is, and want is the visible
  // text without the indent of two spaces.
  struct Case {
    const char* what;
    Json core;
    bool headless;
    std::string want;
  };
  // A running core shows its version and leaves its error out; a stopped one shows the error in
  // place of the version. The 2048 bytes print as 2.00 KB, while 512 is below 1024 and stays in
  // bytes.
  std::vector<Case> cases = {
      {"running, with an error of its own", {{"state", "running"}, {"version", "v1.19.0"}, {"error", "listen tcp :7890: address in use"}}, false,
       "Zorel 1.2.3 · mihomo v1.19.0 · today ↓ 2.00 KB ↑ 512 B"},
      {"stopped with an error", {{"state", "stopped"}, {"error", "exit status 1"}}, false,
       "Zorel 1.2.3 · core stopped: exit status 1 · today ↓ 2.00 KB ↑ 512 B"},
      {"headless", {{"state", "running"}, {"version", "v1.19.0"}}, true,
       "Zorel 1.2.3 · mihomo v1.19.0 · no window · today ↓ 2.00 KB ↑ 512 B"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.ctx.color = true;
    f.t->st = cli::status::From(Json{{"state", "error"},
                                     {"version", "1.2.3"},
                                     {"providers", 1},
                                     {"headless", c.headless},
                                     {"core", c.core},
                                     {"traffic", {{"todayDown", 2048}, {"todayUp", 512}}}});
    std::string line = f.t->pageLines(20).at(0);
    EXPECT_EQ(stripANSI(line), "  " + c.want) << c.what;
    // Comparing the raw line is what proves a single run: a reset or second colour in the middle
    // would pass the stripped comparison above.
    EXPECT_EQ(line, "  \x1b[38;5;243m" + c.want + "\x1b[0m") << c.what;
  }
}

TEST(Frame, ConnectionsAndLogs) {
  Fixture f;
  f.t->tab = 1;
  f.t->conns = {cli::conn::From(Json{{"host", "a.example"}, {"port", 443}, {"status", "closed"}}),
                cli::conn::From(Json{{"host", "b.example"}, {"status", "failed"}})};
  f.ctx.color = true;
  auto lines = f.t->pageLines(10);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1].find("\x1b[38;5;243ma.example"), std::string::npos);  // the selected row: no cell colours
  EXPECT_NE(lines[1].find("a.example:443"), std::string::npos);
  EXPECT_NE(lines[2].find("\x1b[31mfailed"), std::string::npos);
  EXPECT_NE(lines[2].find("\x1b[38;5;243mb.example"), std::string::npos);  // all but the state grey
  f.ctx.color = false;

  f.t->tab = 2;
  for (int i = 0; i < 50; i++)
    f.t->logs.push_back(logLine{i, {}, i % 2 ? "info" : "debug", "line " + std::to_string(i)});
  // logUp counts lines back from the newest, so 0 follows the log and anything above it pauses the
  // scrolling.
  f.t->logUp = 3;
  lines = f.t->pageLines(12);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_NE(lines[0].find("scrolling paused; G goes to the newest"), std::string::npos);
  // Two of the 12 lines are the heading, which leaves 10 for the log. The newest is 49; 3 up ends
  // the window at 46, and 10 lines ending there start at 37.
  EXPECT_TRUE(lines[2].ends_with("line 37"));
  EXPECT_TRUE(lines[11].ends_with("line 46"));
  // The lines so far are debug and info, both below warning, so the filter leaves none and the
  // placeholder shows.
  f.t->level = "warning";
  EXPECT_EQ(f.t->pageLines(12)[2], "  No log lines yet.");
  f.t->level = "nonsense";  // ranks 0: hides nothing
  EXPECT_EQ(f.t->shownLogs().size(), 50u);
  f.t->logs.push_back(logLine{99, {}, "error", "bad\x1b[2Jthing"});
  f.t->level = "warning";
  f.t->logUp = 0;
  EXPECT_TRUE(f.t->pageLines(12)[2].ends_with(" error   bad^[[2Jthing"));
}

TEST(Frame, RulesProvidersSettings) {
  Fixture f;
  f.t->tab = 3;
  EXPECT_EQ(f.t->pageLines(10)[0], "  No rules of your own yet. Press a to add one.");
  f.t->rules = {rule{"domain", "openai.com", "ai", "", "openai.com and its subdomains"}};
  f.t->sets = 2;
  auto lines = f.t->pageLines(10);
  EXPECT_EQ(lines.back(), "  Also 2 imported rule sets, after your rules.");

  f.t->tab = 4;
  f.t->w = 120;
  f.t->provs = {cli::providerView::From(Json{{"name", "Sub"}, {"kind", "subscription"}, {"nodes", 3}, {"enabled", true},
                                              {"usage", {{"upload", 1000}, {"download", 1000}, {"total", 10000}}}}),
                cli::providerView::From(Json{{"name", "Broken"}, {"kind", "file"}, {"error", "no nodes\nat all"}})};
  f.t->sel[4] = -1;
  lines = f.t->pageLines(10);
  // Usage is upload plus download against the total: 2000 bytes are 1.95 KB and 10000 are 9.77 KB.
  EXPECT_EQ(lines[1], " Sub     subscription  3      1.95 KB / 9.77 KB           —        on");
  // An error takes the place of on/off, and its newline becomes a space: a row must stay one line
  // or the frame's height no longer adds up.
  EXPECT_EQ(lines[2], " Broken  file          0                                  —        no nodes at all");

  f.t->tab = 5;
  f.t->w = 80;
  f.t->setKeys = {"allowLan", "logLevel", "strVal"};
  f.t->set.Settings = {{"allowLan", "true"}, {"logLevel", "\"info\""}, {"strVal", "\"true\""}};
  f.t->set.Choices = {{"logLevel", {"debug", "info", "warning", "error", "silent"}}};
  f.t->sel[5] = 1;
  lines = f.t->pageLines(10);
  // Each column is cut to its share of the width (30, 18 and 27 columns at 80).
  EXPECT_EQ(lines[0], " Setting                Value  Choices");
  EXPECT_EQ(lines[1], " Allow LAN connections  true   ");
  // The widths 30 + 18 + 27 make 75; the mark column and two gaps of 2 bring it to 80. The choices
  // are cut at 27 columns, ellipsis included.
  EXPECT_EQ(lines[2], ">Log level              info   debug | info | warning | e…");
  EXPECT_EQ(visWidth("debug | info | warning | e…"), 27);
  f.ctx.color = true;
  f.t->sel[5] = 0;
  lines = f.t->pageLines(10);
  EXPECT_NE(lines[3].find("\x1b[32mtrue"), std::string::npos);  // a string "true" is green too
  f.ctx.color = false;
  f.t->w = 20;
  lines = f.t->pageLines(10);
  EXPECT_EQ(lines[0], " Setti…  Va…  Choic…");  // 6, 3 and 6 columns at 20
}

TEST(Frame, HelpScreen) {
  Fixture f;
  f.t->help = true;
  auto lines = f.t->helpLines();
  ASSERT_EQ(lines.size(), 16u);
  // Wider than the window's 80 columns: helpLines doesn't cut its lines, so fitting them is left
  // to the caller.
  EXPECT_EQ(lines[2], "  Anywhere          [1-6] Go to a page   [Tab] Next page   [↑↓] Move   [PgUp PgDn] A page up or down");
  EXPECT_EQ(lines[8].substr(0, 20), "  Choosing a node   ");  // the widest name: 15 columns
  EXPECT_EQ(lines.back(), "  What changes the network asks Y/n first; Enter is yes. Any key goes back.");
  auto v = f.t->view();  // 24 rows: 18 body lines hold it whole
  EXPECT_NE(Joined(v).find("What changes the network"), std::string::npos);
  // The frame takes 6 rows, so 20 leave 14 for the body, and the end of the 16 help lines is cut.
  f.t->h = 20;
  EXPECT_EQ(Joined(f.t->view()).find("What changes the network"), std::string::npos);
}

TEST(Frame, PickerAndChooser) {
  Fixture f;
  picker p;
  p.route.Name = "AI";
  p.current = "b";
  p.nodes = {node::From(Json{{"name", "a"}, {"label", "A"}, {"delayMs", 0}, {"error", "dns"}, {"provider", "p1"}}),
             node::From(Json{{"name", "b"}, {"label", "B"}, {"delayMs", 499}, {"provider", "zz"}, {"where", "Tokyo"}})};
  p.providers = {{"p1", "Mine"}};
  f.t->pick = p;
  auto lines = f.t->pickerLines(10);
  EXPECT_EQ(lines[0], "  Choose a node for AI");
  EXPECT_EQ(lines[2], "    Node  Delay              Kind  Provider  Location");
  // The first row is selected and the current node is another, so ">" and "●" sit in separate
  // columns. A failed test shows its reason in words instead of the delay of 0.
  EXPECT_EQ(lines[3], ">   A     name not resolved        Mine      ");
  // "zz" isn't among the known providers, so its id is shown as it stands; p1 above appears by its
  // name.
  EXPECT_EQ(lines[4], " ●  B     499 ms                   zz        Tokyo");
  // A backup order that isn't empty brings in the extra column. It shows a node's place counted
  // from 1, and stays blank for a node outside the order.
  f.t->pick->order = {"b"};
  lines = f.t->pickerLines(10);
  EXPECT_EQ(lines[2], "    Backup  Node  Delay              Kind  Provider  Location");
  EXPECT_EQ(lines[4], " ●  1       B     499 ms                   zz        Tokyo");
  f.t->pick->nodes.clear();
  lines = f.t->pickerLines(10);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "  No nodes yet. Add a Provider on the Providers page first.");

  chooser ch;
  ch.title = "Proxy mode";
  ch.labels = {"Rule", "Global"};
  ch.current = 1;
  ch.sel = 1;
  f.t->choose = ch;
  lines = f.t->chooserLines(10);
  EXPECT_EQ(lines, (std::vector<std::string>{"  Proxy mode", "", "    Rule  ", ">●  Global"}));
  f.ctx.color = true;
  lines = f.t->chooserLines(10);
  EXPECT_EQ(lines[3].find("\x1b[32m"), std::string::npos);  // the mark sits inside the highlight, not green
  // The picker is still open too, but the hints are the chooser's, so the chooser goes first. With
  // colour on, bold keys replace the brackets.
  EXPECT_EQ(f.t->hintBar(), " \x1b[1m↑↓\x1b[0m \x1b[38;5;243mMove\x1b[0m   \x1b[1m⏎\x1b[0m \x1b[38;5;243mChoose\x1b[0m   \x1b[1mEsc\x1b[0m \x1b[38;5;243mBack\x1b[0m");
}

// States are piled up without clearing the earlier ones, so the order here also shows what wins:
// the input over the question, the question over the busy text.
TEST(Frame, FooterStates) {
  Fixture f;
  f.t->say("Added", false);
  EXPECT_EQ(f.t->footer().first, " ✓ Added");
  f.t->say("no\nway", true);
  EXPECT_EQ(f.t->footer().first, " ✗ no way");
  // Moving the time stamp back ages the message by 7 seconds without a wait; by then it has
  // expired.
  f.t->msgAt -= std::chrono::seconds(7);
  EXPECT_EQ(f.t->footer().first, "");
  f.t->busy = "Testing…";
  EXPECT_EQ(f.t->footer().first, " Testing…");
  f.t->confirm = ask{"Turn TUN on?", [] {}};
  EXPECT_EQ(f.t->footer().first, " Turn TUN on?  Y / n");
  f.t->input = prompt{"Filter", U"gi\u009b", nullptr};
  // U+009B is a control character that some terminals take as the start of a sequence, so it shows
  // as U+FFFD. The block after it is the cursor.
  EXPECT_EQ(f.t->footer().first, " Filter: gi\xEF\xBF\xBD█  Enter to confirm · Esc to cancel");
}

TEST(Frame, SettingsCatalogue) {
  // The count is pinned: adding or removing a catalogue entry means changing this number too.
  EXPECT_EQ(settingTexts().size(), 94u);
  for (const auto& [k, t] : settingTexts()) {
    EXPECT_FALSE(t.name.zh.empty() || t.name.en.empty() || t.about.zh.empty() || t.about.en.empty()) << k;
  }
  // The language is shared by the whole process, so it is put back at the end. The checks in
  // between are EXPECTs, which go on after a failure and so still reach that line.
  std::string old(i18n::Lang());
  i18n::Set("en");
  EXPECT_EQ(settingName("mixedPort"), "Mixed port");
  // A key without an entry is its own name and has an empty description, which is how the footer
  // comes to show the key alone.
  EXPECT_EQ(settingName("paused"), "paused");
  EXPECT_EQ(settingAbout("paused"), "");
  EXPECT_EQ(settingAbout("authentication"), "user:password; LAN devices sign in first, this computer never does");
  i18n::Set("zh");
  EXPECT_EQ(settingName("mixedPort"), "混合端口");
  i18n::Set(old);
}

}  // namespace
}  // namespace zorel::tui
