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
    return n && n->Where->Org == "Example Net";
  }, 10s));
  auto s = app_->snapshot();
  auto* n = Find(s, node);
  EXPECT_EQ(n->Where->Source, "probe");
  EXPECT_EQ(n->Where->ASN, 64500u);
  ASSERT_TRUE(n->Where->Place);
  EXPECT_EQ(n->Where->Place->City, "Frankfurt");
  Json j = ToJson(n->Where);
  EXPECT_EQ(j["asn"], 64500);
  EXPECT_EQ(j["org"], "Example Net");
  // The other node keeps its guess from the name.
  EXPECT_EQ(Find(s, Node("东京 01"))->Where->Source, "name");
}

// The nodes placed at the same city by their names share one record of the place; a node
// placed elsewhere, or one being located, has its own.
class SamePlaceNodes : public NodeFixture {
 protected:
  std::string Nodes() override {
    return "proxies:\n"
           "  - {name: \"东京 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
           "  - {name: \"东京 02\", type: socks5, server: 127.0.0.1, port: 3}\n"
           "  - {name: \"东京 03\", type: socks5, server: 127.0.0.1, port: 4}\n"
           "  - {name: \"US Seattle\", type: socks5, server: 127.0.0.1, port: 2}\n";
  }
};

TEST_F(SamePlaceNodes, ShareOneRecordOfTheirPlace) {
  auto s = app_->snapshot();
  std::vector<const NodeView*> tokyo;
  for (const char* name : {"东京 01", "东京 02", "东京 03"}) {
    auto* n = Find(s, Node(name));
    ASSERT_TRUE(n) << name;
    ASSERT_TRUE(n->Where->Place) << name;
    EXPECT_EQ(n->Where->Place->Country, "JP") << name;
    tokyo.push_back(n);
  }
  auto* us = Find(s, Node("US Seattle"));
  ASSERT_TRUE(us && us->Where->Place);
  EXPECT_EQ(us->Where->Place->Country, "US");
  // The node in use may be being located: the others read alike and hold one record.
  int alike = 0;
  for (size_t i = 0; i < tokyo.size(); i++)
    for (size_t j = i + 1; j < tokyo.size(); j++) {
      bool same = DumpJson(ToJson(tokyo[i]->Where), -1) == DumpJson(ToJson(tokyo[j]->Where), -1);
      EXPECT_EQ(tokyo[i]->Where.shared() == tokyo[j]->Where.shared(), same) << i << " " << j;
      alike += same;
    }
  EXPECT_GE(alike, 1);
  for (const auto* n : tokyo) EXPECT_NE(us->Where.shared(), n->Where.shared());
}

}  // namespace
}  // namespace zorel::app
