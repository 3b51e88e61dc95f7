#include <gtest/gtest.h>

#include "app/cli_entry.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// The subcommands of `zorel mcp` other than the bridge, with the HTTP endpoint off; none of them
// dials anything.
TEST(McpCommand, Subcommands) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv http("ZOREL_MCP_HTTP", std::nullopt), token("ZOREL_MCP_TOKEN", std::nullopt);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"serve"}, "Unknown mcp subcommand serve; use zorel mcp, zorel mcp token or zorel mcp cert"},
      {{"token", "-q"}, "There is no token yet"},
      {{"cert"}, "MCP over HTTP has no TLS: start Zorel with ZOREL_MCP_HTTP=:7900 and ZOREL_MCP_TLS=on"},
      {{"token", "--name"}, "zorel mcp token doesn't take --name; it takes -q and --name <name>"},
  };
  for (const auto& c : cases) {
    auto st = runMCP(tmp.path(), c.args);
    ASSERT_FALSE(st) << c.args[0];
    EXPECT_EQ(st.error().message(), c.want);
  }
}

// The bridge with no instance to reach and nothing it may start (as in a test, which must
// never start its own binary) fails at once with the guidance of `zorel status`.
TEST(McpCommand, BridgeWithoutAnInstanceFailsAtOnce) {
  i18n::Set("en");
  testing::TempDir tmp;
  auto t0 = std::chrono::steady_clock::now();
  auto st = runMCP(tmp.path(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Zorel isn't running: start it with `zorel daemon`, or open the app.");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// What `zorel mcp` starts when nothing answers: the window only where it can be shown.
TEST(McpCommand, StartsTheWindowWhereItCanShowElseTheDaemon) {
  struct Case {
    bool window;
    const char* display;
    const char* wayland;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {true, ":0", "", {}},
      {true, "", "wayland-0", {}},
      {true, "", "", {"daemon"}},
      {false, ":0", "", {"daemon"}},
  };
  for (const auto& c : cases) {
    auto env = [&](std::string_view n) -> std::string { return n == "DISPLAY" ? c.display : n == "WAYLAND_DISPLAY" ? c.wayland : ""; };
    EXPECT_EQ(mcpStartArgs(c.window, env), c.want) << c.window << " " << c.display << " " << c.wayland;
  }
}

}  // namespace
}  // namespace zorel::app
