/*
 * Reads rule lines made of kind, payload and target, and answers questions about a whole
 * configuration from them. One splitter feeds both the reader and the target rewriter, and the two
 * must pick the same field for each kind. Targets follows SUB-RULE lines into the lists they name,
 * and Routes puts the MATCH target in front of what Targets found. The record itself is left
 * unchanged, and lines are parsed anew on each call.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "imported/imported.h"
#include "provider/url.h"

namespace zorel::imported {

namespace {

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool payloadWithCommas(std::string_view kind) {
  static const std::set<std::string_view> kinds = {"AND", "OR", "NOT", "SUB-RULE", "DOMAIN-REGEX", "PROCESS-NAME-REGEX",
                                                   "PROCESS-PATH-REGEX"};
  return kinds.count(kind) > 0;
}

// Gives one field more than there are commas, empty ones included. An empty line gives one empty
// field, so callers may read fields[0] without a check.
std::vector<std::string> splitComma(std::string_view line) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t c = line.find(',', pos);
    out.emplace_back(line.substr(pos, c == std::string_view::npos ? std::string_view::npos : c - pos));
    if (c == std::string_view::npos) break;
    pos = c + 1;
  }
  return out;
}

}  // namespace

RuleParts ruleParts(std::string_view line) {
  auto fields = splitComma(line);
  for (auto& f : fields) f = std::string(TrimSpace(f));
  RuleParts p;
  p.kind = AsciiUpper(fields[0]);
  if (fields.size() < 2) return p;
  if (p.kind == "MATCH") {
    p.target = fields[1];
    return p;
  }
  if (payloadWithCommas(p.kind)) {
    p.target = fields.back();
    for (size_t i = 1; i + 1 < fields.size(); i++) p.payload += (i > 1 ? "," : "") + fields[i];
    return p;
  }
  p.payload = fields[1];
  if (fields.size() > 2) p.target = fields[2];
  return p;
}

// Returns the text inside the outermost conditions, or nothing when the payload isn't wrapped in
// parentheses, doesn't balance or has too many pairs. For "((A,1),(B,2))" the spans are 0-12, 1-5
// and 7-11; the first covers the whole payload and is skipped, which leaves "A,1" and "B,2".
std::optional<std::vector<std::string>> logicParts(std::string_view payload) {
  if (payload.size() < 2 || payload.front() != '(' || payload.back() != ')') return std::nullopt;
  // Parentheses are ASCII, so byte positions stand for characters here.
  std::vector<size_t> open;
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < payload.size(); i++) {
    if (payload[i] == '(') open.push_back(i);
    else if (payload[i] == ')') {
      if (open.empty()) return std::nullopt;
      spans.emplace_back(open.back(), i);
      open.pop_back();
    }
  }
  if (!open.empty()) return std::nullopt;
  if (spans.size() > kMaxLogicSpans) return std::nullopt;
  // Pairs were stored as they closed, inner before outer. Sorting by start puts an enclosing span
  // ahead of what it holds, which the check against the last kept span relies on.
  std::sort(spans.begin(), spans.end());
  // Balanced pairs either nest or stand apart, so the kept spans stand apart in order of
  // their start: a span lies inside a kept one exactly when it lies inside the last one kept.
  std::vector<std::pair<size_t, size_t>> kept;
  for (const auto& s : spans) {
    if (s.first == 0 && s.second == payload.size() - 1) continue;
    bool inside = !kept.empty() && s.first > kept.back().first && s.second < kept.back().second;
    if (!inside) kept.push_back(s);
  }
  std::vector<std::string> out;
  for (const auto& k : kept) out.emplace_back(payload.substr(k.first + 1, k.second - k.first - 1));
  return out;
}

namespace {

// The kind must arrive in upper case; nested kinds are raised below before the recursive call.
// Names are added in text order, repeats included.
void ruleSetsInto(std::string_view kind, std::string_view payload, std::vector<std::string>& out, int depth) {
  // Nesting is followed as deep as the text goes, up to a bound no real rule reaches.
  if (depth > 64) return;
  if (kind == "RULE-SET") {
    out.emplace_back(payload);
    return;
  }
  std::string wrapped;
  if (kind == "SUB-RULE") {
    // A sub-rule's condition has a single pair of parentheses, which logicParts would skip as the
    // outer one. The extra pair turns "(RULE-SET,ads)" into "((RULE-SET,ads))", giving
    // "RULE-SET,ads". The string is declared outside this block because payload goes on viewing
    // it.
    wrapped = "(" + std::string(payload) + ")";
    payload = wrapped;
  } else if (kind != "AND" && kind != "OR" && kind != "NOT") {
    return;
  }
  auto parts = logicParts(payload);
  if (!parts) return;
  for (const auto& cond : *parts) {
    size_t c = cond.find(',');
    std::string head = AsciiUpper(TrimSpace(std::string_view(cond).substr(0, c)));
    std::string rest = c == std::string::npos ? std::string() : std::string(TrimSpace(std::string_view(cond).substr(c + 1)));
    // Options after the set's name are cut off: "ads,no-resolve" gives "ads".
    if (head == "RULE-SET") rest = std::string(TrimSpace(std::string_view(rest).substr(0, rest.find(','))));
    ruleSetsInto(head, rest, out, depth + 1);
  }
}

}  // namespace

std::vector<std::string> ruleSets(std::string_view kind, std::string_view payload) {
  std::vector<std::string> out;
  ruleSetsInto(kind, payload, out, 0);
  return out;
}

// Fields other than the target go back as they were, spaces and trailing options included; only
// the kind is trimmed and raised, and just for the comparison.
std::string withRuleTarget(std::string_view line, std::string_view target) {
  auto fields = splitComma(line);
  std::string kind = AsciiUpper(TrimSpace(fields[0]));
  size_t at;
  if (kind == "MATCH") at = 1;
  else if (payloadWithCommas(kind)) at = fields.size() - 1;
  else at = 2;
  // A kind standing alone, such as "AND", gives position 0, and writing there would overwrite the
  // kind. A line without a target field comes back unchanged.
  if (at == 0 || at >= fields.size()) return std::string(line);
  fields[at] = std::string(target);
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) out += (i ? "," : "") + fields[i];
  return out;
}

std::string Imported::Match() const {
  for (auto it = Rules.rbegin(); it != Rules.rend(); ++it) {
    RuleParts p = ruleParts(*it);
    if (p.kind == "MATCH") return p.target;
  }
  return {};
}

std::vector<std::string> Imported::Targets() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // The shallowest depth each sub-rule was walked at. A walk at a depth reaches everything a
  // walk of the same list deeper down would, so each list is walked at most once per depth
  // (and a list that leads back to itself is cut where it comes round again).
  std::map<std::string, int> walked;
  std::function<void(const std::vector<std::string>&, int)> walk = [&](const std::vector<std::string>& lines, int depth) {
    for (const auto& line : lines) {
      RuleParts p = ruleParts(line);
      if (p.kind == "SUB-RULE") {
        // The name after SUB-RULE is a list to enter, not a target to report. Lists are entered
        // down to depth 8, so one first met at depth 3 and later at depth 1 is walked again: the
        // earlier walk may have been cut short by the limit.
        if (depth < 8) {
          auto it = SubRules.find(p.target);
          auto w = walked.find(p.target);
          if (it != SubRules.end() && (w == walked.end() || w->second > depth + 1)) {
            walked[p.target] = depth + 1;
            walk(it->second, depth + 1);
          }
        }
        continue;
      }
      if (!p.target.empty() && seen.insert(p.target).second) out.push_back(p.target);
    }
  };
  walk(Rules, 0);
  return out;
}

// Counts over every sub-rule list, also those that no rule leads to, whereas Targets sees just the
// ones it can reach.
int Imported::RulesTo(std::string_view name) const {
  int n = 0;
  auto count = [&](const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      if (ruleParts(line).target == name) n++;
  };
  count(Rules);
  for (const auto& [_, lines] : SubRules) count(lines);
  return n;
}

std::vector<routes::Route> Imported::Routes() const {
  using i18n::T;
  auto route = [&](std::string id, std::string name) {
    routes::Route r;
    r.ID = std::move(id);
    r.Name = std::move(name);
    // Uses r.Name because name has already been moved from.
    r.Summary = Sprintf(T("%d 条规则指向这里", "%d rules point here"), RulesTo(r.Name));
    return r;
  };
  std::vector<routes::Route> out;
  std::string m = Match();
  if (m.empty() || m == "DIRECT") {
    auto r = route("default", "DIRECT");
    r.Direct = true;
    r.Color = "--r-direct";
    r.Label = std::string(T("其他流量", "Other"));
    out.push_back(r);
  } else if (m == "REJECT" || m == "REJECT-DROP") {
    auto r = route("default", m);
    // Rejecting routes carry Direct as well, so code that tells the two apart has to look at
    // Reject.
    r.Direct = r.Reject = true;
    r.Color = "--r-direct";
    r.Label = std::string(T("其他流量", "Other"));
    out.push_back(r);
  } else {
    out.push_back(route("default", m));
  }
  bool direct = false, reject = false;
  int n = 0;
  for (const auto& t : Targets()) {
    if (t == m || t == "PASS" || t == "PASS-RULE" || t == "COMPATIBLE" || t == "GLOBAL") continue;
    if (t == "DIRECT") {
      direct = true;
      continue;
    }
    if (t == "REJECT" || t == "REJECT-DROP") {
      reject = true;
      continue;
    }
    // Numbers follow the order in which targets first appear, so an id can move to another target
    // when the rules change. With Proxy as the MATCH target and Proxy, DIRECT, Video as targets,
    // the result is default, g1 for Video, then direct.
    out.push_back(route("g" + std::to_string(++n), t));
  }
  if (direct) {
    auto r = route("direct", "DIRECT");
    r.Direct = true;
    r.Color = "--r-direct";
    r.Label = std::string(T("直连", "Direct"));
    out.push_back(r);
  }
  if (reject) {
    auto r = route("reject", "REJECT");
    r.Direct = r.Reject = true;
    r.Color = "--r-direct";
    r.Label = std::string(T("拦截", "Block"));
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> Imported::ProviderNames() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : ProxyProviders) out.push_back(name);  // a std::map: ascending order
  return out;
}

int Imported::Downloads() const {
  int n = 0;
  for (const auto& [_, e] : ProxyProviders)
    if (AsciiLower(textOf(e["type"])) != "inline") n++;
  return n;
}

// Hosts come back once each, in the order of the names. A name held by both maps is taken as a
// proxy provider; unknown names and entries without a usable URL are passed over.
std::vector<std::string> Imported::RemoteHosts(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const auto& name : names) {
    const YAML::Node* e = nullptr;
    if (auto it = ProxyProviders.find(name); it != ProxyProviders.end()) e = &it->second;
    else if (auto it2 = RuleProviders.find(name); it2 != RuleProviders.end()) e = &it2->second;
    if (!e) continue;
    YAML::Node url = (*e)["url"];
    if (!url.IsDefined() || !url.IsScalar()) continue;
    auto u = provider::ParseURL(url.Scalar());
    if (!u || u->host.empty()) continue;
    if (std::find(out.begin(), out.end(), u->host) == out.end()) out.push_back(u->host);
  }
  return out;
}

}  // namespace zorel::imported
