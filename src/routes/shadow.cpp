/*
 * Finds rules that can't match because an entry of an earlier group already takes their traffic,
 * and words the reason. Shadowed puts the default group last, then compares each group's live
 * rules with the entries gathered from the groups before it. covers judges one rule against
 * another, while setCovers asks the SetMatch callback about a rule set. The first entry that
 * covers a rule is stored under its ShadowKey, and Shadow::Word later turns it into a sentence.
 */
#include "routes/shadow.h"

#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "routes/prefix.h"
#include "routes/services.h"

namespace zorel::routes {

using i18n::T;

namespace {

// One entry of the rules that come earlier.
struct above {
  std::string route;
  std::string service;
  routes::Rule rule;  // empty for a rule set
  bool set = false;
};

// Does the earlier rule a take every connection of the later rule b? The shown text of a when so.
std::optional<std::string> covers(const routes::Rule& a, const routes::Rule& b) {
  // An entry without a kind, as rule-set entries have, proves nothing.
  if (a.Kind.empty() || b.Kind.empty()) return std::nullopt;
  std::string av = AsciiLower(a.Value), bv = AsciiLower(b.Value);
  bool yes = false;
  // Equal kind and value is the one test that geo, geoip, port and app rules get.
  if (a.Kind == b.Kind && av == bv) {
    yes = true;
  } else if (a.Kind == "suffix" && (b.Kind == "domain" || b.Kind == "suffix")) {
    // The added dot keeps label borders: example.com covers a.example.com but not badexample.com.
    yes = bv == av || bv.ends_with("." + av);
  } else if (a.Kind == "keyword" && (b.Kind == "domain" || b.Kind == "suffix" || b.Kind == "keyword")) {
    // If the suffix itself holds the keyword, so do all its subdomains.
    yes = bv.find(av) != std::string::npos;
  } else if (a.Kind == "ip" && b.Kind == "ip") {
    auto pa = ReadPrefix(av), pb = ReadPrefix(bv);
    yes = pa && pb && pb->bits >= pa->bits && Contains(*pa, pb->addr);
  }
  if (!yes) return std::nullopt;
  return a.Shown();
}

// Does the earlier rule set of the service take every connection of the rule b? The set's rule
// when so.
std::optional<std::string> setCovers(const std::string& service, const SetMatch& match, const routes::Rule& b) {
  if (!match) return std::nullopt;
  if (b.Kind == "ip") {
    auto pb = ReadPrefix(b.Value);
    if (!pb) return std::nullopt;
    // The callback is asked about a single address, so a hit doesn't yet prove that the whole
    // range is taken.
    std::string address(b.Value.substr(0, b.Value.find('/')));
    auto t = match(service, "", address);
    if (!t) return std::nullopt;
    std::string value = *t;
    size_t comma = t->find(',');
    if (comma != std::string::npos && t->substr(0, comma).starts_with("IP-CIDR")) {
      size_t next = t->find(',', comma + 1);
      value = t->substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    }
    auto pa = ReadPrefix(value);
    // A /16 hit by a set's /24 is only partly taken, so it isn't reported.
    if (!pa || pb->bits < pa->bits) return std::nullopt;
    return *t;
  }
  if (b.Kind == "domain" || b.Kind == "suffix") {
    auto t = match(service, AsciiLower(b.Value), "");
    if (!t) return std::nullopt;
    // A hit on the name says nothing of its subdomains, so a suffix needs a set rule that reaches
    // them too.
    if (b.Kind == "suffix") {
      std::string type = t->substr(0, t->find(','));
      if (type != "DOMAIN-SUFFIX" && type != "DOMAIN-KEYWORD" && !t->starts_with("+.") && !t->starts_with("."))
        return std::nullopt;
    }
    return *t;
  }
  return std::nullopt;
}

std::string titleOf(const std::vector<Route>& routes, const std::string& id) {
  for (const auto& r : routes)
    if (r.ID == id) return Title(r);
  return id;
}

}  // namespace

// The NUL keeps pairs apart that would join to the same text, such as "ab" + "c" and "a" + "bc".
std::string ShadowKey(std::string_view service, std::string_view rule) {
  std::string key(service);
  key.push_back('\0');
  key.append(rule);
  return key;
}

bool Pointless(std::string_view route) { return route == "default"; }

std::map<std::string, Shadow> Shadowed(const std::vector<Route>& routes, const DevTest& dev, const SetMatch& match) {
  std::vector<const Route*> order;
  for (const auto& r : routes)
    if (r.ID != "default") order.push_back(&r);
  for (const auto& r : routes)
    if (r.ID == "default") order.push_back(&r);

  std::map<std::string, Shadow> out;
  std::vector<above> earlier;
  for (const Route* r : order) {
    std::vector<above> own;
    for (const auto& s : r->Services) {
      if (!s.Off) {
        // Exceptions come before the service's own rules and count as "default", the group they
        // send traffic to.
        for (const auto& d : s.Except) own.push_back({"default", s.ID, ruleOf("DOMAIN-SUFFIX," + d), false});
        if (!s.Source.empty()) own.push_back({r->ID, s.ID, {}, true});
      }
      for (const auto& rule : s.Live()) {
        own.push_back({r->ID, s.ID, rule, false});
        if (Pointless(r->ID)) continue;
        // Developer networks come ahead of all groups, so a rule they take isn't compared further;
        // only a built-in one is reported, with an empty Shadow.
        if (dev && dev(rule.Text)) {
          if (rule.Builtin) out[ShadowKey(s.ID, rule.Text)] = Shadow{};
          continue;
        }
        for (const auto& e : earlier) {
          if (e.route == r->ID) continue;
          auto shown = e.set ? setCovers(e.service, match, rule) : covers(e.rule, rule);
          if (!shown) continue;
          // Entries are in match order, so the first that covers the rule is the one that really
          // takes it.
          out[ShadowKey(s.ID, rule.Text)] = Shadow{e.route, e.service, *shown};
          break;
        }
      }
    }
    // Added after the whole group is done, so a group's rules aren't tested against each other.
    earlier.insert(earlier.end(), own.begin(), own.end());
  }
  return out;
}

std::string Shadow::Word(const std::vector<routes::Route>& routes) const {
  if (Dev())
    return std::string(T("不会生效：「开发者网络」排在所有路由组前面，先匹配了它",
             "Never matches: Developer networks, ahead of every group, take it first"));
  const routes::Service* found = nullptr;
  for (const auto& r : routes)
    for (const auto& s : r.Services)
      if (s.ID == Service) found = &s;
  if (Route == "default" && found && !found->Except.empty())
    return Sprintf(T("不会生效：「%s / %s」的例外 %s 先把它交给「其他流量」",
                     "Never matches: the exception %[3]s of %[1]s / %[2]s sends it to Other first"),
                   titleOf(routes, found->Group), ServiceTitle(*found), Rule);
  std::string name = titleOf(routes, Route);
  if (found) name += " / " + ServiceTitle(*found);
  return Sprintf(T("不会生效：上面「%s」的 %s 先匹配", "Never matches: %s, above, takes it first by %s"), name, Rule);
}

}  // namespace zorel::routes
