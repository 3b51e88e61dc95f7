// Placeholder bodies until the hero's real forms land.
#include "ui/phone_hero/hero.h"

namespace zorel::ui {

std::string phoneHeroRoute(UI&) { return "default"; }
// The node is blank, so callers have to test the second value before using it.
std::pair<app::NodeView, bool> phoneExit(UI&, const std::string&) { return {app::NodeView{}, false}; }
bool phoneHeroPicks(UI&) { return false; }
// Hands back the snapshot's routes in their own order; reading with Get makes a tracked caller run
// again on a new snapshot.
std::vector<app::RouteView> phoneGroupsShown(UI& ui) { return ui.snap.Get()->Routes; }
QWidget* phoneHeroNormal(UI&, const Pal&, QWidget* parent, float) { return new QWidget(parent); }
QWidget* phoneHeroStrip(UI&, const Pal&, QWidget* parent, const std::string&) { return new QWidget(parent); }
QWidget* phoneGroupExit(UI&, const Pal&, QWidget* parent, const app::RouteView&) { return new QWidget(parent); }
QWidget* phoneAddRuleButton(UI&, const Pal&, QWidget* parent) { return new QWidget(parent); }
QWidget* phoneAddRuleSheet(UI&, const Pal&, QWidget* host) {
  auto* w = new QWidget(host);
  // Hidden explicitly, or the empty sheet would appear along with its host.
  w->hide();
  return w;
}
QWidget* lanCards(UI&, const Pal&, QWidget* parent) { return new QWidget(parent); }

}  // namespace zorel::ui
