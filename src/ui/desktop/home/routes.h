// What the routes cell lists: one row per route group with its exit and delay, cut to the
// rows that fit; the compact rows and the share bar of today's traffic. Plain functions over
// the snapshot.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "devnet/overlay.h"

namespace zorel::ui {
class NodeIndex;
}

namespace zorel::ui::home {

// The exit lock's state word and its explanation for a locked group (both empty otherwise).
std::pair<std::string, std::string> lockNow(const app::Snapshot& s, const app::RouteView& r);
// "Blocked" for a rejecting group, else "Direct".
std::string noNodeWord(const app::RouteView& r);
// The group's one-line exit.
std::string exitWord(const app::Snapshot& s, const app::RouteView& r);
// The node of that name in the snapshot, or null.
const app::NodeView* nodeNamed(const app::Snapshot& s, const std::string& name);
// The route groups' current and fixed nodes: through the index the window holds for the
// snapshot it shows, else found in one pass over the snapshot's nodes (a lookup per group
// would walk 20,000 nodes fifty times). The first node of a name wins, as with nodeNamed; the
// snapshot must outlive the finder.
class NodeFinder {
 public:
  explicit NodeFinder(const app::Snapshot& s);
  const app::NodeView* find(const std::string& name) const;

 private:
  std::shared_ptr<const NodeIndex> index_;
  std::unordered_map<std::string, const app::NodeView*> hit_;
};
std::string exitWord(const app::Snapshot& s, const app::RouteView& r, const NodeFinder& nodes);

struct RouteRowItem {
  std::string kind;  // "dev", "route" or "more"
  std::string rid;
  std::string name;
  float nameW = 0;
  bool cut = false, opens = false, dim = false, locked = false, anyLocked = false;
  bool hasNode = false, busy = false, delayShared = false;
  std::string node, url, exit, delay;
  app::SharedLocated where;  // the node's place: its flag leads the exit
  std::vector<std::string> hidden;
  int down = 0;
  std::string key() const { return kind + ":" + rid; }
  bool operator==(const RouteRowItem&) const = default;
};

struct RouteRowsIn {
  std::vector<std::string> order;  // the plan's group order
  bool isShort = false;
  bool dev = false;       // the developer-networks row is wanted and shown
  std::string devExit;    // its exit text
  float w = 0, h = 0;
  bool console = false;   // the palette's console look
  std::function<float(const std::string&)> measure;  // a name's width in the row's face
};
std::vector<RouteRowItem> routeRows(const app::Snapshot& s, const RouteRowsIn& in);

// ---- developer networks ----
// How the built-in direct path to the tailnet stands, from the settings and the detected
// Tailscale facts (the snapshot's Dev.env.tailscale).
std::string meshWord(const settings::Settings& s, const Json& tailscale);
// The developer-networks row is worth showing: no imported configuration, and the overlay the
// shown settings give on this machine is not empty, so that a change of any developer-network
// setting shows before the controller rebuilds. Without an overlay function (no controller)
// there is nothing to show.
using DevOverlayOf = std::function<devnet::Overlay(const settings::Settings&)>;
bool devNetsShown(const app::Snapshot& s, const settings::Settings& shown, const DevOverlayOf& overlay);
// The row's exit text: "Tailscale " and the mesh word while Tailscale is installed, else
// empty (the row then says it goes direct).
std::string devExit(const app::Snapshot& s, const settings::Settings& shown);
// The width of the name column for the measured names in a cell of width cellW.
float routeNameColumn(const std::vector<float>& widths, float cellW);
// The value of a group's exit match: the default group's exit here is "routes:default", so it
// never pairs with the hero's exit of the default group.
inline std::string routeExitMatch(const std::string& id) { return id == "default" ? "routes:" + id : id; }
// Every group but "default" and the direct ones, in snapshot order.
std::vector<app::RouteView> proxiedRoutes(const app::Snapshot& s);

// The share bar: painted segments (x, width, group) on a bar of width w.
struct ShareSeg {
  float x = 0, w = 0;
  std::string id;
};
std::vector<ShareSeg> shareSegments(const app::Snapshot& s, float w);

struct CompactRouteItem {
  std::string id, name;
  double share = 0;
  bool last = false, has = false;
  std::string display, word, delay;
  app::SharedLocated where;  // the node's place: its flag leads the exit
  bool tested = false;
  int64_t ms = 0;
  bool operator==(const CompactRouteItem&) const = default;
};
std::vector<CompactRouteItem> compactRouteItems(const app::Snapshot& s);
// "13%" for 0.125; empty for no share.
std::string sharePercent(double share);

}  // namespace zorel::ui::home
