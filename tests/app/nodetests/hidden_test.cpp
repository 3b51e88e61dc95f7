// The window hidden in the tray is handed a summary that begins with the default route's
// fastest nodes: the tray lists the same nodes, in the same order, as it would from the whole
// snapshot, through every change of the nodes' results. Once shown, the window gets every node.
#include "fixture.h"

#include <atomic>

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// Forty nodes, so that the fifteen kept are a choice; their delays on the loopback page tie
// often, and ties keep the list's order.
class HiddenFixture : public NodeFixture {
 protected:
  std::string Nodes() override {
    std::string out = "proxies:\n";
    for (int i = 0; i < kNodes; i++)
      out += Sprintf("  - {name: \"节点 %02d\", type: socks5, server: 127.0.0.1, port: %d}\n", i, i + 1);
    return out;
  }
  static constexpr int kNodes = 40;

  // A test page whose answer the test sets: a delay, or a failure.
  void UsePage() {
    page_ = std::make_unique<testing::LocalServer>([this](httplib::Server& s) {
      s.Get("/t", [this](const httplib::Request&, httplib::Response& res) {
        if (failing_.load()) {
          res.status = 500;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + delay_.load()));
        res.status = 204;
      });
    });
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.TestURL = page_->URL("/t"); }));
  }
  // Tests one node on the page, answering as asked.
  void TestOn(const std::string& node, int delayMs, bool fail) {
    delay_ = delayMs;
    failing_ = fail;
    tests_->testNow(Context::WithTimeout(Context::Background(), 10s), {{node, page_->URL("/t")}});
    delay_ = 0;
    failing_ = false;
  }
  std::unique_ptr<testing::LocalServer> page_;
  std::atomic<int> delay_{0};
  std::atomic<bool> failing_{false};

  // The fastest nodes of the whole snapshot's list, as the tray picks them.
  static std::vector<const NodeView*> FastestOf(const Snapshot& whole) {
    Fastest<const NodeView*> best(kTrayFastest);
    for (const auto& n : whole.Nodes) best.offer(standingOn(n, "default").key, &n);
    std::vector<const NodeView*> out;
    for (const auto& [key, n] : best.rows()) out.push_back(n);
    return out;
  }

  // What differs between the tray's list of a hidden window's snapshot and the whole
  // snapshot's, or empty.
  static std::string Differences(const Snapshot& tray, const Snapshot& whole) {
    if (!tray.Summary || whole.Summary) return "not a tray snapshot and a whole one";
    if (tray.NodeCount != static_cast<int64_t>(whole.Nodes.size())) return "the node count differs";
    auto want = FastestOf(whole);
    if (tray.Nodes.size() < want.size()) return "the tray's list is short";
    for (size_t i = 0; i < want.size(); i++)
      if (ToJson(tray.Nodes[i]) != ToJson(*want[i]))
        return Sprintf("place %d: %s vs %s", static_cast<int>(i), DumpJson(ToJson(tray.Nodes[i]), -1),
                       DumpJson(ToJson(*want[i]), -1));
    return "";
  }
};

TEST_F(HiddenFixture, TheTraysListFollowsEveryChangeOfTheNodesResults) {
  UsePage();
  ASSERT_TRUE(Eventually([&] {
    if (!tests_->testRoute(Context::Background(), "default")) return false;
    auto s = app_->snapshotAfter(nullptr);
    return std::all_of(s.Nodes.begin(), s.Nodes.end(), [](const NodeView& n) { return n.Delay > 0; });
  }, 60s));
  auto shift = std::make_shared<std::atomic<int64_t>>(0);  // minutes the views' clock is ahead
  tests_->setClock([shift] { return std::chrono::system_clock::now() + std::chrono::minutes(shift->load()); });
  auto fastest = [&] { return FastestOf(app_->snapshotAfter(nullptr)).front()->Name; };
  std::string slowed, failed;

  struct Case {
    std::string name;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      // The fastest node slows down, then fails: each time it leaves the list, though nothing
      // else about it changed; then it is fast again.
      {"the fastest node slows down",
       [&] {
         TestOn(slowed = fastest(), 150, false);
         ASSERT_TRUE(Eventually([&] { return fastest() != slowed; }, 10s)) << "the slow node stayed first";
       }},
      {"the fastest node fails", [&] { TestOn(failed = fastest(), 0, true); }},
      {"the slow node is fast again", [&] { TestOn(slowed, 0, false); }},
      {"the failed node is fast again", [&] { TestOn(failed, 0, false); }},
      {"the results grow old", [&] { shift->store(24 * 60 * 2); }},
      {"another language", [] { i18n::Set("ja"); }},
      {"nothing after all that", [] {}},
  };
  // Ranked once before the changes, so that each case reads the places kept from the last.
  (void)app_->traySnapshot();
  for (const auto& c : cases) {
    c.change();
    if (HasFatalFailure()) break;
    // A refresh of the core's proxies may land between the two builds: compare until a pair
    // agrees.
    std::string diff;
    bool agreed = Eventually([&] {
      Snapshot tray = app_->traySnapshot();
      diff = Differences(tray, app_->snapshotAfter(nullptr));
      return diff.empty();
    }, 15s);
    EXPECT_TRUE(agreed) << c.name << ": " << diff;
  }
  i18n::Set("en");
}

// A window that keeps the last snapshot handed to it and can be shown or hidden.
class ShownFrontend : public Frontend {
 public:
  bool hasUI() const override { return true; }
  bool windowShown() const override { return shown.load(); }
  void setSnapshot(uint64_t, const std::shared_ptr<const Snapshot>& s) override {
    std::lock_guard lock(mu);
    last = s;
    handed++;
  }
  int Handed() {
    std::lock_guard lock(mu);
    return handed;
  }
  std::shared_ptr<const Snapshot> Last() {
    std::lock_guard lock(mu);
    return last;
  }
  std::atomic<bool> shown{false};
  std::mutex mu;
  std::shared_ptr<const Snapshot> last;
  int handed = 0;
};

class ShownFixture : public HiddenFixture {
 protected:
  std::shared_ptr<Frontend> MakeFrontend() override {
    fe_ = std::make_shared<ShownFrontend>();
    return fe_;
  }
  std::shared_ptr<ShownFrontend> fe_;
};

TEST_F(ShownFixture, AWindowStartedHiddenGetsTheTraysListUntilItIsFirstShown) {
  auto handed = [&](bool whole) {
    return Eventually([&] {
      auto s = fe_->Last();
      if (!s || s->NodeCount != kNodes) {
        app_->emit();
        return false;
      }
      return whole ? !s->Summary && s->Nodes.size() == kNodes : s->Summary && s->Nodes.size() < kNodes;
    }, 15s);
  };
  EXPECT_TRUE(handed(false)) << "hidden";
  fe_->shown = true;
  app_->windowShownChanged(true);
  EXPECT_TRUE(handed(true)) << "shown";
  // Hidden again, its pages keep every node, to come back as they were left: what a change
  // hands it next lists them all.
  fe_->shown = false;
  app_->windowShownChanged(false);
  int before = fe_->Handed();
  tests_->notePing(Node("节点 03"), PingResult{42, std::chrono::system_clock::now()});
  ASSERT_TRUE(Eventually([&] { return fe_->Handed() > before; }, 15s)) << "nothing was handed after a change";
  auto s = fe_->Last();
  EXPECT_FALSE(s->Summary) << "hidden again";
  EXPECT_EQ(s->Nodes.size(), static_cast<size_t>(kNodes)) << "hidden again";
}

}  // namespace
}  // namespace zorel::app
