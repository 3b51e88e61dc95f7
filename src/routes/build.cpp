/*
 * Turns a plan and the user's rules into routes, and routes into the rule list for the core. Build
 * fills each route with its services and live built-in rules; Lines flattens the routes into
 * ordered lines; CoreRules appends the targets and the final MATCH. Order carries the meaning,
 * since the core takes the first rule that matches. Lines doesn't check whether a user rule's
 * service is switched off, so that filtering is left to Active. The route "default" takes whatever
 * has no other place and is listed last.
 */
#include "routes/build.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "routes/services.h"
#include "routes/text.h"
#include "routes/user_rule.h"

namespace zorel::routes {

using i18n::T;

// ---- built values ----

std::string Rule::Shown() const {
  if (Kind == "port") return portShown(Value);
  if (Kind == "suffix") return "*." + Value;
  return Value;
}

// A switched-off service yields nothing, whatever its rules' own flags say.
std::vector<Rule> Service::Live() const {
  std::vector<Rule> out;
  if (Off) return out;
  for (const auto& r : Rules)
    if (!r.Off) out.push_back(r);
  return out;
}

// Reverses the placing done in Build: the ID of a Mine service is made up there, so the rule
// carries an empty Service instead, which leads back to the same place.
UserRule User(const Rule& rule, const Service& service) {
  return UserRule{.Kind = rule.Kind,
                  .Value = rule.Value,
                  .Route = service.Group,
                  .Service = service.Mine ? std::string() : service.ID,
                  .Resolve = rule.Resolve};
}

bool Route::Follows() const { return Policy.Follow && !Policy.Direct && !Locked; }

// A route that is direct, or that follows default and may do so, answers false. The exception is
// default itself, which answers true even under a direct policy.
bool Route::NodeGroups() const {
  return (!Direct && !(Follows() && CanFollow(ID))) || (ID == "default" && Policy.Direct);
}

bool Route::OwnExit() const { return Policy.Direct && !Fixed(ID); }

Json EncodeRoute(const Route& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["name"] = r.Name;
  j["color"] = r.Color;
  j["summary"] = r.Summary;
  j["direct"] = r.Direct;
  // Written only when set, so a reader has to take a missing key as false.
  if (r.Reject) j["reject"] = true;
  return j;
}

std::string Group(const Route& r) { return r.Name; }
std::string Auto(const Route& r) { return r.Name + "·自动"; }
std::string Backup(const Route& r) { return r.Name + "·备用"; }
std::string BackupStep(const Route& r, int step) { return Sprintf("%s·备用·%d", r.Name, step); }
// Auto, Backup and BackupStep all begin with the route's name and "·", so this one prefix covers
// them; a change to their form must keep it.
bool Internal(const Route& r, std::string_view member) { return hasPrefix(member, r.Name + "·"); }

std::string Line::Core() const {
  // The 11 characters are ",no-resolve". Without them the core may look up a domain's address to
  // test the rule: "GEOIP,cn,no-resolve" becomes "GEOIP,cn". Text itself keeps the option.
  if (Resolve && hasSuffix(Text, ",no-resolve")) return Text.substr(0, Text.size() - 11);
  return Text;
}

std::string MineID(std::string_view group) { return "mine:" + std::string(group); }

// ---- Build ----

namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The pointer leads into the vector and is good only until routes are added or removed; Build asks
// for it once all routes are in place.
Route* findRoute(std::vector<Route>& routes, std::string_view id) {
  for (auto& r : routes)
    if (r.ID == id) return &r;
  return nullptr;
}

}  // namespace

std::vector<Route> Build(const Plan& plan, const std::vector<UserRule>& rules) {
  std::vector<Route> tmpl = Template();
  std::vector<Route> routes;
  for (const GroupConf& g : plan.groups()) {
    Route r;
    auto t = std::find_if(tmpl.begin(), tmpl.end(), [&](const Route& x) { return x.ID == g.ID; });
    if (t != tmpl.end()) {
      r = Route{.ID = t->ID, .Name = t->Name, .Color = t->Color, .Summary = t->Summary, .Direct = t->Direct, .Reject = t->Reject};
    } else {
      // An ID the template doesn't know becomes a custom route with the ID as its name.
      r = Route{.ID = g.ID, .Name = g.ID, .Custom = true};
    }
    // The plan's name goes into Label only. Name, from which Group and Auto form their names,
    // stays as it is, so renaming a group leaves those unchanged.
    r.Label = g.Name;
    r.Policy = g.Policy.clone();
    if (r.Policy.Mode.empty()) r.Policy.Mode = "auto";
    if (g.Policy.Direct && ChoosesExit(g.ID)) r.Direct = true;
    r.Locked = g.Locked && Lockable(g.ID);
    routes.push_back(std::move(r));
  }

  // Runs after the loop above because default may stand anywhere in the plan and its Direct must
  // be settled first. A following route takes over default's value, true or false; a locked one
  // keeps its own.
  if (const Route* def = findRoute(routes, "default")) {
    bool direct = def->Direct;
    for (auto& r : routes)
      if (r.Follows() && CanFollow(r.ID)) r.Direct = direct;
  }

  // An unknown group falls back to default; the result is null only when there is no default
  // either.
  auto routeOr = [&](std::string_view id) -> Route* {
    Route* r = findRoute(routes, id);
    return r ? r : findRoute(routes, "default");
  };
  // IDs of routes whose services may differ from the template's, so that its fixed summary no
  // longer fits and is rewritten at the end.
  std::set<std::string> marked;

  for (const builtin& b : builtins()) {
    ServiceConf entry = plan.findService(b.id);
    std::string gid = entry.Group.empty() ? b.group : entry.Group;
    Route* route = routeOr(gid);
    if (!route) continue;  // no default route either: nowhere to put it
    // A moved service alters two routes, the one that gains it and the one that loses it.
    if (route->ID != b.group) {
      marked.insert(route->ID);
      marked.insert(b.group);
    }
    if (entry.Off) marked.insert(route->ID);
    Service s{.ID = b.id,
              .Name = b.name,
              .Group = route->ID,
              .Builtin = true,
              .Off = entry.Off,
              .Changed = entry.Off || route->ID != b.group || !entry.OffRules.empty() || !entry.ResolveRules.empty(),
              .Except = b.except};
    for (const auto& text : b.rules) {
      Rule rule = ruleOf(text);
      rule.Builtin = true;
      // Rules are switched off by their full text, so rewording a built-in rule detaches it from
      // the choices stored in a plan.
      rule.Off = contains(entry.OffRules, text);
      rule.Resolve = Resolvable(rule.Kind) && contains(entry.ResolveRules, text);
      s.Rules.push_back(std::move(rule));
    }
    route->Services.push_back(std::move(s));
  }

  for (const ServiceConf& entry : plan.Services) {
    if (!entry.Custom) continue;
    Route* route = routeOr(entry.Group);
    if (!route) continue;
    marked.insert(route->ID);
    route->Services.push_back(
        Service{.ID = entry.ID, .Name = entry.Name, .Group = route->ID, .Off = entry.Off, .Source = entry.Source});
  }

  // Must come after all other services: the next loop takes the last service of a route as the
  // Mine one.
  for (auto& r : routes) r.Services.push_back(Service{.ID = MineID(r.ID), .Group = r.ID, .Mine = true});

  for (const UserRule& ur : rules) {
    Route* route = findRoute(routes, ur.Route);
    if (!route) continue;
    // A rule naming a service that this route doesn't have stays with the Mine service. Only rules
    // are added in this loop, never services, so the pointer remains valid.
    Service* svc = &route->Services.back();
    if (!ur.Service.empty())
      for (auto& s : route->Services)
        if (s.ID == ur.Service) {
          svc = &s;
          break;
        }
    svc->Rules.push_back(Rule{.Text = ur.Mihomo(), .Kind = ur.Kind, .Value = ur.Value, .Resolve = ur.Resolve && Resolvable(ur.Kind)});
    if (svc->Builtin) svc->Changed = true;
  }

  for (auto& r : routes) {
    std::vector<std::string> names;
    for (const auto& s : r.Services) {
      if (s.Off) continue;
      if (s.Builtin || !s.Mine) names.push_back(ServiceTitle(s));
      // Only live built-in rules are copied to the route. Lines takes the user's rules from its
      // own argument, so copying them here would emit them twice.
      if (s.Builtin)
        for (const auto& rule : s.Live())
          if (rule.Builtin) r.Rules.push_back(rule.Text);
    }
    if (r.ID == "default") continue;
    if (r.Custom || marked.count(r.ID)) {
      if (names.empty()) {
        r.Summary = std::string(T("还没有服务", "No services yet"));
      } else {
        // At most three names are shown: five services give the first three and "and more".
        std::vector<std::string> first(names.begin(), names.begin() + std::min<size_t>(3, names.size()));
        r.Summary = Join(first, " · ");
        if (names.size() > 3) r.Summary += T(" 等", " and more");
      }
    }
  }
  return routes;
}

// Drops rules whose route is gone, unlisted ones, and those of a switched-off service. A rule
// whose service isn't found is kept, in line with Build, which puts it under Mine.
std::vector<UserRule> Active(const std::vector<Route>& routes, const std::vector<UserRule>& rules) {
  std::vector<UserRule> out;
  for (const auto& ur : rules) {
    auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.ID == ur.Route; });
    if (route == routes.end()) continue;
    if (ur.Unlisted()) continue;
    bool off = false;
    for (const auto& s : route->Services)
      if (s.ID == ur.Service) {
        off = s.Off;
        break;
      }
    if (!off) out.push_back(ur);
  }
  return out;
}

// Starts at 1, so routes without built-in rules still give 1. User rules, exceptions and rule sets
// aren't counted.
int Count(const std::vector<Route>& routes) {
  int n = 1;
  for (const auto& r : routes) n += static_cast<int>(r.Rules.size());
  return n;
}

bool AnyLocked(const std::vector<Route>& routes) {
  return std::any_of(routes.begin(), routes.end(), [](const Route& r) { return r.Locked; });
}

// The source must not be empty: services without one hold an empty Source, and the first of them
// would match.
std::optional<Service> FindSource(const std::vector<Route>& routes, std::string_view source) {
  for (const auto& r : routes)
    for (const auto& s : r.Services)
      if (s.Source == source) return s;
  return std::nullopt;
}

// ---- compiling ----

std::vector<Route> Listed(const std::vector<Route>& routes) {
  // Two passes keep the other routes in their order and put default behind them, so its own rules
  // are tried last.
  std::vector<Route> out;
  for (const auto& r : routes)
    if (r.ID != "default") out.push_back(r);
  for (const auto& r : routes)
    if (r.ID == "default") out.push_back(r);
  return out;
}

// Sort key of a rule, smaller first: the kind, then the more specific value. The negative length
// puts the suffix "a.co" at {1, -4} ahead of "co" at {1, -2}, and a /24 range at {4, -24} comes
// before a /8 at {4, -8}.
std::pair<int, int> rank(std::string_view text) {
  size_t comma = text.find(',');
  std::string_view type = text.substr(0, comma);
  std::string_view value;
  if (comma != std::string_view::npos) {
    value = text.substr(comma + 1);
    // Cuts off options behind the value, such as "no-resolve", which would otherwise count towards
    // its length.
    value = value.substr(0, value.find(','));
  }
  if (hasPrefix(type, "PROCESS-")) return {-1, 0};
  if (type == "DOMAIN") return {0, 0};
  if (type == "DOMAIN-SUFFIX") return {1, -static_cast<int>(value.size())};
  if (type == "DOMAIN-KEYWORD") return {2, -static_cast<int>(value.size())};
  if (type == "GEOSITE") return {3, 0};
  if (type == "IP-CIDR" || type == "IP-CIDR6") {
    int bits = 0;
    size_t slash = value.find('/');
    if (slash != std::string_view::npos) {
      std::string_view digits = value.substr(slash + 1);
      // At most three digits, so the sum can't overflow. An unreadable prefix length counts as 0
      // and sorts behind the narrower ranges.
      bool ok = !digits.empty() && digits.size() <= 3;
      int v = 0;
      for (size_t i = 0; ok && i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') ok = false;
        else v = v * 10 + (digits[i] - '0');
      }
      if (ok) bits = v;
    }
    return {4, -bits};
  }
  return {5, 0};
}

// Sorts in place and returns the same vector. The sort is stable, so rules of equal rank keep the
// order they were given in.
std::vector<Line>& sorted(std::vector<Line>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return rank(a.Text) < rank(b.Text); });
  return lines;
}

std::vector<std::string> ExceptLines(const Service& s) {
  std::vector<std::string> out;
  if (s.Off) return out;
  for (const auto& d : s.Except) out.push_back("DOMAIN-SUFFIX," + d);
  return out;
}

bool liveSet(const Service& s) { return !s.Source.empty() && !s.Off; }

std::string RuleSetProvider(std::string_view serviceID) { return "rs-" + std::string(serviceID); }

// Each route gives its user rules, then exceptions, built-in rules and rule sets. Sorting happens
// within the user's and the built-in block only, so a broad user rule still comes before a narrow
// built-in one.
std::vector<Line> Lines(const std::vector<Route>& routes, const std::vector<UserRule>& rules) {
  std::vector<Line> out;
  for (const Route& r : Listed(routes)) {
    std::vector<Line> user;
    for (const auto& ur : rules)
      if (ur.Route == r.ID)
        user.push_back(Line{.Text = ur.Mihomo(), .Route = r.ID, .Mine = true, .Resolve = ur.Resolve && Resolvable(ur.Kind)});
    sorted(user);
    out.insert(out.end(), user.begin(), user.end());

    // Exceptions point at default and stand before the built-in rules, so an excepted domain is
    // sent there before a wider rule of this route can catch it.
    for (const auto& s : r.Services)
      for (const auto& text : ExceptLines(s)) out.push_back(Line{.Text = text, .Route = "default"});

    // The route's Rules are bare texts, so the resolve choice is gathered again from the services
    // and matched by text.
    std::vector<std::string> resolve;
    for (const auto& s : r.Services)
      for (const auto& rule : s.Live())
        if (rule.Builtin && rule.Resolve) resolve.push_back(rule.Text);
    std::vector<Line> builtin;
    for (const auto& text : r.Rules)
      builtin.push_back(Line{.Text = text, .Route = r.ID, .Resolve = contains(resolve, text)});
    sorted(builtin);
    out.insert(out.end(), builtin.begin(), builtin.end());

    // Resolve stays false on these lines, so Core leaves their ",no-resolve" in place.
    for (const auto& s : r.Services)
      if (liveSet(s))
        out.push_back(Line{.Text = "RULE-SET," + RuleSetProvider(s.ID) + ",no-resolve", .Route = r.ID, .Set = s.ID});
  }
  return out;
}

// The target belongs before the option: "GEOIP,cn,no-resolve" with target P becomes
// "GEOIP,cn,P,no-resolve", while "DOMAIN,a.co" becomes "DOMAIN,a.co,P".
std::string WithTarget(std::string_view core, std::string_view target) {
  constexpr std::string_view kNoResolve = ",no-resolve";
  if (hasSuffix(core, kNoResolve))
    return std::string(core.substr(0, core.size() - kNoResolve.size())) + "," + std::string(target) +
           std::string(kNoResolve);
  return std::string(core) + "," + std::string(target);
}

// Goes by Reject and the ID, not by Direct: another route that is set to direct still points at
// its own group.
std::string CoreTarget(const Route& r) {
  if (r.Reject) return "REJECT";
  if (r.ID == "direct") return "DIRECT";
  return Group(r);
}

std::vector<std::string> CoreRules(const std::vector<Line>& lines,
                                   const std::function<std::string(std::string_view route)>& targetOf) {
  std::vector<std::string> out;
  out.reserve(lines.size() + 1);
  for (const auto& l : lines) out.push_back(WithTarget(l.Core(), targetOf(l.Route)));
  // MATCH accepts everything, so it has to be the last line; a rule behind it would never be
  // reached.
  out.push_back("MATCH," + targetOf("default"));
  return out;
}

std::vector<std::string> CoreRules(const std::vector<Route>& routes, const std::vector<Line>& lines) {
  return CoreRules(lines, [&](std::string_view id) {
    for (const auto& r : routes)
      if (r.ID == id) return CoreTarget(r);
    // A line whose route isn't in the list goes out directly, and so does MATCH when there is no
    // default route.
    return std::string("DIRECT");
  });
}

// Passes over built-in rules that are switched off themselves, but still finds a rule whose whole
// service is off. The first service holding the text is returned as a copy.
std::optional<Service> FindRule(const std::vector<Route>& routes, std::string_view text) {
  for (const auto& r : routes)
    for (const auto& s : r.Services)
      for (const auto& rule : s.Rules)
        if (rule.Text == text && !(rule.Builtin && rule.Off)) return s;
  return std::nullopt;
}

}  // namespace zorel::routes
