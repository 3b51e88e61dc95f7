#include "base/json.h"

#include <gtest/gtest.h>

namespace zorel {
namespace {

std::string Nested(int depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, RefusesDeepNestingBeforeParsing) {
  EXPECT_TRUE(ParseJson(Nested(kMaxJsonDepth)));
  auto deep = ParseJson(Nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "JSON nested deeper than 512 levels");
  EXPECT_FALSE(ParseJson(Nested(200000)));
  // Brackets inside strings do not count; nor do escaped quotes end a string.
  EXPECT_TRUE(ParseJson("[\"" + std::string(10000, '[') + "\\\"" + std::string(10000, '{') + "\"]"));
  // Objects count like arrays, and a mix of both.
  std::string mixed;
  for (int i = 0; i < 600; i++) mixed += i % 2 ? "[" : "{\"a\":";
  EXPECT_FALSE(CheckJsonDepth(mixed));
}

// Numbers outside int64's range are refused (the fallback) rather than converted.
TEST(JsonGetInt, RefusesOutOfRange) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {R"({"n":42})", 42},
      {R"({"n":-7})", -7},
      {R"({"n":12.9})", 12},
      {R"({"n":-12.9})", -12},
      {R"({"n":9223372036854775807})", INT64_MAX},
      {R"({"n":-9223372036854775808})", INT64_MIN},
      {R"({"n":1e30})", -1},
      {R"({"n":-1e30})", -1},
      {R"({"n":9.3e18})", -1},
      {R"({"n":18446744073709551615})", -1},
      {R"({"n":"5"})", -1},
  };
  for (const auto& c : cases) {
    auto j = ParseJson(c.text);
    ASSERT_TRUE(j) << c.text;
    EXPECT_EQ(GetInt(*j, "n", -1), c.want) << c.text;
  }
}

}  // namespace
}  // namespace zorel
