#include "config/patterns.h"

#include <gtest/gtest.h>


namespace zorel::config {
namespace {

TEST(Patterns, ExactlyAndHidden) {
  EXPECT_EQ(exactly({"a.b", "c"}), "^(?:a\\.b|c)$");
  EXPECT_EQ(hiddenPattern({"a.b", "c"}), "^(?:a\\.b|c)\\z");
  EXPECT_EQ(exactly({"x`y"}), "^(?:x.y)$");
  EXPECT_EQ(hiddenPattern({"x`y"}), "^(?:x\\x60y)\\z");
  EXPECT_EQ(exactly({"\\.+*?()|[]{}^$"}), "^(?:\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$)$");
  EXPECT_EQ(exactly({"香港 01\u200b\u2039p1"}), "^(?:香港 01\u200b\u2039p1)$");
  EXPECT_EQ(exactly({}), "^(?:)$");
}

TEST(Patterns, QuoteRegex) {
  EXPECT_EQ(quoteRegex("a.b-9"), "a\\x2eb\\x2d9");
  EXPECT_EQ(quoteRegex("例子(x)"), "例子\\x28x\\x29");
}

TEST(Patterns, LogicSafe) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"DOMAIN-SUFFIX,example.com", "DOMAIN-SUFFIX,example.com"},
      {"DOMAIN,a(b).com", "DOMAIN-REGEX,^a\\x28b\\x29\\x2ecom$"},
      {"DOMAIN-SUFFIX,a(b).com", std::nullopt},
      {"PROCESS-NAME,app(1)", "PROCESS-NAME-REGEX,^app\\x281\\x29$"},
      {"DOMAIN-KEYWORD,x(y", "DOMAIN-REGEX,x\\x28y"},
      {"PROCESS-PATH-WILDCARD,/opt/(x)/*/b?n", "PROCESS-PATH-REGEX,^\\x2fopt\\x2f\\x28x\\x29\\x2f.*\\x2fb.n$"},
      {"AND,((NETWORK,UDP),(DST-PORT,443))", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(logicSafe(c.in), c.out) << c.in;
}

TEST(Patterns, UdpHold) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"DOMAIN-SUFFIX,example.com", "AND,((NETWORK,UDP),(DOMAIN-SUFFIX,example.com)),REJECT"},
      {"AND,((NETWORK,TCP),(DST-PORT,8443))", std::nullopt},
      {"AND,((NETWORK,UDP),(DST-PORT,3000-3100))", "AND,((NETWORK,UDP),(DST-PORT,3000-3100)),REJECT"},
      {"DST-PORT,22", "AND,((NETWORK,UDP),(DST-PORT,22)),REJECT"},
      {"DOMAIN-SUFFIX,a(b).com", std::nullopt},
      {"IP-CIDR,10.0.0.0/8,no-resolve", "AND,((NETWORK,UDP),(IP-CIDR,10.0.0.0/8,no-resolve)),REJECT"},
  };
  for (const auto& c : cases) EXPECT_EQ(udpHold(c.in), c.out) << c.in;
}

TEST(Patterns, TargetGoesBeforeNoResolve) {
  EXPECT_EQ(withTarget("IP-CIDR,10.0.0.0/8,no-resolve", "G"), "IP-CIDR,10.0.0.0/8,G,no-resolve");
  EXPECT_EQ(withTarget("DOMAIN,a.com", "G"), "DOMAIN,a.com,G");
  EXPECT_EQ(withoutNoResolve("GEOIP,CN,no-resolve"), "GEOIP,CN");
}

}  // namespace
}  // namespace zorel::config
