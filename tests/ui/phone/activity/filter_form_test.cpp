#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/phone/activity/filter_form.h"

namespace zorel::ui {
namespace {

phoneFilterDim Multi(const std::string& id, int n, bool exclude = true) {
  phoneFilterDim d;
  d.ID = id;
  d.Title = id;
  d.Exclude = exclude;
  for (int i = 0; i < n; ++i) d.Opts.push_back({"v" + std::to_string(i), "Label " + std::to_string(i), i});
  return d;
}

phoneFilterDim Single(const std::string& id, const std::string& def) {
  phoneFilterDim d;
  d.ID = id;
  d.Title = id;
  d.Single = true;
  d.Default = def;
  d.Opts = {{"0", "Active", 3}, {"1", "Closed", 1}, {"4", "All", 4}};
  return d;
}

TEST(PhoneFilterSpec, DefaultsAndSummaries) {
  i18n::Set("en");
  phoneFilterDim s = Single("_view", "0"), m = Multi("app", 3);
  struct Case {
    const phoneFilterDim* d;
    phoneFilterPick pick;
    bool atDefault;
    std::string summary;
  } cases[] = {
      {&s, {}, true, "Active"},
      {&s, {{"0"}, false}, true, "Active"},  // choosing the default keeps it at its default
      {&s, {{"1"}, false}, false, "Closed"},
      {&s, {{"zz"}, false}, false, "zz"},  // no option has it: the ID itself
      {&m, {}, true, "All"},
      {&m, {{}, true}, true, "All"},  // excluding nothing keeps everything
      {&m, {{"v1"}, false}, false, "Label 1"},
      {&m, {{"gone"}, false}, false, "gone"},
      {&m, {{"v1", "v2"}, false}, false, "2 chosen"},
      {&m, {{"v1"}, true}, false, "Leaving out 1"},
      {&m, {{"v0", "v1", "v2"}, true}, false, "Leaving out 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phoneFilterAtDefault(*c.d, c.pick), c.atDefault) << c.summary;
    EXPECT_EQ(phoneFilterSummary(c.pick, *c.d), c.summary);
  }
  i18n::Set("zh");
  EXPECT_EQ(phoneFilterSummary({{"v1"}, true}, m), "排除 1");
  EXPECT_EQ(phoneFilterSummary({{"v1", "v2"}, false}, m), "已选 2");
  i18n::Set("en");
}

TEST(PhoneFilterSpec, SectionOpenedFirst) {
  phoneFilterSpec s;
  s.Dims = {Single("_view", "0"), Multi("app", 3), Multi("host", 3)};
  EXPECT_EQ(phoneFilterExpandAt(s), "_view");  // all at defaults: the first
  s.Cur["host"] = {{"v1"}, false};
  EXPECT_EQ(phoneFilterExpandAt(s), "host");  // the first off its default
  s.Cur["_view"] = {{"0"}, false};             // the default, stored
  EXPECT_EQ(phoneFilterExpandAt(s), "host");
  s.Expand = "nothing-like-it";
  EXPECT_EQ(phoneFilterExpandAt(s), "nothing-like-it");  // names no section: none open
  EXPECT_EQ(phoneFilterExpandAt(phoneFilterSpec{}), "");
}

TEST(PhoneFilterSpec, TapsAndSearch) {
  phoneFilterDim s = Single("_view", "0"), m = Multi("app", 13);
  EXPECT_TRUE(phoneFilterChosen(s, {}, "0"));
  EXPECT_EQ(phoneFilterTap(s, {{"1"}, false}, "4").Values, std::vector<std::string>{"4"});
  phoneFilterPick p = phoneFilterTap(m, {{"v1"}, true}, "v3");
  EXPECT_EQ(p.Values, (std::vector<std::string>{"v1", "v3"}));
  EXPECT_TRUE(p.Exclude);  // the mode stays
  EXPECT_EQ(phoneFilterTap(m, p, "v1").Values, std::vector<std::string>{"v3"});

  // 13 options search; 12 do not.
  EXPECT_EQ(phoneFilterVisible(Multi("x", 12), {}, "label 1").size(), 12u);
  auto v = phoneFilterVisible(m, {{"v2"}, false}, "  LABEL 1 ");
  std::vector<std::string> ids;
  for (const auto& o : v) ids.push_back(o.ID);
  // Label 1, 10, 11, 12 match; v2 stays because it is chosen; order is the options' order.
  EXPECT_EQ(ids, (std::vector<std::string>{"v1", "v2", "v10", "v11", "v12"}));
  EXPECT_EQ(phoneFilterVisible(m, {}, "   ").size(), 13u);  // spaces: everything
  EXPECT_TRUE(phoneFilterVisible(m, {}, "zzz").empty());
  EXPECT_EQ(phoneFilterVisible(m, {}, "v1").size(), 0u);  // IDs are not searched
}

TEST(PhoneFilterSpec, HeightAndApplyLabel) {
  i18n::Set("en");
  phoneFilterSpec s;
  s.Dims = {Single("_view", "0"), Multi("app", 13)};
  // 12 + 52 + 53 + (10 + 44*13 + 44 + 48) + 63 + 64 + bottom 20
  EXPECT_FLOAT_EQ(phoneFilterNeed("app", 20, s), 12 + 52 + 53 + 10 + 572 + 44 + 48 + 63 + 64 + 20);
  EXPECT_FLOAT_EQ(phoneFilterHeight("app", 0, 0, 0, s), 0.6f);
  EXPECT_FLOAT_EQ(phoneFilterHeight("app", 844, 47, 34, s), (844.f - 47 - 56) / 844);  // tall: the cap
  EXPECT_FLOAT_EQ(phoneFilterHeight("app", 80, 0, 0, s), 0.4f);                      // the cap is never below 0.4
  float small = phoneFilterHeight("", 844, 0, 0, s);
  EXPECT_FLOAT_EQ(small, (12 + 52 + 53 + 63 + 64) / 844.f);  // just tall enough, however small
  EXPECT_EQ(phoneFilterApplyLabel(-1, " lines"), "Apply");
  EXPECT_EQ(phoneFilterApplyLabel(12, " lines"), "Apply (12 lines)");
  EXPECT_EQ(phoneFilterApplyLabel(12, ""), "Apply (12)");
  i18n::Set("zh");
  EXPECT_EQ(phoneFilterApplyLabel(12, " 个"), "确定（12 个）");
  i18n::Set("en");
}

TEST(PhoneFilterSpec, SearchFoldsCaseBeyondAscii) {
  phoneFilterDim m = Multi("app", 13);
  m.Opts[0].Label = "Überwachung";
  m.Opts[1].Label = "МОСКВА";
  m.Opts[2].Label = "Élan";
  struct Case {
    const char* q;
    const char* want;  // the one ID found
  } cases[] = {
      {"über", "v0"},
      {"ÜBER", "v0"},
      {"москва", "v1"},
      {"\u3000élan\u3000", "v2"},  // ideographic spaces round the text are trimmed too
  };
  for (const auto& c : cases) {
    auto v = phoneFilterVisible(m, {}, c.q);
    ASSERT_EQ(v.size(), 1u) << c.q;
    EXPECT_EQ(v[0].ID, c.want) << c.q;
  }
}

TEST(PhoneFilterSpec, ApplyLabelSurvivesAPatternWithoutAPlaceholder) {
  // A catalogue row that lost its %d or %s still gives a label rather than throwing.
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"Apply (%d%s)", "Apply (12 lines)"},
      {"Apply (%s)", "Apply ( lines)"},
      {"Apply (%d)", "Apply (12)"},
      {"Apply", "Apply"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phoneFilterFillApply(c.pattern, 12, " lines"), c.want) << c.pattern;
  }
}

TEST(PhoneFilterSpec, ClonesOwnTheirValues) {
  phoneFilterPicks a;
  a["app"] = {{"x"}, true};
  phoneFilterPicks b = clone(a);
  b["app"].Values.push_back("y");
  EXPECT_EQ(a["app"].Values.size(), 1u);
  EXPECT_EQ(pickOf(a, "nothing"), phoneFilterPick{});
}

}  // namespace
}  // namespace zorel::ui
