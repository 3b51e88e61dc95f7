#include "ui/window/setup_art.h"

#include <gtest/gtest.h>

#include "ui/base/controls/widgets.h"

namespace zorel::ui {
namespace {

app::NodeView At(const std::string& name, const std::string& flag) {
  app::NodeView n;
  n.Name = name;
  if (!flag.empty()) n.Where.edit().Place = app::Place{"", "", flag, 0, 0};
  return n;
}

// The illustration's flags are those of the countries the nodes exit in, first seen first,
// each once, only those with a bundled flag, at most seven.
TEST(SetupArt, FlagsOfTheExitCountries) {
  std::vector<app::NodeView> nodes = {At("a", "🇯🇵"), At("b", ""),   At("c", "🇩🇪"), At("d", "🇯🇵"), At("e", "🇿🇿"),
                                      At("f", "🇺🇸"), At("g", "🇬🇧"), At("h", "🇫🇷"), At("i", "🇸🇬"), At("j", "🇰🇷"),
                                      At("k", "🇳🇱"), At("l", "🇨🇦")};
  auto flags = setupFlags(nodes, [](const app::NodeView& n) { return controls::NodeFlag(n); });
  EXPECT_EQ(flags, (std::vector<std::string>{"JP", "DE", "US", "GB", "FR", "SG", "KR"}));
  EXPECT_TRUE(setupFlags({At("b", "")}, [](const app::NodeView& n) { return controls::NodeFlag(n); }).empty());
}

}  // namespace
}  // namespace zorel::ui
