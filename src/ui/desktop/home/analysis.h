// The traffic analysis of a time range: which range, whether the usage held belongs to it, the
// note on when counting started, the peak of the group bars and the keys of the site rows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "app/spent.h"
#include "base/time.h"

namespace zorel::ui::home {

// The duration of range i (0 one minute, 1 ten minutes, 2 one hour, 3 one day); out of range
// counts as the first.
Duration rangeOf(int i);
int rangeIndex(const std::string& rng);
std::vector<std::string> rangeLabels();
// The usage held belongs to the chosen range.
bool spentFresh(const app::Spent& s, int rng);
// "Counted from 14:05" while the ledger is younger than the range less a minute; else empty.
std::string startNote(const app::Spent& s, int rng, SysTime now);
// The largest group total, at least 1.
int64_t spentPeak(const app::Spent& s);
// The sites to list: the held ones when fresh, else none.
std::vector<app::HostSpent> siteRows(const app::Spent& s, int rng);
// A site row's key: the same host used by two apps or groups makes two rows.
std::string siteKey(const app::HostSpent& h);
// A group's amount: bytes, or the blocked count for a rejecting group.
std::string spentWord(const app::Spent& s, const app::RouteView& r);


// ---- exits ----
// The group is in use now: nothing while traffic is not taken over; in the global mode only
// "default", in the direct mode only "direct", otherwise every group.
bool routeActive(const app::Snapshot& s, const std::string& id);

// One place traffic leaves through: the groups whose current nodes stand there, in first-seen
// order, the node of the group with the largest share, and that share.
struct ExitPlace {
  std::string key;  // "Country/City", or "node:" and the name of a node with no place
  app::NodeView node;
  std::vector<app::RouteView> routes;
  double share = 0;
};
// The exit places of the groups in use (direct groups and groups whose node is unknown left
// out), largest share first, equal shares in first-seen order.
std::vector<ExitPlace> exitPlaces(const app::Snapshot& s);
// The group a click on an exit row opens: the one with the largest share, the first on a tie.
std::string busiestRoute(const ExitPlace& p);
// The last (at most) 10 delay samples of a node, oldest first.
std::vector<int64_t> lastSamples(const std::vector<int64_t>& history);

// When a delay cell is rebuilt.
struct DelayKey {
  bool ok = false, tested = false, refused = false;
  int64_t delay = 0;
  bool operator==(const DelayKey&) const = default;
};
// A group's current node and whether it counts (found, and the group is not direct).
std::pair<app::NodeView, bool> routeNode(const app::Snapshot& s, const std::string& id);

// ---- the phone's map pane ----
// Where the pane's height starts for a build in form at the target height: from the height it
// stands at (paneH) when the form changed and that height is known, else at the target. Records
// the form in paneView.
struct PaneStart {
  float from = 0;
  bool changed = false;
};
PaneStart paneStart(std::string& paneView, float paneH, const std::string& form, float target);

// ---- map statistics ----
// The average delay of the tested nodes the exit places use ("101 ms"), "—" with none. A node
// used by two groups counts twice.
std::string avgDelay(const app::Snapshot& s, const std::vector<ExitPlace>& places);

}  // namespace zorel::ui::home
