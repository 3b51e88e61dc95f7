/*
 * Compares the exact text that Sprintf, Errorf and Quote produce with literal strings. The table
 * in the first test covers well-formed calls, the next test covers calls whose arguments don't fit
 * the format, and the Errorf test checks what an Error keeps besides its message. Nothing is
 * shared between tests, so they can run in any order.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/time.h"

namespace zorel {
namespace {

// Has a String() member and no stream operator or base class, so the "%s" row passes only if
// Sprintf finds and calls that member.
struct Named {
  std::string String() const { return "named"; }
};

TEST(Sprintf, Verbs) {
  std::vector<std::string> list = {"a", "b c"};
  Error err("boom");
  // Some rows pin down less obvious rules. Widths and precisions count code points, not bytes:
  // "%3s" pads the two-character "中文" with one space although it takes six bytes. 1.25 is exact in
  // binary, so "%.1f" meets a true tie and goes to the even digit, 1.2.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%s and %d", "x", 42), "x and 42"},
      {Sprintf("%v|%v|%v|%v", "s", -7, true, 2.5), "s|-7|true|2.5"},
      {Sprintf("%q", "a\"b\n\u200b"), "\"a\\\"b\\n\\u200b\""},
      {Sprintf("%q", "节点·自动"), "\"节点·自动\""},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%.1f MB", 1.25), "1.2 MB"},
      {Sprintf("%.1f", 3.0), "3.0"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%6s|%-6s|", "ab", "ab"), "    ab|ab    |"},
      {Sprintf("%3s|", "中文"), " 中文|"},
      {Sprintf("%.2s", "中文字"), "中文"},
      {Sprintf("%#x %x %X", 255, 255u, 255), "0xff ff FF"},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%+d %+d", 5, -5), "+5 -5"},
      {Sprintf("%t", false), "false"},
      {Sprintf("%[2]s 的 %[1]s", "a", "b"), "b 的 a"},
      {Sprintf("%[1]d %[1]d", 7), "7 7"},
      {Sprintf("%v", list), "[a b c]"},
      {Sprintf("%q", list), "[\"a\" \"b c\"]"},
      {Sprintf("%s", Named{}), "named"},
      {Sprintf("wrap: %w", err), "wrap: boom"},
      {Sprintf("%v", err), "boom"},
      {Sprintf("%v", std::chrono::milliseconds(1500)), "1.5s"},
      {Sprintf("%s", std::chrono::seconds(120)), "2m0s"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%c", 0x4e2d), "中"},
      {Sprintf("%d", uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Sprintf("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A bad call still returns text, with a marker where the problem is: "%!d(string=x)" gives the
// verb, the argument's type and its value.
TEST(Sprintf, MistakesShowInline) {
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", 3), "a%!(EXTRA int=3)");
  EXPECT_EQ(Sprintf("%[3]s", "a"), "%!s(BADINDEX)");
  EXPECT_EQ(Sprintf("trailing %"), "trailing %!(NOVERB)");
  // explicit indexes may leave arguments unused without complaint
  EXPECT_EQ(Sprintf("%[2]s", "a", "b"), "b");
}

TEST(Errorf, WrapKeepsKindAndErrno) {
  Error cause = Error::FromErrno("open x", ENOENT);
  // "%w" carries the cause's kind and errno into the new error. "%v" below copies only the text,
  // so NotExist() turns false.
  Error e = Errorf("load: %w", cause);
  EXPECT_EQ(e.message(), "load: open x: No such file or directory");
  EXPECT_TRUE(e.NotExist());
  EXPECT_EQ(e.sys(), ENOENT);
  Error plain = Errorf("load: %v", cause);
  EXPECT_FALSE(plain.NotExist());
  EXPECT_EQ(cause.Wrap("select Work").message(), "select Work: open x: No such file or directory");
  EXPECT_TRUE(cause.Wrap("x").NotExist());
}

TEST(Quote, InvalidUtf8AndControls) {
  // The length 2 takes in the lone byte 0xff, which is not UTF-8 and so is shown as \xff.
  EXPECT_EQ(Quote(std::string("a\xff", 2)), "\"a\\xff\"");
  EXPECT_EQ(Quote("\x01\x7f"), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("tab\there"), "\"tab\\there\"");
  // Seven bytes, but three code points.
  EXPECT_EQ(RuneCount("a中‹"), 3u);
}

}  // namespace
}  // namespace zorel
