#include "ui/window/nodes.h"

#include <map>
#include <mutex>

namespace zorel::ui {

namespace {

std::vector<BesideBuild>& BesideBuilds() {
  static std::vector<BesideBuild> b;
  return b;
}

}  // namespace

size_t addBeside(BesideBuild build) {
  BesideBuilds().push_back(build);
  return BesideBuilds().size() - 1;
}

NodeIndex::NodeIndex(const app::Snapshot& s) {
  by_.reserve(s.Nodes.size());
  for (const auto& n : s.Nodes) by_.emplace(n.Name, &n);
  beside_.reserve(BesideBuilds().size());
  for (BesideBuild b : BesideBuilds()) beside_.push_back(b(s));
}

const app::NodeView* NodeIndex::find(std::string_view name) const {
  auto it = by_.find(name);
  return it == by_.end() ? nullptr : it->second;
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
    last = std::move(it->second.index);
    snap = std::move(it->second.snap);
    m.erase(it);
  }
  return last;
}

const app::NodeView* findNode(const app::Snapshot& s, std::string_view name) {
  if (name.empty()) return nullptr;
  if (auto ix = indexOf(s)) return ix->find(name);
  for (const auto& n : s.Nodes)
    if (n.Name == name) return &n;
  return nullptr;
}

}  // namespace zorel::ui
