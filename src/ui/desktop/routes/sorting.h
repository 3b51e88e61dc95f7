// How the node list orders its nodes (by name, ping, delay through the node, download or the
// source's own order), the order it holds while the user ticks nodes, and the sentences that
// count the nodes a group's range leaves out.
#pragma once

#include <functional>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/snapshot.h"
#include "routes/model.h"

namespace zorel::ui::picker {

// -1, 0 or 1: case never decides, and runs of ASCII digits compare as numbers (2 before 10).
int naturalCompare(const std::string& a, const std::string& b);

// A node's rank under a sort key other than "name" and "source"; smaller first.
double rankOf(const app::NodeView& n, const std::string& key);
enum class RankKey { Delay, Ping, Down };
RankKey rankKey(const std::string& key);
double rankBy(const app::NodeView& n, RankKey key);

// Sorts in place, stably: "source" keeps the list, "name" by naturalCompare of the shown
// names, every other key by rankOf.
template <class T, class ViewFn>
void sortNodes(std::vector<T>& list, ViewFn view, const std::string& key) {
  if (key == "source") return;
  if (key == "name") {
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return naturalCompare(view(a).Display, view(b).Display) < 0; });
    return;
  }
  // Each rank once, then the places sorted by rank and, among equal ranks, by place: the
  // stable order. A list already in order (most new results move nothing) is left as it is.
  RankKey k = rankKey(key);
  std::vector<std::pair<double, size_t>> ranks(list.size());
  for (size_t i = 0; i < list.size(); i++) ranks[i] = {rankBy(view(list[i]), k), i};
  auto before = [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  };
  if (std::is_sorted(ranks.begin(), ranks.end(), before)) return;
  std::sort(ranks.begin(), ranks.end(), before);
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const auto& r : ranks) sorted.push_back(std::move(list[r.second]));
  list = std::move(sorted);
}
inline void sortNodes(std::vector<app::NodeView>& list, const std::string& key) {
  sortNodes(list, [](const app::NodeView& n) -> const app::NodeView& { return n; }, key);
}

// The order held while the user ticks a group's nodes, so rows do not jump as results arrive.
struct PickHold {
  std::vector<std::string> pickOrder;
  std::string pickFor, pickSortBy;
  // Takes a new hold (calling nodes once) when the group or the key changed; the position of
  // each held name.
  template <class NodesFn>
  const std::map<std::string, size_t>& pickOrderOf(const std::string& group, const std::string& key, NodesFn nodes) {
    if (group != pickFor || key != pickSortBy || at_.size() != pickOrder.size()) {
      std::vector<app::NodeView> list = nodes();
      sortNodes(list, key);
      pickOrder.clear();
      pickFor = group;
      pickSortBy = key;
      for (const auto& n : list) pickOrder.push_back(n.Name);
      at_.clear();
      pos_.clear();
      for (size_t i = 0; i < pickOrder.size(); i++) at_[pickOrder[i]] = i;
      pos_.reserve(at_.size());
      for (const auto& [name, i] : at_) pos_.emplace(name, i);
    }
    return at_;
  }
  // The held position of a name (SIZE_MAX when the hold lacks it), after pickOrderOf.
  size_t placeOf(std::string_view name) const {
    auto it = pos_.find(name);
    return it == pos_.end() ? SIZE_MAX : it->second;
  }
  void clear() {
    pickOrder.clear();
    pickFor.clear();
    pickSortBy.clear();
    at_.clear();
    pos_.clear();
  }

 private:
  std::map<std::string, size_t> at_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> pos_;
};

// "3 by region · 1 not picked": why the nodes are outside the policy's range.
std::string missTally(const std::vector<app::NodeView>& nodes, const routes::Policy& p);
std::string outOfRangeSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p);
std::string foundOutSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p);
// The same over the nodes that found picks (the search's matches), counted in one pass without
// copying them.
std::string foundOutSay(const std::vector<app::NodeView>& nodes, const std::function<bool(const app::NodeView&)>& found,
                        const routes::Policy& p);

// A protocol's short label ("SS", "VMess", "HY2"); an unknown type unchanged.
std::string protoShort(const std::string& type);

// The regions of the list's filter: All, every country of the nodes (by code), Unknown.
struct NodeRegion {
  std::string id, flag, label;
  bool operator==(const NodeRegion&) const = default;
};
std::vector<NodeRegion> nodeRegions(const std::vector<app::NodeView>& nodes);
// Names of the policy's node list that the snapshot no longer has (none for an empty snapshot).
std::vector<std::string> goneNodes(const std::vector<app::NodeView>& nodes, const routes::Policy& p);
// The node with the group's own test result merged in.
app::NodeView withGroupTest(const app::NodeView& n, const std::string& group);

}  // namespace zorel::ui::picker
