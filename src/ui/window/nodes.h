// The nodes of a snapshot by name, indexed once per snapshot: the window's views look up the
// exits of their route groups on every snapshot, and a walk over tens of thousands of nodes per
// lookup would put the node count on the GUI thread's bill.
//
// The window builds the index where the snapshot is handed to it (the controller's thread)
// and holds it beside the snapshot while it shows it; plain functions given only the snapshot
// find the index through indexOf, and walk the nodes themselves for a snapshot not shown.
#pragma once

#include <cstdint>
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
  // The same, taking over the name table of before (whose snapshot must still live) when s
  // lists the same names in the same order: a snapshot that changed only test results or
  // traffic is indexed without hashing its nodes again.
  NodeIndex(const app::Snapshot& s, const NodeIndex& before);
  // The index of a copy of before's snapshot whose nodes were left as they are (a setting or
  // a provider written into the shown one): before's tables as they are, nothing walked.
  struct SameNodes {};
  NodeIndex(const app::Snapshot& s, const NodeIndex& before, SameNodes);
  const app::NodeView* find(std::string_view name) const;
  size_t size() const;
  // Whether this index took its name table over from the one it was made after.
  bool sharesNames(const NodeIndex& o) const { return names_ == o.names_; }
  // What the builder of that slot made of the snapshot, or null.
  const void* beside(size_t slot) const { return slot < beside_.size() ? beside_[slot].get() : nullptr; }

 private:
  // The nodes' places by name in an open table (place + 1; 0 empty), read against the names of
  // the snapshot indexed: it holds no names itself, so snapshots of the same names share it.
  struct Names {
    std::vector<uint32_t> slots;
    size_t count = 0;
  };
  void besides(const app::Snapshot& s);
  const app::Snapshot* snap_;
  std::shared_ptr<const Names> names_;
  std::vector<std::shared_ptr<const void>> beside_;
};

// The index of a snapshot the window is handed: after the last one made here, whose name
// table it takes over while that one's snapshot lives and lists the same names. Any thread.
std::shared_ptr<const NodeIndex> makeIndex(const std::shared_ptr<const app::Snapshot>& s);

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
