#include "ui/desktop/providers/provider_index.h"

#include <mutex>

#include "ui/window/nodes.h"

namespace zorel::ui::providers {

namespace {

// The state's place in a count.
int& StateSlot(Count& c, bool tested, int64_t delay, const std::vector<int64_t>& history) {
  std::string_view st = nodeStateOf(tested, delay, history);
  if (st == "good") return c.good;
  if (st == "slow") return c.slow;
  if (st == "bad") return c.bad;
  return c.untested;
}

int& TestSlot(Count& c, const speed::NodeTest* t) {
  static const std::vector<int64_t> none;
  return t ? StateSlot(c, t->Tested, t->Delay, t->History) : StateSlot(c, false, 0, none);
}

const std::vector<uint32_t> kNoPositions;

// The watched providers, with the nodes their version stands for. Any thread, under its lock.
struct Watched {
  int watchers = 0;
  uint64_t version = 0;
  std::vector<NodeView> nodes;
};
std::mutex& WatchMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, Watched, std::less<>>& WatchedProviders() {
  static std::map<std::string, Watched, std::less<>> m;
  return m;
}
uint64_t gLastVersion = 0;  // under WatchMu: versions are never given twice

std::shared_ptr<const void> BuildProviderIndex(const app::Snapshot& s) { return std::make_shared<const ProviderIndex>(s); }

// Registered before main, so every snapshot the window is handed gets one.
const size_t kProviderSlot = addBeside(&BuildProviderIndex);

}  // namespace

ProviderIndex::ProviderIndex(const app::Snapshot& s) {
  // A provider's nodes come together: the entry of the last one is kept for the next node.
  std::vector<uint32_t>* at = nullptr;
  Count *own = nullptr, *shared = nullptr;
  const std::string* last = nullptr;
  // The nodes with an entry of their own per group, to move from the shared count.
  std::map<std::string, std::vector<uint32_t>, std::less<>> own_entries;
  for (size_t i = 0; i < s.Nodes.size(); ++i) {
    const NodeView& n = s.Nodes[i];
    if (!last || *last != n.Provider) {
      last = &n.Provider.str();
      at = &at_[*last];
      own = &own_[*last];
      shared = &shared_[*last];
    }
    at->push_back(static_cast<uint32_t>(i));
    ++StateSlot(*own, n.Tested, n.Delay, n.History);
    ++TestSlot(*shared, app::testOf(n, "default"));
    for (const auto& [group, test] : n.Routes)
      if (group != "default") own_entries[group].push_back(static_cast<uint32_t>(i));
  }
  for (const auto& [id, positions] : at_) counts_[id] = static_cast<int64_t>(positions.size());
  {
    std::lock_guard lock(WatchMu());
    for (auto& [id, w] : WatchedProviders()) {
      const std::vector<uint32_t>& at = nodesOf(id);
      bool same = w.version != 0 && w.nodes.size() == at.size();
      for (size_t k = 0; same && k < at.size(); ++k) same = w.nodes[k] == s.Nodes[at[k]];
      if (!same) {
        w.nodes.clear();
        w.nodes.reserve(at.size());
        for (uint32_t i : at) w.nodes.push_back(s.Nodes[i]);
        w.version = ++gLastVersion;
      }
      versions_.emplace(id, w.version);
    }
  }
  for (const auto& [group, positions] : own_entries) {
    auto& counts = byGroup_[group];
    counts = shared_;
    for (uint32_t i : positions) {
      const NodeView& n = s.Nodes[i];
      Count& c = counts[n.Provider.str()];
      --TestSlot(c, app::testOf(n, "default"));
      ++TestSlot(c, app::testOf(n, group));
    }
  }
}

const std::vector<uint32_t>& ProviderIndex::nodesOf(std::string_view id) const {
  auto it = at_.find(id);
  return it == at_.end() ? kNoPositions : it->second;
}

const std::map<std::string, Count>& ProviderIndex::states(const std::string& tid) const {
  if (tid.empty() || tid == "default") return own_;
  auto it = byGroup_.find(tid);
  if (it != byGroup_.end()) return it->second;
  return shared_;
}

uint64_t ProviderIndex::version(std::string_view id) const {
  auto it = versions_.find(id);
  return it == versions_.end() ? 0 : it->second;
}

ProviderWatch::ProviderWatch(std::string id) : id_(std::move(id)) {
  std::lock_guard lock(WatchMu());
  ++WatchedProviders()[id_].watchers;
}

ProviderWatch::~ProviderWatch() {
  std::vector<NodeView> gone;  // let go after the lock
  std::lock_guard lock(WatchMu());
  auto it = WatchedProviders().find(id_);
  if (it == WatchedProviders().end() || --it->second.watchers > 0) return;
  gone.swap(it->second.nodes);
  WatchedProviders().erase(it);
}

std::shared_ptr<const ProviderIndex> providerIndexOf(const app::Snapshot& s) {
  std::shared_ptr<const NodeIndex> ix = indexOf(s);
  if (!ix) return nullptr;
  auto* p = static_cast<const ProviderIndex*>(ix->beside(kProviderSlot));
  if (!p) return nullptr;
  return std::shared_ptr<const ProviderIndex>(std::move(ix), p);
}

void eachNodeOf(const app::Snapshot& s, std::string_view id, const std::function<void(const NodeView&)>& each) {
  if (auto ix = providerIndexOf(s)) {
    for (uint32_t i : ix->nodesOf(id)) each(s.Nodes[i]);
    return;
  }
  for (const auto& n : s.Nodes)
    if (n.Provider.str() == id) each(n);
}

}  // namespace zorel::ui::providers
