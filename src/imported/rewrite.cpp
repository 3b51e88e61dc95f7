/*
 * Derives edited YAML and rules from an imported configuration and leaves the record it starts
 * from as it was. Two of the edits drop named nodes, one from the node list, groups and rules, the
 * other through the exclude filter of file providers; the third turns the include-all flags of
 * groups into plain lists. YAML nodes are shared handles, so a copied record still shares its
 * entries: an entry is cloned before it is edited, and the clone takes its place.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "base/strings.h"
#include "i18n/i18n.h"
#include "imported/imported.h"
#include "provider/nodes.h"

namespace zorel::imported {

namespace {

bool among(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// Keeps the number and order of lines. A rule aimed at a removed name rejects its traffic instead
// of pointing at nothing: with A removed, "DOMAIN,a.com,A" becomes "DOMAIN,a.com,REJECT".
std::vector<std::string> retarget(const std::vector<std::string>& lines, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    if (among(names, ruleParts(line).target)) out.push_back(withRuleTarget(line, "REJECT"));
    else out.push_back(line);
  }
  return out;
}

YAML::Node textList(const std::vector<std::string>& items) {
  YAML::Node n(YAML::NodeType::Sequence);
  for (const auto& s : items) n.push_back(s);
  return n;
}

std::string fallbackOf(const YAML::Node& g) {
  YAML::Node f = g["empty-fallback"];
  // IsDefined has to come first: a missing key looked up through a const node gives an invalid
  // node, and IsScalar throws on that.
  if (f.IsDefined() && f.IsScalar() && !f.Scalar().empty()) return f.Scalar();
  return "COMPATIBLE";
}

// How long the filters of one build may take in all, and how many name tests they may make.
std::atomic<int64_t> filterBudgetMs{1500};
constexpr size_t kFilterTests = 4'000'000;

}  // namespace

void setFilterBudget(std::chrono::milliseconds d) { filterBudgetMs = d.count(); }

std::shared_ptr<const Imported> Imported::Without(const std::vector<std::string>& names) const {
  auto copy = std::make_shared<Imported>(*this);
  if (names.empty()) return copy;
  copy->Proxies.clear();
  for (const auto& p : Proxies)
    if (!among(names, nameOf(p))) copy->Proxies.push_back(p);
  copy->Groups.clear();
  for (const auto& g : Groups) {
    YAML::Node c = YAML::Clone(g);
    YAML::Node members = c["proxies"];
    if (members.IsDefined() && members.IsSequence()) {
      std::vector<std::string> kept;
      for (const auto& m : stringsOf(members))
        if (!among(names, m)) kept.push_back(m);
      // A group that lists just A and loses A would end up empty, so it gets its fallback, unless
      // a use list or an include-all flag can still bring it members.
      if (kept.empty() && stringsOf(c["use"]).empty() && !allNodes(c) && !allProviders(c)) kept.push_back(fallbackOf(c));
      c["proxies"] = textList(kept);
    }
    copy->Groups.push_back(c);
  }
  copy->Rules = retarget(Rules, names);
  for (auto& [_, lines] : copy->SubRules) lines = retarget(lines, names);
  return copy;
}

std::shared_ptr<const Imported> Imported::WithoutInFile(const std::string& path, const std::vector<std::string>& names,
                                                        const std::string& pattern) const {
  std::shared_ptr<Imported> copy;
  if (names.empty()) return std::make_shared<Imported>(*this);
  for (const auto& [name, e] : ProxyProviders) {
    if (AsciiLower(textOf(e["type"])) != "file" || textOf(e["path"]) != path) continue;
    // Made at the first match and reused, so several providers on one path all change in the same
    // copy. The loop walks this record's map, which the erase below doesn't touch.
    if (!copy) copy = std::make_shared<Imported>(*this);
    YAML::Node c = YAML::Clone(e);
    YAML::Node old = c["exclude-filter"];
    // A text filter gets the pattern as one more expression; anything else (a number, a
    // boolean, a null: no filter to the core) is replaced. Quoted, "123" is a text.
    bool text = old.IsScalar() && !old.Scalar().empty() && !provider::PlainNonText(old);
    c["exclude-filter"] = text ? old.Scalar() + "`" + pattern : pattern;
    // Nodes are handles: assigning over the shared entry would change the original record.
    copy->ProxyProviders.erase(name);
    copy->ProxyProviders.emplace(name, c);
  }
  if (!copy) return std::make_shared<Imported>(*this);
  return copy;
}

Result<std::vector<YAML::Node>> Imported::runtimeGroups() const {
  std::vector<std::string> nodes;
  for (const auto& p : Proxies) nodes.push_back(nameOf(p));
  std::vector<std::string> providers = ProviderNames();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(filterBudgetMs.load());
  size_t tests = 0;
  std::vector<YAML::Node> out;
  for (const auto& g : Groups) {
    YAML::Node c = YAML::Clone(g);
    bool nodesFlag = allNodes(g), provsFlag = allProviders(g);
    c.remove("include-all");
    c.remove("include-all-proxies");
    c.remove("include-all-providers");
    if (!nodesFlag && !provsFlag) {
      out.push_back(c);
      continue;
    }
    if (provsFlag) c["use"] = textList(providers);
    std::vector<std::string> members = stringsOf(g["proxies"]);
    if (nodesFlag) {
      if (auto st = checkFilter(g, "filter"); !st) return Fail(st.error());
      std::vector<provider::Pattern> filters = provider::patterns(g["filter"]);
      for (const auto& n : nodes) {
        // A node the group lists itself stays without being tested against the filter, and isn't
        // added twice.
        if (among(members, n)) continue;
        bool match = filters.empty();
        for (const auto& f : filters) {
          // The count and the deadline run across all groups of the build. With no matches, 20
          // groups of 100 patterns over 2,000 nodes make exactly 4,000,000 tests and still pass;
          // one more test fails the build.
          if (++tests > kFilterTests || std::chrono::steady_clock::now() > until)
            return Fail(Error(i18n::T("这份配置的节点筛选太耗时，无法使用", "This config's node filters take too long to use"), 0,
                              "budget"));
          if (f.Match(n)) {
            match = true;
            break;
          }
        }
        if (match) members.push_back(n);
      }
    }
    // The fallback goes in when no node qualified and the provider flag brings nothing either.
    // With providers present, an empty member list is dropped instead.
    if (members.empty() && (!provsFlag || providers.empty())) members.push_back(fallbackOf(g));
    if (!members.empty()) c["proxies"] = textList(members);
    else c.remove("proxies");
    out.push_back(c);
  }
  return out;
}

}  // namespace zorel::imported
