// A provider's file read as a whole core configuration: its nodes, groups, rules, rule and
// node sources, checked and reduced to what the configuration Zorel writes can carry safely,
// with the DNS values it brings and what of it is not taken over.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "base/error.h"
#include "routes/route.h"
#include "settings/core_options.h"

namespace zorel::imported {

// The DNS values an imported configuration carries, reduced to what the core options hold.
struct DNSFill {
  std::vector<std::string> Nameservers, DefaultNameservers, Fallback, ProxyNameservers, ProxyNameserverPolicy,
      DirectNameservers, NameserverPolicy, FakeIPFilter, Hosts;
  std::vector<std::string> Skipped;  // what was left out, in the order met

  struct Field {
    std::string Key;
    const std::vector<std::string>* From;
    core::StringList* To;
  };
  // The lists this fill supplies, tied to the options' lists.
  std::vector<Field> Fields(core::Options& o) const;
  // Writes the supplied lists over the options' lists; the keys of those that changed.
  std::vector<std::string> Apply(core::Options& o) const;
  bool Empty() const;
};
DNSFill importedDNS(std::string_view yaml);
bool ruleSetKey(std::string_view s);
std::vector<std::string> listOf(const YAML::Node& v);

// For a proxy provider's name, the files of the user's enabled local file providers so named.
using LocalFiles = std::function<std::vector<std::string>(const std::string& name)>;

struct Imported {
  std::vector<YAML::Node> Proxies;
  std::vector<YAML::Node> Groups;
  std::vector<std::string> Rules;
  std::map<std::string, std::vector<std::string>> SubRules;
  std::map<std::string, YAML::Node> RuleProviders;
  std::map<std::string, YAML::Node> ProxyProviders;
  std::vector<std::string> Unused;
  // Settings of the file that would have the core read files outside its folder or fetch
  // from anything but the web; taken out, each as "where: key".
  std::vector<std::string> Dropped;
  DNSFill DNS;

  std::string Match() const;
  std::vector<std::string> Targets() const;
  int RulesTo(std::string_view name) const;
  std::vector<routes::Route> Routes() const;
  std::vector<std::string> ProviderNames() const;
  int Downloads() const;
  std::vector<std::string> RemoteHosts(const std::vector<std::string>& names) const;

  // Rewritten copies (this record is never changed).
  std::shared_ptr<const Imported> Without(const std::vector<std::string>& names) const;
  // pattern: the hidden-name pattern of the names (an anchored alternation of them).
  std::shared_ptr<const Imported> WithoutInFile(const std::string& path, const std::vector<std::string>& names,
                                                const std::string& pattern) const;
  // The proxy groups as the core is to run them. The filters of one call share a budget; a
  // configuration whose filters cost more is refused.
  Result<std::vector<YAML::Node>> runtimeGroups() const;
};

// Kind of the error for a proxy provider of type file that no local file provider supplies.
inline constexpr std::string_view kKindMissingFile = "missingfile";

// The parsed configuration; none without error when the data is not a routing configuration.
// A MissingFile failure names the local file provider needed in *needsFile.
Result<std::shared_ptr<const Imported>> ParseImported(std::string_view data, const LocalFiles& lookup,
                                                      std::string* needsFile = nullptr);
bool HasGroups(std::string_view data);

std::string nameOf(const YAML::Node& entry);
std::vector<std::string> stringsOf(const YAML::Node& v);
std::string GroupKind(const YAML::Node& group);
std::string textOf(const YAML::Node& v);  // the default text form ("<nil>" when absent)

// ---- rule lines ----
struct RuleParts {
  std::string kind, payload, target;
};
RuleParts ruleParts(std::string_view line);
std::vector<std::string> ruleSets(std::string_view kind, std::string_view payload);
// None also when the payload holds more than kMaxLogicSpans pairs of parentheses.
std::optional<std::vector<std::string>> logicParts(std::string_view payload);
inline constexpr size_t kMaxLogicSpans = 10000;
std::string withRuleTarget(std::string_view line, std::string_view target);

// Whether value (a group's "filter" or "exclude-filter") compiles; the error names the group.
Status checkFilter(const YAML::Node& group, const std::string& key);

// The time the filters of one build may take in all (1.5 s; tests set a shorter one).
void setFilterBudget(std::chrono::milliseconds d);

// Groups' all-nodes and all-providers switches (only the boolean true counts).
bool allNodes(const YAML::Node& g);
bool allProviders(const YAML::Node& g);

}  // namespace zorel::imported
