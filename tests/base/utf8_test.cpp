#include "base/utf8.h"

#include <gtest/gtest.h>

namespace zorel {
namespace {

TEST(Utf8, DecodeRune) {
  struct Case {
    std::string in;
    int32_t cp;
    int len;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xC0\xAF", -1, 1},              // overlong
      {"\xE0\x80\xAF", -1, 1},          // overlong
      {"\xED\xA0\x80", -1, 1},          // surrogate
      {"\xF4\x90\x80\x80", -1, 1},      // past U+10FFFF
      {"\xE4\xB8", -1, 1},              // cut short
      {"\xC3\x41", -1, 1},              // not a continuation byte
      {"\x80", -1, 1},
      {"\xFF", -1, 1},
  };
  for (const auto& c : cases) {
    int32_t cp = 0;
    EXPECT_EQ(DecodeRune(c.in, 0, &cp), c.len) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cp, c.cp) << ::testing::PrintToString(c.in);
  }
}

TEST(Utf8, NextRuneWalksAndReplaces) {
  std::string s = "a\xFF\xE4\xB8\xAD\xEF\xBF\xBD";
  std::vector<std::pair<char32_t, size_t>> got;
  for (size_t i = 0; i < s.size();) {
    char32_t r = NextRune(s, i);
    got.push_back({r, i});
  }
  std::vector<std::pair<char32_t, size_t>> want = {{'a', 1}, {0xFFFD, 2}, {0x4E2D, 5}, {0xFFFD, 8}};
  EXPECT_EQ(got, want);
}

TEST(Utf8, AppendRuneRoundTrips) {
  for (char32_t r : {U'\0', U'a', U'\u00E9', U'\u07FF', U'\u0800', U'\u4E2D', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    AppendRune(s, r);
    size_t i = 0;
    EXPECT_EQ(NextRune(s, i), r);
    EXPECT_EQ(i, s.size());
  }
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("plain \xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_FALSE(ValidUTF8("x\xE4\xB8"));
  EXPECT_FALSE(ValidUTF8("\xED\xA0\x80"));
  EXPECT_EQ(ToValidUTF8("ok"), "ok");
  EXPECT_EQ(ToValidUTF8("a\xFF\xFE" "b\xE4\xB8"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUTF8("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

TEST(Utf8, TrimSpace) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80 a b\xC2\xA0\n", "a b"},                  // U+3000, U+00A0
      {"\xE2\x80\x8A" "x" "\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+200A, U+202F, U+205F
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},              // U+200B is not white space
      {" \xFF ", "\xFF"},                                     // bytes that are not UTF-8 stay
      {" \x80\xA0", "\x80\xA0"},                              // a stray continuation is not U+00A0
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << ::testing::PrintToString(c.in);
  EXPECT_TRUE(IsSpaceRune(0x1680));
  EXPECT_FALSE(IsSpaceRune(0x180E));
}

TEST(Utf8, CaseFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Телефон", "телефон", true},
      {"Телефон", "ТЕЛЕФОН", true},
      {"Über", "über", true},
      {"ÄRGER-PC", "ärger-pc", true},
      {"AA:BB:cc", "aa:bb:CC", true},
      {"Σίσυφος", "ΣΊΣΥΦΟΣ", true},           // final sigma and capital sigma fold alike
      {"\u212A", "k", true},                   // KELVIN SIGN
      {"\u1E9E", "\u00DF", true},              // capital sharp s folds to sharp s (simple folding)
      {"stra\u00DFe", "STRASSE", false},       // not to "ss": that is full folding
      {"\u0130", "i", false},                  // dotted capital I has no simple fold
      {"Телефон", "Телефо", false},
      {"", "", true},
      {"\xFF", "\xFE", false},                 // bytes that are not UTF-8 match only themselves
      {"a\xFF", "A\xFF", true},
      {"\xFF", "\xEF\xBF\xBD", false},         // nor the replacement character
      {"\xC3", "\xC3\x9C", false},             // a cut sequence is not the letter it begins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << ::testing::PrintToString(c.a) << " / " << ::testing::PrintToString(c.b);
  }
  EXPECT_EQ(SimpleFold(U'\u03C2'), U'\u03C3');
  EXPECT_EQ(SimpleFold(U'7'), U'7');
}

TEST(Utf8, SimpleCaseMapping) {
  struct Case {
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"Hà Nội", "HÀ NỘI", "hà nội"},                  // Latin Extended Additional
      {"Édith ÿ", "ÉDITH Ÿ", "édith ÿ"},
      {"Ǆemal ǅ", "ǄEMAL Ǆ", "ǆemal ǆ"},              // a title-case digraph
      {"Телефон", "ТЕЛЕФОН", "телефон"},
      {"ΣΊΣΥΦΟΣ ς", "ΣΊΣΥΦΟΣ Σ", "σίσυφοσ ς"},          // no final-sigma context in simple mapping
      {"ＡＢＣｄ", "ＡＢＣＤ", "ａｂｃｄ"},              // full-width Latin
      {"straße ẞ", "STRAßE ẞ", "straße ß"},            // "SS" would be a full mapping
      {"İı", "İI", "iı"},                              // dotted and dotless I, not Turkish rules
      {"ᾳ ᾈ ﬁ", "ᾼ ᾈ ﬁ", "ᾳ ᾀ ﬁ"},                      // only one-code-point mappings
      {"µ ſ", "Μ S", "µ ſ"},
      {"东京 12:30", "东京 12:30", "东京 12:30"},
      {"a\xFF" "b", "A\xFF" "B", "a\xFF" "b"},           // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerCase(c.text), c.lower) << c.text;
  }
  EXPECT_EQ(SimpleUpper(U'\u0345'), U'\u0399');
  EXPECT_EQ(SimpleLower(U'\u212A'), U'k');
  EXPECT_EQ(SimpleUpper(U'7'), U'7');
}

}  // namespace
}  // namespace zorel
