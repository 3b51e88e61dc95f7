#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/context.h"
#include "base/files.h"
#include "base/process.h"
#include "config/build.h"
#include "config/golden_cases.h"
#include "mihomo/client.h"
#include "testing/testing.h"

namespace zorel::config {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The second name packs in characters with a meaning in regular expressions, the third has a
// backtick, and the fourth is an information entry the tests expect to vanish. The first three
// must stay equal to hk, odd and tick below.
const char* kNodes =
    "proxies:\n"
    "  - {name: \"HK 01 | IPLC·x2\", type: ss, server: hk.example.com, port: 8388}\n"
    "  - {name: \"a.b+c*d?e(f)g|h[i]j{k}l^m$n\", type: ss, server: a.example.com, port: 8388}\n"
    "  - {name: \"tick`name\", type: ss, server: t.example.com, port: 8388}\n"
    "  - {name: \"剩余流量：10 GB\", type: ss, server: info.example.com, port: 8388}\n"
    "  - {name: \"Landing 1\", type: ss, server: l.example.com, port: 8388}\n";

// Runs the stand-in core on a built configuration and reads back its groups and providers.
class RunningCore {
 public:
  RunningCore(const zorel::testing::TempDir& dir, Input in) : sock_(dir / "mihomo.sock") {
    // The input is taken by value, so these changes stay out of the caller's copy. Fixed ports
    // could already be taken by another process.
    in.MixedPort = zorel::testing::FreePort();
    in.ProbePort = zorel::testing::FreePort();
    in.ControllerFields = {{"external-controller-unix", sock_}};
    auto yaml = BuildConfig(in);
    EXPECT_TRUE(yaml);
    std::string file = dir / "config.yaml";
    zorel::testing::WriteFile(file, yaml ? *yaml : "");
    std::string home = dir.path();
    // RunCommand blocks until the core ends, so it needs its own thread. file and home are
    // captured by copy because they are locals of the constructor, which returns while the core is
    // still running.
    thread_ = std::thread([this, file, home] {
      RunOptions opt;
      opt.argv = {zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-d", home, "-f", file};
      opt.env = {"SAFE_PATHS=" + home};
      opt.ctx = &ctx_;
      opt.timeout = std::chrono::seconds(120);
      (void)RunCommand(opt);
    });
    client_ = mihomo::Client::Unix(sock_);
    // Up to 300 tries with 100 ms between them, so roughly 30 seconds plus the time of the calls.
    // The loop ends at the first success; until the socket file exists the client is not asked at
    // all.
    for (int i = 0; i < 300 && !proxies_; i++) {
      struct stat st;
      if (::stat(sock_.c_str(), &st) == 0) proxies_ = client_->Proxies(Context::Background());
      if (!proxies_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // gtest evaluates the streamed message only on failure, so error() is not called on a result
    // that holds proxies.
    EXPECT_TRUE(proxies_) << proxies_.error().message();
    // If this call fails, providers_ stays empty and nodes() returns empty lists.
    if (auto p = client_->ProxyProviders(Context::Background())) providers_ = std::move(*p);
  }
  ~RunningCore() {
    // Cancelling comes first: join() waits for RunCommand to return, which otherwise could take
    // until the 120 second timeout.
    ctx_.Cancel();
    thread_.join();
  }

  // An unknown group is reported as a failure and gives an empty list. When the core never
  // answered, the list is empty without a second report, as the constructor has already made one.
  std::vector<std::string> members(const std::string& group) const {
    if (!proxies_) return {};
    auto it = proxies_->find(group);
    EXPECT_NE(it, proxies_->end()) << group;
    return it == proxies_->end() ? std::vector<std::string>{} : std::vector<std::string>(it->second.all);
  }
  // An unknown provider gives an empty list and no failure here; the caller's matcher has to
  // notice it.
  std::vector<std::string> nodes(const std::string& provider) const {
    std::vector<std::string> out;
    auto it = providers_.find(provider);
    if (it != providers_.end())
      for (const auto& n : it->second.proxies) out.push_back(n.name);
    return out;
  }
  const std::map<std::string, mihomo::ProxyProvider>& providers() const { return providers_; }

 private:
  std::string sock_;
  // The thread keeps a pointer to this context, so it must stay alive until the destructor has
  // joined.
  Context ctx_ = Context::WithCancel(Context::Background());
  std::thread thread_;
  std::shared_ptr<mihomo::Client> client_;
  // Starts as a failure so that the waiting loop runs at all, and so that there is an error to
  // print if the socket never appears.
  Result<mihomo::ProxyMap> proxies_ = Fail("not started");
  std::map<std::string, mihomo::ProxyProvider> providers_;
};

const std::string hk = "HK 01 | IPLC·x2", odd = "a.b+c*d?e(f)g|h[i]j{k}l^m$n", tick = "tick`name";

// Groups hold exactly the nodes their filters name, whatever characters the names hold.
TEST(StandinRun, GroupsHoldTheNodesTheirFiltersName) {
  zorel::testing::TempDir dir;
  for (std::string id : {"sub1", "file2"}) zorel::testing::WriteFile(dir / (id + ".txt"), kNodes);
  Input in = testing::DefaultSettingsInput();
  in.ProviderRefs = {{"sub1", dir / "sub1.txt", {}, {}, {}, std::nullopt},
                     {"file2", dir / "file2.txt", {}, {}, {}, std::nullopt}};
  // Both entries list two nodes. The expectations below want just the first, tick, for the one
  // with false, and both hk and odd for the one with true.
  in.Entries = {{"chain", "sub1", {tick, odd}, false}, {"chain2", "file2", {hk, odd}, true}};
  in.ScopedNodes["ai"] = {CoreNodeName(tick, "sub1"), CoreNodeName(hk, "file2"), CoreNodeName(odd, "file2")};
  in.BackupOrder["media"] = {CoreNodeName(odd, "sub1"), CoreNodeName(tick, "file2")};
  RunningCore core(dir, in);

  // Both files hold the same names, so the suffix from CoreNodeName tells them apart: tick is
  // wanted from sub1 only, and file2's node of that name must not slip in.
  EXPECT_THAT(core.members("AI 服务·自动"), UnorderedElementsAre(CoreNodeName(tick, "sub1"), CoreNodeName(hk, "file2"),
                                                               CoreNodeName(odd, "file2")));
  EXPECT_THAT(core.members("zorel-entry-chain"), ElementsAre(CoreNodeName(tick, "sub1")));
  EXPECT_THAT(core.members("zorel-entry-chain2"), UnorderedElementsAre(CoreNodeName(hk, "file2"), CoreNodeName(odd, "file2")));
  // Each node in the backup order gets a numbered group of its own, counted from 1, and the outer
  // group lists those groups in that order.
  EXPECT_THAT(core.members("流媒体·备用·1"), ElementsAre(CoreNodeName(odd, "sub1")));
  EXPECT_THAT(core.members("流媒体·备用·2"), ElementsAre(CoreNodeName(tick, "file2")));
  EXPECT_THAT(core.members("流媒体·备用"), ElementsAre("流媒体·备用·1", "流媒体·备用·2"));
  // The information entry is never a node.
  EXPECT_THAT(core.nodes("p-file2"), ElementsAre(CoreNodeName(hk, "file2"), CoreNodeName(odd, "file2"),
                                                 CoreNodeName(tick, "file2"), CoreNodeName("Landing 1", "file2")));
}

// A provider's own filters see the nodes' names as the file writes them (the suffix comes
// after them): hidden nodes and everything but a composite's landing node are left out.
// The stand-in core applies them to the suffixed names, so this stays off until it matches
// the core.
TEST(StandinRun, ProviderFiltersSeeTheFilesNames) {
  zorel::testing::TempDir dir;
  for (std::string id : {"sub1", "chain"}) zorel::testing::WriteFile(dir / (id + ".txt"), kNodes);
  Input in = testing::DefaultSettingsInput();
  // Each file holds five nodes. sub1 hides tick and loses the information entry, leaving three;
  // chain admits only "Landing 1", leaving one.
  in.ProviderRefs = {{"sub1", dir / "sub1.txt", {tick}, {}, {}, std::nullopt},
                     {"chain", dir / "chain.txt", {}, {"Landing 1"}, EntryGroupName("chain"), std::nullopt}};
  in.Entries = {{"chain", "sub1", {hk}, false}};
  RunningCore core(dir, in);
  EXPECT_THAT(core.nodes("p-sub1"), ElementsAre(CoreNodeName(hk, "sub1"), CoreNodeName(odd, "sub1"),
                                                CoreNodeName("Landing 1", "sub1")));
  EXPECT_THAT(core.nodes("p-chain"), ElementsAre(CoreNodeName("Landing 1", "chain")));
  // Stops the test before the index below could reach into an empty list.
  ASSERT_EQ(core.providers().at("p-chain").proxies.size(), 1u);
  EXPECT_EQ(core.providers().at("p-chain").proxies[0].dialerProxy, "zorel-entry-chain");
}

}  // namespace
}  // namespace zorel::config
