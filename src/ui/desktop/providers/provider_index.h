// The snapshot's nodes by provider, made once per snapshot where the snapshot is handed to the
// window (off the GUI loop, beside the node index): each provider's node positions in snapshot
// order, its node count and its counts by state for every test target. The side list, the
// phone list and the open provider's table read it on every snapshot instead of walking all
// nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/providers/model.h"

class QObject;

namespace zorel::ui::providers {

class ProviderIndex {
 public:
  explicit ProviderIndex(const app::Snapshot& s);

  // The positions in s.Nodes of the provider's nodes, in snapshot order (empty for none).
  const std::vector<uint32_t>& nodesOf(std::string_view id) const;
  int64_t nodeCount(std::string_view id) const { return static_cast<int64_t>(nodesOf(id).size()); }
  // Every provider with nodes (nodes without one under ""), and how many it has.
  const std::map<std::string, int64_t>& nodeCounts() const { return counts_; }
  // The counts by state of every provider against a route group's test target ("" or
  // "default": the nodes' own results).
  const std::map<std::string, Count>& states(const std::string& tid) const;
  // For a provider whose table is open (see ProviderWatch): a number that stays the same
  // from one snapshot to the next exactly while its nodes stay equal. 0 for one not watched.
  uint64_t version(std::string_view id) const;

 private:
  std::map<std::string, uint64_t, std::less<>> versions_;
  std::map<std::string, std::vector<uint32_t>, std::less<>> at_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, Count> own_;
  // Against a group no node has an entry of its own for: each node's default-group entry.
  std::map<std::string, Count> shared_;
  // Against each group some node has an entry of its own for.
  std::map<std::string, std::map<std::string, Count>, std::less<>> byGroup_;
};

// The index is made only while a view reads it: a view calls this once with the widget it
// lives in (GUI thread), and snapshots handed over while none lives get none (the functions
// below then walk the nodes). A ProviderWatch counts as such a view.
void readsProviderIndex(QObject* owner);

// Marks a provider as shown in a table for as long as it lives: the indexes made meanwhile
// tell whether its nodes changed (ProviderIndex::version), so that the table can skip them
// when they did not. Made and ended on the GUI thread.
class ProviderWatch {
 public:
  explicit ProviderWatch(std::string id);
  ~ProviderWatch();
  ProviderWatch(const ProviderWatch&) = delete;
  ProviderWatch& operator=(const ProviderWatch&) = delete;

 private:
  std::string id_;
};

// The index held for this snapshot object (the one the window shows), or null: a snapshot the
// window does not hold is walked by the functions below.
std::shared_ptr<const ProviderIndex> providerIndexOf(const app::Snapshot& s);

// Calls each with every node of the provider, in snapshot order: through the index when the
// snapshot has one, else by a walk.
void eachNodeOf(const app::Snapshot& s, std::string_view id, const std::function<void(const NodeView&)>& each);

}  // namespace zorel::ui::providers
