// A YAML document read with libyaml into a flat, read-only tree. For large files that are
// only read (node lists of tens of thousands of records), this is an order of magnitude
// quicker and smaller than building yaml-cpp nodes: every node is a small record in one
// array, every scalar one string.
//
// Only the first document of a stream is read, as yaml-cpp's Load does. An alias refers to
// the node its anchor names (shared, not copied); merge keys ("<<") are ordinary members here,
// left to the reader. Nesting deeper than the cap refuses the text, so no walk over a tree ever
// goes deeper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::yaml {

inline constexpr int kMaxYamlDepth = 256;

class Doc {
 public:
  using Ref = uint32_t;
  static constexpr Ref kNone = UINT32_MAX;
  enum class Kind : uint8_t { kNull, kScalar, kSeq, kMap };

  // None when the text is not YAML (libyaml's error), names an anchor it never set, or nests
  // deeper than maxDepth. An empty stream gives a document whose root is null.
  static std::optional<Doc> Parse(std::string_view text, int maxDepth = kMaxYamlDepth);

  Ref root() const { return root_; }
  // Whether the text had an alias anywhere.
  bool hasAlias() const { return aliases_; }

  Kind kind(Ref r) const { return r == kNone ? Kind::kNull : nodes_[r].kind; }
  bool isMap(Ref r) const { return kind(r) == Kind::kMap; }
  bool isSeq(Ref r) const { return kind(r) == Kind::kSeq; }
  bool isScalar(Ref r) const { return kind(r) == Kind::kScalar; }
  // A null is a plain, untagged "", "~", "null", "Null" or "NULL" (or a missing value).
  bool isNull(Ref r) const { return kind(r) == Kind::kNull; }
  // Plain (unquoted) and untagged: a text whose meaning may be a number or a boolean.
  bool plain(Ref r) const { return r != kNone && nodes_[r].plain; }
  // A scalar's (or a null's) text; empty for anything else.
  const std::string& text(Ref r) const;

  // Items of a sequence, pairs of a mapping; 0 for anything else.
  size_t size(Ref r) const;
  Ref item(Ref seq, size_t i) const { return kids_[nodes_[seq].first + i]; }
  Ref key(Ref map, size_t i) const { return kids_[nodes_[map].first + 2 * i]; }
  Ref value(Ref map, size_t i) const { return kids_[nodes_[map].first + 2 * i + 1]; }
  // The value of the first pair whose key is a scalar (or null) with this text; kNone when
  // there is none or r is no mapping.
  Ref find(Ref map, std::string_view key) const;

 private:
  struct Node {
    Kind kind = Kind::kNull;
    bool plain = false;
    uint32_t first = 0;  // scalars: index into texts_; sequences and mappings: into kids_
    uint32_t count = 0;  // items of a sequence, pairs of a mapping
  };
  std::vector<Node> nodes_;
  std::vector<Ref> kids_;
  std::vector<std::string> texts_;
  Ref root_ = kNone;
  bool aliases_ = false;
};

}  // namespace zorel::yaml
