// Which provider each node of the core comes from. Every node of every provider has an entry,
// so the table is packed: the names side by side in one text, each entry three numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::app {

class NodeHomes {
 public:
  class Builder {
   public:
    Builder() = default;
    // Starts from the entries of a table.
    explicit Builder(const NodeHomes& from);
    // The node's provider. A node added again keeps the provider it had, unless `replace`.
    void add(std::string_view node, std::string_view provider, bool replace = false);
    NodeHomes done();

   private:
    struct Item {
      std::string node;
      uint32_t home = 0;
      uint32_t seq = 0;
      bool replace = false;
    };
    uint32_t homeOf(std::string_view provider);
    std::vector<std::string> homes_;
    std::vector<Item> items_;
  };

  NodeHomes() = default;
  // The provider of the node, or null when the node is no provider's.
  const std::string* find(std::string_view node) const;
  bool count(std::string_view node) const { return find(node) != nullptr; }
  // The provider of the node; std::out_of_range when it has none.
  const std::string& at(std::string_view node) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Calls fn(node, provider) for every node, in the order of their names.
  template <class F>
  void each(F&& fn) const {
    for (const auto& e : entries_) fn(nameOf(e), homes_[e.home]);
  }

 private:
  struct Entry {
    uint32_t at = 0, len = 0, home = 0;
  };
  std::string_view nameOf(const Entry& e) const { return std::string_view(names_).substr(e.at, e.len); }
  std::string names_;
  std::vector<Entry> entries_;  // sorted by name
  std::vector<std::string> homes_;
};

}  // namespace zorel::app
