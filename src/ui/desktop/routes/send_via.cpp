#include "ui/desktop/routes/send_via.h"

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/match.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;

namespace sendvia {

std::string noNodeWord(const app::RouteView& r) {
  return std::string(r.Reject ? T("已拦截", "Blocked") : T("直接连接", "Direct"));
}

std::string routeExit(const app::Snapshot& snap, const app::RouteView& r) {
  if (r.Direct) return noNodeWord(r);
  for (const auto& n : snap.Nodes)
    if (n.Name == r.Node) return n.Display;
  return "—";
}

std::string routeName(const app::Snapshot& snap, const std::string& id) {
  for (const auto& r : snap.Routes)
    if (r.ID == id) return r.Name;
  return id;
}

std::optional<routes::UserRule> ruleOf(const app::ConnView& c, const settings::Settings& saved) {
  for (const auto& r : saved.Rules)
    if (routes::Matched(r, c.c.Rule, c.c.Payload)) return r;
  return std::nullopt;
}

std::string ruleToast(bool removed, int closed, const routes::UserRule& r, const std::string& name) {
  std::string s = removed ? Sprintf(T("已删除规则：%s", "Rule removed: %s"), r.Describe())
                          : Sprintf(T("%s 改走「%s」", "%s now goes by %s"), r.Describe(), name);
  if (closed > 0)
    s += Sprintf(T("；断开了 %d 条旧连接，重连后就按新规则走", "; %d old connections closed, they reconnect the new way"), closed);
  return s;
}

namespace {

std::vector<Item> groupList(const app::ConnView& c, const app::Snapshot& snap, const routes::UserRule& rule,
                            const std::string& prefix) {
  std::vector<Item> out;
  for (const auto& r : snap.Routes) {
    Item it;
    it.key = prefix + r.ID;
    it.label = routeName(snap, r.ID);
    it.checked = r.ID == c.Route;
    it.trailing = routeExit(snap, r);
    routes::UserRule u = rule;
    u.Route = r.ID;
    it.add = u;
    out.push_back(std::move(it));
  }
  return out;
}

Item separator() {
  Item s;
  s.separator = true;
  return s;
}

Item disabled(const std::string& label) {
  Item d;
  d.label = label;
  d.disabled = true;
  return d;
}

}  // namespace

std::vector<Item> menu(const app::ConnView& c, const app::Snapshot& snap, bool appsUnknown) {
  std::vector<Item> out;
  routes::UserRule site;
  if (!c.c.Host.empty()) {
    site = routes::UserRule{"suffix", routes::Site(c.c.Host), "", "", false};
  } else if (c.c.IP.empty()) {
    return {disabled(std::string(T("这条连接没有域名或 IP", "This connection has no domain or IP")))};
  } else {
    auto r = routes::ParseRule("ip", c.c.IP, "");
    if (!r) return {disabled(r.error().message())};
    site = *r;
  }
  out.push_back(disabled(Sprintf(T("让 %s 走：", "Send %s via:"), site.Describe())));
  for (auto& it : groupList(c, snap, site, "site-")) out.push_back(std::move(it));
  if (!c.c.Host.empty() && c.c.Host != site.Value) {
    out.push_back(separator());
    Item sub;
    sub.key = "only-host";
    sub.label = Sprintf(T("只让 %s 走…", "Only %s via…"), c.c.Host);
    sub.children = groupList(c, snap, routes::UserRule{"domain", routes::toLower(c.c.Host), "", "", false}, "host-");
    out.push_back(std::move(sub));
  }
  if (auto app = routes::ParseRule("app", c.c.Process, ""); app && !c.c.Process.empty()) {
    out.push_back(separator());
    Item sub;
    sub.key = "all-app";
    sub.label = Sprintf(T("让 %s 的所有连接走…", "Everything from %s via…"), app->Value);
    sub.children = groupList(c, snap, *app, "app-");
    out.push_back(std::move(sub));
    if (appsUnknown)
      out.push_back(disabled(std::string(T("内核现在认不出这台电脑上的连接来自哪个应用，按应用的规则不会生效。",
                                           "The core can't tell which app on this computer opened a connection, so rules for apps won't match for now."))));
  }
  if (snap.Settings)
    if (auto mine = ruleOf(c, *snap.Settings)) {
      out.push_back(separator());
      Item rm;
      rm.key = "remove-rule";
      rm.label = std::string(T("删除这条规则", "Remove this rule"));
      rm.sub = mine->Describe() + " → " + routeName(snap, mine->Route);
      rm.danger = true;
      rm.remove = *mine;
      out.push_back(std::move(rm));
    }
  out.push_back(separator());
  Item manage;
  manage.key = "manage";
  manage.label = std::string(T("管理规则…", "Manage rules…"));
  manage.open = c.Route.empty() ? "default" : c.Route;
  out.push_back(std::move(manage));
  return out;
}

}  // namespace sendvia

void changeRule(UI& ui, bool remove, const routes::UserRule& rule) {
  if (!ui.app || !(remove ? ui.app->removeRule : ui.app->addRule)) return;
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.background([actions, self, remove, rule](const Context&) {
    auto r = remove ? actions->removeRule(rule) : actions->addRule(rule);
    kit::Post([self, remove, rule, r] {
      auto u = self.lock();
      if (!u) return;
      if (!r) {
        u->toast(r.error().message());
        return;
      }
      u->toast(sendvia::ruleToast(remove, *r, rule, sendvia::routeName(*u->snap.Peek(), rule.Route)));
    });
  });
}

namespace {

controls::MenuEntry entryOf(UI* u, const sendvia::Item& it) {
  if (it.separator) return controls::MenuSeparator();
  std::function<void()> act;
  if (it.add) act = [u, r = *it.add] { changeRule(*u, false, r); };
  else if (it.remove) act = [u, r = *it.remove] { changeRule(*u, true, r); };
  else if (!it.open.empty()) act = [u, g = it.open] { openRoutes(*u, g, routes::MineID(g)); };
  // A group of the list is one of a set (the connection goes by one of them): radio items.
  controls::MenuEntry e = it.add ? controls::MenuRadio(it.key, it.label, it.checked, act) : controls::MenuItem(it.key, it.label, act);
  e.sub = it.sub;
  e.trailing = it.trailing;
  e.disabled = it.disabled;
  e.danger = it.danger;
  for (const auto& c : it.children) e.children.push_back(entryOf(u, c));
  return e;
}

}  // namespace

QWidget* ActRouteBtn(UI& ui, const theme::Pal& p, const app::ConnView& c, QWidget* parent) {
  UI* u = &ui;
  auto* b = controls::SelectBtn(parent, p, [] { return std::string(T("让它走…", "Send via…")); }, [] { return false; }, 28);
  b->setObjectName("route");
  b->setAccessibleName(controls::QS(std::string(T("让它走…", "Send via…"))));
  QObject::connect(b, &QAbstractButton::clicked, b, [u, b, p, c] {
    bool unknown = kit::Untracked([&] { return u->tick.Get()->AppsUnknown; });
    std::vector<controls::MenuEntry> entries;
    for (const auto& it : sendvia::menu(c, *kit::Untracked([&] { return u->snap.Get(); }), unknown))
      entries.push_back(entryOf(u, it));
    (new controls::PopMenu(b, p, entries, 340, controls::MenuWidth::AtMost))->open();
  });
  return b;
}

QWidget* MineTag(QWidget* parent, const theme::Pal& p) {
  auto* box = new controls::Box(parent);
  box->look.fill = controls::Fixed(p.hair2);
  box->look.radius = p.r(5);
  box->row(0, QMargins(6, 1, 6, 1))
      ->addWidget(controls::MakeText(box, p, std::string(T("你的规则", "Yours")), controls::FontSpec{10.5, 600},
                                     controls::Fixed(p.ink2)));
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

namespace {
// The activity page's connection detail marks a rule of the user's with this tag.
const bool kMineTagLent = (UI::registerPart("mineTag", [](UI&, const theme::Pal& p, QWidget* parent) -> QWidget* {
                             return MineTag(parent, p);
                           }),
                           true);
}  // namespace

}  // namespace zorel::ui
