/*
 * Sorts a snapshot's nodes by provider, so that views can look up positions, counts and state
 * totals without walking the whole node list. BuildProviderIndex is registered beside the node
 * index and makes one ProviderIndex for a snapshot, provided that some view is counted in
 * gReaders. The constructor groups the nodes, then compares those of watched providers with the
 * copies kept under WatchMu to decide whether their version moves on. Readers reach the result
 * through providerIndexOf, and eachNodeOf falls back to a plain walk when there is none.
 */
#include "ui/desktop/providers/provider_index.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "ui/window/nodes.h"

namespace zorel::ui::providers {

namespace {

// A node state as a small number: 0 good, 1 slow, 2 bad, 3 untested.
uint8_t StateCode(bool tested, int64_t delay, const std::vector<int64_t>& history) {
  // The first letter of the state's name picks the code; anything but g, s or b counts as
  // untested.
  switch (nodeStateOf(tested, delay, history)[0]) {
    case 'g': return 0;
    case 's': return 1;
    case 'b': return 2;
    default: return 3;
  }
}

// A node with no test entry (null) counts as untested.
uint8_t TestCode(const speed::NodeTest* t) { return t ? StateCode(t->Tested, t->Delay, t->History) : 3; }

// Returns a reference, so that callers can raise or lower the tally in place.
int& CodeSlot(Count& c, uint8_t code) {
  switch (code) {
    case 0: return c.good;
    case 1: return c.slow;
    case 2: return c.bad;
    default: return c.untested;
  }
}

// nodesOf hands out references, so its answer for an unknown provider has to outlive the call.
const std::vector<uint32_t> kNoPositions;

// The watched providers, with the nodes their version stands for. Any thread, under its lock.
struct Watched {
  // Several watches on one provider share this entry; it goes when the last of them ends.
  int watchers = 0;
  // 0 until the first index made during the watch has stored its nodes here.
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

// The views living that read the index.
std::atomic<int> gReaders{0};

// With no reader the work is skipped and null is stored, which providerIndexOf passes on as "no
// index". The relaxed load is enough because the counter guards no other data.
std::shared_ptr<const void> BuildProviderIndex(const app::Snapshot& s) {
  if (gReaders.load(std::memory_order_relaxed) <= 0) return nullptr;
  return std::make_shared<const ProviderIndex>(s);
}

// Registered before main, so every snapshot the window is handed gets one.
const size_t kProviderSlot = addBeside(&BuildProviderIndex);

}  // namespace

ProviderIndex::ProviderIndex(const app::Snapshot& s) {
  // Providers by number, found by the address of their pooled text first (the nodes of a
  // provider share it), then by the text.
  std::vector<std::string_view> names;
  // Both maps refer to text owned by the snapshot, which outlives the constructor; asMap copies
  // the names into strings for the finished index.
  std::unordered_map<const std::string*, uint32_t> byText;
  std::unordered_map<std::string_view, uint32_t> byName;
  const std::string* last = nullptr;
  uint32_t lastOrd = 0;
  auto ordinal = [&](const std::string& p) -> uint32_t {
    // Neighbouring nodes mostly repeat the provider, so a repeat of the same address costs no
    // lookup.
    if (&p == last) return lastOrd;
    last = &p;
    if (auto it = byText.find(&p); it != byText.end()) return lastOrd = it->second;
    auto [it, fresh] = byName.try_emplace(std::string_view(p), static_cast<uint32_t>(names.size()));
    if (fresh) names.push_back(p);
    byText.emplace(&p, it->second);
    return lastOrd = it->second;
  };
  std::vector<std::vector<uint32_t>> at;
  std::vector<Count> own, shared;
  // A node's test of its own for a group: the group, the node's provider, the state of the
  // default group's entry it stands in for, and its own state.
  struct Entry {
    std::string_view group;
    uint32_t ord;
    uint8_t was, now;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < s.Nodes.size(); ++i) {
    const NodeView& n = s.Nodes[i];
    uint32_t o = ordinal(n.Provider.str());
    // Ordinals are handed out without gaps, so a new one equals at.size(), and the three vectors
    // grow together.
    if (o == at.size()) {
      at.emplace_back();
      own.emplace_back();
      shared.emplace_back();
    }
    at[o].push_back(static_cast<uint32_t>(i));
    ++CodeSlot(own[o], StateCode(n.Tested, n.Delay, n.History));
    uint8_t fallback = TestCode(app::testOf(n, "default"));
    ++CodeSlot(shared[o], fallback);
    for (const auto& [group, test] : n.Routes)
      if (group != "default") entries.push_back({group, o, fallback, StateCode(test.Tested, test.Delay, test.History)});
  }
  // Entries wait for this second pass because a group starts as a copy of shared, which is
  // complete only after all nodes are counted. Each entry then moves one node from its default
  // state to its own. With three nodes good by default and one of them bad for the group, the copy
  // goes from good 3 to good 2, bad 1.
  std::unordered_map<std::string_view, std::vector<Count>> groups;
  for (const Entry& e : entries) {
    auto [it, fresh] = groups.try_emplace(e.group);
    if (fresh) it->second = shared;
    --CodeSlot(it->second[e.ord], e.was);
    ++CodeSlot(it->second[e.ord], e.now);
  }
  auto asMap = [&](const std::vector<Count>& by) {
    std::map<std::string, Count> out;
    for (size_t o = 0; o < by.size(); ++o) out.emplace(std::string(names[o]), by[o]);
    return out;
  };
  own_ = asMap(own);
  shared_ = asMap(shared);
  for (const auto& [group, by] : groups) byGroup_.emplace(std::string(group), asMap(by));
  for (size_t o = 0; o < at.size(); ++o) {
    // The count is taken before the next statement moves the positions away.
    counts_.emplace(std::string(names[o]), static_cast<int64_t>(at[o].size()));
    at_.emplace(std::string(names[o]), std::move(at[o]));
  }
  {
    // Needs at_ filled, since nodesOf reads it. Nodes are compared in order but not by position,
    // so a provider whose nodes merely shift within the snapshot keeps its version. The test for
    // version 0 gives even a provider without nodes a real number on its first index.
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
}

const std::vector<uint32_t>& ProviderIndex::nodesOf(std::string_view id) const {
  auto it = at_.find(id);
  return it == at_.end() ? kNoPositions : it->second;
}

// A group that no node has its own entry for gets the default-group counts, not an empty map.
const std::map<std::string, Count>& ProviderIndex::states(const std::string& tid) const {
  if (tid.empty() || tid == "default") return own_;
  auto it = byGroup_.find(tid);
  if (it != byGroup_.end()) return it->second;
  return shared_;
}

// Also 0 when the watch began after this index was made.
uint64_t ProviderIndex::version(std::string_view id) const {
  auto it = versions_.find(id);
  return it == versions_.end() ? 0 : it->second;
}

// Each call adds one reader and the owner's destruction takes one away, so the count stays
// balanced even if a widget registers twice.
void readsProviderIndex(QObject* owner) {
  if (!owner) return;
  gReaders.fetch_add(1, std::memory_order_relaxed);
  QObject::connect(owner, &QObject::destroyed, [] { gReaders.fetch_sub(1, std::memory_order_relaxed); });
}

ProviderWatch::ProviderWatch(std::string id) : id_(std::move(id)) {
  gReaders.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(WatchMu());
  ++WatchedProviders()[id_].watchers;
}

// The last watch erases the entry, so watching the provider again starts from version 0 and then
// takes a fresh number. The nodes are swapped into a local declared before the lock, which is
// therefore destroyed after the lock is released.
ProviderWatch::~ProviderWatch() {
  gReaders.fetch_sub(1, std::memory_order_relaxed);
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
  // The cast holds because this slot is filled by BuildProviderIndex, which stores a ProviderIndex
  // or null.
  auto* p = static_cast<const ProviderIndex*>(ix->beside(kProviderSlot));
  if (!p) return nullptr;
  // Shares ownership with the node index, so the provider index stays alive as long as the caller
  // holds the result.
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
