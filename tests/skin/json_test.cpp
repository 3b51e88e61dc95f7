/*
 * Runs Decode over JSON texts and checks either the exact message with its line and column or the
 * value tree that comes back. The refusal table fixes the wording and position of each fault, the
 * next test reads one text with every kind of value, and the last one reaches the depth and size
 * limits.
 */
#include "skin/json.h"

#include <gtest/gtest.h>

namespace zorel::skin {
namespace {

TEST(SkinJSON, RefusesWhatTheFormatRefusesWithItsPosition) {
  struct Case {
    const char* text;
    const char* err;
  };
  // Positions point at where the reader stood when it gave up, which can be past the cause. The
  // second "id" starts at column 2 of its line, but the fault is reported at column 11, just after
  // its value "y" ends at column 10.
  const Case cases[] = {
      {R"({"a": 1} {"b": 2})", "line 1, column 11: more after the end of the JSON"},
      {R"({"a": 1} xyz)", "line 1, column 11: more after the end of the JSON"},
      {R"({"a": 1} "open)", "line 1, column 15: more after the end of the JSON"},
      {"{\"id\": \"x\",\n \"id\": \"y\"}", "line 2, column 11: the key \"id\" twice in one object"},
      {R"({"a": 1,})", "line 1, column 9: a trailing comma before '}'"},
      {R"([1, 2,])", "line 1, column 7: a trailing comma before ']'"},
      {"{\n  // note\n  \"a\": 1}", "line 2, column 3: comments are not allowed in JSON"},
      {"/* x */ {}", "line 1, column 1: comments are not allowed in JSON"},
      {R"({"a" 1})", "line 1, column 6: invalid character '1' after an object key"},
      {R"({"a": 1 "b": 2})", "line 1, column 9: invalid character '\"' after an object value"},
      {R"({'a': 1})", "line 1, column 2: invalid character '\\'' looking for the beginning of an object key string"},
      {R"({"a": tru})", "line 1, column 10: invalid character '}' in literal true"},
      {R"({"a": 01})", "line 1, column 8: invalid character '1' after a leading 0 in a number"},
      {R"({"a": 1.})", "line 1, column 9: invalid character '}' after a decimal point in a number"},
      {R"({"a": "x)", "line 1, column 9: unexpected EOF"},
      {"", "line 1, column 1: unexpected EOF"},
      {"]", "line 1, column 2: unexpected ]"},
      {"{\"a\": \"\t\"}", "line 1, column 8: invalid character '\\x09' in a string"},
      {R"({"a": "\q"})", "line 1, column 9: invalid escape 'q' in a string"},
      {"{\"a\": \"\xff\"}", "line 1, column 8: invalid UTF-8 in a string"},
      {R"({"a": NaN})", "line 1, column 7: invalid character 'N' looking for the beginning of a value"},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.text);
    // This must be an ASSERT, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.err) << c.text;
  }
}

TEST(SkinJSON, KeepsKeyOrderAndReadsEveryKind) {
  auto r = Decode(R"( {"z": 1, "a": [true, false, null, -2.5e1, "\u00e9\ud83d\ude00"], "m": {}} )");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const Obj& o = r->AsObject();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.members[0].first, "z");
  EXPECT_EQ(o.members[1].first, "a");
  EXPECT_EQ(o.members[2].first, "m");
  const Array& a = o.Get("a").AsArray();
  EXPECT_TRUE(a[0].AsBool());
  EXPECT_FALSE(a[1].AsBool());
  EXPECT_TRUE(a[2].IsNull());
  EXPECT_EQ(a[3].AsNumber(), -25);
  EXPECT_EQ(a[4].AsString(), "é😀");
  // Looking up an absent key gives a null value, so a caller can't tell it from a key set to null
  // this way.
  EXPECT_TRUE(o.Get("missing").IsNull());
}

TEST(SkinJSON, CapsDepthAndSize) {
  std::string deep(100, '[');
  deep += std::string(100, ']');
  auto r = Decode(deep);
  ASSERT_FALSE(r.has_value());
  // Forty open brackets are accepted and the 41st, at column 41, is refused.
  EXPECT_EQ(r.error().message(), "line 1, column 41: nested deeper than 40 levels");
  DecodeLimits small;
  small.maxBytes = 8;
  // The text is 13 bytes long, so it is over the limit of 8 although its JSON is valid.
  auto big = Decode(R"({"a": "long"})", small);
  ASSERT_FALSE(big.has_value());
  EXPECT_NE(big.error().message().find("larger than 8 bytes"), std::string::npos);
}

}  // namespace
}  // namespace zorel::skin
