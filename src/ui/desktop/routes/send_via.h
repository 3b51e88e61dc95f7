// Rules made from one connection: the "Send via…" menu that sends it by its site, its host or
// its program to a route group, removes the user rule that routed it or opens the rules; the
// lookup of that rule, the toast after a change and the words of where a group leaves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operations.h"
#include "app/snapshot.h"
#include "routes/model.h"
#include "settings/settings.h"
#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

namespace sendvia {

// One entry of the menu, plain so that it can be tested without widgets.
struct Item {
  std::string key, label, sub, trailing;
  bool disabled = false, checked = false, separator = false, danger = false;
  std::optional<routes::UserRule> add, remove;  // what choosing it does
  std::string open;                             // or the group whose rules it opens
  std::vector<Item> children;
};

// The word of a group that uses no node.
std::string noNodeWord(const app::RouteView& r);
// Where a group's traffic leaves: its node's shown name, the no-node word, or "—".
std::string routeExit(const app::Snapshot& snap, const app::RouteView& r);
// The group's name in the snapshot, or its id.
std::string routeName(const app::Snapshot& snap, const std::string& id);
// The saved user rule that routed the connection.
std::optional<routes::UserRule> ruleOf(const app::ConnView& c, const settings::Settings& saved);
std::string ruleToast(bool removed, int closed, const routes::UserRule& r, const std::string& routeName);
std::vector<Item> menu(const app::ConnView& c, const app::Snapshot& snap, bool appsUnknown);

}  // namespace sendvia

// The "Send via…" button of a connection (its own copy); the menu is built when it opens.
QWidget* ActRouteBtn(UI& ui, const theme::Pal& p, const app::ConnView& c, QWidget* parent);
// Adds or removes a user rule through the controller in the background; the outcome is a toast.
void changeRule(UI& ui, bool remove, const routes::UserRule& rule);
// The small "Yours" tag beside a rule the user made.
QWidget* MineTag(QWidget* parent, const theme::Pal& p);

}  // namespace zorel::ui
