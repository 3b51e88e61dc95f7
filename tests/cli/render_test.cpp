// Display widths, tables, JSON forms and the words for recurring values.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/render.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;

TEST(Render, DispWidth) {
  struct Case {
    std::string s;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文", 4},
      {"e\u0301", 1},                                      // combining acute accent
      {"\U0001F1EF\U0001F1F5", 2},                         // a flag: two regional indicators
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},   // joined family: joiners count nothing
      {"\u2764\uFE0F", 1},                                 // variation selector counts nothing
      {"\x1b[31m", 5},                                     // escape sequences are not recognised
      {"\U0001F1EF\U0001F1F5 Tokyo 02", 11},
      {"ｱ", 1},                                            // half-width katakana
      {"Ａ", 2},                                           // full-width Latin
      {"\xff\xfe", 2},                                     // invalid bytes count one each
  };
  // The string itself is streamed on failure, since the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(dispWidth(c.s), c.want) << c.s;
  // Padding counts columns, not bytes or characters: 中文 already fills 4 of 6, so two spaces
  // follow. Text wider than the column comes back whole, never cut.
  EXPECT_EQ(pad("中文", 6), "中文  ");
  EXPECT_EQ(pad("long text", 3), "long text");
}

TEST(Render, FmtBytes) {
  struct Case {
    int64_t n;
    std::string want;
  };
  // The unit changes at 1000 but the divisor is 1024, so 1000 bytes give 1000/1024 = 0.98 KB.
  // Three significant digits are kept: 1.50, 10.0, and 999999/1024 = 976.6 shown as 977. TB has no
  // successor, so 2000 TB stays as it is.
  const Case cases[] = {
      {0, "0 B"},           {999, "999 B"},          {1000, "0.98 KB"},      {1023, "1.00 KB"},
      {1536, "1.50 KB"},    {10240, "10.0 KB"},      {999999, "977 KB"},     {1048576, "1.00 MB"},
      {-5, "-5 B"},         {int64_t(2000) * 1024 * 1024 * 1024 * 1024, "2000 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtBytes(c.n), c.want) << c.n;
}

TEST(Render, ValueWords) {
  English en;
  // A missing delay is a dash, while a delay of 0 means failure. The refused flag wins over the
  // error kind, which is why the second call passes "dns" and still reads "refused".
  EXPECT_EQ(delayCell(std::nullopt, false, "").text, "—");
  EXPECT_EQ(delayCell(0, true, "dns").text, "refused");
  EXPECT_EQ(delayCell(0, false, "dns").text, "name not resolved");
  EXPECT_EQ(delayCell(0, false, "tcp").text, "timeout");
  // 199 and 200 pin the edge between green and yellow; 500 is already red.
  EXPECT_EQ(delayCell(199, false, "").color, "32");
  EXPECT_EQ(delayCell(200, false, "").color, "33");
  EXPECT_EQ(delayCell(500, false, "").color, "31");
  EXPECT_EQ(delayCell(120, false, "").text, "120 ms");
  EXPECT_EQ(stateCell("degraded", "").text, "Partly working");
  // A given detail replaces the general wording instead of being added to it.
  EXPECT_EQ(stateCell("degraded", "DNS slow").text, "DNS slow");
  EXPECT_EQ(stateCell("off", "x").mark, "○");
  // An unknown state counts as an error, with the detail in brackets only when there is one.
  EXPECT_EQ(entryCell("weird", "boom").text, "error (boom)");
  EXPECT_EQ(entryCell("weird", "").text, "error");
  EXPECT_EQ(entryCell("weird", "").color, "31");
  EXPECT_EQ(entryCell("install", "").text, "needs authorization");
  EXPECT_EQ(modeName("global"), "Global");
  // An unknown mode shows its raw name but gets no description.
  EXPECT_EQ(modeName("other"), "other");
  EXPECT_EQ(modeAbout("other"), "");
  EXPECT_EQ(date(SysTime{}), "—");
}

TEST(Render, Clean) {
  // ESC becomes visible caret notation, so a node name cannot clear the screen. Newline and tab
  // each become one space, which keeps a value on its line.
  EXPECT_EQ(clean("Tokyo\x1b[2J 02"), "Tokyo^[[2J 02");
  EXPECT_EQ(clean("a\nb\tc\x7f\x07"), "a b c^?^G");
  // The literal is split because a hex escape takes in every hex digit that follows, and "31"
  // would become part of it.
  EXPECT_EQ(clean("\xc2\x9b" "31m"), "\uFFFD31m");  // C1 control sequence introducer
  EXPECT_EQ(clean("\xff"), "\uFFFD");
  EXPECT_EQ(clean("🇯🇵 東京 \uFFFD"), "🇯🇵 東京 \uFFFD");
}

// The context points at this object's own writers, so a copied Printer would still write into the
// first one. Output accumulates, hence a new Printer for each expected text.
struct Printer {
  StringWriter out, err;
  Ctx c;
  explicit Printer(bool color = false, bool json = false) {
    c.out = &out;
    c.errw = &err;
    c.color = color;
    c.json = json;
  }
};

TEST(Render, Table) {
  Printer p;
  // Widths are measured on the cleaned text: 中文路由 takes 8 columns, so the first column is 8 plus a
  // gap of 2. A row with an empty last cell ends without trailing spaces, and the "32" is ignored
  // because colour is off.
  p.c.table({"Name", "Node", "Delay"}, {{{"中文路由", ""}, {"\U0001F1EF\U0001F1F5 Tokyo", ""}, {"", ""}},
                                        {{"ai", ""}, {"US\x1b[2J", ""}, {"12 ms", "32"}}});
  EXPECT_EQ(p.out.str(),
            "Name      Node      Delay\n"
            "中文路由  🇯🇵 Tokyo\n"
            "ai        US^[[2J   12 ms\n");

  Printer q(true);
  q.c.table({"A", "B"}, {{{"x", "31"}, {"y", ""}}});
  // A cell without a colour still gets a bare escape and a reset. The gap lies outside the
  // escapes.
  EXPECT_EQ(q.out.str(), "\x1b[90mA\x1b[0m  \x1b[90mB\x1b[0m\n\x1b[31mx\x1b[0m  \x1b[my\x1b[0m\n");
}

TEST(Render, JsonForms) {
  Printer p;
  p.c.report("\"Nothing to change.\"", true);
  EXPECT_EQ(p.out.str(), "{\n  \"message\": \"Nothing to change.\",\n  \"ok\": true\n}\n");

  Printer q;
  // The second argument overrides an "ok" already in the object. Keys are sorted at each level,
  // and <, > and & are escaped.
  q.c.report(R"({"z":1,"ok":true,"a":{"y":"<b>&","b":2}})", false);
  EXPECT_EQ(q.out.str(), "{\n  \"a\": {\n    \"b\": 2,\n    \"y\": \"\\u003cb\\u003e\\u0026\"\n  },\n  \"ok\": false,\n  \"z\": 1\n}\n");

  Printer r;
  // Unlike report, printJSON keeps the order of keys. The second argument asks for the compact
  // form, and text that does not parse is passed through unchanged.
  r.c.printJSON(R"({"b":1,"a":[1,2]})");
  r.c.printJSON(R"({"b":1, "a" : [1,2]})", true);
  r.c.printJSON("not json");
  EXPECT_EQ(r.out.str(), "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}\n{\"b\":1,\"a\":[1,2]}\nnot json\n");

  // DEL and the C1 controls (a provider named with U+009B) never reach the terminal raw.
  Printer c1;
  // U+00A0 is the first code point after the C1 range, so it stays raw.
  c1.c.printJSON("{\"name\":\"a\xC2\x9B" "2J\x7F\xC2\xA0\"}", true);
  c1.c.report("{\"name\":\"\xC2\x85\"}", true);
  EXPECT_EQ(c1.out.str(), "{\"name\":\"a\\u009b2J\\u007f\xC2\xA0\"}\n{\n  \"name\": \"\\u0085\",\n  \"ok\": true\n}\n");

  Printer d(false, true);
  d.c.done(R"({"changed":["x"]})", "done");
  EXPECT_EQ(d.out.str(), "{\n  \"changed\": [\n    \"x\"\n  ],\n  \"ok\": true\n}\n");
  Printer e(true);
  e.c.done("\"x\"", "Added");
  e.c.warn("careful");
  EXPECT_EQ(e.out.str(), "\x1b[32m✓ \x1b[0mAdded\n");
  EXPECT_EQ(e.err.str(), "\x1b[33m! \x1b[0mcareful\n");
}

TEST(Render, Spinner) {
  // Without a terminal or with --json nothing at all is written.
  for (bool json : {false, true}) {
    Printer p(false, json);
    // With JSON on, the terminal flag is set too, so that JSON alone has to silence the spinner.
    p.c.env.TTY = !json ? false : true;
    auto stop = p.c.spin("Working…");
    stop();
    stop();
    EXPECT_EQ(p.err.str(), "");
  }
  Printer t;
  t.c.env.TTY = true;
  auto stop = t.c.spin("Working…");
  stop();
  // Stopping twice must be harmless.
  stop();
  std::string s = t.err.str();
  EXPECT_TRUE(s.starts_with("\r⠋ Working…")) << s;
  EXPECT_TRUE(s.ends_with("\r\x1b[2K")) << s;
  EXPECT_EQ(t.out.str(), "");
}

TEST(Render, TermSizeOfAFile) {
  testing::English en;
  // No size can be read from an invalid descriptor, so 80 by 24 stands in; termSized tells that
  // fallback from a real size.
  auto [cols, rows] = termSize(-1);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(rows, 24);
  EXPECT_FALSE(termSized(-1));
}

}  // namespace
}  // namespace zorel::cli
