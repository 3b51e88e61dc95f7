/*
 * Completes the user's plan of groups and services and turns it, the user rules and the targets
 * into JSON and back. Plan::groups computes the full group list without changing the plan; ensure
 * stores that list, and group calls ensure first so that a caller can edit a group that was only
 * implied. The predicates on ids say what the special groups permit, and newAt relies on Fixed to
 * place additions. Encoders leave out optional fields that are empty or false, and list decoders
 * skip entries of the wrong type.
 */
#include "routes/model.h"

#include <algorithm>

namespace zorel::routes {

namespace {

// The template's group ids in template order.
constexpr std::string_view kTemplateOrder[] = {"default", "reject", "ai", "media", "dev", "direct"};
// What a plan written before `seen` existed counts as having met.
constexpr std::string_view kEarlierDefaults[] = {"default", "ai", "media", "dev", "direct", "reject"};

bool containsInModel(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// ---- predicates ----

bool Fixed(std::string_view id) { return id == "default" || id == "direct" || id == "reject"; }
bool Movable(std::string_view id) { return id != "default"; }
bool ChoosesExit(std::string_view id) { return id != "direct" && id != "reject"; }
// Comes down to the same ids as Lockable: all but default, direct and reject.
bool CanFollow(std::string_view id) { return ChoosesExit(id) && id != "default"; }
bool Lockable(std::string_view id) { return !Fixed(id); }

// An unset Mode counts as "auto", as it does in Plan::Policy. Following another group rules this
// out even with an interval set.
bool Policy::ByDownload() const { return (Mode.empty() || Mode == "auto") && DownloadEvery > 0 && !Follow; }

// The Except flags do not count here, since without a list they change nothing.
bool Policy::Scoped() const { return !Regions.empty() || !Providers.empty() || !Nodes.empty(); }

bool Policy::FromProvider(std::string_view provider) const {
  if (Providers.empty()) return true;
  // The inequality flips the meaning of the list: with Providers {"a"}, "a" passes and "b" does
  // not; with ExceptProviders set it is the reverse. An empty list has already let everything
  // through, whatever the flag.
  return containsInModel(Providers, provider) != ExceptProviders;
}

// Works like FromProvider, over node names; Regions are not checked by either.
bool Policy::PicksAllow(std::string_view node) const {
  if (Nodes.empty()) return true;
  return containsInModel(Nodes, node) != ExceptNodes;
}

// ---- group lists ----

bool hasGroup(const std::vector<GroupConf>& groups, std::string_view id) {
  return std::any_of(groups.begin(), groups.end(), [&](const GroupConf& g) { return g.ID == id; });
}

// The place for a new group is right behind the last group that is not fixed: for default, reject,
// ai, direct it is 3, in front of direct. If all groups are fixed it is the place of direct, or
// the end when that is missing too.
size_t newAt(const std::vector<GroupConf>& groups) {
  size_t at = groups.size();
  while (at > 0 && Fixed(groups[at - 1].ID)) at--;
  if (at > 0) return at;
  for (size_t i = 0; i < groups.size(); i++)
    if (groups[i].ID == "direct") return i;
  return groups.size();
}

// Missing fixed groups go to the end; those present keep their place, so a second pass adds
// nothing.
std::vector<GroupConf> withFixed(std::vector<GroupConf> groups) {
  for (auto id : kFixedGroups)
    if (!hasGroup(groups, id)) groups.push_back(GroupConf{.ID = std::string(id)});
  return groups;
}

std::vector<GroupConf> Plan::groups() const {
  std::vector<GroupConf> list;
  if (Groups.empty()) {
    for (auto id : kTemplateOrder) list.push_back(GroupConf{.ID = std::string(id)});
    return withFixed(std::move(list));
  }
  list = Groups;
  std::vector<std::string> seen = Seen;
  // An empty Seen must not read as "met nothing", or template groups the user had removed would
  // come back.
  if (seen.empty()) seen.assign(std::begin(kEarlierDefaults), std::end(kEarlierDefaults));
  for (auto id : kTemplateOrder) {
    // Only a template group the plan has never met is inserted. One that is in seen but not in the
    // list was removed and stays away; fixed ones are left to withFixed.
    if (containsInModel(seen, id) || hasGroup(list, id) || Fixed(id)) continue;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(newAt(list)), GroupConf{.ID = std::string(id)});
  }
  return withFixed(std::move(list));
}

void Plan::ensure() {
  Groups = groups();
  // The comparison minds the order, and the two lists differ in it, so Seen is written. From then
  // on groups() leaves out a template group that is removed from Groups.
  if (!std::equal(std::begin(kTemplateOrder), std::end(kTemplateOrder), std::begin(kEarlierDefaults),
                  std::end(kEarlierDefaults)))
    Seen.assign(std::begin(kTemplateOrder), std::end(kTemplateOrder));
}

// Returns null for an unknown id. The pointer leads into Groups, which ensure replaces, so it must
// not be kept across another call of group or ensure.
GroupConf* Plan::group(std::string_view id) {
  ensure();
  for (auto& g : Groups)
    if (g.ID == id) return &g;
  return nullptr;
}

// Drops entries that change nothing about a built-in service, such as one service() added and
// nobody filled in. Name and Source alone do not keep an entry; Custom does.
void Plan::tidy() {
  std::erase_if(Services, [](const ServiceConf& s) {
    return !s.Custom && s.Group.empty() && !s.Off && s.OffRules.empty() && s.ResolveRules.empty();
  });
}

// Adds an entry for an unknown id, so even a lookup can grow the plan; use findService just to
// read. The reference is good only until Services next grows or is tidied.
ServiceConf& Plan::service(std::string_view id) {
  for (auto& s : Services)
    if (s.ID == id) return s;
  Services.push_back(ServiceConf{.ID = std::string(id)});
  return Services.back();
}

// Gives a copy, with an empty ID when the plan has no entry.
ServiceConf Plan::findService(std::string_view id) const {
  for (const auto& s : Services)
    if (s.ID == id) return s;
  return {};
}

// Reads the stored Groups without completing them: a group missing there gets the default policy,
// the same one groups() would give it. The return type is qualified because the method's name
// hides the type inside the class.
routes::Policy Plan::Policy(std::string_view id) const {
  routes::Policy p;
  for (const auto& g : Groups)
    if (g.ID == id) {
      p = g.Policy;
      break;
    }
  // Fills in the mode on the copy only, so the plan still stores it as unset.
  if (p.Mode.empty()) p.Mode = "auto";
  return p;
}

// ---- JSON ----

namespace {

// A missing key or a value that is no array gives an empty list, and elements that are not strings
// are dropped.
std::vector<std::string> getStrings(const Json& j, std::string_view key) {
  std::vector<std::string> out;
  const Json* v = FindFold(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// An empty list is left out, which getStrings reads back as empty, so nothing is lost.
void putStrings(Json& j, const char* key, const std::vector<std::string>& list) {
  if (!list.empty()) j[key] = list;
}
void putString(Json& j, const char* key, const std::string& s) {
  if (!s.empty()) j[key] = s;
}
void putBool(Json& j, const char* key, bool b) {
  if (b) j[key] = true;
}

// Accepts null for a missing key. Entries that are not objects are skipped, so one bad entry does
// not cost the rest of the list.
template <class T, class F>
std::vector<T> decodeList(const Json* v, F decode) {
  std::vector<T> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v)
    if (e.is_object()) out.push_back(decode(e));
  return out;
}

}  // namespace

// The keys must stay the same as in DecodePolicy, or a saved setting is lost on the next load.
Json EncodePolicy(const routes::Policy& p) {
  Json j = Json::object();
  putString(j, "mode", p.Mode);
  putStrings(j, "regions", p.Regions);
  putStrings(j, "providers", p.Providers);
  putBool(j, "exceptProviders", p.ExceptProviders);
  putStrings(j, "nodes", p.Nodes);
  putBool(j, "exceptNodes", p.ExceptNodes);
  if (p.DownloadEvery != 0) j["downloadEvery"] = p.DownloadEvery;
  putStrings(j, "order", p.Order);
  putString(j, "fixed", p.Fixed);
  putBool(j, "direct", p.Direct);
  putBool(j, "follow", p.Follow);
  return j;
}

routes::Policy DecodePolicy(const Json& j) {
  routes::Policy p;
  p.Mode = GetString(j, "mode");
  p.Regions = getStrings(j, "regions");
  p.Providers = getStrings(j, "providers");
  p.ExceptProviders = GetBool(j, "exceptProviders");
  p.Nodes = getStrings(j, "nodes");
  p.ExceptNodes = GetBool(j, "exceptNodes");
  p.DownloadEvery = GetInt(j, "downloadEvery");
  p.Order = getStrings(j, "order");
  p.Fixed = GetString(j, "fixed");
  p.Direct = GetBool(j, "direct");
  p.Follow = GetBool(j, "follow");
  return p;
}

Json EncodeGroupConf(const GroupConf& g) {
  Json j = Json::object();
  j["id"] = g.ID;
  putString(j, "name", g.Name);
  j["policy"] = EncodePolicy(g.Policy);
  putBool(j, "locked", g.Locked);
  return j;
}

GroupConf DecodeGroupConf(const Json& j) {
  GroupConf g;
  g.ID = GetString(j, "id");
  g.Name = GetString(j, "name");
  // A policy that is missing or no object leaves the group with the default one.
  if (const Json* p = FindFold(j, "policy"); p && p->is_object()) g.Policy = DecodePolicy(*p);
  g.Locked = GetBool(j, "locked");
  return g;
}

Json EncodeServiceConf(const ServiceConf& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  putBool(j, "custom", s.Custom);
  putString(j, "name", s.Name);
  putString(j, "group", s.Group);
  putBool(j, "off", s.Off);
  putStrings(j, "offRules", s.OffRules);
  putStrings(j, "resolveRules", s.ResolveRules);
  putString(j, "source", s.Source);
  return j;
}

ServiceConf DecodeServiceConf(const Json& j) {
  ServiceConf s;
  s.ID = GetString(j, "id");
  s.Custom = GetBool(j, "custom");
  s.Name = GetString(j, "name");
  s.Group = GetString(j, "group");
  s.Off = GetBool(j, "off");
  s.OffRules = getStrings(j, "offRules");
  s.ResolveRules = getStrings(j, "resolveRules");
  s.Source = GetString(j, "source");
  return s;
}

Json EncodePlan(const Plan& p) {
  Json j = Json::object();
  // Leaving out empty groups keeps their meaning: they decode as empty, which groups() takes as
  // the whole template.
  if (!p.Groups.empty()) {
    Json a = Json::array();
    for (const auto& g : p.Groups) a.push_back(EncodeGroupConf(g));
    j["groups"] = std::move(a);
  }
  if (!p.Services.empty()) {
    Json a = Json::array();
    for (const auto& s : p.Services) a.push_back(EncodeServiceConf(s));
    j["services"] = std::move(a);
  }
  putStrings(j, "seen", p.Seen);
  return j;
}

Plan DecodePlan(const Json& j) {
  Plan p;
  p.Groups = decodeList<GroupConf>(FindFold(j, "groups"), DecodeGroupConf);
  p.Services = decodeList<ServiceConf>(FindFold(j, "services"), DecodeServiceConf);
  p.Seen = getStrings(j, "seen");
  return p;
}

Json EncodeUserRule(const UserRule& r) {
  Json j = Json::object();
  j["kind"] = r.Kind;
  j["value"] = r.Value;
  j["route"] = r.Route;
  putString(j, "service", r.Service);
  putBool(j, "resolve", r.Resolve);
  return j;
}

UserRule DecodeUserRule(const Json& j) {
  UserRule r;
  r.Kind = GetString(j, "kind");
  r.Value = GetString(j, "value");
  r.Route = GetString(j, "route");
  r.Service = GetString(j, "service");
  r.Resolve = GetBool(j, "resolve");
  return r;
}

Json EncodeUserRules(const std::vector<UserRule>& rules) {
  Json a = Json::array();
  for (const auto& r : rules) a.push_back(EncodeUserRule(r));
  return a;
}

std::vector<UserRule> DecodeUserRules(const Json& j) { return decodeList<UserRule>(&j, DecodeUserRule); }

Json EncodeTarget(const Target& t) {
  Json j = Json::object();
  j["name"] = t.Name;
  j["url"] = t.URL;
  return j;
}

Target DecodeTarget(const Json& j) { return Target{.Name = GetString(j, "name"), .URL = GetString(j, "url")}; }

Json EncodeTargets(const std::vector<Target>& targets) {
  Json a = Json::array();
  for (const auto& t : targets) a.push_back(EncodeTarget(t));
  return a;
}

std::vector<Target> DecodeTargets(const Json& j) { return decodeList<Target>(&j, DecodeTarget); }

Json EncodeRouteTargets(const RouteTargets& m) {
  Json j = Json::object();
  for (const auto& [id, list] : m) j[id] = EncodeTargets(list);
  return j;
}

RouteTargets DecodeRouteTargets(const Json& j) {
  RouteTargets m;
  if (!j.is_object()) return m;
  // A value that is no array still keeps its key, with an empty list of targets.
  for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = DecodeTargets(it.value());
  return m;
}

}  // namespace zorel::routes
