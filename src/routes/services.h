// The built-in services, the route template of six groups, display titles in both
// languages, the built-in test sites and the reading of rule texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "routes/model.h"
#include "routes/route.h"

namespace zorel::routes {

// One built-in service.
struct builtin {
  std::string id;
  std::string name;
  std::string group;  // home group
  std::vector<std::string> rules;
  std::vector<std::string> except;  // domains that stay on the default group
};

// A service from its rule-list words: "geo:<list>", "geoip:<list>" or a domain.
builtin sv(std::string_view id, std::string_view name, std::string_view group, std::string_view rules);
builtin except(builtin b, std::string_view domains);

// All built-in services in table order.
const std::vector<builtin>& builtins();
// The rules of every built-in service whose home group is the given one, in table order.
std::vector<std::string> builtinRules(std::string_view group);
const builtin* builtinOf(std::string_view id);

// A core rule text read back into kind and value.
Rule ruleOf(std::string_view text);

// The six template groups, fresh.
std::vector<Route> Template();
// The template's group ids in order.
const std::vector<std::string>& TemplateIDs();

// The route's shown title in the current language.
std::string Title(const Route& r);
// Its title in the instance's own language (i18n::OwnLang), whatever the current call's.
std::string OwnTitle(const Route& r);
// Whether text is the route's title without regard to ASCII case, as the caller reads it or
// as the instance itself shows it ("Other" and "其他流量" for a command line in English
// against an instance in Chinese).
bool TitleIs(const Route& r, std::string_view text);
std::string ServiceTitle(const Service& s);
// A route's summary in the current language.
std::string Describe(const Route& r);

// A group's built-in test sites (empty for groups without any).
std::vector<Target> DefaultTargets(std::string_view group);
// The expected-status range of a delay test of the link, or empty.
std::string Expected(std::string_view link);
// The name and link of a typed test site.
Result<std::pair<std::string, std::string>> ParseTarget(std::string_view text);
Status ValidTargets(std::string_view group, const std::vector<Target>& targets);

}  // namespace zorel::routes
