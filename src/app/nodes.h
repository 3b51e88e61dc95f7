// The nodes of the enabled providers and the core's route groups as the refresh reads them.
//
// A NodeList is built when the core's node set changes and is then shared read-only by the
// refresh, every snapshot and the views: each node's name is held once, in its NodeView, and
// the index and the provider ranges refer to it. Test results that change make a new list
// from the old one; an unchanged answer keeps the list (and the snapshot's digest) as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace zorel::app {

struct NodeView {
  std::string Name;
  std::string Provider;
  std::string Type;
  bool UDP = false;
  int64_t Delay = 0;
  std::vector<int64_t> History;  // the last tests, oldest first
  int64_t Ping = 0;
  uint32_t Shown = 0;  // length of the name as shown (before the provider mark)

  // The name without the provider mark.
  std::string_view Display() const { return std::string_view(Name).substr(0, Shown); }
};

// How many tests of a node the views keep.
inline constexpr size_t kHistoryKept = 12;

class NodeList {
 public:
  NodeList() = default;
  // The index refers into the views: a list is never copied, only shared.
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  // Appends a node of provider id (providers one after another); fills its provider and the
  // length of its shown name.
  void Add(const std::string& providerID, NodeView v);
  // Builds the index and the digest; call once after the last Add or change.
  void Seal();
  // A copy whose views may be changed before it is sealed.
  std::shared_ptr<NodeList> Clone() const;

  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  auto begin() const { return views_.begin(); }
  auto end() const { return views_.end(); }
  const NodeView& operator[](size_t i) const { return views_[i]; }
  NodeView& at(size_t i) { return views_[i]; }
  // The position of a node, or -1.
  int64_t Find(std::string_view name) const;
  const NodeView* Get(std::string_view name) const {
    int64_t i = Find(name);
    return i < 0 ? nullptr : &views_[static_cast<size_t>(i)];
  }
  // How many nodes a provider has here.
  int64_t CountOf(const std::string& providerID) const;
  // The nodes of a provider: [first, last) positions.
  std::pair<size_t, size_t> RangeOf(const std::string& providerID) const;
  // FNV-1a over everything the views show, in order.
  uint64_t Digest() const { return digest_; }

 private:
  std::vector<NodeView> views_;
  std::map<std::string, std::pair<size_t, size_t>> ranges_;
  std::unordered_map<std::string_view, uint32_t> index_;
  uint64_t digest_ = 0;
};

// A core group as the snapshot follows it.
struct GroupState {
  std::string type;
  std::string now;
  bool operator==(const GroupState&) const = default;
};
using GroupMap = std::unordered_map<std::string, GroupState>;

// One read of the core's proxies answer against the current node list.
struct ProxiesRead {
  GroupMap groups;
  uint64_t members = 0;    // digest of every group's member list
  uint64_t results = 0;    // digest of the listed nodes' types and test results
  size_t unknown = 0;      // provider nodes the list lacks
  size_t seen = 0;         // nodes of the list the answer has
  // For each node of the list (same positions): whether seen, and its state in the answer.
  struct Result {
    bool seen = false;
    std::string type;
    bool udp = false;
    std::vector<int64_t> delays;
  };
  std::vector<Result> nodes;
};

// The node list of a providers answer: the nodes of the providers named in order (our ids,
// without the prefix the core's names carry), provider by provider in that order and each
// provider's nodes in the core's order, with their types and test results.
// The results kept are those of testURL (see mihomo::ProxyView::delays).
Result<std::shared_ptr<const NodeList>> ReadNodeList(std::string_view providersAnswer,
                                                     const std::vector<std::string>& order,
                                                     std::string_view testURL = {});
// Reads a proxies answer: the groups, and the state of the list's nodes.
Result<ProxiesRead> ReadProxiesAnswer(std::string_view proxiesAnswer, const NodeList& list,
                                      std::string_view testURL = {});
// Whether a read shows the same node set as the list (else the providers must be read again).
bool SameNodeSet(const ProxiesRead& r, const NodeList& list);
// The list with the read's types and results; the same list when nothing changed.
std::shared_ptr<const NodeList> WithResults(const std::shared_ptr<const NodeList>& list, const ProxiesRead& r);

}  // namespace zorel::app
