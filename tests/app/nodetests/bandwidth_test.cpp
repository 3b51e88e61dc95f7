// Bandwidth runs and automatic download picks through the stand-in core's probe listener to
// a loopback server that serves a large body at a known rate.
#include "fixture.h"

#include <sys/stat.h>

#include "base/files.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

class Bandwidth : public NodeFixture {
 protected:
  void SetUp() override {
    file_ = std::make_unique<testing::LocalServer>([](httplib::Server& s) {
      // 64 KiB every 10 ms: about 52 Mbps.
      s.Get("/__down", [](const httplib::Request&, httplib::Response& res) {
        const size_t total = 64 << 20;
        res.set_content_provider(total, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
          std::string block(std::min<size_t>(64 << 10, total - offset), 'x');
          std::this_thread::sleep_for(10ms);
          return sink.write(block.data(), block.size());
        });
      });
      s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    });
    NodeFixture::SetUp();
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.DownloadURL = file_->URL("/__down"); }));
    // Both nodes answer their delay tests, so both are candidates.
    ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  }
  std::unique_ptr<testing::LocalServer> file_;
};

TEST_F(Bandwidth, ARunMeasuresEachPlannedNode) {
  auto plan = tests_->planBandwidth("default", {Node("东京 01"), Node("US Seattle")});
  ASSERT_EQ(plan.Nodes.size(), 2u);
  EXPECT_EQ(plan.Cap, 50 << 20);
  EXPECT_EQ(plan.MaxBytes, 2LL * (50 << 20));
  EXPECT_FALSE(plan.Round);
  plan.Cap = 3 << 20;
  auto [results, err] = tests_->runBandwidth(Context::Background(), "default", plan.Cap, plan);
  ASSERT_TRUE(err) << err.error().message();
  ASSERT_EQ(results.size(), 2u);
  for (const auto& [node, r] : results) {
    EXPECT_FALSE(r.failed) << node;
    // The server paces itself to ~52 Mbps, so a measure above 80 is wrong; a loaded machine can
    // only make the transfer slower, so the floor is loose.
    EXPECT_GT(r.bps, 1000000) << node;
    EXPECT_LT(r.bps, 80000000) << node;
  }
  auto s = app_->snapshot();
  auto* n = Find(s, Node("东京 01"));
  ASSERT_TRUE(n && n->Download);
  EXPECT_GT(n->Download->Mbps, 1);
  EXPECT_EQ(n->Where->Source, "name");
  ASSERT_TRUE(n->Where->Place);
  EXPECT_EQ(n->Where->Place->Country, "JP");
  EXPECT_EQ(n->Where->Place->City, "Tokyo");
  // Only the shown nodes are candidates (the node in use may follow them).
  auto one = tests_->planBandwidth("default", {Node("US Seattle")});
  ASSERT_FALSE(one.Nodes.empty());
  EXPECT_EQ(one.Nodes.front(), Node("US Seattle"));
}

TEST_F(Bandwidth, EveryDownloadFailing) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.DownloadURL = file_->URL("/gone"); }));
  // The change reloaded the core, which starts its results afresh.
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  auto plan = tests_->planBandwidth("default", {Node("东京 01")});
  auto [results, err] = tests_->runBandwidth(Context::Background(), "default", plan.Cap, plan);
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().message().find("Every download failed"), std::string::npos) << err.error().message();
  ASSERT_EQ(results.size(), plan.Nodes.size());
  for (const auto& [node, r] : results) EXPECT_TRUE(r.failed) << node;
  speed::bandwidthPlan none;
  auto [r2, e2] = tests_->runBandwidth(Context::Background(), "default", 1, none);
  EXPECT_EQ(e2.error().message(), "No node answered the delay test; test delays first");
}

TEST_F(Bandwidth, AGroupThatPicksByDownloadFollowsItsPick) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Mode = "auto";
    g->Policy.DownloadEvery = 6;
    g->Policy.Regions = {"US"};  // only the Seattle node is in range
  }));
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  auto plan = tests_->planBandwidth("default", {Node("东京 01"), Node("US Seattle")});
  ASSERT_TRUE(plan.Round);
  EXPECT_EQ(plan.Cap, 20 << 20);
  ASSERT_EQ(plan.Nodes, std::vector<std::string>{Node("US Seattle")});
  plan.Cap = 4 << 20;
  // The round the group starts by itself after its test holds the group's key until it ends;
  // a run asked for meanwhile is refused, not run beside it.
  Status ran = Ok();
  ASSERT_TRUE(Eventually([&] {
    ran = tests_->testBandwidth(Context::Background(), "default", plan);
    return ran || ran.error().message().find("already under way") == std::string::npos;
  }, 30s));
  ASSERT_TRUE(ran) << ran.error().message();
  auto picks = tests_->picks();
  ASSERT_TRUE(picks.count("default"));
  EXPECT_EQ(picks["default"].Node, Node("US Seattle"));
  // Kept in the file, private, read back by a new controller.
  std::string file = tmp_ / "data/download-picks.json";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(speed::DecodePicks(testing::ReadFileOrDie(file)).at("default").Node, Node("US Seattle"));
  // The group's selector is held on the pick.
  ASSERT_TRUE(Eventually([&] {
    app_->refresh();
    auto s = app_->snapshot();
    auto* r = FindRoute(s, "default");
    return r && r->Node == Node("US Seattle") && r->Download && r->Download->Node == Node("US Seattle");
  }, 10s));
  // Narrowed out of range: the pick is dropped at the next refresh, its time kept.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.Routing.group("default")->Policy.Regions = {"JP"}; }));
  app_->refresh();
  EXPECT_EQ(tests_->picks()["default"].Node, "");
  EXPECT_NE(tests_->picks()["default"].At, SysTime{});
}

}  // namespace
}  // namespace zorel::app
