/*
 * Builds and searches a packed table from node name to provider. Builder collects items in the
 * order they are added, and done() sorts them, merges the repeated names and packs the rest into
 * one text with fixed-size entries. Lookups are binary searches, so the entries must stay in the
 * byte order of the names that done() sorts by.
 */
#include "app/node_homes.h"

#include <algorithm>
#include <stdexcept>

namespace zorel::app {

NodeHomes::Builder::Builder(const NodeHomes& from) {
  homes_ = from.homes_;
  items_.reserve(from.size());
  // The old entries get the lowest sequence numbers, so a later add() without replace can't move
  // them. Their home numbers stay valid because homes_ was copied whole.
  for (const auto& e : from.entries_) items_.push_back(Item{std::string(from.nameOf(e)), e.home,
                                                            static_cast<uint32_t>(items_.size()), false});
}

uint32_t NodeHomes::Builder::homeOf(std::string_view provider) {
  // A handful of providers: a look along the list is the quickest.
  for (size_t i = homes_.size(); i-- > 0;)
    if (homes_[i] == provider) return static_cast<uint32_t>(i);
  homes_.emplace_back(provider);
  return static_cast<uint32_t>(homes_.size() - 1);
}

void NodeHomes::Builder::add(std::string_view node, std::string_view provider, bool replace) {
  items_.push_back(Item{std::string(node), homeOf(provider), static_cast<uint32_t>(items_.size()), replace});
}

NodeHomes NodeHomes::Builder::done() {
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    // std::sort isn't stable; the sequence number keeps equal names in the order they were added,
    // which the merge below relies on.
    return a.node != b.node ? a.node < b.node : a.seq < b.seq;
  });
  NodeHomes out;
  size_t bytes = 0;
  for (const auto& it : items_) bytes += it.node.size();
  out.names_.reserve(bytes);
  out.entries_.reserve(items_.size());
  for (size_t i = 0; i < items_.size();) {
    size_t j = i;
    // The first item sets the provider and later ones change it just with replace, the last such
    // one winning: p1, p2, p3 with replace on p3 gives p3, without it p1.
    uint32_t home = items_[i].home;
    for (; j < items_.size() && items_[j].node == items_[i].node; j++)
      if (items_[j].replace) home = items_[j].home;
    out.entries_.push_back(Entry{static_cast<uint32_t>(out.names_.size()), static_cast<uint32_t>(items_[i].node.size()), home});
    out.names_ += items_[i].node;
    i = j;
  }
  out.names_.shrink_to_fit();
  out.entries_.shrink_to_fit();
  out.homes_ = std::move(homes_);
  // Leaves the builder empty, so it can be filled again from nothing.
  items_.clear();
  items_.shrink_to_fit();
  homes_.clear();
  return out;
}

const std::string* NodeHomes::find(std::string_view node) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), node,
                             [this](const Entry& e, std::string_view n) { return nameOf(e) < n; });
  if (it == entries_.end() || nameOf(*it) != node) return nullptr;
  // Points into the table: valid until the table is destroyed or assigned to.
  return &homes_[it->home];
}

const std::string& NodeHomes::at(std::string_view node) const {
  if (const std::string* home = find(node)) return *home;
  throw std::out_of_range("no provider lists this node");
}

}  // namespace zorel::app
