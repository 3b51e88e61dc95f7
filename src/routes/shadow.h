// Rule-order analysis: rules of a later route group that never match because a rule, a rule
// set or an exception of an earlier group (or the developer networks) takes all their traffic
// first. Conservative: a rule is reported only when one earlier entry provably covers it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "routes/match.h"
#include "routes/route.h"

namespace zorel::routes {

// Why one rule never matches.
struct Shadow {
  std::string Route;    // group of the hiding rule; "default" for an exception; empty: developer networks
  std::string Service;  // service holding the hiding rule, rule set or exception
  std::string Rule;     // the hiding rule as shown, or the rule set's rule that takes it

  // The developer networks take the rule first.
  bool Dev() const { return Route.empty(); }
  // The sentence that explains it, naming groups and services from the routes.
  std::string Word(const std::vector<routes::Route>& routes) const;
  bool operator==(const Shadow&) const = default;
};

// The key of a rule in the analysis: the service id, one NUL byte, the rule's core text.
std::string ShadowKey(std::string_view service, std::string_view rule);

// Given a core rule text, whether the developer networks take its traffic ahead of every group.
using DevTest = std::function<bool(const std::string& text)>;

// Every rule that never matches, keyed by ShadowKey of its service and text. dev and match may
// be empty.
std::map<std::string, Shadow> Shadowed(const std::vector<Route>& routes, const DevTest& dev, const SetMatch& match);

// Rules in this group come after every other rule and change nothing.
bool Pointless(std::string_view route);

}  // namespace zorel::routes
