#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/settings/agents.h"

namespace zorel::ui::setwin {
namespace {

TEST(AgentAccess, ShellQuoting) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/usr/bin/zorel", "/usr/bin/zorel"},
      {"/opt/My Apps/zorel", "'/opt/My Apps/zorel'"},
      {"/opt/it's/zorel", "'/opt/it'\\''s/zorel'"},
      {"/tmp/a\nb", "/tmp/a\nb"},  // a newline alone is not one of the special characters
      {"", "''"},
      {"/x/$HOME", "'/x/$HOME'"},
      {"/x/~y", "'/x/~y'"},
      {"/x/a;rm", "'/x/a;rm'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

TEST(AgentAccess, ClientConfigurationSnippet) {
  std::string j = McpJSON("/usr/bin/zorel");
  EXPECT_EQ(j.front(), '{');
  EXPECT_EQ(j.back(), '}');
  EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 9);  // ten lines
  EXPECT_NE(j.find("\n        \"mcp\"\n"), std::string::npos) << j;
  EXPECT_NE(j.find("\"command\": \"/usr/bin/zorel\""), std::string::npos);
  // A path with quotes stays valid JSON.
  EXPECT_NE(McpJSON("/a\"b").find("\"/a\\\"b\""), std::string::npos);
  EXPECT_FALSE(SelfPath().empty());
}

TEST(AgentAccess, StatusRowsPolicyAndChangeWords) {
  i18n::Set("en");
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(McpStatusRows(std::nullopt, "", std::nullopt), (Rows{{"Server", "—"}, {"Socket", "—"}}));
  EXPECT_EQ(McpStatusRows(std::string(), "/d/mcp.sock", std::nullopt),
            (Rows{{"Server", "Running"}, {"Socket", "/d/mcp.sock"}}));
  EXPECT_EQ(McpStatusRows(std::string("address in use\nmore"), "/d/mcp.sock", HttpView{"https://127.0.0.1:7", "bind: no\nx"}),
            (Rows{{"Server", "Stopped · address in use"}, {"Socket", "/d/mcp.sock"}, {"HTTP", "Stopped · bind: no"}}));
  EXPECT_EQ(McpStatusRows(std::string(), "s", HttpView{"https://127.0.0.1:7", ""})[2].second, "https://127.0.0.1:7");

  struct P {
    std::string v;
    int i;
  } ps[] = {{"", 0}, {"ask", 0}, {"allow", 1}, {"deny", 2}, {"sometimes", 0}};
  for (const P& p : ps) EXPECT_EQ(PolicyIndex(p.v), p.i) << p.v;

  EXPECT_EQ(OutcomeWord("denied"), "Denied");
  EXPECT_EQ(OutcomeWord("failed"), "Failed");
  EXPECT_EQ(OutcomeWord("weird"), "Applied");
  mcp::agentChange c{SysTime{}, "claude", {"切换模式", "switch the mode"}, "failed", "core refused\nline two"};
  EXPECT_EQ(ChangeLine(c), "claude · switch the mode · core refused");
  c.Error.clear();
  EXPECT_EQ(ChangeLine(c), "claude · switch the mode");
}

}  // namespace
}  // namespace zorel::ui::setwin
