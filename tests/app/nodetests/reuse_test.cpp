// A whole snapshot takes over the node views of the one before whose inputs are unchanged:
// each input of a view that changes makes the views it touches anew, every other view is
// taken over, and what the views show is what making them all anew shows.
#include "fixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// The nodes of next whose views were made anew rather than taken over from before.
std::set<std::string> ViewsMadeAnew(const Snapshot& before, const Snapshot& next) {
  std::set<std::string> made;
  for (size_t i = 0; i < next.Nodes.size(); i++) {
    uint64_t print = (*next.NodePrints)[i];
    bool same = i < before.Nodes.size() && before.Nodes[i].Name == next.Nodes[i].Name &&
                (*before.NodePrints)[i] == print && print != 0;
    if (!same) made.insert(next.Nodes[i].Name);
  }
  return made;
}

// What differs between the views of two snapshots, node by node, or empty.
std::string ViewDifferences(const Snapshot& a, const Snapshot& b) {
  if (a.Nodes.size() != b.Nodes.size()) return "node counts differ";
  for (size_t i = 0; i < a.Nodes.size(); i++)
    if (!(a.Nodes[i] == b.Nodes[i]))
      return a.Nodes[i].Name + ": " + DumpJson(ToJson(a.Nodes[i]), -1) + " vs " + DumpJson(ToJson(b.Nodes[i]), -1);
  return "";
}

std::string NameSet(const std::set<std::string>& s) {
  std::string out;
  for (const auto& n : s) out += (out.empty() ? "" : ", ") + n;
  return "{" + out + "}";
}

TEST_F(NodeFixture, AViewIsTakenOverOnlyWhileEverythingItIsMadeFromIsUnchanged) {
  std::string tokyo = Node("东京 01"), seattle = Node("US Seattle");
  auto history = [&](const Snapshot& s, const std::string& n) { return Find(s, n) ? Find(s, n)->History.size() : 0; };
  // Both nodes measured, so that their results and the results' ages count.
  ASSERT_TRUE(Eventually([&] {
    if (!tests_->testRoute(Context::Background(), "default")) return false;
    auto s = app_->snapshotAfter(nullptr);
    auto *a = Find(s, tokyo), *b = Find(s, seattle);
    return a && b && a->Delay > 0 && b->Delay > 0;
  }, 30s));
  auto shift = std::make_shared<std::atomic<int64_t>>(0);  // minutes the views' clock is ahead
  tests_->setClock([shift] { return std::chrono::system_clock::now() + std::chrono::minutes(shift->load()); });

  struct Case {
    std::string name;
    std::function<void()> change;
    std::set<std::string> made;  // the nodes whose views are made anew
  } cases[] = {
      {"nothing", [] {}, {}},
      {"a ping", [&] { tests_->notePing(tokyo, PingResult{42, std::chrono::system_clock::now()}); },
       {tokyo}},
      // A view shows a ping's time, not when it was made.
      {"the same ping later",
       [&] { tests_->notePing(tokyo, PingResult{42, std::chrono::system_clock::now() + 1s}); }, {}},
      {"a place measured", [&] { ASSERT_TRUE(tests_->locator().record(seattle, "ip=203.0.113.7\nloc=JP\n").second); },
       {seattle}},
      {"a new result",
       [&] {
         size_t had = history(app_->snapshotAfter(nullptr), tokyo);
         tests_->testNow(Context::WithTimeout(Context::Background(), 10s), {{tokyo, OK()}});
         ASSERT_TRUE(Eventually([&] { return history(app_->snapshotAfter(nullptr), tokyo) > had; }, 15s));
       },
       {tokyo}},
      // Marks read from maps every node shares make every view anew.
      {"the results grow old", [&] { shift->store(24 * 60 * 2); }, {tokyo, seattle}},
      {"another test address", [&] { ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.TestURL = Slow(); })); },
       {tokyo, seattle}},
      {"another language", [] { i18n::Set("ja"); }, {tokyo, seattle}},
      {"nothing after all that", [] {}, {}},
  };
  // The start's own work (the system proxy step, then locating the exits, which marks every
  // view) may still be under way: begin once a snapshot taken half a second after another has
  // taken over every view, twice running.
  int still = 0;
  ASSERT_TRUE(Eventually([&] {
    auto first = std::make_shared<const Snapshot>(app_->snapshotAfter(nullptr));
    std::this_thread::sleep_for(500ms);
    Snapshot later = app_->snapshotAfter(first);
    still = later.NodesReused == later.Nodes.size() ? still + 1 : 0;
    return still >= 2;
  }, 20s));
  auto before = std::make_shared<const Snapshot>(app_->snapshotAfter(nullptr));
  for (const auto& c : cases) {
    c.change();
    if (HasFatalFailure()) break;
    // A refresh of the core's proxies may land between the two builds: compare until a pair
    // agrees.
    std::string diff;
    std::shared_ptr<const Snapshot> next;
    std::set<std::string> made;
    bool agreed = Eventually([&] {
      next = std::make_shared<const Snapshot>(app_->snapshotAfter(before));
      Snapshot fresh = app_->snapshotAfter(nullptr);
      diff = ViewDifferences(*next, fresh);
      made = ViewsMadeAnew(*before, *next);
      return diff.empty() && made == c.made;
    }, 10s);
    EXPECT_TRUE(agreed) << c.name << ": made anew " << NameSet(made) << ", expected " << NameSet(c.made) << "; " << diff;
    EXPECT_EQ(next->NodesReused, next->Nodes.size() - made.size()) << c.name;
    before = next;
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::app
