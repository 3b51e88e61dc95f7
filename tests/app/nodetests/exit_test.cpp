// Exits with their places and networks in the snapshot: a measured exit of a node whose
// address the network database (a fixture in the data directory) knows.
#include "fixture.h"
#include "testing/mmdb.h"
#include "testing/netns.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

TEST_F(NodeFixture, AMeasuredExitCarriesItsPlaceAndNetwork) {
  if (testing::WriteASNFixture(tmp_ / "data/ASN.mmdb").empty()) {
    if (testing::OnCI()) FAIL() << "libmaxmind-db-writer-perl is not installed";
    GTEST_SKIP() << "libmaxmind-db-writer-perl is not installed";
  }
  std::string node = Node("US Seattle");
  auto [r, saved] = tests_->locator().record(node, "ip=203.0.113.7\nloc=DE\ncolo=FRA\n");
  ASSERT_TRUE(saved) << saved.error().message();
  // The first lookup opens the database in the background; the snapshot never waits for it.
  ASSERT_TRUE(testing::Eventually([&] {
    auto s = app_->snapshot();
    auto* n = Find(s, node);
    return n && n->Where.Org == "Example Net";
  }, 10s));
  auto s = app_->snapshot();
  auto* n = Find(s, node);
  EXPECT_EQ(n->Where.Source, "probe");
  EXPECT_EQ(n->Where.ASN, 64500u);
  ASSERT_TRUE(n->Where.Place);
  EXPECT_EQ(n->Where.Place->City, "Frankfurt");
  Json j = ToJson(n->Where);
  EXPECT_EQ(j["asn"], 64500);
  EXPECT_EQ(j["org"], "Example Net");
  // The other node keeps its guess from the name.
  EXPECT_EQ(Find(s, Node("东京 01"))->Where.Source, "name");
}

}  // namespace
}  // namespace zorel::app
