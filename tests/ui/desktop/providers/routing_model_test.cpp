// The routing facts of a provider's configuration and the dialer warning's words.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/providers/routing_model.h"

namespace zorel::ui::providers {
namespace {

// A sentence is built from the nodes whose MissingDialer is set. It gives the count of those
// nodes, then each different name once, and a fourth name turns into "and more".
TEST(ProvidersRouting, DialerLineNamesUpToThree) {
  i18n::Set("en");
  auto nodes = [](std::vector<std::string> dialers) {
    std::vector<app::NodeView> out;
    for (const auto& d : dialers) {
      app::NodeView n;
      n.MissingDialer = d;
      out.push_back(n);
    }
    return out;
  };
  app::ProviderView plain;
  app::ProviderView own;
  own.Routing = Json{{"groups", 3}, {"rules", 9}};
  // Copied from own, so the two differ in inUse alone and the change of wording between them can
  // come from nothing else.
  app::ProviderView used = own;
  used.Routing["inUse"] = true;
  struct Case {
    const char* name;
    std::vector<std::string> dialers;
    app::ProviderView pv;
    std::string want;
  };
  // Of the six relay entries one is empty, so the count is 5 and the name shows once. With no
  // dialer at all the line is empty. The name "%s proxy" must come out as it stands, not be taken
  // as a placeholder of the message it is put into.
  std::vector<Case> cases = {
      {"none", {"", ""}, plain, ""},
      {"five through one name", {"relay", "relay", "relay", "", "relay", "relay"}, plain,
       "5 nodes connect through relay, which the routing in use doesn't have, so they can't connect"},
      {"four names: three and more", {"a", "b", "c", "d"}, plain,
       "4 nodes connect through a, b, c and more, which the routing in use doesn't have, so they can't connect"},
      {"three names: all", {"a", "b", "c"}, plain,
       "3 nodes connect through a, b, c, which the routing in use doesn't have, so they can't connect"},
      {"groups of this config, not in use", {"%s proxy"}, own,
       "1 nodes connect through %s proxy of this config, and only work while this config's routing is in use"},
      {"in use: the plain wording", {"x"}, used, "1 nodes connect through x, which the routing in use doesn't have, so they can't connect"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialersLine(nodes(c.dialers), c.pv), c.want) << c.name;
  // Either number being above zero is enough for a yes; only 0 and 0 gives no.
  EXPECT_FALSE(useAsks(0, 0));
  EXPECT_TRUE(useAsks(1, 0));
  EXPECT_TRUE(useAsks(0, 1));
  RoutingFacts r = routingOf(used);
  EXPECT_EQ(r.groups, 3);
  EXPECT_TRUE(r.inUse);
  // The language is shared by the whole process and this test has no fixture, so it is put back
  // here.
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::providers
