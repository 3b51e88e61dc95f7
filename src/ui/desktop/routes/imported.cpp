/*
 * Turns the JSON of an imported configuration, held by a snapshot, into GroupView values, and
 * derives from them the words and keys that the widgets show. Data enters through groupsOf, which
 * keeps the last parse and calls parseGroups for another snapshot. The lookups hand back pointers
 * into the vector they were given, so that vector has to outlive the pointer. Missing or mistyped
 * JSON fields become empty, false or zero instead of failing the parse.
 */
#include "ui/desktop/routes/imported.h"

#include <map>
#include <string_view>
#include <unordered_map>

#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel::ui::imported {

using i18n::T;

namespace {

std::string str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Accepts fractions too and cuts them toward zero: 12.7 is read as 12.
int64_t num(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<int64_t>() : 0;
}

}  // namespace

std::vector<GroupView> parseGroups(const app::Snapshot& snap) {
  std::vector<GroupView> out;
  if (!snap.Imported || !snap.Imported->is_object()) return out;
  auto groups = snap.Imported->find("groups");
  if (groups == snap.Imported->end() || !groups->is_array()) return out;
  for (const auto& g : *groups) {
    if (!g.is_object()) continue;
    GroupView v;
    v.Name = str(g, "name");
    v.Kind = str(g, "kind");
    v.Route = str(g, "route");
    v.Rules = int(num(g, "rules"));
    v.Now = str(g, "now");
    v.Exit = str(g, "exit");
    v.Selectable = flag(g, "selectable");
    auto members = g.find("members");
    if (members != g.end() && members->is_array()) {
      v.Members.reserve(members->size());
      for (const auto& m : *members) {
        if (!m.is_object()) continue;
        // The values follow the declaration order of MemberView's fields; reordering the struct
        // would silently swap name with node or group with tested.
        v.Members.push_back({str(m, "name"), str(m, "node"), flag(m, "group"), num(m, "delay"), flag(m, "tested")});
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::shared_ptr<const std::vector<GroupView>> groupsOf(const std::shared_ptr<const app::Snapshot>& snap) {
  // One snapshot at a time: every view of the window reads the same one.
  static std::weak_ptr<const app::Snapshot> last;
  static std::shared_ptr<const std::vector<GroupView>> parsed;
  // The weak pointer doesn't keep an old snapshot alive, and once expired it can't match a live
  // one, even at a reused address.
  if (!parsed || last.lock() != snap) {
    parsed = std::make_shared<const std::vector<GroupView>>(snap ? parseGroups(*snap) : std::vector<GroupView>{});
    last = snap;
  }
  return parsed;
}

const GroupView* groupOf(const std::vector<GroupView>& groups, const app::RouteView& r) {
  for (const auto& g : groups)
    if (g.Name == r.Group) return &g;
  return nullptr;
}

// Copies the groups, so the result stays valid after the source vector is replaced.
std::vector<GroupView> innerGroups(const std::vector<GroupView>& groups) {
  std::vector<GroupView> out;
  for (const auto& g : groups)
    if (g.Route.empty()) out.push_back(g);
  return out;
}

const GroupView* innerGroup(const std::vector<GroupView>& inner, const std::string& key) {
  if (key.rfind("g:", 0) != 0) return nullptr;
  std::string name = key.substr(2);
  for (const auto& g : inner)
    if (g.Name == name) return &g;
  return nullptr;
}

std::string kindWord(const std::string& kind) {
  if (kind == "select") return std::string(T("手动选择", "Manual"));
  if (kind == "url-test") return std::string(T("自动最快", "Fastest"));
  if (kind == "fallback") return std::string(T("顺序备用", "Fallback"));
  if (kind == "load-balance") return std::string(T("负载均衡", "Load balance"));
  return kind;
}

// Without the marker find gives npos, and substr then returns the whole name.
std::string bareName(const std::string& name) { return name.substr(0, name.find("\u200b\u2039")); }

std::string nowWord(const app::Snapshot& snap, const GroupView& g) {
  if (!g.Exit.empty()) {
    for (const auto& n : snap.Nodes)
      if (n.Name == g.Exit) return n.Display;
    return bareName(g.Exit);
  }
  if (!g.Now.empty()) return g.Now;
  return "\u2014";
}

std::vector<std::string> memberKeys(const std::vector<MemberView>& members) {
  std::vector<std::string> out;
  out.reserve(members.size());
  // The views point into the members' own names, which outlive this map, so counting copies no
  // strings.
  std::unordered_map<std::string_view, int> seen;
  seen.reserve(members.size());
  for (const auto& m : members) {
    std::string k;
    k.reserve(m.Name.size() + 4);
    k.append(m.Name);
    k.push_back('#');
    // Counting up before printing starts at 1: names A, B, A give A#1, B#1, A#2, so repeated names
    // still get distinct rows.
    k.append(std::to_string(++seen[m.Name]));
    out.push_back(std::move(k));
  }
  return out;
}

// A "select" group with 3 rules that is selectable reads "Manual · 3 rules point here" in English.
std::string factsLine(const GroupView& g) {
  std::string out = kindWord(g.Kind);
  if (g.Rules <= 0) out += T(" · 没有规则直接指向这里", " · no rule points here directly");
  else out += Sprintf(T(" · %d 条规则指向这里", " · %d rules point here"), g.Rules);
  if (!g.Selectable) out += T(" · 由内核自己选择", " · the core chooses by itself");
  return out;
}

}  // namespace zorel::ui::imported
