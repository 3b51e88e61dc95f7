/*
 * Works out the figures and texts behind the home page's traffic analysis from a snapshot and the
 * usage held, without touching any widget. A range travels as a digit string, becomes an index,
 * then a duration, and that duration is compared with the one the usage was summed for, so figures
 * of another range can be told apart. The exit functions start from the groups in use, look up the
 * node each stands on and merge groups by place; the busiest group and the average delay are then
 * read from those places. Apart from paneStart, which records the form it was given, the functions
 * keep no state between calls.
 */
#include "ui/desktop/home/analysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/home/routes.h"

namespace zorel::ui::home {

using namespace std::chrono_literals;

Duration rangeOf(int i) {
  switch (i) {
    case 1: return std::chrono::duration_cast<Duration>(10min);
    case 2: return std::chrono::duration_cast<Duration>(1h);
    case 3: return std::chrono::duration_cast<Duration>(24h);
    default: return std::chrono::duration_cast<Duration>(60s);
  }
}

// Any text but "1", "2" or "3", the empty one included, gives 0, the same range that rangeOf falls
// back to.
int rangeIndex(const std::string& rng) {
  if (rng == "1") return 1;
  if (rng == "2") return 2;
  if (rng == "3") return 3;
  return 0;
}

// The order must match the indexes of rangeOf, since a label's position is the range it stands
// for.
std::vector<std::string> rangeLabels() {
  return {std::string(i18n::T("1 分钟", "1 min")), std::string(i18n::T("10 分钟", "10 min")),
          std::string(i18n::T("1 小时", "1 hour")), std::string(i18n::T("24 小时", "24 hours"))};
}

bool spentFresh(const app::Spent& s, int rng) { return s.Range == rangeOf(rng); }

std::string startNote(const app::Spent& s, int rng, SysTime now) {
  if (!spentFresh(s, rng)) return "";
  // With a range of one hour at 14:30 the limit is 13:31: counting since 14:05 gives the note,
  // since 13:20 gives none. For the one-minute range the limit is now itself, so a start in the
  // past never gives one.
  if (!(s.Since > now + std::chrono::duration_cast<SysTime::duration>(60s) - std::chrono::duration_cast<SysTime::duration>(s.Range)))
    return "";
  std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(s.Since));
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return Sprintf(i18n::T("从 %s 开始计", "Counted from %s"), std::string(buf));
}

int64_t spentPeak(const app::Spent& s) {
  // Starting at 1 keeps the peak usable as a divisor when no group has any traffic.
  int64_t peak = 1;
  for (const auto& [id, b] : s.ByRoute) peak = std::max(peak, b);
  return peak;
}

std::vector<app::HostSpent> siteRows(const app::Spent& s, int rng) {
  if (!spentFresh(s, rng)) return {};
  return s.Hosts;
}

std::string siteKey(const app::HostSpent& h) { return h.Host + "\n" + h.App + "\n" + h.Route; }

std::string spentWord(const app::Spent& s, const app::RouteView& r) {
  if (r.Reject) return Sprintf(i18n::T("拦截 %d 次", "Blocked %d×"), static_cast<int>(s.Blocked));
  auto it = s.ByRoute.find(r.ID);
  return controls::fmtBytes(it == s.ByRoute.end() ? 0 : it->second);
}

bool routeActive(const app::Snapshot& s, const std::string& id) {
  if (!s.Takeover.On) return false;
  if (s.Mode == "direct") return id == "direct";
  if (s.Mode == "global") return id == "default";
  return true;
}


std::vector<ExitPlace> exitPlaces(const app::Snapshot& s) {
  std::vector<ExitPlace> out;
  NodeFinder nodes(s);
  for (const auto& r : s.Routes) {
    if (r.Direct || !routeActive(s, r.ID)) continue;
    const app::NodeView* n = nodes.find(r.Node);
    if (!n) continue;
    // Nodes in the same country and city share one key and so one row; a node without a place gets
    // a row under its own name.
    std::string key = n->Where->Place ? n->Where->Place->Country + "/" + n->Where->Place->City : "node:" + n->Name;
    auto it = std::find_if(out.begin(), out.end(), [&](const ExitPlace& p) { return p.key == key; });
    if (it == out.end()) {
      out.push_back(ExitPlace{key, {}, {}, 0});
      // The push may have moved the vector's storage, so the iterator is taken anew.
      it = out.end() - 1;
    }
    // Must run before the share is raised below, as it compares with the largest share so far. The
    // empty check lets a first group with share 0 set the node; on a tie the earlier group's node
    // stays.
    if (it->routes.empty() || r.Share > it->share) it->node = *n;
    it->share = std::max(it->share, r.Share);
    it->routes.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const ExitPlace& a, const ExitPlace& b) { return a.share > b.share; });
  return out;
}

std::string busiestRoute(const ExitPlace& p) {
  const app::RouteView* best = nullptr;
  for (const auto& r : p.routes)
    if (!best || r.Share > best->Share) best = &r;
  return best ? best->ID : std::string();
}

std::vector<int64_t> lastSamples(const std::vector<int64_t>& history) {
  // With 13 samples this starts at index 3; with 10 or fewer it starts at 0 and takes them all.
  size_t from = history.size() > 10 ? history.size() - 10 : 0;
  return std::vector<int64_t>(history.begin() + static_cast<long>(from), history.end());
}

std::pair<app::NodeView, bool> routeNode(const app::Snapshot& s, const std::string& id) {
  const app::RouteView* r = nullptr;
  for (const auto& x : s.Routes)
    if (x.ID == id) r = &x;
  if (!r) return {app::NodeView{}, false};
  const app::NodeView* n = nodeNamed(s, r->Node);
  if (!n) return {app::NodeView{}, false};
  // A direct group still hands back its node, but with false, so callers show no delay for it.
  return {*n, !r->Direct};
}

PaneStart paneStart(std::string& paneView, float paneH, const std::string& form, float target) {
  PaneStart out;
  out.changed = form != paneView;
  out.from = out.changed && paneH > 0 ? paneH : target;
  // Recorded only after the comparison above; a second call with the same form reports no change
  // and starts at the target.
  paneView = form;
  return out;
}

std::string avgDelay(const app::Snapshot& s, const std::vector<ExitPlace>& places) {
  int64_t sum = 0, n = 0;
  NodeFinder nodes(s);
  for (const auto& p : places) {
    for (const auto& r : p.routes) {
      const app::NodeView* node = nodes.find(r.Node);
      if (node && node->Tested && node->Delay > 0) {
        sum += node->Delay;
        ++n;
      }
    }
  }
  if (n == 0) return "—";
  // Adding half the count rounds to the nearest: delays 100 and 201 give (301 + 1) / 2 = 151.
  return Sprintf("%d ms", static_cast<long long>((sum + n / 2) / n));
}

}  // namespace zorel::ui::home
