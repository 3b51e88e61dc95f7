/*
 * Reads the routing JSON on a provider view into plain facts and words the warning about nodes
 * whose dialer is missing. The JSON is read leniently: a key that is absent or of another type
 * falls back to zero, false or an empty string, and no error is reported. The warning picks its
 * wording from those same facts, so both lines agree about one provider. No state is kept between
 * calls.
 */
#include "ui/desktop/providers/routing_model.h"

#include <algorithm>

#include "i18n/i18n.h"

namespace zorel::ui::providers {
namespace {

int64_t Num(const Json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number() ? it->get<int64_t>() : 0;
}
std::string Str(const Json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

RoutingFacts routingOf(const app::ProviderView& pv) {
  RoutingFacts r;
  const Json& j = pv.Routing;
  // Without a JSON object the defaults stand, and with zero groups dialersLine then picks its
  // second wording.
  if (!j.is_object()) return r;
  r.groups = Num(j, "groups");
  r.rules = Num(j, "rules");
  r.remote = Num(j, "remote");
  auto it = j.find("inUse");
  r.inUse = it != j.end() && it->is_boolean() && it->get<bool>();
  r.problem = Str(j, "problem");
  r.needsFile = Str(j, "needsFile");
  return r;
}

std::string dialersLine(const std::vector<app::NodeView>& nodes, const app::ProviderView& pv) {
  int count = 0;
  std::vector<std::string> names;
  for (const auto& n : nodes) {
    if (n.MissingDialer.empty()) continue;
    ++count;
    // The count is of nodes, the list of distinct names: two nodes through A and one through B
    // give 3 and "A, B".
    if (std::find(names.begin(), names.end(), n.MissingDialer) == names.end()) names.push_back(n.MissingDialer);
  }
  if (count == 0) return {};
  std::string joined;
  for (size_t i = 0; i < names.size() && i < 3; ++i)
    joined += (i ? std::string(i18n::T("、", ", ")) : std::string()) + names[i];
  // Four names a, b, c, d read "a, b, c and more"; exactly three are listed in full, with no
  // suffix.
  if (names.size() >= 4) joined += std::string(i18n::T(" 等", " and more"));
  RoutingFacts r = routingOf(pv);
  // Using this configuration is offered as the cure only when it brings groups, has no problem and
  // isn't in use already; if it is in use, the name is missing in spite of it.
  bool ofThis = r.groups > 0 && r.problem.empty() && !r.inUse;
  std::string f = ofThis ? std::string(i18n::T("%d 个节点要经这份配置里的「%s」连接，只有使用这份配置的路由时才能连上",
                                               "%d nodes connect through %s of this config, and only work while this "
                                               "config's routing is in use"))
                         : std::string(i18n::T("%d 个节点要经「%s」连接，现在的路由里没有这个名字，所以连不上",
                                               "%d nodes connect through %s, which the routing in use doesn't have, so "
                                               "they can't connect"));
  // Filled in the template's order, so a name holding "%s" stays as it is.
  std::string out;
  size_t from = 0;
  std::vector<std::string> args = {std::to_string(count), joined};
  for (const auto& a : args) {
    size_t d = f.find("%d", from), s = f.find("%s", from);
    // npos is the largest size_t, so min picks whichever placeholder is still there. Arguments go
    // in by position, not by type, so a translation must keep %d before %s.
    size_t at = std::min(d, s);
    if (at == std::string::npos) break;
    out += f.substr(from, at - from) + a;
    from = at + 2;
  }
  return out + f.substr(from);
}

bool useAsks(size_t ownRules, size_t ruleSets) { return ownRules + ruleSets > 0; }

}  // namespace zorel::ui::providers
