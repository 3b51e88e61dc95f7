// Which provider each node of the core comes from. Every node of every provider has an entry,
// so the table is packed: the names side by side in one text, each entry three numbers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/index_iterator.h"

namespace zorel::app {

// A provider's node names in their order, side by side in one text: a list of strings' reading
// (size, index, iteration as string views) at a few bytes a name over the names themselves.
class NameRow {
 public:
  using const_iterator = IndexIterator<NameRow, std::string_view>;
  using iterator = const_iterator;
  using value_type = std::string_view;

  NameRow() = default;
  NameRow(std::initializer_list<std::string_view> names) {  // NOLINT: reads as the list it is
    for (auto n : names) push_back(n);
  }
  void push_back(std::string_view name) {
    text_.append(name);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  void reserve(size_t n) { ends_.reserve(n); }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  // Drops the room left over from filling the row.
  void shrink_to_fit() {
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    uint32_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(from, ends_[i] - from);
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<std::ptrdiff_t>(size())); }
  operator std::vector<std::string>() const { return {begin(), end()}; }  // NOLINT
  friend bool operator==(const NameRow& a, const NameRow& b) { return a.text_ == b.text_ && a.ends_ == b.ends_; }
  friend bool operator==(const NameRow& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;  // where each name ends in the text
};

// The node lists of the providers, by provider id.
using ProviderRows = std::map<std::string, NameRow>;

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
