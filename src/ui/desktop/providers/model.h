// The providers screen's logic without widgets: which provider is open, the side list's
// entries and words, node states and counts, the add hint and the order after a drag. Plain
// functions over the snapshot's views, so they are tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::providers {

using app::NodeView;
using app::ProviderView;
using theme::Color;
using theme::Pal;

// ---- the open provider ----

// The first view with the id, else a zero view (empty ID).
ProviderView provByID(const std::vector<ProviderView>& providers, const std::string& id);
// The provider the detail shows: the open one while the snapshot lists it, else the first in
// side-list order (subscriptions and files, then node links and composites, then the
// disabled ones); a zero view when there is none.
ProviderView provCur(const std::vector<ProviderView>& providers, const std::string& open);
// A just-added provider comes with its routing offer open: a configuration with route groups
// of its own, not in use and without a problem.
bool offersRouting(const ProviderView& p);

// ---- the side list ----

// The providers split in snapshot order: subscriptions and files (enabled, neither node links nor
// composites), local ones (enabled node links and composites) and the disabled ones.
struct ListedProviders {
  std::vector<ProviderView> main, local, off;
};
ListedProviders provListed(const std::vector<ProviderView>& providers);

struct ListItem {
  std::string kind;  // "prov", "rule", "local", "off"
  ProviderView pv;
  std::string key() const { return kind == "prov" ? "p:" + pv.ID : kind; }
};
std::vector<ListItem> provListItems(const std::vector<ProviderView>& providers);
// The side list's keys, enough to tell whether the list changed shape.
std::vector<std::string> listKeys(const std::vector<ListItem>& items);

// Whether the provider is worked on: its own busy key, or every subscription being updated.
bool provBusy(const std::vector<std::string>& pending, const ProviderView& p);

struct Word {
  std::string text;
  Color color;
};
// "1 day", "%d days".
std::string provDays(int64_t days);
// The expiry word at the time now (Unix seconds).
Word provDaysLeft(const Pal& pal, const ProviderView& p, int64_t now);
// The usage word: data left and expiry, or why there is none.
Word provLeft(const Pal& pal, const ProviderView& p, int64_t now);
// "1 node", "%d nodes".
std::string nodesCount(int64_t n);

// ---- node states ----

// The node's results against a route group's test target ("" or "default": its own).
speed::NodeTest resultsOn(const NodeView& n, const std::string& tid);
// "good", "slow", "bad" or "untested".
std::string nodeState(const speed::NodeTest& t);
// The same from the parts of a result, without a copy of them.
const char* nodeStateOf(bool tested, int64_t delay, const std::vector<int64_t>& history);
std::string provStateWord(const std::string& state);
Color stateColor(const Pal& pal, const std::string& state);

struct Count {
  int good = 0, slow = 0, bad = 0, untested = 0, off = 0;
  int counted() const { return good + slow + bad + untested; }
  bool operator==(const Count&) const = default;
};
Count provCounts(const std::vector<NodeView>& nodes, const std::string& tid, size_t hidden = 0);
// The snapshot's nodes of a provider, in snapshot order.
std::vector<NodeView> provNodesOf(const app::Snapshot& s, const std::string& id);
// provCounts over the snapshot's nodes of a provider, with how many there are, read in place.
std::pair<Count, int64_t> provCountsOf(const app::Snapshot& s, const std::string& id, const std::string& tid);
// How many of the snapshot's nodes a provider has, counted without copying them.
int64_t provNodeCount(const app::Snapshot& s, const std::string& id);
// The dialer each of a provider's nodes names and the routing in use lacks (MissingDialer), in
// snapshot order, for the nodes that name one; read in place.
std::vector<std::string> provMissingDialers(const app::Snapshot& s, const std::string& id);
// A composite provider's current entry: the Entry of the last of its nodes that has one,
// "—" when none has.
std::string provCurrentEntry(const app::Snapshot& s, const std::string& id);
// Two views of a provider are the same field by field (what the screen's memos compare).
bool provViewSame(const ProviderView& a, const ProviderView& b);

// The side entry's status dot.
Color statusDot(const Pal& pal, const ProviderView& p, const Count& c);
// The side entry's node count word ("—", "Not tested", "usable/total" or the disabled count).
std::string countWord(const ProviderView& p, const Count& c, int64_t inSnapshot);

// ---- adding ----

// The hint's detail beside the kind's word.
std::string provHintDetail(const std::string& kind, const std::string& text);

// ---- nodes in and out of use ----

// A node's name as shown: its display name, else its full name without the provider marker.
std::string shownName(const std::string& full, const std::string& display);
// The message after a node was taken out of use, naming the groups that had picked it.
std::string removedWord(const std::string& display, const std::vector<std::string>& groups);

// ---- node tests ----

// A route group whose test address a provider's nodes can be tested on.
struct TestTarget {
  std::string route, verb, host;
  bool operator==(const TestTarget&) const = default;
};
// The default group first, then each further group whose test address differs from every
// earlier one (direct groups and groups without an id are left out).
std::vector<TestTarget> provTargets(const std::vector<app::RouteView>& routes);
// The test menu's note: how many nodes are tested and how many not in use are skipped.
std::string testNote(const ProviderView& p);

// ---- reordering ----

// The providers with moved taken out and put at target's former place (a provider dragged down
// lands after the target, one dragged up before it); nothing when either is missing or both
// are the same.
std::optional<std::vector<ProviderView>> moveOrder(const std::vector<ProviderView>& providers,
                                                   const std::string& moved, const std::string& target);
// The providers put back in the order of ids (those not named keep their place at the end).
std::vector<ProviderView> inOrder(const std::vector<ProviderView>& providers, const std::vector<std::string>& ids);

}  // namespace zorel::ui::providers
