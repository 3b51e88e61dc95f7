#include "ui/pages/routes/picker.h"

#include <algorithm>

#include "app/issues.h"
#include "i18n/i18n.h"
#include "ui/pages/routes/drafts.h"
#include "ui/pages/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace picker {

static bool has(const std::vector<std::string>& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

std::vector<PickRow> pickList(const app::Snapshot& snap, const routes::Policy& pol, const std::string& current,
                              bool picking) {
  std::vector<PickRow> out;
  auto rowOf = [&](const app::NodeView& n) {
    PickRow r;
    r.name = n.Name;
    r.display = n.Display;
    r.on = pol.Mode == "fixed" ? n.Name == pol.Fixed : n.Name == current;
    r.picked = has(pol.Nodes, n.Name);
    return r;
  };
  if (picking) {
    for (const auto& n : snap.Nodes) out.push_back(rowOf(n));
    // Ticked nodes that are gone stay listed, so their tick can be taken back.
    for (const auto& name : pol.Nodes)
      if (std::none_of(snap.Nodes.begin(), snap.Nodes.end(), [&](const app::NodeView& n) { return n.Name == name; }))
        out.push_back(PickRow{.name = name, .picked = true, .gone = true});
    return out;
  }
  if (pol.Mode == "order") {
    int place = 0;
    for (const auto& name : pol.Order) {
      auto it = std::find_if(snap.Nodes.begin(), snap.Nodes.end(), [&](const app::NodeView& n) { return n.Name == name; });
      PickRow r = it != snap.Nodes.end() ? rowOf(*it) : PickRow{.name = name, .gone = true};
      r.place = ++place;
      out.push_back(r);
    }
    for (const auto& n : snap.Nodes) {
      if (has(pol.Order, n.Name) || !app::nodeInScope(pol, n)) continue;
      PickRow r = rowOf(n);
      r.adding = true;
      out.push_back(r);
    }
    return out;
  }
  for (const auto& n : snap.Nodes)
    if (app::nodeInScope(pol, n) || (pol.Mode == "fixed" && n.Name == pol.Fixed)) out.push_back(rowOf(n));
  return out;
}

std::vector<std::string> toggled(const std::vector<std::string>& list, const std::string& name) {
  std::vector<std::string> out = list;
  auto it = std::find(out.begin(), out.end(), name);
  if (it != out.end()) out.erase(it);
  else out.push_back(name);
  return out;
}

}  // namespace picker

void pickNode(UI& ui, const std::string& group, const PickRow& row, bool picking) {
  if (picking) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Nodes = picker::toggled(p.Nodes, row.name); });
    return;
  }
  if (row.place > 0) return;
  if (row.adding) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Order.push_back(row.name); });
    return;
  }
  routes::Policy shown = kit::Untracked([&] { return shownPolicy(ui, group); });
  if (row.on && shown.Mode == "fixed") return;
  if (row.gone) return;
  std::string name = row.name;
  if (ui.app && ui.app->selectNode) {
    auto app = ui.app;
    ui.doAction("node:" + group, [app, group, name](const Context&) { return app->selectNode(group, name); });
    return;
  }
  ui.changeRouting([group, name](settings::Settings& s) { s.Routing.PickNode(group, name); });
}

void shiftOrder(UI& ui, const std::string& group, const std::string& node, int step) {
  draftPolicy(ui, group, [&](routes::Policy& p) { p.ShiftOrder(node, step); });
  RoutesOf(ui).orderFocus.Set(node + (step < 0 ? ":up" : ":down"));
}

void dropFromOrder(UI& ui, const std::string& group, const std::string& node) {
  draftPolicy(ui, group, [&](routes::Policy& p) { std::erase(p.Order, node); });
}

}  // namespace zorel::ui
