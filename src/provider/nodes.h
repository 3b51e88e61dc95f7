// Node lists of a provider's file, read without the core: a core configuration with
// `proxies` (and inline proxy providers with a `payload`), a list of share links one per
// line, or such a list encoded as Base64 as a whole.
#pragma once

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::provider {

// How long the filters of one read of a provider's file may take in all.
inline constexpr std::chrono::milliseconds kFilterBudget{1500};

// The most nodes one provider may bring, and all providers together. Real subscriptions bring
// up to some twenty thousand; far beyond that a list costs hundreds of megabytes in Zorel and
// in the core and makes every view slow, for nodes no one can choose among.
inline constexpr size_t kMaxNodes = 50'000;
inline constexpr size_t kMaxAllNodes = 100'000;
// The error kind of a provider refused for its number of nodes.
inline constexpr std::string_view kKindTooMany = "toomany";

// The node entries of a provider's file, counted without building them: the records of a
// configuration's `proxies` and of its inline providers' payloads, or the lines of a link
// list that carry a "://". Counting stops past `limit` (the result is then limit + 1), so a
// huge file costs no more memory than its text.
size_t countNodes(std::string_view content, size_t limit);

// Both lists of one parse.
struct NodeLists {
  std::vector<std::string> names;
  std::map<std::string, std::string> servers;
};
NodeLists parseNodes(std::string_view content);
// Node names in file order; information entries (traffic left, expiry, website…) left out.
std::vector<std::string> parseNames(std::string_view content);
// Node name to server host.
std::map<std::string, std::string> parseServers(std::string_view content);
// Trimmed lines of a link list, Base64-decoded first when the text holds no "://".
std::vector<std::string> linkLines(std::string_view content);
// White space removed, then standard, raw standard, URL-safe and raw URL-safe Base64.
std::optional<std::string> decodeB64(std::string_view text);

struct LinkInfo {
  std::string name;
  std::string host;
  bool usable = false;  // exactly when host is not empty
};
LinkInfo parseLink(std::string_view line);
// The usable links of a link list with the names the core gives them (coreLinkNames), without
// the links the core drops.
std::vector<LinkInfo> linkNodes(std::string_view content);
// The names the core's link reader gives links, in file order: the first link of a name keeps
// it, and the k-th later one gets "-01", "-02", … ("JP" three times gives "JP", "JP-01",
// "JP-02"). A link whose name is then already taken (a later "JP-01", or a "JP" that would
// become a "JP-01" listed before it) is dropped: nullopt in its place, the first keeps the name.
std::vector<std::optional<std::string>> coreLinkNames(const std::vector<std::string_view>& names);
LinkInfo parseVmess(std::string_view rest);
std::string authorityHost(std::string_view authority);
bool validPort(std::string_view text);

// Whether a node name is an information entry rather than a node.
// Names that carry a subscription's notes (traffic left, expiry, the provider's site) rather
// than a node; the core configuration excludes them with the same pattern.
extern const std::string_view kInfoPattern;
bool isInfoName(std::string_view name);
// Whether a text starts with a node share link's scheme.
bool hasLinkScheme(std::string_view text);

// The text form of a YAML value: "" for absent or null; an unquoted integer or boolean
// printed plainly ("0x1F" → "31", "True" → "true"); the scalar's text otherwise.
std::string textOf(const YAML::Node& n);

// Whether a scalar is a value, not a text: a plain one that YAML reads as a null, a boolean or
// a number ("filter: 1", "filter: true"), or one tagged so. Quoted scalars are texts whatever
// they hold.
bool PlainNonText(const YAML::Node& v);

// Decodes content as a YAML mapping; none when it isn't one (or repeats a top-level key).
// Merge keys ("<<: *base") of its records are expanded, as the core expands them.
std::optional<YAML::Node> decodeConfig(std::string_view content);
// Expands the merge key of one mapping (nothing else).
void expandMerge(YAML::Node map);
// Whether the text names any of the keys of a configuration with nodes (the cheap test
// before a YAML parse).
bool mayHoldProxies(std::string_view content);

struct ClashProxies {
  std::vector<YAML::Node> records;
  bool inlined = false;  // whether inline providers added at least one record
};
ClashProxies clashProxies(std::string_view content);
std::vector<YAML::Node> inlineNodes(const YAML::Node& config);

// A backtracking pattern with a bounded matching cost; a match that exceeds its bound
// counts as no match.
class Pattern {
 public:
  static std::optional<Pattern> Compile(std::string_view expr);
  bool Match(std::string_view subject) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};
// The filters of a "filter" or "exclude-filter" value: pieces split at "`"; none when
// the value is not a non-empty text or any piece fails to compile.
std::vector<Pattern> patterns(const YAML::Node& value);

}  // namespace zorel::provider
