// The routing model as the user edits it and settings.json keeps it: the route plan
// (`routing`), the user rules (`rules`) and the test sites of route groups (`routeTargets`).
// Plain values with deep copies; no locks, no files.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::routes {

// The node strategy of a route group.
struct Policy {
  std::string Mode;  // "auto" (also when empty), "order", "fixed"
  std::vector<std::string> Regions;
  std::vector<std::string> Providers;
  bool ExceptProviders = false;
  std::vector<std::string> Nodes;
  bool ExceptNodes = false;
  int64_t DownloadEvery = 0;  // hours; 0: choose by delay only
  std::vector<std::string> Order;
  std::string Fixed;
  bool Direct = false;
  bool Follow = false;

  routes::Policy clone() const { return *this; }
  // Automatic by download speed: mode "auto", DownloadEvery > 0 and not following.
  bool ByDownload() const;
  // At least one of Regions, Providers, Nodes is set.
  bool Scoped() const;
  bool FromProvider(std::string_view provider) const;
  bool PicksAllow(std::string_view node) const;
  // Backup-order edits: moving down lands after the target, moving up before it.
  bool MoveOrder(std::string_view node, std::string_view target);
  bool ShiftOrder(std::string_view node, int step);

  bool operator==(const routes::Policy&) const = default;
};

struct UserRule;

// One route group of the plan.
struct GroupConf {
  std::string ID;
  std::string Name;
  routes::Policy Policy;
  bool Locked = false;

  bool operator==(const GroupConf&) const = default;
};

// The plan's entry for one service the user changed or made.
struct ServiceConf {
  std::string ID;
  bool Custom = false;
  std::string Name;
  std::string Group;
  bool Off = false;
  std::vector<std::string> OffRules;
  std::vector<std::string> ResolveRules;
  std::string Source;

  bool operator==(const ServiceConf&) const = default;
};

// The route plan: only what differs from the built-in template and services.
struct Plan {
  std::vector<GroupConf> Groups;
  std::vector<ServiceConf> Services;
  std::vector<std::string> Seen;

  Plan Clone() const { return *this; }
  // All three lists empty: settings leave `routing` out.
  bool Zero() const { return Groups.empty() && Services.empty() && Seen.empty(); }

  // The whole group list: template groups not yet met inserted, fixed groups appended.
  // Never changes the plan.
  std::vector<GroupConf> groups() const;
  // Writes the whole group list into Groups and records the template groups as seen.
  void ensure();
  // ensure, then the group with that id, or nullptr. The pointer is valid until Groups
  // changes.
  GroupConf* group(std::string_view id);
  // Drops service entries that say nothing (Name and Source are not looked at).
  void tidy();
  // The entry with that id, appended holding only the id when missing. Valid until
  // Services changes.
  ServiceConf& service(std::string_view id);
  // A copy of the entry with that id, or an empty entry.
  ServiceConf findService(std::string_view id) const;
  // The stored strategy of a group, mode "auto" when empty; unknown groups give an empty
  // strategy with mode "auto".
  routes::Policy Policy(std::string_view id) const;

  // ---- group edits (plan.cpp). Refusals are silent: false, -1, an empty id, no change. ----
  std::string AddGroup(const std::vector<UserRule>& rules, std::string_view name);
  void RenameGroup(std::string_view id, std::string_view name);
  bool MoveGroup(std::string_view id, std::string_view target);
  std::vector<std::string> GroupOrder() const;
  std::vector<std::string> MovableOrder() const;
  int PlaceAt(std::string_view id, std::string_view target, bool after) const;
  bool PlaceGroup(std::string_view id, int index);
  bool SetLocked(std::string_view id, bool locked);
  bool Locked(std::string_view id) const;
  bool AnyLocked() const;
  bool DeleteGroup(std::vector<UserRule>& rules, std::string_view id, std::string_view target);
  // The remaining rules and the ids of the removed services; ok false when refused.
  struct Dropped {
    std::vector<UserRule> rules;
    std::vector<std::string> services;
    bool ok = false;
  };
  Dropped DropGroup(const std::vector<UserRule>& rules, std::string_view id, std::string_view target);
  std::vector<std::string> Restorable() const;
  bool RestoreGroup(std::vector<UserRule>& rules, std::string_view id);
  // The check settings validation runs: titles present and unique, strategies known.
  Status Check() const;
  void MoveService(std::vector<UserRule>& rules, std::string_view service, std::string_view group);
  std::vector<UserRule> RemoveService(const std::vector<UserRule>& rules, std::string_view service);

  // ---- service and strategy edits ----
  std::string AddService(const std::vector<UserRule>& rules, std::string_view group, std::string_view name);
  std::string AddRuleSet(const std::vector<UserRule>& rules, std::string_view group, std::string_view name,
                         std::string_view source);
  std::string SplitService(std::vector<UserRule>& rules, std::string_view service);
  void RenameService(std::string_view id, std::string_view name);
  void ToggleService(std::string_view id);
  void ToggleRule(std::string_view id, std::string_view text);
  void SetResolve(std::string_view id, std::string_view text, bool on);
  void Claim(const std::vector<UserRule>& rules, const UserRule& rule);
  bool MoveRuleSet(std::string_view id, std::string_view target);
  void ChangePolicy(std::string_view group, const std::function<void(routes::Policy&)>& change);
  void PickNode(std::string_view group, std::string_view node);
  void SetStrategy(std::string_view group, std::string_view mode, std::string_view node);

  // Internal steps, kept visible for the edits' tests.
  std::string freeID(std::string_view prefix, const std::function<bool(std::string_view)>& taken) const;
  std::string insertGroup(std::string_view name, const routes::Policy& policy);
  void place(std::string_view service, std::string_view group);

  bool operator==(const Plan&) const = default;
};

// A rule of the user's own (its grammar and texts are in user_rule.h).
struct UserRule {
  std::string Kind;
  std::string Value;
  std::string Route;
  std::string Service;
  bool Resolve = false;

  UserRule Clone() const { return *this; }
  bool operator==(const UserRule&) const = default;

  // The core rule text without a target ("DOMAIN-SUFFIX,example.com").
  std::string Mihomo() const;
  // Mihomo without ",no-resolve" when the core resolves for this rule.
  std::string Core() const;
  // A sentence saying what the rule takes, in the current language.
  std::string Describe() const;
  // None when the stored rule parses back to itself.
  Status Valid() const;
  // Same kind, and the same value ignoring case.
  bool Same(const UserRule& other) const;
  // A "geo"/"geoip" rule whose list the loaded geo data lacks.
  bool Unlisted() const;
};

// One test site of a route group.
struct Target {
  std::string Name;
  std::string URL;

  Target Clone() const { return *this; }
  bool operator==(const Target&) const = default;
};

// The `routeTargets` map: route-group id to its test sites (sorted by id when written).
using RouteTargets = std::map<std::string, std::vector<Target>>;

// The fixed groups, in this order.
inline constexpr std::string_view kFixedGroups[] = {"default", "direct", "reject"};

// Group-id predicates.
bool Fixed(std::string_view id);
inline bool fixedGroup(std::string_view id) { return Fixed(id); }
bool Movable(std::string_view id);
bool ChoosesExit(std::string_view id);
bool CanFollow(std::string_view id);
bool Lockable(std::string_view id);

// Group-list helpers.
size_t newAt(const std::vector<GroupConf>& groups);
std::vector<GroupConf> withFixed(std::vector<GroupConf> groups);
bool hasGroup(const std::vector<GroupConf>& groups, std::string_view id);

// JSON. Encoding writes the keys in record order and leaves out what the record marks as
// omitted when empty; decoding never fails: keys match regardless of case, nulls and values
// of the wrong type read as empty.
Json EncodePolicy(const routes::Policy& p);
routes::Policy DecodePolicy(const Json& j);
Json EncodeGroupConf(const GroupConf& g);
GroupConf DecodeGroupConf(const Json& j);
Json EncodeServiceConf(const ServiceConf& s);
ServiceConf DecodeServiceConf(const Json& j);
Json EncodePlan(const Plan& p);
Plan DecodePlan(const Json& j);
Json EncodeUserRule(const UserRule& r);
UserRule DecodeUserRule(const Json& j);
// A list of user rules: always an array (an empty list writes []).
Json EncodeUserRules(const std::vector<UserRule>& rules);
std::vector<UserRule> DecodeUserRules(const Json& j);
Json EncodeTarget(const Target& t);
Target DecodeTarget(const Json& j);
Json EncodeTargets(const std::vector<Target>& targets);
std::vector<Target> DecodeTargets(const Json& j);
Json EncodeRouteTargets(const RouteTargets& m);
RouteTargets DecodeRouteTargets(const Json& j);

// Rule-list operations; each returns a new list.
std::vector<UserRule> Upsert(const std::vector<UserRule>& rules, const UserRule& rule);
std::vector<UserRule> Edit(const std::vector<UserRule>& rules, const UserRule& old, UserRule next);
std::vector<UserRule> Remove(const std::vector<UserRule>& rules, const UserRule& rule);

}  // namespace zorel::routes
