/*
 * Turns the app's snapshot into the plain fact structs of the mcp module, and wraps App operations
 * in two hosts made of callbacks. The conversions only read what they are given: nodes are indexed
 * by name, each route takes its label and site results from that index, and a node's facts come
 * from the same choice of test. The state host answers queries from the app's current state, while
 * the provider host also adds and removes providers. The callbacks capture the App by reference,
 * so it must outlive both hosts.
 */
#include "app/agent_hosts.h"

#include "mcp/endpoint.h"

#include <algorithm>
#include <map>

#include "app/app.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "app/imported_routing.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "routes/build.h"
#include "routes/services.h"

namespace zorel::app {

namespace {

// The label of a node in the core's naming: the snapshot's display name, else the name cut
// before the provider mark.
std::string LabelOf(const std::string& name, const std::map<std::string, const NodeView*>& nodes) {
  if (auto it = nodes.find(name); it != nodes.end()) return it->second->Display;
  auto mark = name.rfind(config::kNodeMark);
  // The search runs from the end, so a mark occurring earlier in the name stays in the label.
  return mark == std::string::npos ? name : name.substr(0, mark);
}

// A node's test on a route group: the group's own entry (or the default group's, which the
// groups testing the same address share), else the node's last general test.
speed::NodeTest TestOnRoute(const NodeView& n, const std::string& routeID) {
  if (const speed::NodeTest* t = testOf(n, routeID)) return *t;
  return lastTest(n);
}

// The values point into s.Nodes, so the index is valid only while that snapshot lives and its node
// list is unchanged. If two nodes share a name, emplace keeps the first.
std::map<std::string, const NodeView*> NodeIndex(const Snapshot& s) {
  std::map<std::string, const NodeView*> out;
  for (const auto& n : s.Nodes) out.emplace(n.Name, &n);
  return out;
}

}  // namespace

// Keeps the order of s.Routes. The list supplies titles only: a route of the snapshot that it
// lacks falls back to its own Name, and a route found only in the list is not reported.
std::vector<mcp::RouteFacts> routeFacts(const Snapshot& s, const std::vector<routes::Route>& list) {
  auto nodes = NodeIndex(s);
  std::map<std::string, std::string> titles;
  for (const auto& r : list) titles[r.ID] = routes::Title(r);
  std::vector<mcp::RouteFacts> out;
  for (const auto& r : s.Routes) {
    mcp::RouteFacts f;
    f.id = r.ID;
    auto title = titles.find(r.ID);
    f.name = title != titles.end() ? title->second : r.Name;
    f.summary = r.Summary;
    f.direct = r.Direct;
    f.reject = r.Reject;
    f.autoPick = r.Auto;
    f.userRules = r.Mine;
    f.locked = r.Locked;
    f.refused = r.Refused;
    f.unheld = r.Unheld;
    // A direct route, or one with no node chosen, keeps node, label and sites empty.
    if (!r.Direct && !r.Node.empty()) {
      f.node = r.Node;
      f.nodeLabel = LabelOf(r.Node, nodes);
      // An empty main URL leaves out the further sites as well.
      if (!r.Main.URL.empty()) {
        // The main site as the group's node did on it: its test on this group, else its own.
        mcp::SiteFacts main{r.Main.Name, r.Main.URL, std::nullopt, false};
        // When the node is not in the snapshot or has no test, the site is still listed with its
        // delay unset, which keeps "not measured" apart from a delay of 0.
        if (auto it = nodes.find(r.Node); it != nodes.end()) {
          speed::NodeTest t = TestOnRoute(*it->second, r.ID);
          if (t.Tested) {
            // A negative delay is reported as 0: -1 becomes 0, 120 stays 120.
            main.delayMs = std::max<int64_t>(t.Delay, 0);
            main.refusedBySite = t.Refused;
          }
        }
        f.sites.push_back(std::move(main));
        // The further sites, measured through the same node.
        for (size_t i = 1; i < r.Targets.size(); i++) {
          // Index 0 is passed over because the main site has already been pushed, so three targets
          // give three sites in all.
          mcp::SiteFacts site{r.Targets[i].Name, r.Targets[i].URL, std::nullopt, false};
          for (const auto& d : r.Sites)
            if (d.URL == site.url && d.Name == site.name) {
              if (d.Tested) {
                site.delayMs = std::max<int64_t>(d.Delay, 0);
                site.refusedBySite = d.Refused;
              }
              // The first result matching both URL and name settles the site, even if it is
              // untested.
              break;
            }
          f.sites.push_back(std::move(site));
        }
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// The routes of a snapshot, each named by its shown title (in the current language).
std::vector<mcp::RouteFacts> RouteFactsOf(App& a, const Snapshot& s) {
  // Keep the list alive while walking it: a settings change may replace the cached one.
  auto list = a.routes();
  return routeFacts(s, *list);
}

std::vector<mcp::NodeFacts> NodeFactsOf(const Snapshot& s) {
  std::vector<mcp::NodeFacts> out;
  out.reserve(s.Nodes.size());
  // General node listings have no route of their own, so "default" picks the test, with the last
  // general test behind it.
  for (const auto& n : s.Nodes) out.push_back(nodeFacts(n, "default"));
  return out;
}

// Returns a copy, so the caller may pass a temporary snapshot.
std::optional<ProviderView> ViewOf(const Snapshot& s, const std::string& id) {
  for (const auto& p : s.Providers)
    if (p.ID == id) return p;
  return std::nullopt;
}

}  // namespace

// An untested node keeps the delay, refusal and error at their defaults.
mcp::NodeFacts nodeFacts(const NodeView& n, const std::string& routeID) {
  mcp::NodeFacts f;
  f.name = n.Name;
  f.label = n.Display;
  f.provider = n.Provider;
  f.type = n.Type;
  speed::NodeTest t = TestOnRoute(n, routeID);
  if (t.Tested) {
    f.delayMs = std::max<int64_t>(t.Delay, 0);
    f.refusedBySite = t.Refused;
    f.error = t.Error;
  }
  if (n.Where->Place) {
    std::string w = n.Where->Place->Country + " " + n.Where->Place->City + " (" + n.Where->Source + ")";
    // Trimming removes the space left by an empty country: " Oslo (x)" becomes "Oslo (x)".
    f.where = std::string(TrimAsciiSpace(w));
  }
  return f;
}

// The error applyErr fills the single %w, so both translations must keep that placeholder.
Error providerNotAdded(const Error& applyErr) {
  return Errorf(i18n::T("没有添加：加上这个 Provider 后，内核不接受新的配置。%w",
                        "Not added: with this Provider, the core refuses the new config. %w"),
                applyErr);
}

mcp::StateHost stateHost(App& a) {
  mcp::StateHost h;
  h.status = [&a] {
    Snapshot s = a.summary();
    // Settings carried by the snapshot come first, so that policy and IPv6 mode agree with the
    // rest of the answer; the store is read only when there are none.
    settings::Settings set = s.Settings ? *s.Settings : a.settings().Get();
    mcp::StatusFacts f;
    f.state = s.State;
    if (s.FirstIssue) f.issue = ToJson(*s.FirstIssue);
    // The further issues (notes of files kept aside, an import completed at start) reach the
    // status command and the tray's readers as well as the first.
    if (!s.More.empty()) {
      // Built only when there are further issues, so f.more otherwise stays unset.
      Json more = Json::array();
      for (const auto& i : s.More) more.push_back(ToJson(i));
      f.more = std::move(more);
    }
    f.core = ToJson(s.Core);
    f.takeover = ToJson(s.Takeover);
    f.mode = s.Mode;
    f.version = s.Version;
    f.policy = set.MCPPolicy;
    f.headless = a.headless();
    f.routes = RouteFactsOf(a, s);
    f.nodes = s.NodeCount;
    f.providers = static_cast<int64_t>(s.Providers.size());
    f.ipv6Mode = set.IPv6;
    // Read once into a local, so the three IPv6 fields describe the same moment; the traffic
    // totals below are handled alike.
    devnet::IPv6State v6 = a.services().dev->ipv6();
    f.ipv6Usable = v6.Usable;
    f.ipv6Iface = v6.Iface;
    f.ipv6Reason = v6.Reason;
    monitor::Totals t = a.services().monitor->now();
    f.activeConnections = t.Active;
    f.downBps = t.Down;
    f.upBps = t.Up;
    f.todayDown = t.TodayDown;
    f.todayUp = t.TodayUp;
    f.monthDown = t.MonthDown;
    if (auto e = mcp::httpState()) f.http = mcp::HTTPState{e->URL, e->Error, e->Fingerprint};
    return f;
  };
  h.routes = [&a] {
    // One snapshot serves both routes and nodes, so a route's node label matches the node list
    // beside it.
    Snapshot s = a.snapshot();
    mcp::RoutesFacts f{RouteFactsOf(a, s), NodeFactsOf(s), std::nullopt};
    if (s.Imported) f.imported = mcpImported(*s.Imported);
    return f;
  };
  h.settings = [&a] { return a.settings().Get(); };
  h.ruleSets = [&a] {
    std::vector<mcp::RuleSetFacts> out;
    for (const auto& r : routes::Listed(*a.routes()))
      for (const auto& svc : r.Services)
        if (!svc.Source.empty()) {
          // One entry per route and service: a set used by two routes appears twice, with
          // different route IDs. Services without a Source are left out.
          mcp::RuleSetFacts f{svc.Name, r.ID, svc.Source, svc.Off};
          // The lookup goes by service ID, not the name shown. Without a record, the entry keeps
          // stored and the fields below at their defaults.
          if (auto m = a.ruleSets().Get(svc.ID)) {
            f.stored = true;
            f.rules = m->Count;
            f.updatedAt = FormatRFC3339(m->UpdatedAt);
            f.skipped = m->Skipped;
            f.lastError = m->Error;
          }
          out.push_back(std::move(f));
        }
    return out;
  };
  return h;
}

mcp::ProviderHost providerHost(App& a) {
  mcp::ProviderHost h;
  h.providers = [&a] {
    std::vector<mcp::ProviderRef> out;
    for (const auto& p : a.providers().List()) out.push_back({p.ID, p.Name});
    return out;
  };
  h.view = [&a](const std::string& id) -> Json {
    if (auto v = ViewOf(a.snapshot(), id)) return ToJson(*v);
    // An unknown ID yields an empty object, not an error.
    return Json::object();
  };
  h.addSource = [&a](const Context& ctx, const std::string& source) -> Result<Json> {
    auto v = addProvider(a, ctx, source);
    if (!v) return Fail(v.error());
    return ToJson(*v);
  };
  h.addFile = [&a](const Context& ctx, const std::string& path) -> Result<Json> {
    // Taken before anything is added, so a refusal changes nothing. The local lives until the
    // callback returns, spanning both AddFile and the follow-up step.
    auto busy = BusyKey::Take(a, "add");
    if (!busy) return Fail(busy.error());
    auto p = a.providers().AddFile(ctx, path);
    if (!p) return Fail(p.error());
    // Runs only once AddFile has succeeded, and its failure becomes the failure of the whole call.
    auto v = afterProviderAdded(a, *p);
    if (!v) return Fail(v.error());
    return ToJson(*v);
  };
  h.remove = [&a](const std::string& id) -> Status { return deleteProvider(a, id); };
  return h;
}

}  // namespace zorel::app
