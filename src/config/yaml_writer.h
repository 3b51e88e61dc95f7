// A small YAML tree and its block-style writer for the core's configuration. Mapping keys
// are written in byte order, lists keep their order, and a text is written plain only when
// reading it back gives the same text as a string; otherwise it is double-quoted with
// escapes for control and invisible characters. The same tree always gives the same bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace YAML {
class Node;
}

namespace zorel::config {

class Node {
 public:
  enum class Kind { Null, Bool, Int, Str, Scalar, Seq, Map };
  using Seq = std::vector<Node>;
  using Map = std::map<std::string, Node, std::less<>>;

  Node() = default;
  Node(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
  Node(int v) : kind_(Kind::Int), int_(v) {}
  Node(int64_t v) : kind_(Kind::Int), int_(v) {}
  Node(const char* s) : kind_(Kind::Str), str_(s) {}
  Node(std::string s) : kind_(Kind::Str), str_(std::move(s)) {}
  Node(std::string_view s) : kind_(Kind::Str), str_(s) {}
  Node(const std::vector<std::string>& list);

  static Node MakeMap() { Node n; n.kind_ = Kind::Map; return n; }
  static Node MakeSeq() { Node n; n.kind_ = Kind::Seq; return n; }
  // A scalar read from a YAML document as written without quotes ("443", "true", "on"):
  // written back unquoted whenever that keeps the document's structure, so it keeps the
  // type its reader gives it.
  static Node PlainScalar(std::string text);
  // A copy of a parsed YAML tree (provider payloads). Quoted scalars stay texts.
  static Node FromYaml(const YAML::Node& y);

  Kind kind() const { return kind_; }
  bool IsMap() const { return kind_ == Kind::Map; }
  bool IsSeq() const { return kind_ == Kind::Seq; }
  const std::string& str() const { return str_; }
  int64_t integer() const { return int_; }
  const Seq& seq() const { return seq_; }
  const Map& map() const { return map_; }

  // Map access: the member, created (null) when missing; turns a null node into a map.
  Node& operator[](std::string_view key);
  const Node* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  void Erase(std::string_view key);
  // Sequence append; turns a null node into a sequence.
  Node& Push(Node v);
  size_t size() const { return kind_ == Kind::Map ? map_.size() : seq_.size(); }
  bool empty() const { return size() == 0; }

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  std::string str_;
  Seq seq_;
  Map map_;
};

// The whole tree as a YAML document (block style, two-space indentation).
std::string EmitYaml(const Node& root);

// How a text is written as a YAML string scalar (plain or double-quoted).
std::string YamlString(std::string_view s);

}  // namespace zorel::config
