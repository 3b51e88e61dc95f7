// The judgement of the state word and the issues of a snapshot, with the helpers that word
// them: why a route group is broken and what its range is, the renewal reminders of
// subscriptions, and whether a node's failed test is confirmed.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "base/time.h"
#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::app {

class App;

// Whether a node is in a policy's range, and the first part of the range that leaves it out
// ("region", "provider", "except", "node" or empty).
bool nodeInScope(const routes::Policy& p, const NodeView& n);
std::string scopeMiss(const routes::Policy& p, const NodeView& n);
// The range in words, providers named by their titles.
std::string scopeWord(const std::function<std::string(const std::string&)>& providerTitle, const routes::Policy& p);

// The nodes a judgement reads: a whole list, or views built one at a time as they are asked
// for (a summary judges twenty thousand nodes by the few it needs).
class NodeSource {
 public:
  virtual ~NodeSource() = default;
  virtual bool empty() = 0;
  // The listed node of that name, if any.
  virtual const NodeView* find(const std::string& name) = 0;
  // Whether fn holds for some node: asks in list order and stops at the first that does.
  virtual bool any(const std::function<bool(const NodeView&)>& fn) = 0;
};

// A node list as a source.
class ListedNodes : public NodeSource {
 public:
  explicit ListedNodes(const std::vector<NodeView>& nodes) : nodes_(nodes) {}
  bool empty() override { return nodes_.empty(); }
  const NodeView* find(const std::string& name) override;
  bool any(const std::function<bool(const NodeView&)>& fn) override;

 private:
  const std::vector<NodeView>& nodes_;
};

// Why no node can serve a route group: "fixed", "order", "scope" or empty.
std::string brokenWhy(NodeSource& nodes, const std::string& routeID, const routes::Policy& p);
std::string brokenWhy(const std::vector<NodeView>& nodes, const std::string& routeID, const routes::Policy& p);
// The issue of a broken route group; others is the number of the other broken groups.
Issue brokenIssue(const std::vector<NodeView>& nodes, int others, const RouteView& r,
                  const std::function<std::string(const std::string&)>& providerTitle);
// The badge of a renewal word.
std::string renewShort(const std::string& word);

// One provider's renewal state as the reminders read it.
struct RenewFacts {
  std::string name;
  std::string warn;  // "expired", "spent", "quota", "expire" or empty
  std::string title, advice;
  std::string site;  // its renewal site, if known
};
std::optional<Issue> renewIssue(const std::vector<RenewFacts>& providers, const std::vector<std::string>& words);

// A node switch the user should hear of.
struct SwitchNotice {
  std::string title, from, to;
};

// Everything judgeAll reads besides the snapshot.
struct JudgeInput {
  bool on = false;
  bool container = false;
  std::string coreState;
  std::string coreError;
  std::string mode;
  std::optional<SwitchNotice> notice;
  // The takeover's own issues (the exit lock, TUN, the system DNS, the TUN core's age), each
  // with the state word it gives when it comes first.
  std::vector<std::pair<Issue, std::string>> takeover;
  // The system DNS issue (TUN in effect and the system's DNS going around it).
  std::optional<Issue> dns;
  // The imported configuration's issue: it takes its place after the renewal reminders.
  std::vector<Issue> more;
  std::vector<RenewFacts> providers;
  std::function<std::string(const std::string&)> providerTitle;
  // Whether a failed test of a node on a URL is confirmed (a retest may be started).
  std::function<bool(const std::string& node, const std::string& url)> failureSure;
};

// The state word and the issues, in their order.
std::pair<std::string, std::vector<Issue>> judgeAll(const JudgeInput& in, const Snapshot& s);

// Confirms a failed test of a node on a URL from its history: two failures in a row, or one
// that an immediate retest (started through retest) did not clear within 15 seconds.
class Rechecks {
 public:
  bool failureSure(const std::vector<std::pair<SysTime, int64_t>>& history, bool tailscale, const std::string& node,
                   const std::string& url, SteadyTime now, const std::function<void()>& retest);

 private:
  struct Record {
    SysTime failed{};
    SteadyTime asked{};
  };
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Record> records_;
};

}  // namespace zorel::app

namespace zorel::core {
struct Status;
}
namespace zorel::provider {
struct Provider;
}

namespace zorel::app {
// Marks the snapshot's broken route groups and sets its state word and issues; issues already
// in More (notes of other parts) take their place after the renewal reminders. The nodes are
// read from the source given, else from the snapshot's list.
void judge(App& a, Snapshot& out, const settings::Settings& s, const core::Status& cs, bool on,
           const std::vector<provider::Provider>& providers, std::optional<SwitchNotice> notice = std::nullopt,
           NodeSource* nodes = nullptr);
}  // namespace zorel::app
