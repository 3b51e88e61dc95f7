// A route group's rules tab: its services, one service's page with its rules, the add-rule
// input and the edit-rule dialog; the address tester and the hidden-rules banner on top of the
// routes page; the rule-order analysis and the tester's lookups, worked out off the window's
// loop.
#pragma once

#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/apps.h"
#include "app/operations.h"
#include "routes/model.h"
#include "routes/route.h"
#include "ruleset/store.h"
#include "settings/settings.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/routes/rules_model.h"
#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

// A rule being added that another service already holds.
struct RuleConflict {
  routes::UserRule rule;
  routes::Service from;
};

// What the address tester's worker found for one typed text.
struct TesterFound {
  rulesview::Explanation e;
  std::vector<app::ConnView> conns;  // the listed connections to the host, oldest first
};

// The item delete dialog's record.
struct ItemDel {
  std::string svc;  // a service to delete; empty for one rule
  routes::UserRule rule;
  std::string text, in;
};

// The rule-set import form.
struct RuleSetDraft {
  kit::Signal<bool> open{false};
  kit::Signal<std::string> text;
  std::string asked;
  uint64_t gen = 0;
  // The generation a check running off the loop compares with (a newer text stops it).
  std::shared_ptr<std::atomic<uint64_t>> live = std::make_shared<std::atomic<uint64_t>>(0);
  kit::Signal<bool> checking{false}, importing{false};
  kit::Signal<std::shared_ptr<const ruleset::Checked>> checked;
  kit::Signal<std::string> err;
  kit::Signal<std::string> dup;  // the service that already carries the source
};

// The running programs offered for an application rule.
struct AppPicker {
  kit::Signal<std::vector<app::AppChoice>> apps;
  kit::Signal<int> listed{0};  // goes up when a listing arrives
  std::chrono::steady_clock::time_point at{};
  bool busy = false;
  bool none() const;
};

// The rules tab's state, one per window; touched on the window's loop only.
struct RulesUI {
  // The address tester.
  kit::Signal<std::string> test;
  kit::Signal<std::shared_ptr<const TesterFound>> found;
  uint64_t testGen = 0;
  // The rule-order analysis of the shown settings, with the inputs it was made from.
  kit::Signal<std::shared_ptr<const rulesview::RouteOrder>> order;
  uint64_t orderGen = 0;
  std::optional<routes::Plan> orderPlan;
  std::vector<routes::UserRule> orderRules;
  std::string orderSets, orderDev;
  // The add-rule input.
  kit::Signal<std::string> rule, kind, ruleErr, added;
  kit::Signal<bool> resolve{false};
  kit::Signal<std::shared_ptr<const RuleConflict>> conflict;
  QPointer<QWidget> ruleEl;
  // The application rule field.
  kit::Signal<std::vector<std::string>> apps;
  kit::Signal<bool> appsOpen{false};
  kit::Signal<std::string> appNote;  // what the last folder scan left out
  kit::Signal<bool> scanning{false};
  AppPicker picker;
  // The edit-rule dialog.
  kit::Signal<std::string> editing, editVal, editKind, editRoute, editErr;
  // The service name editor.
  kit::Signal<std::string> sname, snameOf, snameErr;
  // The item delete dialog.
  kit::Signal<bool> itemOpen{false};
  ItemDel itemDel;
  RuleSetDraft rs;
  // The imported configuration's DNS copy is in its confirm step.
  kit::Signal<bool> fillDNS{false};
  // The routes built from the shown settings, kept while the plan and the rules stay.
  std::shared_ptr<const std::vector<routes::Route>> builtCache;
  std::optional<routes::Plan> builtPlan;
  std::vector<routes::UserRule> builtRules;
};

RulesUI& RulesOf(UI& ui);
// The routes built from the shown settings (a tracked read of them), shared by every view of
// the tab and built only when the plan or the rules change.
std::shared_ptr<const std::vector<routes::Route>> BuiltRoutes(UI& ui);

// ---- operations (window loop) ----
void pushService(UI& ui, const std::string& id);
void popService(UI& ui);
void clearRuleDraft(UI& ui);
// Adds (or removes) one user rule through the settings overlay, then re-routes what it matches.
void setRule(UI& ui, bool remove, const routes::UserRule& rule);
// Adds the chosen programs as application rules of the service, each through setRule. Names
// a rule cannot hold stay chosen with their message; ones already in this service leave
// quietly; one held by another service is offered to move.
void addApps(UI& ui, const routes::Service& service, const std::vector<std::string>& names);
void openRuleSetImport(UI& ui);
// Moves a service (with the user rules filed under it) into group and opens it there.
void pullService(UI& ui, const std::string& group, const std::string& svc);
// Adds a service named "New service" to the group and opens it.
void newService(UI& ui, const std::string& group);
// The services header of a narrow window (set by the phone pages; none without them).
std::function<QWidget*(UI&, const theme::Pal&, const std::string& group, QWidget*)>& servicesHeadPhoneHook();
void closeRuleSetImport(UI& ui);
// The analysis of the shown settings, kept current off the loop (rebuilt only when its inputs
// change); the last answer stays until a new one arrives.
void keepOrder(UI& ui, QWidget* owner);

// ---- views ----
// The services list's row of a service (keyed by its id) inside root, or null; every such row
// inside root, in order.
QWidget* ServiceRowIn(QWidget* root, const std::string& id);
std::vector<QWidget*> ServiceRowsIn(QWidget* root);
// The strategy and rules tabs; the open tab's body is built (strategy: by the given builder)
// anew whenever the open tab or the group's refusing changes.
QWidget* GroupTabs(UI& ui, const theme::Pal& p, const std::string& id, std::function<QWidget*(QWidget*)> strategy,
                   QWidget* parent);
// The top notes of the routes pane's detail column (and of the phone's group list): the
// imported configuration's card while one routes, else the hidden-rules banner.
QWidget* RoutesTop(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* RulesTab(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);
// The address tester: a field-like bar (380 px; in the phone shell taller and as wide as the
// window allows) where a domain or IP typed shows at once where it goes. The routes page's bar
// holds it, the activity page and the phone's test sheet borrow it.
QWidget* TesterBar(UI& ui, const theme::Pal& p, QWidget* parent);
// The tester bar while Zorel's own routing is in use; nothing under an imported configuration.
QWidget* AddressTester(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* HiddenBanner(UI& ui, const theme::Pal& p, QWidget* parent);
// The imported configuration's card (while one routes), with the way back to Zorel's routing.
QWidget* ImportedNotes(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* RuleSetImport(UI& ui, const theme::Pal& p, const std::string& group, QWidget* parent);
QWidget* RuleSetBody(UI& ui, const theme::Pal& p, const routes::Service& s, QWidget* parent);

// A small outline glyph of a rule kind ("" detect, "suffix", …) or a service source
// ("builtin", "set", "mine", "custom"), size × size in the colour.
QWidget* Glyph(QWidget* parent, const std::string& name, int size, theme::Color color);

}  // namespace zorel::ui
