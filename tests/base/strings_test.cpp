#include "base/strings.h"

#include <gtest/gtest.h>

namespace zorel {
namespace {

TEST(Ascii, LowerAndEqualFoldTouchOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("Content-TYPE: X"), "content-type: x");
  EXPECT_EQ(AsciiLower("\xC3\x89" "A"), "\xC3\x89" "a");  // É stays as it is
  EXPECT_TRUE(EqualFoldAscii("UTF-8", "utf-8"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("utf-8", "utf-16"));
  EXPECT_FALSE(EqualFoldAscii("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_FALSE(EqualFoldAscii("[", "{"));                 // '[' is not the upper case of '{'
}

TEST(TrimAsciiSpace, BothEnds) {
  EXPECT_EQ(TrimAsciiSpace(""), "");
  EXPECT_EQ(TrimAsciiSpace(" \t\r\n\v\f"), "");
  EXPECT_EQ(TrimAsciiSpace("\n a b \r\n"), "a b");
  EXPECT_EQ(TrimAsciiSpace("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // U+00A0 is not ASCII space
}

TEST(ReplaceAll, LeftToRightWithoutOverlap) {
  struct Case {
    std::string s, from, to, want;
  };
  const Case cases[] = {
      {"a，b、c", "，", ",", "a,b、c"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"x/y", "/", "/x/", "x/x/y"},  // the replacement is not searched again
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.s, c.from, c.to), c.want) << c.s;
}

TEST(Join, PutsTheSeparatorBetweenParts) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  EXPECT_EQ(Join({"a", "", "c"}, "/"), "a//c");
}

}  // namespace
}  // namespace zorel
