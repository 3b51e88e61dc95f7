// The edit operations of the route plan: whole groups (make, name, order, lock, delete in two
// ways, restore), service placement, single services, rules and node strategies. Each works
// on a plan in a settings copy owned by one change; none saves, validates or applies.
#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/plan.h"
#include "routes/services.h"

namespace zorel::routes {

using i18n::T;

namespace {

template <class L, class V>
int indexOf(const L& list, const V& v) {
  auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int groupIndex(const std::vector<GroupConf>& groups, std::string_view id) {
  for (size_t i = 0; i < groups.size(); i++)
    if (groups[i].ID == id) return static_cast<int>(i);
  return -1;
}

// Moves the element at i to index j of the list without it.
template <class T>
void moveTo(std::vector<T>& list, size_t i, size_t j) {
  // With the target's old index as j, the element lands after the target on the way down and
  // before it on the way up: in A B C D, i 0 and j 2 give B C A D; i 3 and j 1 give A D B C.
  T e = std::move(list[i]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), std::move(e));
}

}  // namespace

// ---- names ----

std::string uniqueName(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  // With "Work" and "Work 2" taken the answer is "Work 3". The loop ends only once taken says no.
  if (!taken(name)) return std::string(name);
  for (int n = 2;; n++) {
    std::string c = Sprintf("%s %d", name, n);
    if (!taken(c)) return c;
  }
}

// Compares titles as shown in the current language, case included, so the answer can change with
// the language.
bool groupTaken(const std::vector<Route>& routes, std::string_view skip, std::string_view name) {
  for (const auto& r : routes)
    if (r.ID != skip && Title(r) == name) return true;
  return false;
}

bool serviceTaken(const std::vector<Route>& routes, std::string_view skip, std::string_view name) {
  for (const auto& r : routes)
    for (const auto& s : r.Services)
      if (s.ID != skip && !s.Mine && ServiceTitle(s) == name) return true;
  return false;
}

// own is the id of the group being named, so keeping its present name is no clash.
std::string GroupNameError(const std::vector<Route>& routes, std::string_view own, std::string_view name) {
  std::string_view n = TrimSpace(name);
  if (n.empty()) return std::string(T("名字不能为空", "The name can't be empty"));
  if (groupTaken(routes, own, n)) return std::string(T("已经有同名的路由组", "There's already a route group by that name"));
  return {};
}

std::string ServiceNameError(const std::vector<Route>& routes, std::string_view own, std::string_view name) {
  std::string_view n = TrimSpace(name);
  if (n.empty()) return std::string(T("名字不能为空", "The name can't be empty"));
  if (serviceTaken(routes, own, n)) return std::string(T("已经有同名的服务", "There's already a service by that name"));
  return {};
}

// Rules come first in the pair, then services. A rule counts by its Route even inside a custom
// service, so one such service holding two rules of this group gives {2, 1}.
std::pair<int, int> Own(const std::vector<UserRule>& rules, const Route& group) {
  int n = 0, m = 0;
  for (const auto& r : rules)
    if (r.Route == group.ID) n++;
  for (const auto& s : group.Services)
    if (!s.Builtin && !s.Mine) m++;
  return {n, m};
}

std::string OwnLabel(int rules, int services) {
  if (services > 0 && rules > 0)
    return Sprintf(T("连同我加的 %d 条规则、%d 个服务一起删除", "Also delete my rules (%d) and services (%d) in it"), rules,
                   services);
  if (services > 0) return Sprintf(T("连同我加的 %d 个服务一起删除", "Also delete my services in it (%d)"), services);
  return Sprintf(T("连同我加的 %d 条规则一起删除", "Also delete my rules in it (%d)"), rules);
}

// ---- groups ----

std::string Plan::freeID(std::string_view prefix, const std::function<bool(std::string_view)>& taken) const {
  // Takes the lowest free number, so an id can come back after its holder is gone: with g1 and g3
  // in use the next is g2.
  for (int n = 1;; n++) {
    std::string id = std::string(prefix) + std::to_string(n);
    if (!taken(id)) return id;
  }
}

std::string Plan::insertGroup(std::string_view name, const routes::Policy& policy) {
  // ensure has to run first: freeID and newAt must see the whole group list, not just the stored
  // part.
  ensure();
  std::string id = freeID("g", [&](std::string_view c) { return hasGroup(Groups, c); });
  GroupConf g{.ID = id, .Name = std::string(name), .Policy = policy, .Locked = false};
  Groups.insert(Groups.begin() + static_cast<std::ptrdiff_t>(newAt(Groups)), std::move(g));
  return id;
}

std::string Plan::AddGroup(const std::vector<UserRule>& rules, std::string_view name) {
  auto built = Build(*this, rules);
  std::string n = uniqueName(name, [&](std::string_view c) { return groupTaken(built, "", c); });
  return insertGroup(n, routes::Policy{.Mode = "auto"});
}

void Plan::RenameGroup(std::string_view id, std::string_view name) {
  GroupConf* g = group(id);
  if (!g || Fixed(id)) return;
  g->Name = std::string(TrimSpace(name));
}

bool Plan::MoveGroup(std::string_view id, std::string_view target) {
  if (id == target || id == "default" || target == "default") return false;
  // Both calls can rewrite Groups through ensure, so the indices are looked up only afterwards.
  if (!group(id) || !group(target)) return false;
  int i = groupIndex(Groups, id), j = groupIndex(Groups, target);
  moveTo(Groups, static_cast<size_t>(i), static_cast<size_t>(j));
  return true;
}

std::vector<std::string> Plan::GroupOrder() const {
  std::vector<std::string> out;
  for (const auto& g : groups()) out.push_back(g.ID);
  return out;
}

std::vector<std::string> Plan::MovableOrder() const {
  auto out = GroupOrder();
  std::erase(out, "default");
  return out;
}

// Answers with a position in the list without id, the form PlaceGroup takes. In A B C D, A after C
// makes k 3, less 1 for the gap A leaves: 2. D before B gives 1.
int Plan::PlaceAt(std::string_view id, std::string_view target, bool after) const {
  auto order = MovableOrder();
  int i = indexOf(order, id), j = indexOf(order, target);
  if (i < 0 || j < 0) return -1;
  if (i == j) return i;
  int k = after ? j + 1 : j;
  return i < k ? k - 1 : k;
}

bool Plan::PlaceGroup(std::string_view id, int index) {
  auto order = MovableOrder();
  int i = indexOf(order, id);
  if (i < 0 || index < 0 || order.empty()) return false;
  // An index past the end means the last place. The group now at k serves as target, and
  // MoveGroup's down-after, up-before rule then puts the moved one exactly at k, wherever
  // "default" sits in the full list.
  int k = std::min(index, static_cast<int>(order.size()) - 1);
  if (k == i) return false;
  return MoveGroup(id, order[static_cast<size_t>(k)]);
}

bool Plan::SetLocked(std::string_view id, bool locked) {
  if (Fixed(id)) return false;
  GroupConf* g = group(id);
  if (!g) return false;
  g->Locked = locked;
  // Locking clears Direct and Follow; unlocking does not bring them back.
  if (locked) {
    g->Policy.Direct = false;
    g->Policy.Follow = false;
  }
  return true;
}

bool Plan::Locked(std::string_view id) const {
  if (Fixed(id)) return false;
  for (const auto& g : Groups)
    if (g.ID == id) return g.Locked;
  return false;
}

bool Plan::AnyLocked() const {
  return std::any_of(Groups.begin(), Groups.end(), [](const GroupConf& g) { return g.Locked && !Fixed(g.ID); });
}

// A built-in service back in its home group stores an empty Group, so that tidy can drop the entry
// if it says nothing else. Whether the group exists is for the caller to check.
void Plan::place(std::string_view service, std::string_view group) {
  ServiceConf& s = this->service(service);
  const builtin* b = builtinOf(service);
  if (b && b->group == group) s.Group.clear();
  else s.Group = std::string(group);
}

void Plan::MoveService(std::vector<UserRule>& rules, std::string_view service, std::string_view group) {
  if (!this->group(group)) return;
  place(service, group);
  // A rule holds its Route beside its Service, so both have to move together. tidy comes last
  // because it may erase the entry that place made.
  for (auto& r : rules)
    if (r.Service == service) r.Route = std::string(group);
  tidy();
}

// Takes the service's rules along, so that none is left naming a removed service. For a built-in
// id only the stored entry and those rules go; its definition stays in builtins().
std::vector<UserRule> Plan::RemoveService(const std::vector<UserRule>& rules, std::string_view service) {
  std::erase_if(Services, [&](const ServiceConf& s) { return s.ID == service; });
  std::vector<UserRule> out;
  for (const auto& r : rules)
    if (r.Service != service) out.push_back(r);
  return out;
}

bool Plan::DeleteGroup(std::vector<UserRule>& rules, std::string_view id, std::string_view target) {
  if (Fixed(id) || id == target || !group(target) || !group(id)) return false;
  // The built groups show where each service sits, including built-in ones without an entry in
  // Services. They are a snapshot, so placing services inside the loop does not disturb it.
  auto built = Build(*this, rules);
  for (const auto& r : built) {
    if (r.ID != id) continue;
    // The own-rules service is skipped: its rules follow by their Route below.
    for (const auto& s : r.Services)
      if (!s.Mine) place(s.ID, target);
  }
  for (auto& r : rules)
    if (r.Route == id) r.Route = std::string(target);
  // ensure has recorded the template groups as seen, so groups() does not insert a deleted one
  // again.
  std::erase_if(Groups, [&](const GroupConf& g) { return g.ID == id; });
  tidy();
  return true;
}

Plan::Dropped Plan::DropGroup(const std::vector<UserRule>& rules, std::string_view id, std::string_view target) {
  Dropped out;
  out.rules = rules;
  // Repeats DeleteGroup's refusals up front, because services and rules are removed before
  // DeleteGroup gets to run.
  if (Fixed(id) || id == target || !group(target) || !group(id)) return out;
  auto built = Build(*this, rules);
  for (const auto& r : built) {
    if (r.ID != id) continue;
    for (const auto& s : r.Services) {
      if (s.Builtin || s.Mine) continue;
      out.services.push_back(s.ID);
      out.rules = RemoveService(out.rules, s.ID);
    }
  }
  // Also takes the user's rules inside built-in services of the group, which leaves DeleteGroup
  // only the built-in services to rehome.
  std::erase_if(out.rules, [&](const UserRule& r) { return r.Route == id; });
  out.ok = DeleteGroup(out.rules, id, target);
  return out;
}

std::vector<std::string> Plan::Restorable() const {
  auto present = GroupOrder();
  std::vector<std::string> out;
  // groups() inserts the template groups the plan has not met, so a template id still missing here
  // was deleted.
  for (const auto& id : TemplateIDs())
    if (!Fixed(id) && indexOf(present, id) < 0) out.push_back(id);
  return out;
}

bool Plan::RestoreGroup(std::vector<UserRule>& rules, std::string_view id) {
  auto can = Restorable();
  if (indexOf(can, id) < 0) return false;
  ensure();
  // Starts at the place for new groups, then moves behind the closest present predecessor in
  // template order. With reject, ai, g1, dev and id "media", at becomes 1, then 2: between ai and
  // g1.
  size_t at = newAt(Groups);
  for (const auto& t : TemplateIDs()) {
    if (t == id) break;
    if (t == "default") continue;
    int i = groupIndex(Groups, t);
    if (i >= 0) at = static_cast<size_t>(i) + 1;
  }
  auto built = Build(*this, rules);
  std::string title;
  for (const auto& r : Template())
    if (r.ID == id) title = Title(r);
  // Stays empty unless another group already shows the template title; then it gets a number, as
  // in "Dev 2".
  std::string name;
  auto taken = [&](std::string_view c) { return groupTaken(built, id, c); };
  if (taken(title)) name = uniqueName(title, taken);
  Groups.insert(Groups.begin() + static_cast<std::ptrdiff_t>(at), GroupConf{.ID = std::string(id), .Name = name});
  // Runs after the insert, since MoveService refuses unknown groups. Services whose home this is
  // come back even from a group the user had moved them to, together with the user rules in them.
  for (const auto& b : builtins())
    if (b.group == id) MoveService(rules, b.id, id);
  return true;
}

Status Plan::Check() const {
  std::vector<std::string> titles;
  for (const auto& r : Build(*this, {})) {
    std::string title = Title(r);
    if (TrimSpace(title).empty()) return Fail(T("名字不能为空", "The name can't be empty"));
    const std::string& mode = r.Policy.Mode;
    if (mode != "auto" && mode != "order" && mode != "fixed")
      return Fail(Sprintf(T("未知的节点策略: %s", "Unknown node strategy: %s"), mode));
    // "default" leaves before its title is recorded, so another group may share it. The title of
    // "reject" is recorded but not compared with earlier ones.
    if (r.ID == "default") continue;
    if (r.ID != "reject" && indexOf(titles, title) >= 0)
      return Fail(Sprintf(T("已经有同名的路由组: %s", "There's already a route group called %s"), title));
    titles.push_back(title);
  }
  return Ok();
}

// ---- services ----

std::string Plan::AddService(const std::vector<UserRule>& rules, std::string_view group, std::string_view name) {
  auto built = Build(*this, rules);
  // A number can be reused after a removal; RemoveService drops the rules naming the id as well,
  // so the new service starts without old ones.
  std::string id = freeID("s", [&](std::string_view c) {
    return std::any_of(Services.begin(), Services.end(), [&](const ServiceConf& s) { return s.ID == c; });
  });
  std::string n = uniqueName(name, [&](std::string_view c) { return serviceTaken(built, "", c); });
  Services.push_back(ServiceConf{.ID = id, .Custom = true, .Name = n, .Group = std::string(group)});
  return id;
}

std::string Plan::AddRuleSet(const std::vector<UserRule>& rules, std::string_view group, std::string_view name,
                             std::string_view source) {
  std::string id = AddService(rules, group, name);
  service(id).Source = std::string(source);
  return id;
}

// Gives the service a group of its own with the holder's strategy, unlocked even when the holder
// is locked. The id is empty when no built group has the service.
std::string Plan::SplitService(std::vector<UserRule>& rules, std::string_view service) {
  auto built = Build(*this, rules);
  // Both point into built, which stays unchanged to the end, so insertGroup can read
  // holder->Policy while Groups grows.
  const Route* holder = nullptr;
  const Service* svc = nullptr;
  for (const auto& r : built) {
    for (const auto& s : r.Services)
      if (s.ID == service) {
        holder = &r;
        svc = &s;
        break;
      }
    if (svc) break;
  }
  if (!svc) return {};
  std::string name = uniqueName(ServiceTitle(*svc), [&](std::string_view c) { return groupTaken(built, "", c); });
  std::string id = insertGroup(name, holder->Policy);
  MoveService(rules, service, id);
  return id;
}

void Plan::RenameService(std::string_view id, std::string_view name) {
  ServiceConf& s = service(id);
  // A built-in service keeps its name; the entry that service() may have just appended for it is
  // left to tidy.
  if (s.Custom) s.Name = std::string(TrimSpace(name));
  tidy();
}

void Plan::ToggleService(std::string_view id) {
  ServiceConf& s = service(id);
  s.Off = !s.Off;
  tidy();
}

void Plan::ToggleRule(std::string_view id, std::string_view text) {
  ServiceConf& s = service(id);
  auto it = std::find(s.OffRules.begin(), s.OffRules.end(), text);
  if (it != s.OffRules.end()) s.OffRules.erase(it);
  else s.OffRules.emplace_back(text);
  tidy();
}

void Plan::SetResolve(std::string_view id, std::string_view text, bool on) {
  ServiceConf& s = service(id);
  // Erasing first keeps the text in the list once, also when it is switched on twice.
  std::erase(s.ResolveRules, text);
  if (on) s.ResolveRules.emplace_back(text);
  tidy();
}

void Plan::Claim(const std::vector<UserRule>& rules, const UserRule& rule) {
  auto built = Build(*this, rules);
  std::string t = rule.Mihomo();
  for (const auto& r : built)
    for (const auto& s : r.Services) {
      if (!s.Builtin || s.ID == rule.Service) continue;
      // ToggleRule flips, so a rule that is already off must be passed over or it would come back
      // on. The break has the same reason: a second match in this service would undo the first.
      for (const auto& br : s.Rules)
        if (br.Builtin && !br.Off && br.Text == t) {
          ToggleRule(s.ID, t);
          break;
        }
    }
}

bool Plan::MoveRuleSet(std::string_view id, std::string_view target) {
  if (id == target) return false;
  int i = -1, j = -1;
  for (size_t k = 0; k < Services.size(); k++) {
    if (i < 0 && Services[k].ID == id) i = static_cast<int>(k);
    if (j < 0 && Services[k].ID == target) j = static_cast<int>(k);
  }
  if (i < 0 || j < 0) return false;
  const auto &a = Services[static_cast<size_t>(i)], &b = Services[static_cast<size_t>(j)];
  if (a.Source.empty() || b.Source.empty() || a.Group != b.Group) return false;
  moveTo(Services, static_cast<size_t>(i), static_cast<size_t>(j));
  return true;
}

// An unknown group means change is not called. The callback must leave Groups alone, as g points
// into it.
void Plan::ChangePolicy(std::string_view group, const std::function<void(routes::Policy&)>& change) {
  if (GroupConf* g = this->group(group)) change(g->Policy);
}

// An empty node means back to automatic. Fixed then keeps its old value, which SetStrategy picks
// up again.
void Plan::PickNode(std::string_view group, std::string_view node) {
  ChangePolicy(group, [&](routes::Policy& p) {
    p.Follow = false;
    if (!node.empty()) {
      p.Mode = "fixed";
      p.Fixed = std::string(node);
    } else {
      p.Mode = "auto";
    }
  });
}

// node is only a first value: with Fixed "A", asking for "fixed" with "B" keeps "A". The mode is
// stored as given; Check refuses unknown ones.
void Plan::SetStrategy(std::string_view group, std::string_view mode, std::string_view node) {
  ChangePolicy(group, [&](routes::Policy& p) {
    if (mode == "fixed" && p.Fixed.empty()) p.Fixed = std::string(node);
    if (mode == "order" && p.Order.empty() && !node.empty()) p.Order = {std::string(node)};
    p.Mode = std::string(mode);
  });
}

bool Policy::MoveOrder(std::string_view node, std::string_view target) {
  // Here j is the moved node and i the target. In A B C, A onto C gives B C A, and C onto A gives
  // C A B.
  int j = indexOf(Order, node), i = indexOf(Order, target);
  if (i < 0 || j < 0 || i == j) return false;
  moveTo(Order, static_cast<size_t>(j), static_cast<size_t>(i));
  return true;
}

bool Policy::ShiftOrder(std::string_view node, int step) {
  int i = indexOf(Order, node);
  if (i < 0) return false;
  // A step past either end stops there: with three nodes, i 1 and step 5 give 2. A node already at
  // that end does not move, and the answer is false.
  int k = std::clamp(i + step, 0, static_cast<int>(Order.size()) - 1);
  if (k == i) return false;
  return MoveOrder(node, Order[static_cast<size_t>(k)]);
}

}  // namespace zorel::routes
