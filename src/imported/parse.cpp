/*
 * Turns a configuration's YAML text into a checked Imported record. ParseImported first decodes
 * the sections by shape, then check verifies names, groups, rules and sub-rule loops and swaps the
 * provider maps for cleaned copies of the providers in use; sanitizing the nodes and collecting
 * unused keys and DNS values come last. A wrong shape gives a null pointer without an error, while
 * a right shape with a broken reference gives a failure with a translated message. Checker carries
 * the known names and the used providers between the steps, so groups and rules must be gone
 * through before usableProviders runs.
 */
#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "imported/imported.h"
#include "provider/nodes.h"
#include "provider/url.h"

namespace zorel::imported {

using i18n::T;

// Absent and null give "<nil>", while a list or map gives "". IsDefined has to be asked first: a
// lookup that fails on a const node returns one whose type can't be queried without an exception.
std::string textOf(const YAML::Node& v) {
  if (!v.IsDefined() || v.IsNull()) return "<nil>";
  if (v.IsScalar()) return v.Scalar();
  return "";
}

// An absent, null or non-scalar name gives an empty string, which check refuses for nodes and
// groups.
std::string nameOf(const YAML::Node& entry) {
  if (!entry.IsMap()) return {};
  YAML::Node n = entry["name"];
  if (!n.IsDefined() || n.IsNull() || !n.IsScalar()) return {};
  return n.Scalar();
}

// Unlike listOf, this neither trims nor accepts a lone scalar, and a null element stays in the
// list as "<nil>". In check such an element is then looked up as a name like the others.
std::vector<std::string> stringsOf(const YAML::Node& v) {
  std::vector<std::string> out;
  if (!v.IsDefined() || !v.IsSequence()) return out;
  for (const auto& e : v) out.push_back(textOf(e));
  return out;
}

// The default YAML::Node is a null node, so an entry that is no map has the kind "<nil>", the same
// as a map without a type.
std::string GroupKind(const YAML::Node& g) { return AsciiLower(textOf(g.IsMap() ? g["type"] : YAML::Node())); }

namespace {

// Callers must make sure that g is a map, since subscripting a scalar throws.
bool isTrue(const YAML::Node& g, const char* key) {
  YAML::Node v = g[key];
  if (!v.IsDefined() || !v.IsScalar()) return false;
  // Only a plain (untagged, unquoted) true counts: the text "true" does not.
  if (v.Tag() == "!" || v.Tag() == "tag:yaml.org,2002:str") return false;
  const std::string& s = v.Scalar();
  return s == "true" || s == "True" || s == "TRUE";
}

}  // namespace

// include-all turns on both this switch and allProviders; the two longer keys turn on one each.
bool allNodes(const YAML::Node& g) { return g.IsMap() && (isTrue(g, "include-all") || isTrue(g, "include-all-proxies")); }
bool allProviders(const YAML::Node& g) {
  return g.IsMap() && (isTrue(g, "include-all") || isTrue(g, "include-all-providers"));
}

// A filter may hold several patterns divided by backticks, and each is compiled on its own:
// "HK`JP" is tried as "HK" and then "JP". After a trailing backtick one last empty piece is
// compiled too. An absent or empty filter passes.
Status checkFilter(const YAML::Node& group, const std::string& key) {
  YAML::Node v = group[key];
  if (!v.IsDefined() || !v.IsScalar() || v.Scalar().empty()) return Ok();
  std::string_view text = v.Scalar();
  size_t pos = 0;
  for (;;) {
    size_t tick = text.find('`', pos);
    std::string_view piece = text.substr(pos, tick == std::string_view::npos ? std::string_view::npos : tick - pos);
    if (!provider::Pattern::Compile(piece))
      return Fail(Sprintf(T("路由组「%[1]s」的 %[2]s 不是有效的正则表达式", "The %[2]s of route group %[1]s is not a valid regular expression"),
                          nameOf(group), key));
    if (tick == std::string_view::npos) break;
    pos = tick + 1;
  }
  return Ok();
}

// The plain text search spares data that never mentions the key a full YAML parse. An empty
// proxy-groups list counts as no groups.
bool HasGroups(std::string_view data) {
  if (data.find("proxy-groups") == std::string_view::npos) return false;
  auto root = provider::decodeConfig(data);
  if (!root) return false;
  YAML::Node g = (*root)["proxy-groups"];
  return g.IsDefined() && g.IsSequence() && g.size() > 0;
}

namespace {

// Names that rules, groups and downloads may refer to although no entry declares them. check puts
// them at the front of its name list and relies on their number to skip them.
const std::vector<std::string> kBuiltIn = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "PASS-RULE", "COMPATIBLE", "GLOBAL"};
const std::vector<std::string> kUnusedKeys = {"dns",       "hosts", "sniffer",   "tun",        "listeners",  "tunnels",
                                              "mixed-port", "port",  "socks-port", "redir-port", "tproxy-port"};

// A map under dns, tun or sniffer is judged by its enable value, other maps and lists by being
// empty. So "tun: {enable: false, mtu: 1500}" is off despite its content, as are "hosts: {}" and
// "port: 0".
bool switchedOff(const std::string& key, const YAML::Node& n) {
  if (n.IsSequence()) return n.size() == 0;
  if (n.IsMap()) {
    if (key == "dns" || key == "tun" || key == "sniffer") {
      YAML::Node e = n["enable"];
      return !(e.IsScalar() && (e.Scalar() == "true" || e.Scalar() == "True" || e.Scalar() == "TRUE") && e.Tag() != "!");
    }
    return n.size() == 0;
  }
  if (n.IsNull()) return true;
  if (n.IsScalar()) return n.Scalar() == "0" || n.Scalar() == "false";
  return false;
}

// The result follows the order of kUnusedKeys, not that of the file.
std::vector<std::string> unusedOf(const YAML::Node& top) {
  std::vector<std::string> out;
  for (const auto& k : kUnusedKeys) {
    YAML::Node n = top[k];
    if (n.IsDefined() && !switchedOff(k, n)) out.push_back(k);
  }
  return out;
}

// Keys of a node entry that name a file on this machine when they are not inline content: a
// downloaded configuration must not have the core read (and send on) the user's own files.
bool looksLikePath(const std::string& v) {
  if (v.find("-----BEGIN") != std::string::npos) return false;
  // The search for "/../" finds values that climb out from a relative start, such as
  // "certs/../../key.pem".
  return v.starts_with("/") || v.starts_with("~") || v.starts_with("./") || v.starts_with("../") ||
         v.find("/../") != std::string::npos;
}

// Takes out of a node the settings that read local files; what was taken is recorded.
void sanitizeProxy(YAML::Node& p, const std::string& where, std::vector<std::string>& dropped) {
  // p is a handle to the node, so a removal takes effect in the tree the caller holds, with
  // nothing to write back.
  if (!p.IsMap()) return;
  std::string type = AsciiLower(textOf(p["type"]));
  static const std::vector<std::string> fileKeys = {"private-key", "certificate", "ca", "cert-file", "key-file", "ca-file"};
  for (const auto& k : fileKeys) {
    if (type == "wireguard" && k == "private-key") continue;  // a key itself, never a path
    YAML::Node v = p[k];
    if (v.IsDefined() && v.IsScalar() && looksLikePath(v.Scalar())) {
      p.remove(k);
      dropped.push_back(where + ": " + k);
    }
  }
  for (const char* nested : {"tls", "reality-opts", "ech-opts"}) {
    // n refers to the map inside p, so removing from n changes p itself. A ca-file "/etc/x" under
    // tls in "proxies: A" is recorded as "proxies: A: tls.ca-file".
    YAML::Node n = p[nested];
    if (!n.IsDefined() || !n.IsMap()) continue;
    for (const auto& k : fileKeys) {
      YAML::Node v = n[k];
      if (v.IsDefined() && v.IsScalar() && looksLikePath(v.Scalar())) {
        n.remove(k);
        dropped.push_back(where + ": " + nested + "." + k);
      }
    }
  }
}

bool webURL(const YAML::Node& v) {
  if (!v.IsScalar()) return false;
  auto u = provider::ParseURL(v.Scalar());
  return u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty();
}

// What check gathers on its way: known holds the built-in, node and group names that may be
// referred to, and the used sets decide which providers usableProviders keeps.
struct Checker {
  std::set<std::string> known;
  std::set<std::string> usedRules, usedProviders;
};

// Returns cleaned copies of the providers named in used and stops at the first one it can't
// accept. Providers that nothing uses are left out unexamined, so a broken one among them doesn't
// refuse the configuration. A null lookup means that type "file" is refused outright.
Result<std::map<std::string, YAML::Node>> usableProviders(const std::map<std::string, YAML::Node>& in,
                                                          const std::set<std::string>& used, const std::set<std::string>& known,
                                                          const LocalFiles* lookup, const char* where,
                                                          std::vector<std::string>& dropped, std::string* needsFile) {
  std::map<std::string, YAML::Node> out;
  for (const auto& [name, entry] : in) {
    if (!used.count(name)) continue;
    // The entries are still handles into the parsed tree, so the edits below are made on a clone.
    YAML::Node copy = YAML::Clone(entry);
    if (!copy.IsMap()) copy = YAML::Node(YAML::NodeType::Map);
    std::string type = AsciiLower(textOf(copy["type"]));
    if (type == "file") {
      if (!lookup)
        return Fail(Sprintf(T("「%s」指向本地文件，这台机器上读不到，请改成链接或内联内容",
                              "%s points at a local file, which can't be read here. Use a link or inline content"),
                            name));
      // Exactly one local file must match. None fails with kKindMissingFile and puts the
      // provider's name in needsFile, so the caller can tell which one to ask for; two or more
      // fail because the choice would be ambiguous.
      auto paths = (*lookup)(name);
      if (paths.empty()) {
        if (needsFile) *needsFile = name;
        return Fail(Error(Sprintf(T("「%[1]s」指向本地文件：添加一个名为「%[1]s」的本地文件 Provider 后就能使用",
                                    "%[1]s points at a local file: add a local file Provider named %[1]s to use it"),
                                  name),
                          0, kKindMissingFile));
      }
      if (paths.size() > 1)
        return Fail(Sprintf(T("有多个名为「%s」的本地文件 Provider，只能留一个", "More than one local file Provider is named %s; keep one"),
                            name));
      copy.remove("path-in-bundle");
      // The path written in the configuration is overwritten with the one lookup gave, whatever it
      // was.
      copy["path"] = paths.front();
    } else if (type == "http") {
      // The core keeps the download in its own folder: a path of the file is not taken.
      if (copy["path"].IsDefined() && !copy["path"].IsNull()) dropped.push_back(std::string(where) + "." + name + ": path");
      copy.remove("path");
      copy.remove("path-in-bundle");
      // Only the web: a url of another scheme would have the core read from elsewhere.
      if (!webURL(copy["url"]))
        return Fail(Sprintf(T("「%s」的下载地址不是 http 或 https 链接", "%s is not downloaded from an http or https link"), name));
    } else if (type != "inline") {
      return Fail(Sprintf(T("「%s」的类型 %s 不受支持", "%s has a type that isn't supported: %s"), name, type));
    }
    // known includes the built-in names, so "proxy: DIRECT" passes. A proxy key that is present
    // but null reads as "<nil>" and is refused unless something bears that name.
    if (copy["proxy"].IsDefined()) {
      std::string via = textOf(copy["proxy"]);
      if (!known.count(via))
        return Fail(Sprintf(T("「%s」下载时要用的「%s」不存在", "%s is to be downloaded through %s, which isn't there"), name, via));
    }
    // The payload of a proxy provider holds nodes, which need the same cleaning as those listed
    // under proxies. The string_view makes this a comparison of text; two char pointers would be
    // compared by address.
    if (copy["payload"].IsDefined() && copy["payload"].IsSequence() && std::string_view(where) == "proxy-providers") {
      YAML::Node payload = copy["payload"];
      for (size_t i = 0; i < payload.size(); i++) {
        YAML::Node item = payload[i];
        sanitizeProxy(item, std::string(where) + "." + name + ": " + nameOf(item), dropped);
      }
    }
    out[name] = copy;
  }
  return out;
}

// The start of a long rule line, for a message.
std::string lineHead(const std::string& line) {
  if (line.size() <= 80) return line;
  // Cutting at byte 80 could split a UTF-8 character, so cut steps back over continuation bytes.
  // If a three-byte character fills bytes 79 to 81, cut goes from 80 to 79 and the character is
  // left out whole. Byte 80 exists because the line is longer than 80.
  size_t cut = 80;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
  return line.substr(0, cut) + "…";
}

// Besides judging the line, this marks the rule sets it names as used, which is what keeps them in
// the record.
Status checkRule(const std::string& line, const Imported& imp, Checker& c) {
  RuleParts p = ruleParts(line);
  // The parentheses are counted before ruleSets takes the payload apart, because logicParts gives
  // nothing beyond that limit. 10000 of them pass and 10001 are refused, with a shortened line in
  // the message.
  if ((p.kind == "AND" || p.kind == "OR" || p.kind == "NOT" || p.kind == "SUB-RULE") &&
      static_cast<size_t>(std::count(p.payload.begin(), p.payload.end(), '(')) > kMaxLogicSpans)
    return Fail(Sprintf(T("规则「%s」的条件太多，最多 %d 个", "The rule %s has too many conditions; at most %d"),
                        lineHead(line), static_cast<int>(kMaxLogicSpans)));
  for (const auto& set : ruleSets(p.kind, p.payload)) {
    if (!imp.RuleProviders.count(set))
      return Fail(Sprintf(T("规则「%s」引用的规则集不存在", "The rule %s refers to a rule set that isn't there"), line));
    c.usedRules.insert(set);
  }
  // The target of a SUB-RULE line names an entry of SubRules; other targets name a node, a group
  // or a built-in.
  if (p.kind != "SUB-RULE") {
    if (!c.known.count(p.target)) return Fail(Sprintf(T("规则「%s」的目标不存在", "The target of rule %s isn't there"), line));
  } else if (!imp.SubRules.count(p.target)) {
    return Fail(Sprintf(T("规则「%s」引用的子规则不存在", "The rule %s refers to a sub-rule that isn't there"), line));
  }
  return Ok();
}

// A sub-rule that leads back to itself, through any number of others, is refused: the core
// would go round it for ever. Walked without recursion, each sub-rule once.
Status checkSubRuleCycles(const Imported& imp) {
  // A depth-first walk with its own stack, where kOpen marks the sub-rules on the current path.
  // With a → b → a, a and b are open when b leads to a, and the walk fails. With a → b → d and a →
  // c → d, d is already done at the second meeting and passes.
  std::map<std::string, std::vector<std::string>> next;
  for (const auto& [name, lines] : imp.SubRules)
    for (const auto& line : lines) {
      RuleParts p = ruleParts(line);
      if (p.kind == "SUB-RULE" && imp.SubRules.count(p.target)) next[name].push_back(p.target);
    }
  enum : char { kNew, kOpen, kDone };
  std::map<std::string, char> state;
  for (const auto& [start, _] : imp.SubRules) {
    // state[start] creates a missing entry with the value zero, so kNew must remain the first
    // enumerator.
    if (state[start] != kNew) continue;
    std::vector<std::pair<std::string, size_t>> stack{{start, 0}};
    state[start] = kOpen;
    while (!stack.empty()) {
      auto& [name, at] = stack.back();
      const auto& out = next[name];
      if (at == out.size()) {
        // name refers into the top of the stack, so it is used before pop_back destroys that
        // element.
        state[name] = kDone;
        stack.pop_back();
        continue;
      }
      // at is advanced before anything is pushed, because emplace_back may move the stack's
      // elements and leave name and at dangling. to and st refer into maps, where insertions don't
      // move existing entries.
      const std::string& to = out[at++];
      char& st = state[to];
      if (st == kOpen)
        return Fail(Sprintf(T("子规则「%s」绕回了自己", "The sub-rule %s leads back to itself"), to));
      if (st == kNew) {
        st = kOpen;
        stack.emplace_back(to, 0);
      }
    }
  }
  return Ok();
}

// Checks the record and changes it too: on success its provider maps hold only the used, cleaned
// copies, and Dropped names what was taken out of them. After a failure the record may be half
// changed, and ParseImported discards it.
Status check(Imported& imp, const LocalFiles& lookup, std::string* needsFile) {
  if (imp.Rules.empty()) return Fail(T("这份配置有路由组，但没有规则", "This config has route groups but no rules"));
  Checker c;
  std::vector<std::string> names(kBuiltIn);
  for (const auto& p : imp.Proxies) names.push_back(nameOf(p));
  for (const auto& g : imp.Groups) names.push_back(nameOf(g));
  // Starts behind the built-in names, so only names from the configuration are tested for being
  // blank or reserved.
  for (size_t i = kBuiltIn.size(); i < names.size(); i++) {
    if (names[i].empty()) return Fail(T("这份配置里有没有名字的节点或路由组", "This config has a node or route group without a name"));
    if (names[i] == "KAVO-PROBE") return Fail(Sprintf(T("「%s」这个名字是 Zorel 自己用的", "The name %s is Zorel's own"), names[i]));
  }
  c.known.insert(names.begin(), names.end());

  for (const auto& g : imp.Groups) {
    std::string name = nameOf(g), kind = GroupKind(g);
    if (kind == "relay")
      return Fail(Sprintf(T("路由组「%s」是 relay 类型，内核已经不再支持：请在节点上改用 dialer-proxy",
                            "Route group %s is a relay group, which the core no longer supports: use dialer-proxy on its nodes instead"),
                          name));
    auto members = stringsOf(g["proxies"]);
    auto uses = stringsOf(g["use"]);
    bool nodesFlag = allNodes(g), provsFlag = allProviders(g);
    // One source of members is enough: a group with only "include-all: true" passes without
    // proxies or use.
    if (members.empty() && uses.empty() && !nodesFlag && !provsFlag)
      return Fail(Sprintf(T("路由组「%s」里没有成员", "Route group %s has no members"), name));
    for (const auto& m : members)
      if (!c.known.count(m))
        return Fail(Sprintf(T("路由组「%s」引用的「%s」不存在", "Route group %s refers to %s, which isn't there"), name, m));
    for (const auto& u : uses) {
      if (!imp.ProxyProviders.count(u))
        return Fail(Sprintf(T("路由组「%s」引用的节点来源「%s」不存在", "Route group %s refers to the provider %s, which isn't there"), name, u));
      c.usedProviders.insert(u);
    }
    // Such a group draws on all the proxy providers, so each is marked used and has to pass
    // usableProviders as well.
    if (provsFlag)
      for (const auto& [pn, _] : imp.ProxyProviders) c.usedProviders.insert(pn);
    for (const char* key : {"filter", "exclude-filter"})
      if (auto st = checkFilter(g, key); !st) return st;
  }
  for (const auto& line : imp.Rules)
    if (auto st = checkRule(line, imp, c); !st) return st;
  for (const auto& [_, lines] : imp.SubRules)
    for (const auto& line : lines)
      if (auto st = checkRule(line, imp, c); !st) return st;
  // Runs after checkRule has seen the sub-rules' lines, so by now each SUB-RULE target is known to
  // exist.
  if (auto st = checkSubRuleCycles(imp); !st) return st;

  // Without a lookup, a rule set of type "file" can't be supplied here and fails the whole
  // configuration if a rule uses it.
  auto rules = usableProviders(imp.RuleProviders, c.usedRules, c.known, nullptr, "rule-providers", imp.Dropped, nullptr);
  if (!rules) return Fail(rules.error());
  imp.RuleProviders = std::move(*rules);
  auto provs = usableProviders(imp.ProxyProviders, c.usedProviders, c.known, &lookup, "proxy-providers", imp.Dropped, needsFile);
  if (!provs) return Fail(provs.error());
  imp.ProxyProviders = std::move(*provs);
  return Ok();
}

// An absent or null section counts as an empty list and succeeds. Anything else that isn't a
// sequence fails, as does the first element that each refuses.
template <class F>
bool decodeList(const YAML::Node& v, F&& each) {
  if (!v.IsDefined() || v.IsNull()) return true;
  if (!v.IsSequence()) return false;
  for (const auto& e : v)
    if (!each(e)) return false;
  return true;
}

}  // namespace

// The caller must tell three outcomes apart: an error, a null pointer without an error when the
// data isn't a routing configuration, and a finished record.
Result<std::shared_ptr<const Imported>> ParseImported(std::string_view data, const LocalFiles& lookup, std::string* needsFile) {
  std::shared_ptr<const Imported> none;
  if (data.find("proxy-groups") == std::string_view::npos) return none;
  auto root = provider::decodeConfig(data);
  if (!root || !root->IsMap()) return none;
  const YAML::Node& top = *root;
  auto imp = std::make_shared<Imported>();
  bool ok = true;
  // The chained ok skips the remaining sections after the first with a wrong shape. Nodes are
  // cloned so that removing keys from them later doesn't reach the parsed tree.
  ok = ok && decodeList(top["proxies"], [&](const YAML::Node& e) {
         if (!e.IsMap()) return false;
         imp->Proxies.push_back(YAML::Clone(e));
         return true;
       });
  ok = ok && decodeList(top["proxy-groups"], [&](const YAML::Node& e) {
         if (!e.IsMap()) return false;
         imp->Groups.push_back(YAML::Clone(e));
         return true;
       });
  ok = ok && decodeList(top["rules"], [&](const YAML::Node& e) {
         if (!e.IsScalar()) return false;
         imp->Rules.push_back(e.Scalar());
         return true;
       });
  // Same contract as decodeList for a mapping: absent or null succeeds, while a key that is no
  // scalar or an entry that each refuses fails the section.
  auto mapOf = [&](const char* key, auto&& each) {
    YAML::Node m = top[key];
    if (!m.IsDefined() || m.IsNull()) return true;
    if (!m.IsMap()) return false;
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (!it->first.IsScalar()) return false;
      if (!each(it->first.Scalar(), it->second)) return false;
    }
    return true;
  };
  ok = ok && mapOf("sub-rules", [&](const std::string& k, const YAML::Node& v) {
         std::vector<std::string> lines;
         if (!decodeList(v, [&](const YAML::Node& e) {
               if (!e.IsScalar()) return false;
               lines.push_back(e.Scalar());
               return true;
             }))
           return false;
         imp->SubRules[k] = std::move(lines);
         return true;
       });
  // Providers are stored as handles to the parsed tree, not as clones; usableProviders copies the
  // ones it keeps.
  ok = ok && mapOf("rule-providers", [&](const std::string& k, const YAML::Node& v) {
         if (!v.IsMap()) return false;
         imp->RuleProviders[k] = v;
         return true;
       });
  ok = ok && mapOf("proxy-providers", [&](const std::string& k, const YAML::Node& v) {
         if (!v.IsMap()) return false;
         imp->ProxyProviders[k] = v;
         return true;
       });
  // A well-formed file with an empty proxy-groups list also ends here, as null and not as an
  // error.
  if (!ok || imp->Groups.empty()) return none;

  // check comes first and adds what it took from the providers to Dropped, so those entries
  // precede the ones from the nodes and the web interface keys.
  if (auto st = check(*imp, lookup, needsFile); !st) return Fail(st.error());
  for (auto& p : imp->Proxies) sanitizeProxy(p, "proxies: " + nameOf(p), imp->Dropped);
  imp->Unused = unusedOf(top);
  // The controller's web interface is never taken over: it would have the core download and
  // serve files of the file's choosing.
  for (const char* k : {"external-ui", "external-ui-url", "external-ui-name"})
    if (top[k].IsDefined() && !top[k].IsNull()) imp->Dropped.push_back(std::string(k));
  // importedDNS works from the text again, not from the tree above, and is reached only for a
  // configuration that passed check.
  imp->DNS = importedDNS(data);
  return std::shared_ptr<const Imported>(std::move(imp));
}

}  // namespace zorel::imported
