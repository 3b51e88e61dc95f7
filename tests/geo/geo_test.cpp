/*
 * Checks how place names, country codes and airport codes turn into a place, and how labels are
 * tidied and translated. City values are Chinese names, which Display takes as its keys for other
 * languages; when only the country is known, City holds the country's name instead.
 */
#include "geo/geo.h"

#include <gtest/gtest.h>

namespace zorel::geo {
namespace {

TEST(Geo, FromName) {
  struct Case {
    const char* name;
    const char* country;  // "" = not found
    const char* city;
  };
  // Near misses sit beside matches: "in" in lower case is a plain word while "IN" is India,
  // "100GB" is a data amount, "CN2" isn't China, and 内蒙古 must not match the 蒙古 inside it. With two
  // cities, as in 广州 - 东京, the later one wins.
  const Case cases[] = {
      {"🇯🇵 Tokyo 01", "JP", "东京"},
      {"HK 01", "HK", "香港"},
      {"Singapore 02", "SG", "新加坡"},
      {"🇺🇳 Relay", "", ""},
      {"Ｔｏｋｙｏ", "JP", "东京"},
      {"Zürich", "CH", "苏黎世"},
      {"São Paulo", "BR", "圣保罗"},
      {"HongKong", "HK", "香港"},
      {"plugin in 01", "", ""},
      {"IN 01", "IN", "印度"},
      {"100GB 美国", "US", "美国"},
      {"100 GB 美国", "US", "美国"},
      {"GB London", "GB", "伦敦"},
      {"奥克兰", "", ""},
      {"Auckland", "NZ", "奥克兰"},
      {"日本 东京", "JP", "东京"},
      {"广州 - 东京", "JP", "东京"},
      {"美国 CN2", "US", "美国"},
      {"中国香港 01", "HK", "香港"},
      {"内蒙古", "CN", "中国"},
      {"东\u200b京", "JP", "东京"},
  };
  for (const auto& c : cases) {
    auto [p, found] = FromName(c.name);
    EXPECT_EQ(found, c.country[0] != 0) << c.name;
    EXPECT_EQ(p.Country, c.country) << c.name;
    EXPECT_EQ(p.City, c.city) << c.name;
  }
  auto [tokyo, ok] = FromName("🇯🇵 Tokyo 01");
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(tokyo.Lat, 35.68);
  EXPECT_DOUBLE_EQ(tokyo.Lon, 139.69);
  EXPECT_EQ(tokyo.Flag, "🇯🇵");
  EXPECT_DOUBLE_EQ(FromName("HK 01").first.Lat, 22.32);
}

TEST(Geo, FromTraceAndCountry) {
  auto [a, okA] = FromTrace("jp", " nrt ");
  ASSERT_TRUE(okA);
  EXPECT_EQ(a.City, "东京");
  // LAX isn't in Japan, so the airport is dropped and the country's own entry is used.
  auto [b, okB] = FromTrace("JP", "LAX");
  ASSERT_TRUE(okB);
  EXPECT_EQ(b.City, "日本");
  EXPECT_DOUBLE_EQ(b.Lat, 35.68);
  EXPECT_FALSE(FromTrace("XX", "NRT").second);
  auto [us, okUS] = Country(" us");
  ASSERT_TRUE(okUS);
  EXPECT_EQ(us.City, "美国");
  EXPECT_DOUBLE_EQ(us.Lat, 34.05);
  EXPECT_FALSE(Country("ZZ").second);
}

TEST(Geo, FlagLabelVisible) {
  EXPECT_EQ(flag("jp"), "");
  EXPECT_EQ(flag("JP"), "🇯🇵");
  EXPECT_EQ(flag("JPN"), "");
  EXPECT_EQ(Label("🇺🇸 - 洛杉矶 | 02"), "洛杉矶 | 02");
  EXPECT_EQ(Label("东京 🇯🇵"), "东京");
  EXPECT_EQ(Label("东京 🇯🇵 01"), "东京 01");
  // With the flag gone nothing would be left, so the input is returned unchanged; Visible does the
  // same below.
  EXPECT_EQ(Label("🇯🇵"), "🇯🇵");
  EXPECT_EQ(Label("plain  name"), "plain  name");
  EXPECT_EQ(Visible("\u200b\u200b"), "\u200b\u200b");
  EXPECT_EQ(Visible("a\u200bb\ufeff"), "ab");
  // The zero-width joiner stays because it holds composite emoji together.
  EXPECT_EQ(Visible("a\u200db"), "a\u200db");
}

TEST(Geo, Display) {
  EXPECT_EQ(Display("东京", "en"), "Tokyo");
  EXPECT_EQ(Display("东京", "ja"), "東京");
  EXPECT_EQ(Display("东京", "zh-Hant"), "東京");
  EXPECT_EQ(Display("东京", "zh"), "东京");
  EXPECT_EQ(Display("韩国", "en"), "South Korea");
  EXPECT_EQ(Display("捷克", "en"), "Czechia");
  EXPECT_EQ(Display("香港", "en"), "Hong Kong");
  EXPECT_EQ(Display("奥克兰", "en"), "Auckland");
  EXPECT_EQ(Display("美国", "en"), "United States");
  EXPECT_EQ(Display("基辅", "ja"), "キーウ");
  EXPECT_EQ(Display("韩国", "zh-Hant"), "南韓");
  // A name with no translation comes back as it went in.
  for (const char* lang : {"en", "ja", "zh-Hant", "zh"}) EXPECT_EQ(Display("火星", lang), "火星");
}

}  // namespace
}  // namespace zorel::geo
