// The phone home board's hero: where traffic goes now, the mode line, the takeover row and
// its sheets, the route-group list with each group's exit, the add-rule sheet and the LAN and
// gateway cards. The board (phone_home) places these; the TV layout reuses the queries.
#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "ui/phonekit/phonekit.h"

namespace zorel::ui {

// ---- queries ----
// "default" in global mode, else the hero's route group.
std::string phoneHeroRoute(UI& ui);
// The exit node of a route group as the phone and TV heroes show it; false when it has none.
std::pair<app::NodeView, bool> phoneExit(UI& ui, const std::string& route);
// Rule mode and more than one group to pick from.
bool phoneHeroPicks(UI& ui);
// Every route group once, "default" last, in the order the phone lists them.
std::vector<app::RouteView> phoneGroupsShown(UI& ui);

// ---- views (each returns the widget for the caller to place; sheets belong to host) ----
// The hero's normal face, filling its cell of width w.
QWidget* phoneHeroNormal(UI& ui, const Pal& p, QWidget* parent, float w);
// The hero's band face ("strip" or "mini").
QWidget* phoneHeroStrip(UI& ui, const Pal& p, QWidget* parent, const std::string& kind);
// The exit elements of a group's line.
QWidget* phoneGroupExit(UI& ui, const Pal& p, QWidget* parent, const app::RouteView& r);
// The add-rule button and its sheet.
QWidget* phoneAddRuleButton(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneAddRuleSheet(UI& ui, const Pal& p, QWidget* host);
// The LAN and gateway cards, with their warning and dialog.
QWidget* lanCards(UI& ui, const Pal& p, QWidget* parent);

}  // namespace zorel::ui
