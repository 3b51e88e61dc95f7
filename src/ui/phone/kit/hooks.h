// What the phone shell's Back and Escape ask of the home board and the routes page, which live
// in libraries the shell does not link: the home board's library fills these at start. Each is
// empty until then, and the shell falls back on the plain state changes.
#pragma once

#include <functional>
#include <string>

namespace zorel::ui {

class UI;

struct PhoneHomeHooks {
  // Folds the open home cell (also closes the quick node sheet and gives back a borrowed
  // detail tab).
  std::function<void(UI&)> fold;
  // Shows a route group in the open routes cell; an empty id goes back to the group list.
  std::function<void(UI&, const std::string& id)> setGroup;
  // The service opened in a group's rules tab (empty for none), and its close.
  std::function<std::string(UI&)> service;
  std::function<void(UI&)> popService;
};
PhoneHomeHooks& phoneHomeHooks();

}  // namespace zorel::ui
