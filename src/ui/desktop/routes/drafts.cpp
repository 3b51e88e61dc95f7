/*
 * Keeps each group's unapplied policy edits as a pair of base and edited policy, and merges them
 * onto whatever policy is saved at the time. Reads go through draftOf and shownPolicy, which hide
 * stale drafts; writes go through setDraft, which also prunes stale ones of other groups. The
 * strategy setters choose between editing a draft and saving at once. The stored drafts are shared
 * and const, so each edit builds a new PolicyDraft and replaces the old one.
 */
#include "ui/desktop/routes/drafts.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;

namespace drafts {

bool sameSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

// An empty mode compares equal to "auto", so a policy that never had a mode set does not look
// changed.
static std::string modeOf(const routes::Policy& p) { return p.Mode.empty() ? "auto" : p.Mode; }

// Only the switch into "order" is carried by a draft. Other changes of mode are saved directly by
// setStrategy.
bool draftsMode(const routes::Policy& base, const routes::Policy& cur) { return cur.Mode == "order" && base.Mode != "order"; }

// A three-way merge: a part is taken from cur only where cur differs from base, and otherwise
// stays as saved. With base regions {jp}, cur {jp, us} and saved {sg}, the result has {jp, us},
// while providers the user left alone follow the saved policy.
routes::Policy draftOnto(const routes::Policy& saved, const routes::Policy& base, const routes::Policy& cur) {
  routes::Policy out = saved.clone();
  if (!sameSet(base.Regions, cur.Regions)) out.Regions = cur.Regions;
  // The list and its Except flag move together, so the result never pairs one policy's list with
  // another's flag.
  if (!sameSet(base.Providers, cur.Providers) || base.ExceptProviders != cur.ExceptProviders) {
    out.Providers = cur.Providers;
    out.ExceptProviders = cur.ExceptProviders;
  }
  if (!sameSet(base.Nodes, cur.Nodes) || base.ExceptNodes != cur.ExceptNodes) {
    out.Nodes = cur.Nodes;
    out.ExceptNodes = cur.ExceptNodes;
  }
  // Here the sequence matters, so a mere reordering counts as a change, unlike in the set
  // comparisons above.
  if (base.Order != cur.Order) out.Order = cur.Order;
  if (draftsMode(base, cur)) out.Mode = "order";
  return out;
}

bool draftSame(const routes::Policy& a, const routes::Policy& b) {
  return modeOf(a) == modeOf(b) && a.Order == b.Order && sameSet(a.Regions, b.Regions) &&
         sameSet(a.Providers, b.Providers) && a.ExceptProviders == b.ExceptProviders && sameSet(a.Nodes, b.Nodes) &&
         a.ExceptNodes == b.ExceptNodes;
}

routes::Policy savedPolicy(const settings::Settings& s, const std::string& id) {
  routes::Policy p = s.Routing.Policy(id);
  if (p.Mode.empty()) p.Mode = "auto";
  return p;
}

bool stale(const settings::Settings& s, const std::string& id, const PolicyDraft& d) {
  auto order = s.Routing.GroupOrder();
  // A group no longer in the group order cannot hold a draft. Otherwise a draft is stale once
  // merging it changes nothing, for example after the same choice was saved some other way.
  if (std::find(order.begin(), order.end(), id) == order.end()) return true;
  routes::Policy saved = savedPolicy(s, id);
  return draftSame(draftOnto(saved, d.base, d.cur), saved);
}

Drafts withDraft(const Drafts& all, const settings::Settings& s, const std::string& id,
                 std::shared_ptr<const PolicyDraft> d) {
  // The group's own old entry is never copied, so a null or stale d removes it.
  Drafts out;
  for (const auto& [k, v] : all)
    if (k != id && v && !stale(s, k, *v)) out[k] = v;
  if (d && !stale(s, id, *d)) out[id] = std::move(d);
  return out;
}

void revertMode(routes::Policy& cur, const routes::Policy& base) {
  cur.Mode = base.Mode;
  // Drops the single node that setStrategy puts in when it starts a backup order. An order of two
  // or more nodes is the user's work and stays in the draft.
  if (base.Order.empty() && cur.Order.size() <= 1) cur.Order.clear();
}

// Undoes the choice of regions, providers and nodes as well as the mode, but leaves Order as
// edited.
void revertScope(routes::Policy& cur, const routes::Policy& base) {
  cur.Mode = base.Mode;
  cur.Regions = base.Regions;
  cur.Providers = base.Providers;
  cur.ExceptProviders = base.ExceptProviders;
  cur.Nodes = base.Nodes;
  cur.ExceptNodes = base.ExceptNodes;
}

}  // namespace drafts

std::shared_ptr<const PolicyDraft> draftOf(UI& ui, const std::string& id) {
  const Drafts& all = RoutesOf(ui).drafts.Get();
  auto it = all.find(id);
  if (it == all.end() || !it->second) return nullptr;
  settings::Settings s = ui.shownSettings();
  // Staleness is tested on every read, so a draft that the saved settings have caught up with
  // disappears from view before anything removes it from the map.
  if (drafts::stale(s, id, *it->second)) return nullptr;
  return it->second;
}

// For the functions that act on a draft: they need its value now, and must not make their caller
// depend on the signals they read.
static std::shared_ptr<const PolicyDraft> draftNow(UI& ui, const std::string& id) {
  return kit::Untracked([&] { return draftOf(ui, id); });
}

bool drafted(UI& ui, const std::string& id) { return draftOf(ui, id) != nullptr; }

routes::Policy shownPolicy(UI& ui, const std::string& id) {
  routes::Policy saved = drafts::savedPolicy(ui.shownSettings(), id);
  if (auto d = draftOf(ui, id)) return drafts::draftOnto(saved, d->base, d->cur);
  return saved;
}

void setDraft(UI& ui, const std::string& id, std::shared_ptr<const PolicyDraft> d) {
  RoutesUI& r = RoutesOf(ui);
  settings::Settings s = kit::Untracked([&] { return ui.shownSettings(); });
  // Peek reads without tracking. A tracked read followed by Set could make a watcher that calls
  // this trigger itself.
  r.drafts.Set(drafts::withDraft(r.drafts.Peek(), s, id, std::move(d)));
}

void draftPolicy(UI& ui, const std::string& id, const std::function<void(routes::Policy&)>& edit) {
  routes::Policy saved = kit::Untracked([&] { return drafts::savedPolicy(ui.shownSettings(), id); });
  auto old = draftNow(ui, id);
  auto d = std::make_shared<PolicyDraft>();
  // The base moves to the policy saved now, and earlier edits are merged onto it first. What
  // changed elsewhere since the last edit thus becomes part of both sides and is not taken for the
  // user's own change.
  d->base = saved;
  d->cur = old ? drafts::draftOnto(saved, old->base, old->cur) : saved;
  edit(d->cur);
  setDraft(ui, id, std::move(d));
}

void undraft(UI& ui, const std::string& id, const std::function<void(routes::Policy&, const routes::Policy&)>& revert) {
  auto old = draftNow(ui, id);
  if (!old) return;
  // Works on a copy because the stored draft is const and others may hold it. If the revert leaves
  // no difference from the saved policy, setDraft drops the draft altogether.
  auto d = std::make_shared<PolicyDraft>(*old);
  routes::Policy base = d->base;
  revert(d->cur, base);
  setDraft(ui, id, std::move(d));
}

void discardDraft(UI& ui, const std::string& id) { setDraft(ui, id, nullptr); }

void applyDraft(UI& ui, const std::string& id) {
  auto d = draftNow(ui, id);
  if (!d) {
    // The map may still hold an entry that draftOf hides as stale; applying clears it without
    // saving anything.
    if (RoutesOf(ui).drafts.Peek().count(id)) setDraft(ui, id, nullptr);
    return;
  }
  routes::Policy base = d->base, cur = d->cur;
  // Must come before the save: the error callback takes an entry found under this id for a draft
  // begun since, and would otherwise not put the refused one back.
  setDraft(ui, id, nullptr);
  auto weak = ui.weak_from_this();
  ui.changeSetting(
      "", [id, base, cur](settings::Settings& s) {
        // Merges onto the policy handed to the change, not onto an earlier snapshot, so parts the
        // draft did not touch keep their current values.
        s.Routing.ChangePolicy(id, [&](routes::Policy& p) { p = drafts::draftOnto(p, base, cur); });
      },
      nullptr,
      [weak, id, base, cur](const std::string& err) {
        // The callback can outlive the window, so it holds the UI weakly and does nothing once it
        // is gone.
        auto self = weak.lock();
        if (!self) return;
        self->toasts.Update([&](std::vector<std::string>& t) { t.push_back(err); });
        // The refused draft comes back, ready to apply again, unless a new one was begun.
        if (!RoutesOf(*self).drafts.Peek().count(id)) {
          auto back = std::make_shared<PolicyDraft>();
          back->base = base;
          back->cur = cur;
          setDraft(*self, id, std::move(back));
        }
      });
}

std::string modeName(const std::string& mode) {
  if (mode == "fixed") return std::string(T("固定节点", "Fixed node"));
  if (mode == "order") return std::string(T("顺序备用", "Backup order"));
  return std::string(T("自动最快", "Fastest"));
}

void setStrategy(UI& ui, const std::string& id, const std::string& mode) {
  routes::Policy shown = kit::Untracked([&] { return shownPolicy(ui, id); });
  if (shown.Mode == mode) return;
  std::string node = kit::Untracked([&] { return ui.route(id).Node; });
  // Another strategy lists other nodes: the search, region filter and ticking start afresh.
  clearNodeFilter(ui);
  routes::Policy saved = kit::Untracked([&] { return drafts::savedPolicy(ui.shownSettings(), id); });
  // A first backup order starts as a draft, seeded with the node in use so that it is not empty.
  // If an order is already saved, the switch is saved at once further down.
  if (mode == "order" && saved.Mode != "order" && saved.Order.empty()) {
    draftPolicy(ui, id, [&](routes::Policy& p) {
      if (p.Order.empty() && !node.empty()) p.Order = {node};
      p.Mode = "order";
    });
    return;
  }
  // Takes back a drafted switch to "order" but keeps drafted regions, providers and nodes. If the
  // switch existed only in the draft, the saved mode already matches and nothing is left to save.
  undraft(ui, id, drafts::revertMode);
  if (saved.Mode == mode) return;
  ui.changeRouting([id, mode, node](settings::Settings& s) { s.Routing.SetStrategy(id, mode, node); });
}

void setExitDirect(UI& ui, const std::string& id, bool on) {
  auto app = ui.app;
  ui.changeRouting(
      [id, on](settings::Settings& s) {
        s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
          p.Direct = on;
          // Cleared whether on is true or false, so setExitDirect with false also ends following
          // and puts the group back on its own node strategy.
          p.Follow = false;
        });
      },
      [app, id] {
        if (app && app->closeRoute) app->closeRoute(id);
      });
}

void setFollow(UI& ui, const std::string& id) {
  auto app = ui.app;
  ui.changeRouting(
      [id](settings::Settings& s) {
        s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
          p.Direct = false;
          p.Follow = true;
        });
      },
      [app, id] {
        if (app && app->closeRoute) app->closeRoute(id);
      });
}

}  // namespace zorel::ui

namespace zorel::ui {

namespace strategy {

// These three ids can neither follow the default group nor count as locked.
bool lockCounts(const std::string& id) { return id != "default" && id != "direct" && id != "reject"; }

std::vector<PolicyKind> policyTypes(const std::string& id) {
  std::vector<PolicyKind> out = {{"auto", std::string(T("自动最快", "Fastest"))},
                                 {"fixed", std::string(T("选定节点", "Chosen node"))},
                                 {"order", std::string(T("顺序选择", "In order"))}};
  if (lockCounts(id)) out.push_back({"follow", std::string(T("跟随默认", "Same as Other"))});
  out.push_back({"direct", std::string(T("直接连接", "Direct"))});
  return out;
}

bool following(const routes::Policy& shown, const std::string& id, bool locked) {
  // Direct wins when both flags are set, and a locked group does not follow even if its Follow
  // flag is still on.
  return shown.Follow && !shown.Direct && lockCounts(id) && !locked;
}

std::string policyType(const routes::Policy& shown, const std::string& id, bool locked) {
  if (shown.Direct) return "direct";
  if (following(shown, id, locked)) return "follow";
  return shown.Mode.empty() ? "auto" : shown.Mode;
}

std::string offNote(const routes::Policy& shown, const std::string& id, bool locked, const std::string& mode) {
  std::string text;
  if (following(shown, id, locked)) {
    return std::string(T("这个路由组的流量和「其他流量」走同一个出口：那边换节点或改成直接连接，这里跟着变。节点策略会保留，切回后和原来一样。",
                         "This group's traffic goes the way Other goes: when Other changes node or goes direct, so does this. "
                         "Its node strategy is kept, and is as it was once you switch back."));
  }
  // Only a direct group gets past here. The global mode sentence is thus added to the direct notes
  // alone, not to the one for following.
  if (!shown.Direct) return "";
  if (id == "default")
    text = T("没命中规则的网站会用本机网络访问。当前网络打不开的网站，需要加规则送到走节点的路由组。",
             "Sites no rule matches use this machine's network. A site that won't open on it needs a rule sending it to a "
             "route group with a node.");
  else
    text = T("这个路由组的流量用本机网络访问，不经过节点。节点策略会保留，切回「走节点」后和原来一样。",
             "This group's traffic uses this machine's network, with no node. Its node strategy is kept, and is as it was "
             "once you switch back to a node.");
  if (mode == "global")
    text += T("现在是全局模式，所有流量仍走节点，回到规则模式后生效。",
              " Global mode sends everything through a node, so this applies once you're back in rule mode.");
  return text;
}

}  // namespace strategy

bool groupLocked(UI& ui, const std::string& id) {
  return strategy::lockCounts(id) && ui.shownSettings().Routing.Locked(id);
}

// Handles the two exits first, each doing nothing if already in force, then the node strategies. A
// group already on a node strategy goes to setStrategy; one that is direct or following must also
// have those flags cleared.
void setPolicyType(UI& ui, const std::string& id, const std::string& kind) {
  routes::Policy shown = kit::Untracked([&] { return shownPolicy(ui, id); });
  bool locked = kit::Untracked([&] { return groupLocked(ui, id); });
  bool follows = strategy::following(shown, id, locked);
  if (kind == "direct") {
    if (!shown.Direct) setExitDirect(ui, id, true);
    return;
  }
  if (kind == "follow") {
    if (!follows) setFollow(ui, id);
    return;
  }
  if (!shown.Direct && !follows) {
    setStrategy(ui, id, kind);
    return;
  }
  std::string kept = shown.Mode.empty() ? "auto" : shown.Mode;
  // The kept strategy is the one asked for, so clearing the flags is enough. A direct group whose
  // mode is "fixed" and that is set to "fixed" keeps its mode and any draft.
  if (kind == kept) {
    setExitDirect(ui, id, false);
    return;
  }
  std::string node = kit::Untracked([&] { return ui.route(id).Node; });
  // Back on a node strategy of its own: the node list starts without the old search, filter or ticking.
  clearNodeFilter(ui);
  // A drafted switch to "order" would still win in shownPolicy and hide the kind being saved here.
  if (kind != "order") undraft(ui, id, drafts::revertMode);
  auto app = ui.app;
  // Flags and strategy change in one edit, so no state is saved in which the group has left its
  // exit but still has the old strategy.
  ui.changeRouting(
      [id, kind, node](settings::Settings& s) {
        s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
          p.Direct = false;
          p.Follow = false;
        });
        s.Routing.SetStrategy(id, kind, node);
      },
      [app, id] {
        if (app && app->closeRoute) app->closeRoute(id);
      });
}

}  // namespace zorel::ui
