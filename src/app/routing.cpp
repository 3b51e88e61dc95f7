// The current route list, the provider node lists of route groups, and the group choices in
// the core.
#include <algorithm>

#include "app/app.h"
#include "app/imported_routing.h"
#include "base/log.h"
#include "base/strings.h"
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
  if (!p.FromProvider(provider)) return false;
  if (!p.Regions.empty() && !listed(p.Regions, region)) return false;
  return p.PicksAllow(name);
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

namespace {

// The mode a route group has stored (Policy() reports "auto" for an empty one).
std::string storedMode(const routes::Plan& plan, const std::string& id) {
  for (const auto& g : plan.Groups)
    if (g.ID == id) return g.Policy.Mode;
  return "";
}

}  // namespace

bool App::selectionsToAdopt() {
  // While a provider's configuration routes, the core's groups are its own, not the plan's.
  if (importedConfig(*this)) return false;
  settings::Settings s = settings_->Get();
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    if (!r.Direct && !r.Follows() && storedMode(s.Routing, r.ID).empty()) return true;
  return false;
}

bool App::adoptSelections(const ProxyMap& proxies) {
  if (!selectionsToAdopt()) return false;
  settings::Settings s = settings_->Get();
  auto list = routes::Build(s.Routing, s.Rules);
  auto stored = storedMode;
  (void)settings_->Adopt([&](settings::Settings& cur) {
    for (const auto& r : list) {
      if (r.Direct || r.Follows() || !stored(cur.Routing, r.ID).empty()) continue;
      routes::GroupConf* g = cur.Routing.group(r.ID);
      if (!g) continue;
      std::string name = routes::Group(r);
      auto it = proxies.find(name);
      if (it != proxies.end() && !it->second.now.empty() && !it->second.now.str().starts_with(r.Name + "\u00b7")) {
        g->Policy.Follow = false;
        g->Policy.Mode = "fixed";
        g->Policy.Fixed = it->second.now;
      } else {
        g->Policy.Mode = "auto";
      }
    }
  });
  return true;
}

Status App::followPolicies(ProxyMap* known, const std::vector<std::string>* picked) {
  // An imported configuration's groups choose as it says, or as the user picks in them.
  if (importedConfig(*this)) return Ok();
  auto list = routes();
  // Without the core's state at hand (an apply's read), it is read here: only a group the
  // core has, whose member is not the wanted one and that lists the wanted one, is told.
  // The read and the selections share one 5-second call.
  ProxyMap read;
  bool own = !known;
  std::unique_lock whole(wholeReadMu_, std::defer_lock);
  if (own) whole.lock();  // one whole read at a time
  std::vector<std::pair<std::string, std::string>> moved;
  Status st = coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    if (own) {
      auto r = c.Proxies(ctx);
      whole.unlock();
      if (!r) return Fail(r.error());
      read = std::move(*r);
      known = &read;
    }
    // The download picks judge against what was just read, with the nodes the providers'
    // lists name that the core's answer lacks.
    ProxyMap merged = *known;
    {
      std::vector<ProxyMap::value_type> lacking;
      std::lock_guard lock(mu_);
      if (nodeHome_ && proxies_)
        nodeHome_->each([&](std::string_view name, const std::string&) {
          if (merged.count(name)) return;
          if (auto it = proxies_->find(name); it != proxies_->end()) {
            mihomo::Proxy p = it->second;
            p.detach();
            lacking.emplace_back(std::string(name), std::move(p));
          }
        });
      merged.addMissing(std::move(lacking));
    }
    settings::Settings s = settings().Get();
    // The member each choosing group should have.
    struct Want {
      std::string name, member;
    };
    std::vector<Want> wants;
    for (const auto& r : *list) {
      bool choosing = r.NodeGroups() || (r.ID == "default" && r.Policy.Direct);
      if (!choosing) continue;
      std::string name = routes::Group(r);
      auto it = known->find(name);
      if (it == known->end()) continue;
      std::string want;
      if (r.Policy.Mode == "fixed" && !r.Policy.Fixed.empty()) want = r.Policy.Fixed;
      else if (r.Policy.Mode == "order") want = routes::Backup(r);
      else want = routes::Auto(r);
      if (auto pick = svc_.tests->downloadWant(merged, r, s); !pick.empty()) want = pick;
      const auto& g = it->second;
      if (g.now == want) continue;
      // A group that lacks the member is left alone, unless it was just picked for: then the
      // core is asked all the same, so that its refusal is the change's error and the pick
      // does not read as done.
      bool just = picked && std::find(picked->begin(), picked->end(), r.ID) != picked->end();
      if (!just && std::find(g.all.begin(), g.all.end(), want) == g.all.end()) continue;
      wants.push_back({std::move(name), std::move(want)});
    }
    std::optional<Error> first;
    for (const auto& w : wants) {
      auto sel = c.Select(ctx, w.name, w.member);
      if (sel) moved.emplace_back(w.name, w.member);
      else if (!first) first = sel.error().Wrap("select " + w.member + " in " + w.name);
    }
    if (first) return Fail(*first);
    return Ok();
  });
  if (whole.owns_lock()) whole.unlock();
  if (moved.empty()) return st;
  if (own) {
    noteSelections(moved);
  } else {
    for (const auto& [name, want] : moved)
      if (auto it = known->find(name); it != known->end()) it->second.now = want;
  }
  return st;
}

void App::noteSelections(const std::vector<std::pair<std::string, std::string>>& moved) {
  // The state the snapshot shows takes the selections at once, without a read.
  {
    std::lock_guard lock(mu_);
    movedLately_ = moved;
    movedAt_ = std::chrono::steady_clock::now();
  }
  for (int tries = 0; tries < 3; tries++) {
    std::shared_ptr<const ProxyMap> cur;
    {
      std::lock_guard lock(mu_);
      cur = proxies_;
    }
    bool differs = false;
    for (const auto& [name, want] : moved)
      if (auto it = cur->find(name); it != cur->end() && it->second.now != want) differs = true;
    if (!differs) return;
    auto next = std::make_shared<ProxyMap>(*cur);
    for (const auto& [name, want] : moved)
      if (auto it = next->find(name); it != next->end()) it->second.now = want;
    std::lock_guard lock(mu_);
    if (proxies_ != cur) continue;  // a read came in meanwhile: look at it
    proxies_ = std::move(next);
    return;
  }
}

}  // namespace zorel::app
