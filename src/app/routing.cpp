// The current route list, the provider node lists of route groups, and the group choices in
// the core.
#include <algorithm>

#include "app/app.h"
#include "app/imported_routing.h"
#include "base/log.h"
#include "config/input.h"

namespace zorel::app {

using namespace std::chrono_literals;

routes::Plan coreView(const routes::Plan& p) {
  routes::Plan c = p.Clone();
  for (auto& g : c.Groups) {
    g.Name.clear();
    g.Policy.Fixed.clear();
    g.Policy.DownloadEvery = 0;
    g.Policy.Mode = (g.Policy.Mode == "order" || !g.Policy.Order.empty()) ? "order" : "";
  }
  for (auto& s : c.Services) s.Name.clear();
  return c;
}

bool routingCoreSame(const routes::Plan& a, const routes::Plan& b) { return coreView(a) == coreView(b); }

bool inScope(const std::string& name, const std::string& provider, const std::string& region,
             const routes::Policy& p) {
  auto listed = [](const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  if (!p.Providers.empty() && listed(p.Providers, provider) == p.ExceptProviders) return false;
  if (!p.Regions.empty() && !listed(p.Regions, region)) return false;
  if (p.Nodes.empty()) return true;
  return listed(p.Nodes, name) != p.ExceptNodes;
}

std::shared_ptr<const std::vector<routes::Route>> App::routes() {
  uint64_t gen = settings_->Gen();
  std::lock_guard lock(routesMu_);
  if (!routesNow_ || routesNow_->empty() || gen != routesAt_) {
    // The generation is read before the settings, so a change in between only rebuilds again.
    settings::Settings s = settings_->Get();
    // While a provider's configuration routes, the route list is made from its rules.
    if (auto imp = importedFor(*this, s)) routesNow_ = std::make_shared<const std::vector<routes::Route>>(imp->Routes());
    else routesNow_ = std::make_shared<const std::vector<routes::Route>>(routes::Build(s.Routing, s.Rules));
    routesAt_ = gen;
  }
  return routesNow_;
}

void App::dropRoutes() {
  std::lock_guard lock(routesMu_);
  routesNow_.reset();
}

std::vector<std::string> App::fileNodes() {
  std::vector<std::string> out;
  for (const auto& p : providers_->List()) {
    if (!p.Enabled) continue;
    for (const auto& n : providers_->Names(p.ID)) {
      if (std::binary_search(p.Hidden.begin(), p.Hidden.end(), n)) continue;
      out.push_back(config::CoreNodeName(n, p.ID));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::pair<App::NodeMaps, App::NodeMaps> App::nodeLists(const std::vector<routes::Route>& list) {
  NodeMaps ranges, orders;
  std::vector<std::string> nodes;
  bool haveNodes = false;
  auto all = [&]() -> const std::vector<std::string>& {
    if (!haveNodes) {
      nodes = fileNodes();
      haveNodes = true;
    }
    return nodes;
  };
  for (const auto& r : list) {
    bool choosing = r.NodeGroups() || (r.ID == "default" && r.Policy.Direct);
    if (!choosing) continue;
    if (r.Policy.Scoped()) {
      std::vector<std::string> kept;
      for (const auto& name : all()) {
        auto mark = name.rfind(config::kNodeMark);
        std::string shown = mark == std::string::npos ? name : name.substr(0, mark);
        std::string region = svc_.tests->guessCountry(name, shown);
        if (inScope(name, config::ProviderOfNode(name), region, r.Policy)) kept.push_back(name);
      }
      ranges[r.ID] = std::move(kept);
    }
    if (r.Policy.Mode == "order" || !r.Policy.Order.empty()) {
      std::vector<std::string> kept;
      for (const auto& e : r.Policy.Order)
        if (std::binary_search(all().begin(), all().end(), e)) kept.push_back(e);
      orders[r.ID] = std::move(kept);
    }
  }
  return {std::move(ranges), std::move(orders)};
}

void App::adoptSelections() {
  settings::Settings s = settings_->Get();
  auto list = routes::Build(s.Routing, s.Rules);
  // Policy() reports "auto" for an empty mode; look at the stored entry itself.
  auto stored = [](const routes::Plan& plan, const std::string& id) -> std::string {
    for (const auto& g : plan.Groups)
      if (g.ID == id) return g.Policy.Mode;
    return "";
  };
  bool any = false;
  for (const auto& r : list)
    if (!r.Direct && !r.Follows() && stored(s.Routing, r.ID).empty()) any = true;
  if (!any) return;
  std::map<std::string, mihomo::Proxy> proxies;
  auto st = coreCall(3s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto r = c.Proxies(ctx);
    if (!r) return Fail(r.error());
    proxies = std::move(*r);
    return Ok();
  });
  if (!st) return;
  (void)settings_->Adopt([&](settings::Settings& cur) {
    for (const auto& r : list) {
      if (r.Direct || r.Follows() || !stored(cur.Routing, r.ID).empty()) continue;
      routes::GroupConf* g = cur.Routing.group(r.ID);
      if (!g) continue;
      std::string name = routes::Group(r);
      auto it = proxies.find(name);
      if (it != proxies.end() && !it->second.now.empty() && !it->second.now.starts_with(r.Name + "\u00b7")) {
        g->Policy.Follow = false;
        g->Policy.Mode = "fixed";
        g->Policy.Fixed = it->second.now;
      } else {
        g->Policy.Mode = "auto";
      }
    }
  });
}

Status App::followPolicies() {
  auto list = routes();
  return coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto fetched = c.Proxies(ctx);
    if (!fetched) return Fail(fetched.error());
    std::optional<Error> first;
    for (const auto& r : *list) {
      bool choosing = r.NodeGroups() || (r.ID == "default" && r.Policy.Direct);
      if (!choosing) continue;
      std::string name = routes::Group(r);
      auto it = fetched->find(name);
      if (it == fetched->end()) continue;
      std::string want;
      if (r.Policy.Mode == "fixed" && !r.Policy.Fixed.empty()) want = r.Policy.Fixed;
      else if (r.Policy.Mode == "order") want = routes::Backup(r);
      else want = routes::Auto(r);
      if (auto pick = svc_.tests->downloadWant(r.ID); !pick.empty()) want = pick;
      const auto& g = it->second;
      if (g.now == want || std::find(g.all.begin(), g.all.end(), want) == g.all.end()) continue;
      if (auto st = c.Select(ctx, name, want); !st && !first) first = st.error();
    }
    if (first) return Fail(*first);
    return Ok();
  });
}

}  // namespace zorel::app
