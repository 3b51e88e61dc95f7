/*
 * Sub-pages register a path pattern and a builder in one process-wide list, and lookups return the
 * first match, so registration order decides between overlapping patterns. Opening a path first
 * offers it to the in-place hook and reaches the router only if that declines.
 */
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

namespace {
// A function-local static, so it exists whichever static initialiser registers first.
std::vector<phoneDef>& Defs() {
  static std::vector<phoneDef> d;
  return d;
}
}  // namespace

void phonePage(const std::string& pattern, PhoneBuild build) { Defs().push_back({pattern, std::move(build)}); }

const std::vector<phoneDef>& phoneDefs() { return Defs(); }

const phoneDef* phoneDefFor(const std::string& path, std::map<std::string, std::string>* params) {
  for (const phoneDef& d : Defs()) {
    if (kit::MatchPath(d.pattern, path, params)) return &d;
  }
  return nullptr;
}

std::function<bool(UI&, const std::string& path)>& phoneGroupInPlaceHook() {
  static std::function<bool(UI&, const std::string&)> hook;
  return hook;
}

void phonePush(UI& ui, const std::string& path) {
  auto& inPlace = phoneGroupInPlaceHook();
  if (inPlace && inPlace(ui, path)) return;
  ui.phone.pageAt = ui.page.Peek();
  ui.phone.router->push(path);
}

void phoneBack(UI& ui) {
  if (ui.phone.router->canBackPeek()) ui.phone.router->back();
}

bool phoneShown(UI& ui, const kit::Route& route) { return kit::JoinPath(route.segments) == ui.phone.router->path(); }

std::string phoneTab(UI& ui) {
  const std::string& p = ui.page.Get();
  if (p == "home" || p == "activity" || p == "providers" || p == "settings") return p;
  return "home";
}

}  // namespace zorel::ui
