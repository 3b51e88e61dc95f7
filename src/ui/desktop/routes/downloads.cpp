/*
 * Turns download results and a group's policy into the text and tone shown for them. The functions
 * keep no state and take the current time as an argument where they need it. downloadSay puts the
 * state of the round first and its cost after, building on the speed, clock and traffic helpers.
 */
#include "ui/desktop/routes/downloads.h"

#include <algorithm>
#include <ctime>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/routes/model.h"

namespace zorel::ui::downloads {

using i18n::T;

std::string fmtMbps(const std::optional<app::DownloadTest>& d) {
  // No result and a failed one are told apart before Mbps is read. 1234 gives "1.2 Gbps", 56.7
  // gives "57 Mbps" and 5.67 gives "5.7 Mbps".
  if (!d) return "\u2014";
  if (d->Failed) return std::string(T("失败", "Failed"));
  if (d->Mbps >= 1000) return Sprintf("%.1f Gbps", d->Mbps / 1000);
  if (d->Mbps < 10) return Sprintf("%.1f Mbps", d->Mbps);
  return Sprintf("%.0f Mbps", d->Mbps);
}

bool downloadsAlike(const std::vector<app::NodeView>& nodes, std::chrono::system_clock::time_point now) {
  int n = 0;
  double lo = 0, hi = 0;
  for (const auto& v : nodes) {
    if (!v.Download || v.Download->Failed || v.Download->Mbps <= 0) continue;
    if (v.Download->At < now - std::chrono::hours(1)) continue;
    double m = v.Download->Mbps;
    // The first counted result seeds both ends, so the initial zeros never take part. 100, 110 and
    // 118 are alike, since 118 is within 120; with 125 in place of 118 they are not.
    lo = n == 0 ? m : std::min(lo, m);
    hi = n == 0 ? m : std::max(hi, m);
    n++;
  }
  return n >= 3 && hi <= 1.2 * lo;
}

// Whole rounds only: every 5 hours gives 4. Zero or less counts as 1 hour, giving 24, and 48 hours
// would give 0 but is raised to 1.
int roundsADay(int64_t every) { return int(std::max<int64_t>(24 / std::max<int64_t>(every, 1), 1)); }

// The factor equals 6 × 20 × 30 × 1048576 bytes, in line with the five nodes, the one in use and
// the 20 MB that downloadSay states. Every 6 hours gives 4 rounds, so 15099494400 bytes.
int64_t monthlyBytes(int64_t every) { return int64_t(roundsADay(every)) * 3774873600LL; }

static std::string clock(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return Sprintf("%02d:%02d", tm.tm_hour, tm.tm_min);
}

std::string downloadSay(const app::Snapshot& snap, const app::RouteView& r, const routes::Policy& p,
                        std::chrono::system_clock::time_point now) {
  int rounds = roundsADay(p.DownloadEvery);
  std::string roundsSay =
      Sprintf(T("每轮测延迟最低的 %d 个节点（加上正在用的），每个最多 %d MB，每天 %d 轮，最多约 %s/月。",
                "Each round tests the %d nodes with the lowest delay (and the one in use), %d MB at most each, %d rounds a "
                "day: about %s a month at most."),
              5, 20, rounds, controls::fmtBytes(monthlyBytes(p.DownloadEvery)));
  std::string status;
  // A pending test of this group wins over any earlier result, so the old winner is not described
  // while a new round runs.
  bool running = std::find(snap.Pending.begin(), snap.Pending.end(), "bandwidth:" + r.ID) != snap.Pending.end();
  if (running) status = T("正在测这一轮…", "This round is being tested…");
  else if (!r.Download || r.Download->At == std::chrono::system_clock::time_point{})
    status = T("马上测第一轮；测完前先用延迟最低的。", "The first round runs now; until it's done, the lowest delay is used.");
  else if (!r.Download->Node.empty())
    status = Sprintf(T("%s测的：%s 下载最快（%s），一直用它；不通了先换回延迟最低的，下一轮 %s。",
                       "Tested %s: %s downloaded fastest (%s) and is used; if it stops answering, the lowest delay is "
                       "used. Next round %s."),
                     controls::ago(r.Download->At, now), routesview::nodeDisplay(snap, r.Download->Node),
                     fmtMbps(app::DownloadTest{.Mbps = r.Download->Mbps}), clock(r.Download->Next));
  else
    status = Sprintf(T("%s测的那轮没选出节点（下载都失败了，或者选中的节点后来不通），先用延迟最低的，下一轮 %s。",
                       "The round %s chose no node (every download failed, or the node chosen stopped answering since): "
                       "the lowest delay is used, next round %s."),
                     controls::ago(r.Download->At, now), clock(r.Download->Next));
  // The Chinese sentences end in a full-width stop and need no space between them.
  std::string sep = i18n::Lang() == "en" ? " " : "";
  return status + sep + roundsSay +
         std::string(T("按流量计费或不允许测速的服务商请留意。", " Mind it if your subscription is metered or forbids speed tests."));
}

SiteTone siteTone(int64_t delay, bool tested) {
  if (!tested) return SiteTone::Mute;
  // A tested site with no positive delay gets the same tone as a very slow one. 399 is Good, 400
  // is Warn and 900 is Signal.
  if (delay <= 0) return SiteTone::Signal;
  if (delay < 400) return SiteTone::Good;
  if (delay < 900) return SiteTone::Warn;
  return SiteTone::Signal;
}

}  // namespace zorel::ui::downloads
