// Built route groups: what Build makes of the plan, the template, the built-in services and
// the user rules, and the compiled core rule lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "routes/model.h"

namespace zorel::routes {

// One rule of a built service.
struct Rule {
  std::string Text;   // core rule text without target
  std::string Kind;   // user-rule kind word, or empty
  std::string Value;
  bool Builtin = false;
  bool Off = false;      // a built-in rule switched off
  bool Resolve = false;  // the core resolves host names for this "ip" or "geoip" rule

  // The value as lists show it.
  std::string Shown() const;
  bool operator==(const Rule&) const = default;
};

// One service of a built group.
struct Service {
  std::string ID;
  std::string Name;
  std::string Group;  // id of the group it was built into
  bool Builtin = false;
  bool Mine = false;  // the group's own-rules service
  bool Off = false;
  bool Changed = false;
  std::vector<Rule> Rules;
  std::string Source;
  std::vector<std::string> Except;

  // The rules that take effect: none when off, else the rules not switched off.
  std::vector<Rule> Live() const;
  bool operator==(const Service&) const = default;
};

// The user rule a built rule stands for, given the service that holds it.
UserRule User(const Rule& rule, const Service& service);

// One built route group.
struct Route {
  std::string ID;
  std::string Name;
  std::string Color;
  std::string Summary;
  std::vector<std::string> Rules;
  bool Direct = false;
  bool Reject = false;
  std::string Label;
  bool Custom = false;
  routes::Policy Policy;
  std::vector<Service> Services;
  bool Locked = false;

  bool Follows() const;
  bool NodeGroups() const;
  bool OwnExit() const;
  bool operator==(const Route&) const = default;
};

// {"id","name","color","summary","direct"[,"reject"]}.
Json EncodeRoute(const Route& r);

// Names of a route's groups in the core configuration.
std::string Group(const Route& r);
std::string Auto(const Route& r);
std::string Backup(const Route& r);
std::string BackupStep(const Route& r, int step);
bool Internal(const Route& r, std::string_view member);

// One compiled core rule.
struct Line {
  std::string Text;
  std::string Route;
  bool Mine = false;
  std::string Set;
  bool Resolve = false;

  // Text without its trailing ",no-resolve" when the core resolves for it.
  std::string Core() const;
  bool operator==(const Line&) const = default;
};

}  // namespace zorel::routes
