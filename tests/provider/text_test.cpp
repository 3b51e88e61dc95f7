/*
 * Runs the text and URL helpers over literal inputs, with failure cases standing beside the
 * accepted ones. Decoders signal bad input through an empty optional, while ParseQuery reports it
 * in the err field of its result. The tests share no state and can run in any order.
 */
#include "provider/text.h"

#include <gtest/gtest.h>

#include "provider/url.h"

namespace zorel::provider {
namespace {

TEST(Text, TrimAndFieldsKnowUnicodeSpace) {
  // The ends carry U+3000 and U+00A0 as well as ASCII space and newline; the plain space inside
  // the text has to survive.
  EXPECT_EQ(TrimSpace("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(Fields(" a\xE2\x80\x83" "b  c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(StripSpace(" a b\n\tc "), "abc");
}

// Padding is part of the alphabet: "aGk=" is valid only for kStd and "aGk" only for kRawStd. Empty
// input decodes to an empty string, not to a failure.
TEST(Text, Base64AlphabetsAreStrict) {
  struct Case {
    const char* in;
    B64 alphabet;
    std::optional<std::string> want;
  } cases[] = {
      {"aGk=", B64::kStd, "hi"},     {"aGk", B64::kStd, std::nullopt}, {"aGk", B64::kRawStd, "hi"},
      {"aGk=", B64::kRawStd, std::nullopt}, {"-_8=", B64::kURL, "\xfb\xff"}, {"-_8=", B64::kStd, std::nullopt},
      {"a", B64::kRawStd, std::nullopt}, {"aG=k", B64::kStd, std::nullopt}, {"", B64::kStd, ""},
  };
  for (auto& c : cases) EXPECT_EQ(DecodeBase64(c.in, c.alphabet), c.want) << c.in;
}

TEST(Text, HeaderWordsAndMediaTypes) {
  // The blank between two adjacent encoded words disappears, while the underscore in Q text
  // becomes a space.
  EXPECT_EQ(DecodeHeaderWords("=?UTF-8?B?5py6?= =?utf-8?Q?=E5=9C=BA_x?="), "机场 x");
  EXPECT_EQ(DecodeHeaderWords("a =?ISO-8859-1?Q?caf=E9?= b"), "a café b");
  // An unknown encoding letter leaves the word as written, but an unknown charset fails the whole
  // call.
  EXPECT_EQ(DecodeHeaderWords("=?UTF-8?X?bad?= ok"), "=?UTF-8?X?bad?= ok");
  EXPECT_EQ(DecodeHeaderWords("=?KOI8-R?B?5py6?="), std::nullopt);

  // Type and parameter names come back in lower case, and a final semicolon is accepted.
  auto mt = ParseMediaType("Attachment; FileName=\"a \\\"b\\\".txt\"; x=1;");
  ASSERT_TRUE(mt);
  EXPECT_EQ(mt->type, "attachment");
  EXPECT_EQ(mt->params.at("filename"), "a \"b\".txt");
  EXPECT_FALSE(ParseMediaType("attachment; filename=a b"));
  EXPECT_FALSE(ParseMediaType("attachment; filename=a; filename=b"));
}

TEST(URL, ParsesAndWritesBack) {
  struct Case {
    const char* in;
    const char* out;  // String(), or "!" for a parse error
  } cases[] = {
      {"HTTPS://Host.example:8443/a%20b?q=1#frag", "https://Host.example:8443/a%20b?q=1#frag"},
      {"https://host.example/a b", "https://host.example/a%20b"},
      {"https://ho st.example/", "!"},
      {"https://host.example:80x/", "!"},
      {"https://host.example/%zz", "!"},
      {"https://host.example/\x01", "!"},
      {"zorel:add-provider?url=x", "zorel:add-provider?url=x"},
      {"://nothing", "!"},
  };
  for (auto& c : cases) {
    auto u = ParseURL(c.in);
    EXPECT_EQ(u ? u->String() : "!", c.out) << c.in;
  }
  // Hostname drops the brackets that an IPv6 address needs to keep its colons apart from the port.
  auto u = ParseURL("https://me:pw@[2001:db8::1]:443/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Hostname(), "2001:db8::1");
  EXPECT_EQ(u->Port(), "443");
  EXPECT_TRUE(u->hasUser);
  Query q = ParseQuery("a=1&b=x+y%21&a=2");
  EXPECT_EQ(q.Get("a"), "1");
  EXPECT_EQ(q.Get("b"), "x y!");
  EXPECT_FALSE(q.err);
  EXPECT_TRUE(ParseQuery("a=1;b=2").err);
}

}  // namespace
}  // namespace zorel::provider
