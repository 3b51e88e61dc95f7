/*
 * Checks the text the pattern builders produce and what it matches. Node filters are compared as
 * strings and then run through PCRE2 by the matches helper, so an escaping mistake shows up even
 * when the text looks right. The rule helpers take a rule line and give back a rewritten one, or
 * nothing when it has no form that fits.
 */
#include "config/patterns.h"

#include <gtest/gtest.h>

// PCRE2 requires the width before its header is included; 8 makes the plain function names stand
// for the UTF-8 capable 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>


namespace zorel::config {
namespace {

TEST(Patterns, ExactlyAndHidden) {
  // The two endings differ: "$" also matches before a final newline, "\z" just at the very end.
  EXPECT_EQ(exactly({"a.b", "c"}), "^(?:a\\.b|c)$");
  EXPECT_EQ(hiddenPattern({"a.b", "c"}), "^(?:a\\.b|c)\\z");
  EXPECT_EQ(exactly({"x`y"}), "^(?:x.y)$");
  EXPECT_EQ(hiddenPattern({"x`y"}), "^(?:x\\x60y)\\z");
  EXPECT_EQ(exactly({"\\.+*?()|[]{}^$"}), "^(?:\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$)$");
  EXPECT_EQ(exactly({"香港 01\u200b\u2039p1"}), "^(?:香港 01\u200b\u2039p1)$");
  // An empty list still gives an anchored pattern, so it matches an empty name and not every node.
  EXPECT_EQ(exactly({}), "^(?:)$");
}

// Whether a pattern (compiled as the core compiles node filters: UTF-8) matches a name.
bool matches(const std::string& pattern, const std::string& subject) {
  int err = 0;
  PCRE2_SIZE off = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &err, &off, nullptr),
      &pcre2_code_free);
  EXPECT_TRUE(re) << "does not compile: " << pattern;
  if (!re) return false;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(re.get(), nullptr), &pcre2_match_data_free);
  // A negative result covers both no match and an error such as invalid UTF-8; either counts as
  // not matching.
  return pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md.get(),
                     nullptr) >= 0;
}

TEST(Patterns, FiltersMatchExactlyTheirNames) {
  const std::vector<std::string> names = {
      "香港 01 | IPLC·x2\u200b\u2039sub1", "a.b+c*d?e(f)g|h[i]j{k}l^m$n\\o", "tick`name", "plain",
      "🇯🇵 Tokyo", "",
  };
  std::string exact = exactly(names);
  std::string hidden = hiddenPattern(names);
  for (const auto& n : names) {
    EXPECT_TRUE(matches(exact, n)) << n;
    EXPECT_TRUE(matches(hidden, n)) << n;
    EXPECT_FALSE(matches(exact, n + "x")) << n;
    EXPECT_FALSE(matches(exact, "x" + n)) << n;
    EXPECT_FALSE(matches(hidden, n + "x")) << n;
  }
  EXPECT_FALSE(matches(exact, "plainx"));
  EXPECT_FALSE(matches(exact, "a.b+c*d?e(f)g|h[i]j{k}l^m$n\\"));
  EXPECT_FALSE(matches(hidden, "plain\n")) << "the hidden pattern ends at the very end";
  // A backtick stands for any character in a filter, only for itself in the hidden pattern.
  EXPECT_TRUE(matches(exact, "tickxname"));
  EXPECT_FALSE(matches(hidden, "tickxname"));
}

TEST(Patterns, QuoteRegex) {
  // ASCII punctuation becomes its hex code, "." being \x2e, and other scripts pass unchanged.
  // Brackets written as \x28 and \x29 cannot be taken for the brackets that delimit a logic rule.
  EXPECT_EQ(quoteRegex("a.b-9"), "a\\x2eb\\x2d9");
  EXPECT_EQ(quoteRegex("例子(x)"), "例子\\x28x\\x29");
}

TEST(Patterns, LogicSafe) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // A line without brackets passes unchanged. With brackets it is turned into a regex form,
  // anchored for a whole name and open for a keyword; wildcards become ".*" and ".". The suffix
  // rule and the nested logic rule give nothing.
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
  // A rule that already demands UDP just gets REJECT appended, others are wrapped together with
  // NETWORK,UDP. A TCP rule has no UDP traffic to hold, and a rule that logicSafe turns down
  // cannot be wrapped.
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
