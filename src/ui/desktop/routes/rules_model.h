// The logic of a route group's rules tab without widgets: the services list and its row
// summaries, the rule kinds, what the add-rule input and the edit-rule dialog show and
// allow, the rule-order analysis with its notes and banner, the address tester's answer, and
// how rule-set links are shown without their secrets.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/operations.h"
#include "app/snapshot.h"
#include "devnet/overlay.h"
#include "routes/match.h"
#include "routes/model.h"
#include "routes/route.h"
#include "routes/shadow.h"
#include "ui/base/controls/format.h"

namespace zorel::ui::rulesview {

// ---- the services list ----

// The own-rules service with at least one rule.
bool ownFirst(const routes::Route& r);
// The group's services as the list shows them: rule sets first, then built-in and custom
// services, the own-rules service first when it holds rules and last otherwise (left out of
// "default" when empty); plan order within each rank.
std::vector<routes::Service> serviceList(const routes::Route& r, bool ownFirst);
// The services the head counts: all but an empty own-rules service.
int servicesListed(const std::vector<routes::Service>& services);
std::string servicesHead(int n);

// A rule set's state as its row reads it.
struct SetState {
  std::string word;
  bool warn = false;
};
// From the snapshot's "ruleSets" entry of a service: count, when it was read, where from;
// or the update failure. Relative times are seen at now.
SetState ruleSetRowWord(const routes::Service& s, const Json& ruleSets,
                        std::chrono::system_clock::time_point now = controls::Now());
// "updated 3 min ago" for a rule set's view (its "updatedAt"), seen at now.
std::string ruleSetUpdated(const Json& view, std::chrono::system_clock::time_point now);

struct RowSummary {
  std::string text;
  bool warn = false;
  bool operator==(const RowSummary&) const = default;
};
RowSummary rowSummary(const routes::Service& s, const Json& ruleSets,
                      std::chrono::system_clock::time_point now = controls::Now());
// The rules' short names, a kind added where another kind shows the same text.
std::vector<std::string> ruleNames(const std::vector<routes::Rule>& rules);

// ---- rule kinds ----

std::vector<std::string> routeKinds();
std::vector<std::string> routeKindLabels();
// The picker's label of a kind word ("Detect" for the empty word and any word not offered).
std::string kindLabel(const std::string& kind);
// The word itself when the picker offers it, else the empty word.
std::string offeredKind(const std::string& kind);
struct SourceWord {
  std::string glyph;  // "builtin", "set", "mine", "custom"
  std::string label;
};
SourceWord serviceSource(const routes::Service& s);

// ---- the add-rule input ----

std::string rulePlaceholder(const std::string& kind);
std::string geoKindNote(const std::string& kind);
std::string portKindNote();
std::string resolveWord();
std::string resolveNote();

// What the input holds.
struct AddInput {
  std::string kind, rule, ruleErr, addedWord;
  bool resolve = false;
  std::vector<std::string> apps;
  bool findProcessOff = false, appsUnknown = false, noApps = false;
};
struct AddView {
  bool hasText = false, isApp = false, canAdd = false, resolveOffered = false, showResolveNote = false;
  std::optional<routes::UserRule> parsed;
  std::string parseErr;
  std::string hint;
  bool emph = false;   // the hint in the signal colour
  bool strong = false; // begins with "Will add"
};
AddView addView(const AddInput& in, const routes::Service& service);

// The outcome of Add against the built routes: refused, a conflict with another service, or
// to be added.
struct AddOutcome {
  enum Kind { Add, Here, Conflict } kind = Add;
  std::optional<routes::Service> holder;
};
AddOutcome addOutcome(const std::vector<routes::Route>& built, const std::string& serviceID,
                      const routes::UserRule& rule);
std::string alreadyHere();
// "%s is already in %s; …" with the holding group's name (as the snapshot shows it) and the
// holding service's title.
std::string conflictText(const routes::UserRule& rule, const std::string& groupName, const routes::Service& holder);
// The key kept in `added`.
std::string addedKey(const std::string& serviceID, const routes::UserRule& rule);

// ---- the imported configuration's DNS ----

// The confirmation's sentence naming what the copy replaces.
std::string dnsFillAsk(const std::vector<std::string>& fill);
// The line of entries a copy skips (the first four, " and more" after them); empty for none.
std::string dnsSkippedLine(const std::vector<std::string>& skipped);
// The toast after a copy, naming what it changed.
std::string dnsFilledToast(const std::vector<std::string>& changed);

// ---- the edit-rule dialog ----

struct EditInput {
  std::string val, kind, route, err;
  routes::UserRule old;
};
struct EditView {
  bool hasText = false, canSave = false, inError = false;
  std::optional<routes::UserRule> parsed;
  std::string note;
  bool noteErr = false;
};
EditView editView(const EditInput& in);
// Why the save is refused, or empty: a core line another service already holds.
std::string editRefusal(const std::vector<routes::Route>& built, const routes::Service& own, const routes::UserRule& old,
                        const routes::UserRule& next, const std::function<std::string(const std::string&)>& groupName);
// The groups a rule can be sent to: every group but "default" in match order ("default"
// last, only when it is the current one).
std::pair<std::vector<std::string>, std::vector<std::string>> groupChoices(const std::vector<routes::Route>& built,
                                                                           const std::string& current);

// ---- the rule-order analysis ----

struct OrderedRule {
  std::string group, service;
  routes::Rule rule;
  bool operator==(const OrderedRule&) const = default;
};
struct RouteOrder {
  devnet::Overlay dev;
  std::map<std::string, routes::Shadow> shadows;
  std::vector<OrderedRule> ahead, hidden;
  bool aheadOfDev(const routes::Rule& r) const;
};
// The analysis of built routes with the developer-network overlay and the rule-set match
// (either may be empty). Slow for large rule lists: run it off the window's loop.
RouteOrder orderOf(const std::vector<routes::Route>& built, const devnet::Overlay& dev, const routes::SetMatch& match);

struct OrderNote {
  std::string text;
  bool strong = false;
  bool operator==(const OrderNote&) const = default;
};
OrderNote ruleOrderNote(const RouteOrder& o, const routes::Service& s, const routes::Rule& r,
                        const std::vector<routes::Route>& built);
std::string addedWord(const RouteOrder& o, const std::string& added, const std::vector<routes::Route>& built);

struct Banner {
  std::string head;
  struct Link {
    std::string shown, tail, group, service;
  };
  std::vector<Link> links;
  std::string more;
};
// Empty head when nothing is hidden.
Banner hiddenBanner(const RouteOrder& o, const std::vector<routes::Route>& built,
                    const std::function<std::string(const std::string&)>& groupName);
// The compact key of the banner (rebuilt only when it changes).
std::string bannerKey(const RouteOrder& o);
std::string exceptNote(const routes::Service& s);

// ---- the address tester ----

// What the worker worked out for a typed text.
struct Explanation {
  std::string text;     // as typed
  bool empty = true;    // only blanks
  std::string parseErr;
  std::string host;
  routes::Explained ex;
  // The developer networks: (rule text, target) when their overlay takes the host first.
  bool devTaken = false;
  std::string devRule, devTarget;
};
Explanation explainTyped(const std::string& text, const std::vector<routes::Route>& built,
                         const std::vector<routes::UserRule>& rules, const devnet::Overlay& dev,
                         const routes::SetMatch& match);

struct Answer {
  enum Kind { None, Line, Dev, See } kind = None;
  std::string text, tip;
  bool signal = false;  // the line in the signal colour (else ink2)
  std::string group, service;  // what "see" opens
  std::string access;
  bool operator==(const Answer&) const = default;
};
// The answer of an explanation under the proxy mode, the connections listed (newest last)
// and the route views of the snapshot.
Answer testerAnswer(const Explanation& e, const std::string& mode, const std::vector<app::ConnView>& conns,
                    const std::vector<routes::Route>& built, const std::function<app::RouteView(const std::string&)>& view,
                    const std::function<std::string(const app::RouteView&)>& exitWord);

// ---- rule-set links ----

// Where a rule set comes from, as rows show it: a link's host and port (never its user part),
// or the file's name.
std::string ruleSetWhere(const std::string& source);
// A link with its user part and its query values masked.
std::string maskedSource(const std::string& source);

}  // namespace zorel::ui::rulesview
