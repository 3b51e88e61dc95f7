#include "base/json_html.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace zorel {
namespace {

TEST(EscapeJSONForHTML, EscapesOnlyTheThreeAndKeepsTheValue) {
  Json v = {{"a<b>", "x & y</script>"}, {"n", 1}};
  std::string esc = EscapeJSONForHTML(DumpJson(v, -1));
  EXPECT_EQ(esc, R"({"a\u003cb\u003e":"x \u0026 y\u003c/script\u003e","n":1})");
  auto back = ParseJson(esc);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_EQ(EscapeJSONForHTML("\"plain \xE4\xB8\xAD\""), "\"plain \xE4\xB8\xAD\"");
}

}  // namespace
}  // namespace zorel
