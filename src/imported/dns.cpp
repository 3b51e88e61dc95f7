/*
 * Reads the DNS lists, the policies and the hosts map out of a configuration's YAML text into a
 * DNSFill, and writes such a fill over the core options. importedDNS passes the plain lists
 * through one shared filter, flattens the maps into "key=value" lines and notes in Skipped what it
 * refuses. Fields ties each non-empty list to its counterpart in the options, and Apply walks
 * those ties and reports the keys it wrote. The ties are raw pointers into both objects, so the
 * fill and the options must outlive them.
 */
#include <algorithm>
#include <set>

#include "base/strings.h"
#include "base/utf8.h"
#include "imported/imported.h"
#include "provider/nodes.h"

namespace zorel::imported {

// Case and outer blanks don't count: " RULE-SET:cn" matches. importedDNS uses it to turn such
// entries away from the fake-ip filter and the policies.
bool ruleSetKey(std::string_view s) { return AsciiLower(TrimSpace(s)).starts_with("rule-set:"); }

std::vector<std::string> listOf(const YAML::Node& v) {
  std::vector<std::string> out;
  if (!v.IsDefined() || v.IsNull() || v.IsMap()) return out;
  if (v.IsSequence()) {
    for (const auto& e : v) {
      if (e.IsNull()) continue;
      // A nested list or map becomes an empty string, which take and policy then pass over without
      // a Skipped line.
      if (e.IsScalar()) out.emplace_back(TrimSpace(e.Scalar()));
      else out.emplace_back();
    }
    return out;
  }
  if (v.IsScalar()) out.emplace_back(TrimSpace(v.Scalar()));
  return out;
}

namespace {

// The entries of a mapping node as text keys, in sorted order (a key that is no scalar is left
// out). Nodes are handles: positions are sorted, never the nodes themselves.
std::vector<std::pair<std::string, YAML::Node>> sortedEntries(const YAML::Node& m) {
  std::vector<std::string> keys;
  std::vector<YAML::Node> values;
  if (!m.IsDefined() || !m.IsMap()) return {};
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it->first.IsScalar()) {
      keys.push_back(it->first.Scalar());
      values.push_back(it->second);
    }
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  // Keys {"b", "a"} turn order from {0, 1} into {1, 0}; equal keys stay in file order. Assigning
  // one YAML::Node to another would change the node it refers to, so sorting the values themselves
  // would scramble the tree.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<std::pair<std::string, YAML::Node>> out;
  out.reserve(order.size());
  for (size_t i : order) out.emplace_back(keys[i], values[i]);
  return out;
}

bool hasBlankOrComma(std::string_view s) { return s.find_first_of(" \t,") != std::string_view::npos; }

}  // namespace

// Text that doesn't load as YAML, or whose top is no map, gives an empty fill and no error.
DNSFill importedDNS(std::string_view yaml) {
  DNSFill f;
  auto root = provider::decodeConfig(yaml);
  if (!root || !root->IsMap()) {
    // A configuration without node keys is still read for its DNS.
    try {
      YAML::Node n = YAML::Load(std::string(yaml));
      if (!n.IsMap()) return f;
      root = n;
    } catch (const std::exception&) {
      return f;
    }
  }
  const YAML::Node& top = *root;
  YAML::Node dnsNode = top["dns"];
  // An empty map stands in for a missing or misshapen dns section, because subscripting a scalar
  // node throws. The hosts map sits at the top level and is read either way.
  YAML::Node dns = dnsNode.IsDefined() && dnsNode.IsMap() ? dnsNode : YAML::Node(YAML::NodeType::Map);
  YAML::Node hosts = top["hosts"];

  auto skip = [&](std::string_view key, std::string_view entry) { f.Skipped.push_back(std::string(key) + ": " + std::string(entry)); };
  auto take = [&](const char* key, std::vector<std::string>& into, const std::function<bool(const std::string&)>& accept) {
    std::set<std::string> seen;
    for (const std::string& t : listOf(dns[key])) {
      if (t.empty() || seen.count(t)) continue;
      // Only what was taken counts as already met: an entry refused twice is
      // reported twice, so the count of what can't be held is the count written.
      if (hasBlankOrComma(t) || (accept && !accept(t))) {
        skip(key, t);
        continue;
      }
      seen.insert(t);
      into.push_back(t);
    }
  };
  take("nameserver", f.Nameservers, nullptr);
  take("default-nameserver", f.DefaultNameservers, [](const std::string& s) { return core::ipServer(s); });
  take("fallback", f.Fallback, nullptr);
  take("proxy-server-nameserver", f.ProxyNameservers, nullptr);
  take("direct-nameserver", f.DirectNameservers, nullptr);

  YAML::Node mode = dns["fake-ip-filter-mode"];
  // DNSFill has no place for the mode, and without it a whitelist would lose its meaning. The list
  // is therefore left out whole, with one Skipped line, and none if it has no non-empty entry.
  if (mode.IsScalar() && EqualFoldAscii(mode.Scalar(), "whitelist")) {
    bool any = false;
    for (const auto& t : listOf(dns["fake-ip-filter"])) any = any || !t.empty();
    if (any) skip("fake-ip-filter", "fake-ip-filter-mode: whitelist");
  } else {
    take("fake-ip-filter", f.FakeIPFilter, [](const std::string& s) { return !ruleSetKey(s); });
  }

  auto policy = [&](const char* key, std::vector<std::string>& into) {
    std::set<std::string> seen;
    for (const auto& [domain, value] : sortedEntries(dns[key])) {
      if (ruleSetKey(domain) || domain.find('=') != std::string::npos) {
        skip(key, domain);
        continue;
      }
      for (const auto& server : listOf(value)) {
        std::string line = domain + "=" + server;
        if (server.empty() || seen.count(line)) continue;
        seen.insert(line);
        into.push_back(line);
      }
    }
  };
  policy("nameserver-policy", f.NameserverPolicy);
  policy("proxy-server-nameserver-policy", f.ProxyNameserverPolicy);

  for (const auto& [name, value] : sortedEntries(hosts)) {
    auto values = listOf(value);
    // The test for an empty list must stay first, as values[0] is read in the same condition.
    if (values.empty() || name.find('=') != std::string::npos || hasBlankOrComma(values[0])) {
      skip("hosts", name);
      continue;
    }
    if (values.size() > 1) {
      std::string rest;
      for (size_t i = 1; i < values.size(); i++) rest += (i > 1 ? ", " : "") + values[i];
      f.Skipped.push_back("hosts: " + name + " → " + rest);
    }
    f.Hosts.push_back(name + "=" + values[0]);
  }
  return f;
}

std::vector<DNSFill::Field> DNSFill::Fields(core::Options& o) const {
  std::vector<Field> all = {
      {"nameserver", &Nameservers, &o.Nameservers},
      {"default-nameserver", &DefaultNameservers, &o.DefaultNameservers},
      {"fallback", &Fallback, &o.Fallback},
      {"proxy-server-nameserver", &ProxyNameservers, &o.ProxyNameservers},
      {"proxy-server-nameserver-policy", &ProxyNameserverPolicy, &o.ProxyNameserverPolicy},
      {"direct-nameserver", &DirectNameservers, &o.DirectNameservers},
      {"nameserver-policy", &NameserverPolicy, &o.NameserverPolicy},
      {"fake-ip-filter", &FakeIPFilter, &o.FakeIPFilter},
      {"hosts", &Hosts, &o.Hosts},
  };
  // Removing the empty lists is what keeps Apply from wiping options the configuration says
  // nothing about.
  std::erase_if(all, [](const Field& f) { return f.From->empty(); });
  return all;
}

std::vector<std::string> DNSFill::Apply(core::Options& o) const {
  std::vector<std::string> keys;
  for (const Field& f : Fields(o)) {
    // A list that already equals the options' items is neither written nor reported.
    if (core::Items(*f.To) == *f.From) continue;
    *f.To = *f.From;
    keys.push_back(f.Key);
  }
  return keys;
}

// Skipped doesn't count, so a fill that only refused entries is still empty. A list added to
// DNSFill has to be added both here and in Fields.
bool DNSFill::Empty() const {
  return Nameservers.empty() && DefaultNameservers.empty() && Fallback.empty() && ProxyNameservers.empty() &&
         ProxyNameserverPolicy.empty() && DirectNameservers.empty() && NameserverPolicy.empty() && FakeIPFilter.empty() &&
         Hosts.empty();
}

}  // namespace zorel::imported
