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

}  // namespace
}  // namespace zorel
