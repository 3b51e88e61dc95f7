#include "app/nodes.h"

#include "config/input.h"
#include "mihomo/answers.h"

namespace zorel::app {

namespace {

// The last kHistoryKept delays.
void KeepLast(const std::vector<int64_t>& delays, std::vector<int64_t>* out) {
  size_t from = delays.size() > kHistoryKept ? delays.size() - kHistoryKept : 0;
  out->assign(delays.begin() + static_cast<std::ptrdiff_t>(from), delays.end());
}

}  // namespace

void NodeList::Add(const std::string& providerID, NodeView v) {
  auto& range = ranges_[providerID];
  if (range.first == range.second) range = {views_.size(), views_.size()};
  v.Provider = config::ProviderOfNode(v.Name);
  if (v.Provider.empty()) v.Provider = providerID;
  auto mark = v.Name.rfind(config::kNodeMark);
  v.Shown = static_cast<uint32_t>(mark == std::string::npos ? v.Name.size() : mark);
  views_.push_back(std::move(v));
  range.second = views_.size();
}

void NodeList::Seal() {
  index_.clear();
  index_.reserve(views_.size());
  uint64_t h = mihomo::kFnvStart;
  for (size_t i = 0; i < views_.size(); i++) {
    const NodeView& v = views_[i];
    index_.emplace(std::string_view(v.Name), static_cast<uint32_t>(i));
    h = mihomo::Fnv(h, v.Provider);
    h = mihomo::Fnv(h, v.Name);
    h = mihomo::Fnv(h, v.Type);
    h = mihomo::Fnv(h, static_cast<int64_t>(v.UDP));
    h = mihomo::Fnv(h, v.Ping);
    h = mihomo::Fnv(h, static_cast<int64_t>(v.History.size()));
    for (int64_t d : v.History) h = mihomo::Fnv(h, d);
  }
  digest_ = h;
}

std::shared_ptr<NodeList> NodeList::Clone() const {
  auto out = std::make_shared<NodeList>();
  out->views_ = views_;
  out->ranges_ = ranges_;
  return out;
}

int64_t NodeList::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : static_cast<int64_t>(it->second);
}

int64_t NodeList::CountOf(const std::string& providerID) const {
  auto r = RangeOf(providerID);
  return static_cast<int64_t>(r.second - r.first);
}

std::pair<size_t, size_t> NodeList::RangeOf(const std::string& providerID) const {
  auto it = ranges_.find(providerID);
  return it == ranges_.end() ? std::pair<size_t, size_t>{0, 0} : it->second;
}

Result<std::shared_ptr<const NodeList>> ReadNodeList(std::string_view providersAnswer,
                                                     const std::vector<std::string>& order, std::string_view testURL) {
  std::unordered_map<std::string, std::vector<NodeView>> byProvider;
  for (const auto& id : order) byProvider[id];
  auto st = mihomo::ReadProviders(providersAnswer, [&](std::string_view provider, const mihomo::ProxyView& p) {
    if (!provider.starts_with(config::kProviderPrefix)) return;
    auto it = byProvider.find(std::string(provider.substr(config::kProviderPrefix.size())));
    if (it == byProvider.end()) return;
    NodeView v;
    v.Name = std::string(p.name);
    v.Type = std::string(p.type);
    v.UDP = p.udp;
    KeepLast(*p.delays, &v.History);
    if (!v.History.empty()) v.Delay = v.History.back();
    it->second.push_back(std::move(v));
  }, testURL);
  if (!st) return std::unexpected(st.error());
  auto list = std::make_shared<NodeList>();
  for (const auto& id : order) {
    auto it = byProvider.find(id);
    if (it == byProvider.end()) continue;
    for (auto& v : it->second) list->Add(id, std::move(v));
    byProvider.erase(it);  // an id listed twice adds its nodes once
  }
  list->Seal();
  return std::shared_ptr<const NodeList>(std::move(list));
}

Result<ProxiesRead> ReadProxiesAnswer(std::string_view proxiesAnswer, const NodeList& list, std::string_view testURL) {
  ProxiesRead r;
  r.nodes.resize(list.size());
  r.members = mihomo::kFnvStart;
  r.results = mihomo::kFnvStart;
  auto st = mihomo::ReadProxies(proxiesAnswer, [&](const mihomo::ProxyView& p) {
    if (p.group) {
      r.groups[std::string(p.name)] = GroupState{std::string(p.type), std::string(p.now)};
      r.members = mihomo::Fnv(r.members, p.name);
      for (auto m : *p.all) r.members = mihomo::Fnv(r.members, m);
      return;
    }
    int64_t i = list.Find(p.name);
    if (i < 0) {
      if (p.name.find(config::kNodeMark) != std::string_view::npos) r.unknown++;
      return;
    }
    auto& n = r.nodes[static_cast<size_t>(i)];
    if (!n.seen) r.seen++;
    n.seen = true;
    n.type = std::string(p.type);
    n.udp = p.udp;
    KeepLast(*p.delays, &n.delays);
  }, testURL);
  if (!st) return std::unexpected(st.error());
  // The results' digest in list order, whatever order the answer had.
  for (size_t i = 0; i < r.nodes.size(); i++) {
    const auto& n = r.nodes[i];
    if (!n.seen) continue;
    r.results = mihomo::Fnv(r.results, static_cast<int64_t>(i));
    r.results = mihomo::Fnv(r.results, n.type);
    r.results = mihomo::Fnv(r.results, static_cast<int64_t>(n.udp));
    for (int64_t d : n.delays) r.results = mihomo::Fnv(r.results, d);
  }
  return r;
}

bool SameNodeSet(const ProxiesRead& r, const NodeList& list) { return r.unknown == 0 && r.seen == list.size(); }

std::shared_ptr<const NodeList> WithResults(const std::shared_ptr<const NodeList>& list, const ProxiesRead& r) {
  bool changed = false;
  for (size_t i = 0; i < list->size() && i < r.nodes.size() && !changed; i++) {
    const auto& n = r.nodes[i];
    const NodeView& v = (*list)[i];
    if (n.seen && (n.type != v.Type || n.udp != v.UDP || n.delays != v.History)) changed = true;
  }
  if (!changed) return list;
  auto out = list->Clone();
  for (size_t i = 0; i < out->size() && i < r.nodes.size(); i++) {
    const auto& n = r.nodes[i];
    if (!n.seen) continue;
    NodeView& v = out->at(i);
    v.Type = n.type;
    v.UDP = n.udp;
    v.History = n.delays;
    v.Delay = v.History.empty() ? 0 : v.History.back();
  }
  out->Seal();
  return out;
}

}  // namespace zorel::app
