/*
 * Finds snapshot nodes by name through a hash table of their positions, and keeps a registry of
 * the snapshots that have an index held. makeIndex builds an index, starting from the last one
 * made when that still lives; holdIndex files it under the snapshot's address, indexOf and
 * findNode read it there, and dropIndex takes it out with the last hold. One mutex guards the
 * memory of the last index made and another guards the registry; nodes are hashed under neither.
 */
#include "ui/window/nodes.h"

#include <map>
#include <mutex>

namespace zorel::ui {

namespace {

// Created on first use, so a builder registered from another source's static finds the list ready
// whatever the order of static initialization. No lock guards it.
std::vector<BesideBuild>& BesideBuilds() {
  static std::vector<BesideBuild> b;
  return b;
}

}  // namespace

size_t addBeside(BesideBuild build) {
  BesideBuilds().push_back(build);
  return BesideBuilds().size() - 1;
}

namespace {

// The first node of each name in an open table of places + 1, at most half full.
std::vector<uint32_t> NameSlots(const app::Snapshot& s, size_t* count) {
  // A power of two lets a mask replace the modulo, and the spare slots make sure every probe meets
  // an empty one: 20 nodes need at least 40 slots and get 64, and no nodes still get 16.
  size_t cap = 16;
  while (cap < s.Nodes.size() * 2) cap <<= 1;
  std::vector<uint32_t> slots(cap, 0);
  size_t mask = cap - 1;
  *count = 0;
  for (size_t i = 0; i < s.Nodes.size(); ++i) {
    const std::string& name = s.Nodes[i].Name;
    size_t h = std::hash<std::string_view>()(name) & mask;
    // The probe ends at an empty slot or at an equal name. A repeated name is skipped, so count is
    // the number of distinct names, not of nodes.
    bool dup = false;
    while (slots[h] && !(dup = s.Nodes[slots[h] - 1].Name == name)) h = (h + 1) & mask;
    if (dup) continue;
    slots[h] = static_cast<uint32_t>(i + 1);
    ++*count;
  }
  return slots;
}

}  // namespace

NodeIndex::NodeIndex(const app::Snapshot& s) : snap_(&s) {
  auto names = std::make_shared<Names>();
  names->slots = NameSlots(s, &names->count);
  names_ = std::move(names);
  besides(s);
}

NodeIndex::NodeIndex(const app::Snapshot& s, const NodeIndex& before) : snap_(&s) {
  const auto& was = before.snap_->Nodes;
  bool same = was.size() == s.Nodes.size();
  // Order matters as well as content, because the slots hold positions: after a reorder the old
  // table would point at other nodes.
  for (size_t i = 0; same && i < was.size(); ++i) same = was[i].Name == s.Nodes[i].Name;
  if (same) {
    names_ = before.names_;
  } else {
    auto names = std::make_shared<Names>();
    names->slots = NameSlots(s, &names->count);
    names_ = std::move(names);
  }
  besides(s);
}

NodeIndex::NodeIndex(const app::Snapshot& s, const NodeIndex& before, SameNodes)
    : snap_(&s), names_(before.names_), beside_(before.beside_) {}

void NodeIndex::besides(const app::Snapshot& s) {
  beside_.reserve(BesideBuilds().size());
  // Results go in by registration order, nulls included, so the slot addBeside returned also fits
  // here.
  for (BesideBuild b : BesideBuilds()) beside_.push_back(b(s));
}

const app::NodeView* NodeIndex::find(std::string_view name) const {
  const auto& slots = names_->slots;
  size_t mask = slots.size() - 1;
  // Follows the same hash, mask and step as NameSlots. Names are compared because different names
  // can share a run of slots; an empty slot proves the name absent.
  for (size_t h = std::hash<std::string_view>()(name) & mask; slots[h]; h = (h + 1) & mask) {
    const app::NodeView& n = snap_->Nodes[slots[h] - 1];
    if (n.Name == name) return &n;
  }
  return nullptr;
}

size_t NodeIndex::size() const { return names_->count; }

std::shared_ptr<const NodeIndex> makeIndex(const std::shared_ptr<const app::Snapshot>& s) {
  static std::mutex mu;
  static std::weak_ptr<const app::Snapshot> lastSnap;
  static std::weak_ptr<const NodeIndex> lastIndex;
  std::shared_ptr<const app::Snapshot> snap;
  std::shared_ptr<const NodeIndex> index;
  {
    std::lock_guard lock(mu);
    // Strong references taken here keep the earlier snapshot and index alive while they are
    // compared outside the lock.
    snap = lastSnap.lock();
    index = lastIndex.lock();
  }
  auto made = snap && index && snap != s ? std::make_shared<const NodeIndex>(*s, *index) : std::make_shared<const NodeIndex>(*s);
  {
    std::lock_guard lock(mu);
    lastSnap = s;
    lastIndex = made;
  }
  return made;
}

namespace {

struct Held {
  // The snapshot is kept alive by its entry, so no other snapshot can take its address while
  // the entry stands.
  std::shared_ptr<const app::Snapshot> snap;
  std::shared_ptr<const NodeIndex> index;
  int holds = 0;
};

std::mutex& HeldMu() {
  static std::mutex mu;
  return mu;
}

std::map<const app::Snapshot*, Held>& HeldIndexes() {
  static std::map<const app::Snapshot*, Held> m;
  return m;
}

}  // namespace

std::shared_ptr<const NodeIndex> indexOf(const app::Snapshot& s) {
  std::lock_guard lock(HeldMu());
  auto& m = HeldIndexes();
  auto it = m.find(&s);
  return it == m.end() ? nullptr : it->second.index;
}

void holdIndex(const std::shared_ptr<const app::Snapshot>& s, std::shared_ptr<const NodeIndex> index) {
  if (!s || !index) return;
  std::lock_guard lock(HeldMu());
  Held& h = HeldIndexes()[s.get()];
  // The first hold's index stays for the entry's whole life; later holds only raise the count, and
  // the index they pass is let go.
  if (!h.snap) {
    h.snap = s;
    h.index = std::move(index);
  }
  ++h.holds;
}

std::shared_ptr<const NodeIndex> dropIndex(const app::Snapshot* s) {
  std::shared_ptr<const NodeIndex> last;
  std::shared_ptr<const app::Snapshot> snap;  // let go after the lock
  {
    std::lock_guard lock(HeldMu());
    auto& m = HeldIndexes();
    auto it = m.find(s);
    if (it == m.end()) return nullptr;
    if (--it->second.holds > 0) return nullptr;
    // Both pointers are moved out first, so erasing the entry destroys neither object under the
    // lock.
    last = std::move(it->second.index);
    snap = std::move(it->second.snap);
    m.erase(it);
  }
  return last;
}

const app::NodeView* findNode(const app::Snapshot& s, std::string_view name) {
  if (name.empty()) return nullptr;
  // The local shared pointer keeps the index alive through the lookup even if another thread drops
  // the last hold meanwhile.
  if (auto ix = indexOf(s)) return ix->find(name);
  for (const auto& n : s.Nodes)
    if (n.Name == name) return &n;
  return nullptr;
}

}  // namespace zorel::ui
