#include <gtest/gtest.h>

#include "app/cli_entry.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// The subcommands of `zorel mcp` other than the bridge; none of them dials anything.
TEST(McpCommand, Subcommands) {
  i18n::Set("en");
  testing::TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"serve"}, "Unknown mcp subcommand serve; use zorel mcp, zorel mcp token or zorel mcp cert"},
      {{"token", "-q"}, "mcp token: not available"},
      {{"cert"}, "mcp cert: not available"},
  };
  for (const auto& c : cases) {
    auto st = runMCP(tmp.path(), c.args);
    ASSERT_FALSE(st) << c.args[0];
    EXPECT_EQ(st.error().message(), c.want);
  }
}

}  // namespace
}  // namespace zorel::app
