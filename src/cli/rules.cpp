// rules list|add|remove|test: the user's own rules, and where an address would go.
#include "base/format.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {


}  // namespace

// The JSON form prints the reply text before any parsing, so it comes out even when the table code
// could not read it.
Status runRules(Ctx& c) {
  auto raw = c.call("list_rules");
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto parsed = ParseJson(*raw);
  Json a = parsed && parsed->is_object() ? *parsed : Json::object();
  // Refers into a, or to a null value when the key is missing; the array test covers both a
  // missing and a misshapen list.
  const Json& rules = Member(a, "rules");
  if (!rules.is_array() || rules.empty()) {
    c.println(i18n::T("还没有自己的规则。用 `zorel rules add <地址> <路由>` 添加。",
                      "No rules of your own yet. Add one with `zorel rules add <target> <route>`."));
  } else {
    std::vector<std::vector<cell>> rows;
    for (const auto& r : rules)
      rows.push_back({{GetString(r, "kind"), ""}, {GetString(r, "value"), ""}, {GetString(r, "route"), ""}, {GetString(r, "matches"), "90"}});
    c.table({std::string(i18n::T("类型", "Kind")), std::string(i18n::T("地址", "Target")), std::string(i18n::T("路由", "Route")),
             std::string(i18n::T("匹配", "Matches"))},
            rows);
  }
  // Printed whether or not the user has rules, since imported sets apply in both cases. Only their
  // number is shown.
  if (const Json& sets = Member(a, "ruleSets"); sets.is_array() && !sets.empty()) {
    c.println(c.paint(Sprintf(i18n::T("另有 %d 个导入的规则集，排在你的规则之后。", "Also %d imported rule sets, after your rules."), sets.size()), "90"));
  }
  return {};
}

Status runRuleAdd(Ctx& c) {
  Json args = {{"target", c.arg(0)}, {"route", c.arg(1)}};
  // Kind and resolve are sent only when given on the command line, which leaves the choice to the
  // instance otherwise.
  if (!c.flag("kind").empty()) args["kind"] = c.flag("kind");
  if (c.has("resolve")) args["resolve"] = true;
  auto r = c.call("add_rule", args);
  if (!r) return std::unexpected(r.error());
  auto j = ParseJson(*r);
  // An object means that the rule was stored; any other reply is taken to mean that it existed
  // before.
  if (j && j->is_object()) {
    const Json& rule = Member(*j, "rule");
    // The stored rule's target and route, as the instance answered them.
    std::string msg = Sprintf(i18n::T("%s 现在走 %s", "%s now goes to %s"), GetString(rule, "value"),
                              clean(GetString(rule, "route")));
    // With 3 closed connections the English message reads "example.com now goes to proxy; closed 3
    // old connections"; with 0 the second half is left out.
    if (int64_t closed = GetInt(*j, "closedConnections"); closed > 0) {
      msg += Sprintf(i18n::T("，已断开 %d 个旧连接", "; closed %d old connections"), closed);
    }
    c.done(*r, msg);
  } else {
    c.done(*r, i18n::T("这条规则已经有了", "That rule is there already"));
  }
  return {};
}

Status runRuleRemove(Ctx& c) {
  Json args = {{"target", c.arg(0)}};
  if (!c.flag("kind").empty()) args["kind"] = c.flag("kind");
  auto r = c.get("remove_rule", args);
  if (!r) return std::unexpected(r.error());
  // The message names the value from the reply's "removed" object, not the argument. The parsed
  // reply is written back to compact text because done takes text.
  c.done(DumpJson(*r, -1), Sprintf(i18n::T("已删除规则 %s", "Removed the rule for %s"), GetString(Member(*r, "removed"), "value")));
  return {};
}

Status runRuleTest(Ctx& c) {
  auto raw = c.call("explain", Json{{"target", c.arg(0)}});
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto parsed = ParseJson(*raw);
  Json a = parsed && parsed->is_object() ? *parsed : Json::object();
  std::string host = GetString(a, "host");
  // The typed target stands in when the reply names no host; both pass through clean before
  // printing.
  if (host.empty()) host = c.arg(0);
  host = clean(host);
  // A definite answer shows the route and the rule behind it, marked as the user's or built in.
  // Otherwise no route is named, only how the choice will be made.
  if (GetBool(a, "sure")) {
    c.println(host + " → " + c.paint(clean(GetString(a, "route")), "1"));
    std::string which(GetBool(a, "userRule") ? i18n::T("你的规则", "your rule") : i18n::T("内置规则", "built-in rule"));
    c.println("  " + c.paint(which + ": " + clean(GetString(a, "rule")), "90"));
  } else {
    c.println(host + " → " + c.paint(i18n::T("不确定", "not sure"), "33"));
    c.println("  " + c.paint(i18n::T("没有明确匹配的规则：由 GeoSite/GeoIP 数据决定，否则走默认路由。用 `zorel conns --filter <域名>` 看实际走向。",
                                     "No rule matches for sure: GeoSite/GeoIP data decides, else the default route. See what happens with `zorel conns --filter <host>`."),
                             "90"));
  }
  return {};
}

}  // namespace zorel::cli
