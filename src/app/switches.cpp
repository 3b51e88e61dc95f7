/*
 * Finds the node behind a route group, turns node names into display text and detects moves away
 * from failed nodes. A node name may carry its provider's id after config::kNodeMark; Own and
 * providerOf split it there, and label and nodeShown build on them. noticeIn compares each pass
 * with lastNode, which the caller keeps between passes, and may return a SwitchNote; switchStale
 * later tests that note against newer proxies. Nothing here locks, so the caller guards lastNode.
 */
#include "app/switches.h"

#include <set>

#include "config/input.h"
#include "geo/geo.h"
#include "speed/results.h"

namespace zorel::app {

namespace {

const mihomo::Proxy* Find(const ProxyMap& proxies, const std::string& name) {
  auto it = proxies.find(name);
  return it == proxies.end() ? nullptr : &it->second;
}

std::string Own(const std::string& name) {
  auto mark = name.find(config::kNodeMark);
  return mark == std::string::npos ? name : name.substr(0, mark);
}

// The group's core group points at its automatic or backup sub-group.
bool MovesItself(const ProxyMap& proxies, const routes::Route& r) {
  const mihomo::Proxy* g = Find(proxies, routes::Group(r));
  return g && (g->now == routes::Auto(r) || g->now == routes::Backup(r));
}

}  // namespace

std::string nodeNow(const ProxyMap& proxies, const routes::Route& r, const std::string& coreState) {
  if (std::string cur = currentNode(proxies, r); !cur.empty()) return cur;
  // A running core without a current node gives an empty name, because the fixed setting would
  // then name a node that is not in use.
  if (coreState == "running") return "";
  if (r.Policy.Mode == "fixed" && !r.Policy.Fixed.empty() && !r.Follows() && proxies.count(r.Policy.Fixed))
    return r.Policy.Fixed;
  return "";
}

std::string providerOf(const std::string& name) {
  auto mark = name.find(config::kNodeMark);
  return mark == std::string::npos ? "" : name.substr(mark + config::kNodeMark.size());
}

std::string label(const std::vector<provider::Provider>& providers, const ProviderNodes& provNodes,
                  const std::string& name) {
  std::string id = providerOf(name);
  if (!id.empty()) {
    auto nodes = provNodes.find(id);
    // The provider's name stands in only for a sole node; with two, both would read the same.
    if (nodes != provNodes.end() && nodes->second.size() == 1) {
      for (const auto& p : providers)
        if (p.ID == id && (p.Kind == provider::kLink || p.Kind == provider::kComposite)) return geo::Label(p.Name);
    }
  }
  return geo::Label(Own(name));
}

std::string nodeShown(const std::vector<provider::Provider>& providers, const ProviderNodes& provNodes,
                      const std::string& name) {
  std::string l = label(providers, provNodes, name);
  if (l.empty()) l = "…";
  std::string id = providerOf(name);
  if (id.empty()) return l;
  int withNodes = 0;
  for (const auto& [pid, names] : provNodes)
    if (!names.empty()) withNodes++;
  if (withNodes < 2) return l;
  for (const auto& p : providers) {
    if (p.ID != id) continue;
    std::string pl = geo::Label(p.Name);
    // With two providers holding nodes, node Tokyo of provider Home becomes [Home]Tokyo. A label
    // equal to the provider's is not repeated.
    if (!pl.empty() && pl != l) return "[" + pl + "]" + l;
  }
  return l;
}

std::optional<SwitchNote> noticeIn(const std::vector<routes::Route>& list, const ProxyMap& proxies,
                                   const settings::Settings& s, std::map<std::string, std::string>& lastNode,
                                   SysTime now) {
  std::optional<SwitchNote> note;
  for (const auto& r : list) {
    if (r.Direct) continue;
    std::string cur = currentNode(proxies, r);
    auto it = lastNode.find(r.ID);
    std::string before = it == lastNode.end() ? "" : it->second;
    // Recorded before the filters below, so a move is weighed once. An empty cur is stored too: A,
    // then empty, then B gives no note, since before is empty in the last pass.
    lastNode[r.ID] = cur;
    if (before.empty() || cur.empty() || before == cur || !MovesItself(proxies, r)) continue;
    auto targets = s.TargetsOf(r.ID);
    if (targets.empty()) continue;
    const mihomo::Proxy* left = Find(proxies, before);
    if (!left) continue;
    auto h = left->ResultsFor(targets.front().URL);
    // A last delay of 0 means the test failed; a node without results gives no note.
    if (h.empty() || h.back().delay != 0) continue;
    note = SwitchNote{r.ID, before, cur, now};
  }
  return note;
}

bool switchStale(const SwitchNote& n, const std::vector<routes::Route>& list, const ProxyMap& proxies,
                 const settings::Settings& s, SysTime now) {
  const routes::Route* r = nullptr;
  for (const auto& x : list)
    if (x.ID == n.route) r = &x;
  if (!r || r->Direct) return true;
  if (!Find(proxies, routes::Group(*r))) return true;
  if (!MovesItself(proxies, *r)) return true;
  if (currentNode(proxies, *r) != n.to) return true;
  auto targets = s.TargetsOf(r->ID);
  // Without a test target, or with the left node gone from the core, its recovery can't be seen,
  // so the note stands.
  if (targets.empty()) return false;
  const mihomo::Proxy* left = Find(proxies, n.from);
  if (!left) return false;
  auto last = speed::Last(left->ResultsFor(targets.front().URL), speed::StaleAfter(s), now);
  return last && last->delay > 0;
}

}  // namespace zorel::app
