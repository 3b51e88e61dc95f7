// The nodes of a snapshot by name, indexed once per snapshot: the window's views look up the
// exits of their route groups on every snapshot, and a walk over tens of thousands of nodes per
// lookup would put the node count on the GUI thread's bill.
//
// The window builds the index where the snapshot is handed to it (the controller's thread)
// and holds it beside the snapshot while it shows it; plain functions given only the snapshot
// find the index through indexOf, and walk the nodes themselves for a snapshot not shown.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui {

// Another library's index of a snapshot, built with the node index (so where the snapshot is
// handed over, off the GUI loop) and held as long as it. A library registers its builder once,
// before the first snapshot (from a static of its own source), and reads its index back with
// NodeIndex::beside and the slot it was given.
using BesideBuild = std::shared_ptr<const void> (*)(const app::Snapshot&);
size_t addBeside(BesideBuild build);

class NodeIndex {
 public:
  // The first node of each name wins. The snapshot must outlive the index.
  explicit NodeIndex(const app::Snapshot& s);
  const app::NodeView* find(std::string_view name) const;
  size_t size() const { return by_.size(); }
  // What the builder of that slot made of the snapshot, or null.
  const void* beside(size_t slot) const { return slot < beside_.size() ? beside_[slot].get() : nullptr; }

 private:
  std::unordered_map<std::string_view, const app::NodeView*> by_;
  std::vector<std::shared_ptr<const void>> beside_;
};

// The index held for this very snapshot object, or null. Any thread.
std::shared_ptr<const NodeIndex> indexOf(const app::Snapshot& s);
// Holds an index for the snapshot (counted: each hold needs a drop). Any thread.
void holdIndex(const std::shared_ptr<const app::Snapshot>& s, std::shared_ptr<const NodeIndex> index);
// Ends one hold; returns the index when this was the last one (so its caller can free it
// where it likes), else null.
std::shared_ptr<const NodeIndex> dropIndex(const app::Snapshot* s);

// The node of that name: through the snapshot's index when it has one, else by a walk.
const app::NodeView* findNode(const app::Snapshot& s, std::string_view name);

}  // namespace zorel::ui
