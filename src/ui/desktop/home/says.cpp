/*
 * Turns the snapshot and the traffic tick into short lines of text, keeping nothing between calls.
 * cellSays picks a builder by cell id, and the builders that list things collect parts and pass
 * them to Joined. cellName and cellSays compare the same id strings, so a renamed id has to change
 * in both; "takeover" has a name here but no line of its own.
 */
#include "ui/desktop/home/says.h"

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/map_ease.h"
#include "ui/desktop/home/routes.h"

namespace zorel::ui::home {

std::string cellName(const std::string& id) {
  if (id == "hero") return i18n::Ts("当前出口", "Current exit");
  if (id == "map") return i18n::Ts("地图", "Map");
  if (id == "takeover") return i18n::Ts("接管", "Takeover");
  if (id == "routes") return i18n::Ts("路由", "Routes");
  if (id == "traffic") return i18n::Ts("流量", "Traffic");
  if (id == "apps") return i18n::Ts("应用", "Apps");
  // An id outside the list is spoken as it stands instead of leaving the cell without a name.
  return id;
}

namespace {

// Skips empty parts before adding a separator: "a", "" and "b" give "a; b" in English.
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += i18n::Ts("；", "; ");
    out += p;
  }
  return out;
}

std::string HeroSays(const app::Snapshot& s, const settings::Settings& shown) {
  HeroNow h = heroNow(s, shown, false, false);
  std::string exit = heroLabel(s, h.rid);
  if (!h.on) {
    // The headline is the state: say which exit the group would take.
    HeroExit ex = heroExitNode(s, h.rid);
    // phoneExit is asked only when heroExitNode finds nothing; if both fail, the headline stands
    // alone and ex.node is not read.
    if (!ex.found) ex = phoneExit(s, h.rid);
    if (!ex.found) return h.headline;
    return h.headline + i18n::Ts("；", "; ") + exit + i18n::Ts("：", ": ") + ex.node.Display;
  }
  return exit + i18n::Ts("：", ": ") + h.headline;
}

std::string RouteNamed(const app::Snapshot& s, const std::string& id) {
  for (const auto& r : s.Routes)
    if (r.ID == id) return r.Name;
  // A route missing from the snapshot is named by its id.
  return id;
}

std::string MapSays(const app::Snapshot& s) {
  std::vector<std::string> parts;
  for (const auto& a : mapArcs(s, false)) {
    std::string line = RouteNamed(s, a.route) + " → " + a.node.Display;
    if (a.node.Where->Place) line += " (" + controls::PlaceName(a.node) + ")";
    parts.push_back(line);
  }
  if (parts.empty()) return i18n::Ts("没有经过节点的出口", "No exit through a node");
  return Joined(parts);
}

std::string RoutesSays(const app::Snapshot& s) {
  std::vector<std::string> parts;
  // One finder serves the whole loop.
  NodeFinder nodes(s);
  for (const auto& r : s.Routes) parts.push_back(r.Name + " → " + exitWord(s, r, nodes));
  return Joined(parts);
}

std::string TrafficSays(const app::Tick& t) {
  return Sprintf(i18n::T("下载 %s，上传 %s；今日下载 %s", "Down %s, up %s; today down %s"), controls::fmtRate(t.Down),
                 controls::fmtRate(t.Up), controls::fmtBytes(t.TodayDown));
}

std::string AppsSays(const app::Tick& t) {
  std::vector<std::string> parts;
  // Takes the first three in the tick's order, without sorting: five applications give three
  // parts.
  for (size_t i = 0; i < t.Apps.size() && i < 3; ++i) parts.push_back(t.Apps[i].App + " ↓ " + controls::fmtRate(t.Apps[i].Down));
  if (parts.empty()) return i18n::Ts("现在没有经过 Zorel 的连接", "No connections through Zorel right now");
  return Joined(parts);
}

}  // namespace

std::string cellSays(const app::Snapshot& s, const settings::Settings& shown, const app::Tick& t, const std::string& id) {
  if (id == "hero") return HeroSays(s, shown);
  if (id == "map") return MapSays(s);
  if (id == "routes") return RoutesSays(s);
  if (id == "traffic") return TrafficSays(t);
  if (id == "apps") return AppsSays(t);
  return "";
}

}  // namespace zorel::ui::home
