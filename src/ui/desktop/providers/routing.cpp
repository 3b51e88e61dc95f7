/*
 * Builds what a provider's pane says about the routing its configuration brings, and carries out
 * the choice to use it. ProvRouting shows a problem, the routing in use, or an offer; its buttons
 * go through UseStep, which either switches at once or opens UseDialog for confirmation. Both ways
 * end in UseRouting, which hands the change to the controller. The open offer, the dialog's flag
 * and its provider id live in ui.prov, shared by these functions.
 */
#include "ui/desktop/providers/routing.h"

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/routing_model.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {


// Replaces "%d" and "%s" in order of appearance: "%d groups, %d rules" with 4 and 20 gives "4
// groups, 20 rules". The search goes on behind the directive in f, so inserted text is not
// scanned. Surplus values are dropped and surplus directives stay as they are.
std::string Fill(std::string f, const std::vector<std::string>& args) {
  std::string out;
  size_t from = 0;
  for (const auto& a : args) {
    size_t d = f.find("%d", from), s = f.find("%s", from);
    // npos is the largest size_t, so the minimum is the nearer directive, or npos when neither is
    // left.
    size_t at = std::min(d, s);
    if (at == std::string::npos) break;
    out += f.substr(from, at - from) + a;
    from = at + 2;
  }
  return out + f.substr(from);
}

size_t OwnRules(UI& ui) { return ui.shownSettings().Rules.size(); }
// Anything but a JSON object counts as no rule sets.
size_t RuleSets(UI& ui) {
  const Json& r = ui.snap.Peek()->RuleSets;
  return r.is_object() ? r.size() : 0;
}

Text* Small(QWidget* parent, const Pal& p, const std::string& s, Color c, int lines) {
  auto* t = MakeText(parent, p, s, {12, 400}, Fixed(c));
  t->setWrap(lines);
  return t;
}

}  // namespace

// An empty id goes back to the app's own routing. The action holds a copy of the callback rather
// than a reference into ui.
void UseRouting(UI& ui, const std::string& id) {
  if (!ui.app || !ui.app->setImportedRouting) return;
  auto set = ui.app->setImportedRouting;
  ui.doAction("", [set, id](const Context&) { return set(id); });
}

// True means the switch was requested and the caller may close its offer; false means the dialog
// is now asking and the offer stays.
bool UseStep(UI& ui, const std::string& id) {
  if (!useAsks(OwnRules(ui), RuleSets(ui))) {
    ui.prov.offer.Set("");
    UseRouting(ui, id);
    return true;
  }
  // Set before the dialog is opened, because UseDialog reads it while being built.
  ui.prov.useID = id;
  ui.prov.useOpen.Set(true);
  return false;
}

// The cases are tried in order: a problem, nothing to show, routing in use, offer. The result is
// null when there is nothing to show, so callers must check it before adding it to a layout.
// Handlers capture copies of the id and the facts, as pv is just a reference that may be gone when
// they run.
QWidget* ProvRouting(UI& ui, const Pal& p, bool withActions, const app::ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  RoutingFacts r = routingOf(pv);
  auto* w = new QWidget(parent);
  w->setObjectName("routing");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  std::string id = pv.ID;
  // Comes before the check for groups, so a problem is shown even for a provider that is switched
  // off; the file link below is not.
  if (!r.problem.empty()) {
    auto* t = Small(w, p, std::string(T("带路由组，但不能使用：", "Has route groups that can't be used: ")) + r.problem, p.mute, 2);
    t->setObjectName("routing-problem");
    col->addWidget(t);
    if (!r.needsFile.empty() && pv.Enabled) {
      // The controller's dialog names the file the configuration needs, and a file chosen there
      // becomes a local-file provider of that name, which the configuration then finds.
      auto* file = Link(w, p, std::string(T("选择文件…", "Choose file…")), [u, name = r.needsFile] {
        // The pending check uses the same "add" key as the action, so a second click during an add
        // does nothing.
        if (!u->app || !u->app->addProviderFileAs || u->pending("add")) return;
        auto add = u->app->addProviderFileAs;
        u->doAction("add", [add, name](const Context& ctx) { return add(ctx, name); });
      });
      file->setObjectName("file");
      auto* row = new QHBoxLayout;
      row->addWidget(file);
      row->addStretch(1);
      col->addLayout(row);
    }
    return w;
  }
  // w was already made as a child of parent, so it is deleted here rather than left behind empty.
  if (r.groups <= 0 || !pv.Enabled) {
    delete w;
    return nullptr;
  }
  if (r.remote > 0 && !r.inUse)
    col->addWidget(Small(w, p,
                         Fill(std::string(T("这份配置自带 %d 个订阅，里面的节点在使用之后才由内核下载",
                                    "This config brings %d subscriptions of its own; the core downloads their nodes once it is in use")),
                              {std::to_string(r.remote)}),
                         p.mute, 2));
  if (r.inUse) {
    // No offer stays open on a configuration whose routing is in use.
    kit::Watch(w, [u, id] {
      // Get subscribes, so an offer opened later for this provider is closed as well; another
      // provider's offer is left alone. The write runs untracked to add no dependencies to the
      // watch.
      if (u->prov.offer.Get() == id) kit::Untracked([&] {
          u->prov.offer.Set("");
          return 0;
        });
    });
    // Without actions the widget adds no row here, but it still carries the watch above.
    if (withActions) {
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      row->addWidget(MakeText(w, p, Fill(std::string(T("正在使用它的 %d 个路由组", "Using its %d route groups")), {std::to_string(r.groups)}),
                              {12, 600}, Fixed(p.ink)));
      auto* back = Link(w, p, std::string(T("改回 Zorel 路由", "Back to Zorel's routing")), [u] { UseRouting(*u, ""); });
      back->setObjectName("back");
      row->addWidget(back);
      row->addStretch(1);
      col->addLayout(row);
    }
  } else {
    // A signal of this build alone, started from the shared offer: changing it rebuilds the region
    // below and not the whole pane. It is held by shared_ptr because the click handlers outlive
    // this function.
    auto asking = std::make_shared<kit::Signal<bool>>(kit::Untracked([&] { return u->prov.offer.Peek() == id; }));
    auto* region = kit::Rebuild<bool>(w, [asking] { return asking->Get(); }, [u, pc, r, id, asking, withActions](QWidget* at) -> QWidget* {
      // The selector above already tracks the signal, so the builder reads it without subscribing
      // again.
      bool ask = kit::Untracked([&] { return asking->Peek(); });
      std::string counts[] = {std::to_string(r.groups), std::to_string(r.rules)};
      if (ask) {
        auto* panel = new Box(at);
        panel->setObjectName("offer");
        panel->look.fill = Fixed(pc.hair2);
        panel->look.radius = pc.r(8);
        auto* pl = panel->column(8, QMargins(12, 10, 12, 10));
        auto* t = MakeText(panel, pc,
                           Fill(std::string(T("这份配置自带 %d 个路由组、%d 条规则。要按它的路由分流，还是只用它的节点？",
                                      "This config has %d route groups and %d rules of its own. Route by them, or only use its nodes?")),
                                {counts[0], counts[1]}),
                           {12.5, 400}, Fixed(pc.ink));
        t->setWrap(2);
        pl->addWidget(t);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* use = MakeButton(panel, pc, std::string(T("按它的路由分流", "Route by this config")), 1, 30);
        use->setObjectName("routing");
        // If UseStep opened the dialog, asking stays true, so cancelling there leaves this panel
        // in place.
        QObject::connect(use, &QAbstractButton::clicked, use, [u, id, asking] {
          if (UseStep(*u, id)) asking->Set(false);
        });
        auto* nodes = MakeButton(panel, pc, std::string(T("只用节点", "Nodes only")), 0, 30);
        nodes->setObjectName("nodes");
        // Changes no routing; it just closes the offer, and the region falls back to the one-line
        // form or to nothing.
        QObject::connect(nodes, &QAbstractButton::clicked, nodes, [u, asking] {
          u->prov.offer.Set("");
          asking->Set(false);
        });
        row->addWidget(use);
        row->addWidget(nodes);
        row->addStretch(1);
        pl->addLayout(row);
        return panel;
      }
      // Without actions the region is empty once the offer is closed.
      if (!withActions) return nullptr;
      auto* line = new QWidget(at);
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(10);
      row->addWidget(MakeText(line, pc, Fill(std::string(T("这份配置带 %d 个路由组、%d 条规则", "This config has %d route groups and %d rules")), {counts[0], counts[1]}),
                              {12, 400}, Fixed(pc.mute)));
      auto* use = MakeButton(line, pc, std::string(T("使用它们", "Use them")), 0, 28);
      use->setObjectName("routing");
      QObject::connect(use, &QAbstractButton::clicked, use, [u, id, asking] {
        if (UseStep(*u, id)) asking->Set(false);
      });
      row->addWidget(use);
      row->addStretch(1);
      return line;
    });
    col->addWidget(region);
    // With no offer and no actions, the line about remote subscriptions is all that could be left.
    // If that is missing too, the caller gets null instead of an empty widget that would still
    // take up layout spacing.
    if (!withActions && !kit::Untracked([&] { return asking->Peek(); })) {
      // Nothing shows until the offer opens again with a new build.
      bool any = r.remote > 0;
      if (!any) {
        delete w;
        return nullptr;
      }
    }
  }
  return w;
}

// Null when there is nothing to say. The nodes are read with Peek, so the text is that of the
// snapshot at build time and does not follow later ones.
QWidget* ProvDialers(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent) {
  std::string line = dialersLine(provNodesOf(*ui.snap.Peek(), pv.ID), pv);
  if (line.empty()) return nullptr;
  auto* t = Small(parent, p, line, p.signal, 2);
  t->setObjectName("dialers");
  return t;
}

// Asks before the user's own rules and rule sets are paused. The provider is looked up once, and
// the handlers keep its id, so a later change of useID can't redirect the confirmation. Returns
// the scrim, which DialogCard hands back through its last argument.
QWidget* UseDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  app::ProviderView pv = provByID(ui.snap.Peek()->Providers, ui.prov.useID);
  RoutingFacts r = routingOf(pv);
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "use", 400, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  auto* title = MakeText(card, p, Fill(std::string(T("使用「%s」提供的配置？", "Use the config of “%s”?")), {pv.Name}), {18, 700}, Fixed(p.ink));
  title->setWrap(2);
  col->addWidget(title);
  // Values go in by position, so both translations must keep the order: its groups, its rules,
  // your rules, your rule sets.
  auto* text = MakeText(card, p,
                        Fill(std::string(T("按它的 %d 个路由组、%d 条规则分流。你的 %d 条规则和 %d 个规则集会暂停，改回「仅使用节点」后恢复。",
                                   "Traffic is sorted by its %d route groups and %d rules. Your %d rules and %d rule sets pause "
                                   "until you go back to its nodes only.")),
                             {std::to_string(r.groups), std::to_string(r.rules), std::to_string(OwnRules(ui)),
                              std::to_string(RuleSets(ui))}),
                        {12.5, 400, false, 0, false, false, 1.45}, Fixed(p.ink2));
  text->setObjectName("use-text");
  // A limit high enough that the explanation is in practice not cut off.
  text->setWrap(1000);
  col->addWidget(text);
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* no = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  no->setObjectName("use-no");
  auto* yes = controls::Btn(card, p, std::string(T("确认使用", "Use it")));
  yes->setObjectName("use-yes");
  row->addWidget(no);
  row->addWidget(yes);
  col->addLayout(row);
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.useOpen.Set(false); });
  // Calls UseRouting directly: going through UseStep would ask again and reopen this dialog. The
  // offer is cleared as well, since the question is now answered.
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u, id = pv.ID] {
    u->prov.useOpen.Set(false);
    u->prov.offer.Set("");
    UseRouting(*u, id);
  });
  // Escape acts like Cancel: the dialog closes and the offer stays as it was.
  ui.escAway(scrim, [u] { u->prov.useOpen.Set(false); });
  // Get subscribes to new snapshots, so the dialog closes by itself if its provider disappears
  // while it is open.
  kit::Watch(scrim, [u, id = pv.ID] {
    if (provByID(u->snap.Get()->Providers, id).ID.empty()) kit::Untracked([&] {
        u->prov.useOpen.Set(false);
        return 0;
      });
  });
  return scrim;
}

}  // namespace zorel::ui::providers
