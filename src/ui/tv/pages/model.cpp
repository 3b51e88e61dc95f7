// The words and states of the TV tab pages, without widgets.
#include <algorithm>
#include <ctime>
#include <map>

#include "base/format.h"
#include "base/json.h"
#include "base/time.h"
#include "ui/base/controls/format.h"
#include "ui/tv/pages/pages.h"

namespace zorel::ui {

// The activity page picks these entries by position, so their order and count must match its
// cells. One failure is enough to raise the alarm.
std::vector<TvFigure> tvActFigures(const app::Tick& t) {
  return {{TvT("下载", "Down"), controls::fmtBytes(t.Down) + "/s", false},
          {TvT("上传", "Up"), controls::fmtBytes(t.Up) + "/s", false},
          {TvT("连接", "Connections"), std::to_string(t.Active), false},
          {TvT("失败", "Failed"), std::to_string(t.Failed), t.Failed >= 1}};
}

std::vector<TvAppBar> tvAppBars(const app::Tick& t) {
  // Starting at 1 keeps the division below valid when nothing is moving. The peak covers every
  // application of the tick, including those beyond the eight shown.
  int64_t peak = 1;
  for (const auto& a : t.Apps) peak = std::max(peak, a.Down + a.Up);
  std::vector<TvAppBar> out;
  for (size_t i = 0; i < t.Apps.size() && i < 8; i++) {
    const auto& a = t.Apps[i];
    TvAppBar b;
    b.key = a.App;
    // Only the shown name gets a substitute; the key stays empty, so the card is still found by
    // what the tick holds.
    b.name = a.App.empty() ? TvT("未知应用", "Unknown app") : a.App;
    b.route = a.Route;
    b.rate = controls::fmtBytes(a.Down) + "/s";
    // Down and up count together, although the rate shows down alone. With a peak of 4000, a sum
    // of 1000 gives 25, while a sum of 20 gives 0 and is raised to 2, so a quiet application keeps
    // a visible stub.
    int64_t pct = std::max<int64_t>(0, a.Down + a.Up) * 100 / peak;
    b.pct = static_cast<int>(std::clamp<int64_t>(pct, 2, 100));
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<TvEventLine> tvEventLines(const app::Tick& t) {
  std::vector<TvEventLine> out;
  for (size_t i = 0; i < t.Events.size() && i < 8; i++) {
    const auto& e = t.Events[i];
    std::time_t tt = std::chrono::system_clock::to_time_t(e.Time);
    std::tm tm{};
    // The shown time is in the machine's local zone and has only minutes; the key keeps the
    // nanoseconds to tell events apart.
    localtime_r(&tt, &tm);
    out.push_back({FormatRFC3339Nano(e.Time) + e.Text, Sprintf("%02d:%02d", tm.tm_hour, tm.tm_min), e.Text, e.Failed});
  }
  // Two events can share their time and text (connections the same poll first saw, failed
  // dials read from one log batch); each still gets its own line, the later ones numbered.
  std::map<std::string, int> seen;
  // Counting uses the key as it was before numbering: three equal keys K become K, K#1 and K#2.
  for (auto& l : out)
    if (int n = seen[l.key]++; n > 0) l.key += "#" + std::to_string(n);
  return out;
}

TvProvSub tvProvSub(const app::ProviderView& pv, std::chrono::system_clock::time_point now) {
  if (!pv.Error.empty()) return {pv.Error, true};
  std::string text = Sprintf(i18n::T("%d 个节点", "%d nodes"), pv.Nodes);
  // A missing or unreadable time simply leaves the node count standing alone.
  if (!pv.UpdatedAt.empty())
    if (auto at = ParseRFC3339(pv.UpdatedAt)) text += " · " + Sprintf(i18n::T("%s更新", "updated %s"), tvAgo(*at, now));
  return {text, false};
}

bool tvProvUpdates(const app::ProviderView& pv, bool busy) { return pv.Kind != "file" && !busy; }

std::string tvProvLabel(const app::ProviderView& pv) { return pv.Name + " · " + TvT("更新", "Update"); }

// A known status in the update record wins over the checking flag, which is looked at only when
// none of the three matches. An empty key means OK has nothing to do.
TvUpdate tvUpdateState(const app::Snapshot& s) {
  TvUpdate u;
  u.shown = GetBool(s.UpdateInfo, "can");
  std::string status = GetString(s.Update, "status");
  std::string version = GetString(s.Update, "version");
  if (status == "available") {
    u.status = Sprintf(i18n::T("新版本 %s", "Version %s"), version);
    u.word = TvT("去下载", "Download");
    u.key = "update-start";
  } else if (status == "downloading") {
    u.status = Sprintf(i18n::T("下载 %d%%", "Downloading %d%%"), static_cast<int>(GetInt(s.Update, "percent")));
    u.word = TvT("取消", "Cancel");
    u.key = "update-cancel";
  } else if (status == "failed") {
    u.status = TvT("升级失败", "Update failed") + " · " + app::firstLine(GetString(s.Update, "error"));
    u.word = TvT("重试", "Retry");
    u.key = "update-start";
  } else if (GetBool(s.UpdateInfo, "checking")) {
    // The word and key stay empty here, so no second check can be started from the row meanwhile.
    u.status = TvT("正在检查…", "Checking…");
  } else {
    if (GetBool(s.UpdateInfo, "latest"))
      u.status = Sprintf(i18n::T("已是最新版本 %s", "%s is the latest version"), s.Version);
    u.word = TvT("检查更新", "Check for updates");
    // Only without an update record does OK check; another status (installed, waiting for a
    // restart) shows the idle words and OK does nothing.
    if (status.empty()) u.key = "update-check";
  }
  return u;
}

// The entry can stay wanted while takeover is off; the switch then shows off.
bool tvTunOn(const app::Snapshot& s) { return s.Takeover.On && s.Takeover.Tun.Wanted; }

// In a, b, c the item b gives a and c, while a gives an empty first and b. An id not in the list
// gives two empty strings, the same as a list of one.
std::pair<std::string, std::string> tvNeighbours(const std::vector<std::string>& order, const std::string& id) {
  std::pair<std::string, std::string> out;
  auto it = std::find(order.begin(), order.end(), id);
  if (it == order.end()) return out;
  if (it != order.begin()) out.first = *(it - 1);
  if (it + 1 != order.end()) out.second = *(it + 1);
  return out;
}

}  // namespace zorel::ui
