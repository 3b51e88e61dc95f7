// The body of a frame for the current page, built from what the loop last read.
#include <algorithm>
#include <array>
#include <ctime>

#include "base/format.h"
#include "base/strings.h"
#include "cli/render.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

using cli::clean;


// The day is taken in the local time zone, so the same moment can show as different dates on two
// machines.
std::string Day(int64_t unix) {
  std::time_t tt = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

// Builds the current page for a height of n lines. Each table goes through rows, which gets the
// selection and the old scroll offset and returns the lines with the new offset; storing that back
// in off lets the next frame continue from the same place.
std::vector<std::string> tui::pageLines(int n) {
  std::vector<std::string> lines;
  switch (tab) {
    case 0: {
      auto facts = cli::statusFacts(c, st);
      std::string version = facts.empty() ? "" : facts.front().second;
      lines.push_back("  " + paint("90", version + " · " +
                                             Sprintf(i18n::T("%s ↓ %s ↑ %s", "%s ↓ %s ↑ %s"), i18n::T("今日", "today"),
                                                     cli::fmtBytes(st.Traffic.TodayDown), cli::fmtBytes(st.Traffic.TodayUp))));
      if (st.Providers == 0) {
        lines.push_back("");
        lines.push_back("  " + paint("33", i18n::Ts("还没有订阅，流量直接连接。按 a 添加一个。",
                                              "No subscription yet, so traffic goes direct. Press a to add one.")));
      }
      lines.push_back("");
      auto ts = toggles();
      std::vector<std::vector<cell>> sw;
      for (const auto& t : ts)
        sw.push_back({t.on ? cell{"●", "32"} : cell{"○", "90"}, {t.name, ""}, t.state, {t.about, "90"}});
      int nsw = static_cast<int>(ts.size());
      // One selection covers both tables on this page: values below nsw are switches, the rest are
      // routes counted from nsw. The table without the selection gets -1. With five switches, 6
      // selects the second route.
      int s = sel[0];
      // The switch table starts at offset 0 with room for its heads and all its rows, so it does
      // not scroll; the routes below take up the shortage.
      auto swTable = rows({" ", i18n::Ts("开关", "Switch"), i18n::Ts("状态", "State"), i18n::Ts("说明", "About")}, sw, s < nsw ? s : -1, 0, nsw + 1);
      lines.insert(lines.end(), swTable.first.begin(), swTable.first.end());
      lines.push_back("");
      std::vector<std::vector<cell>> rs;
      for (const auto& r : st.Routes) {
        auto [text, color] = cli::nodeText(r);
        rs.push_back({{r.Name, ""}, {text, color}, {r.UserRules > 0 ? std::to_string(r.UserRules) : "", ""}, {r.Summary, "90"}});
      }
      // Routes get the height that is left, but at least 2, enough for the heads and one row. With
      // n at 10 and 9 lines used, 1 is left and is raised to 2.
      int left = std::max(n - static_cast<int>(lines.size()), 2);
      auto rt = rows({i18n::Ts("路由", "Route"), i18n::Ts("节点", "Node"), i18n::Ts("我的规则", "My rules"), i18n::Ts("说明", "About")}, rs,
                     s >= nsw ? s - nsw : -1, off[0], left);
      off[0] = rt.second;
      lines.insert(lines.end(), rt.first.begin(), rt.first.end());
      break;
    }
    case 1: {
      int used = 0;
      if (!filter.empty()) {
        lines.push_back("  " + paint("90", i18n::Ts("筛选", "Filter") + ": ") + clean(filter));
        lines.push_back("");
        // The filter line and the blank after it are taken off the table's height.
        used = 2;
      }
      if (conns.empty()) {
        lines.push_back("  " + paint("90", i18n::Ts("没有连接。", "No connections.")));
        break;
      }
      std::vector<std::vector<cell>> rs;
      for (const auto& cn : conns) {
        auto cells = cli::connCells(cn);
        // Connections that are no longer active turn grey except for their last cell. Writing i +
        // 1 < size rather than size - 1 keeps an empty row from wrapping around.
        if (cn.Status != "active")
          for (size_t i = 0; i + 1 < cells.size(); i++) cells[i].color = "90";
        rs.push_back(std::move(cells));
      }
      auto t = rows(cli::connHeads(), rs, sel[1], off[1], n - used);
      off[1] = t.second;
      lines.insert(lines.end(), t.first.begin(), t.first.end());
      break;
    }
    case 2: {
      lines.push_back("  " + paint("90", i18n::Ts("级别", "Level") + ": ") + (level.empty() ? i18n::Ts("全部", "all") : level) +
                      paint("90", " · ") +
                      (logUp < 1 ? i18n::Ts("跟随最新", "following")
                                 : paint("33", i18n::Ts("已暂停滚动；按 G 回到最新", "scrolling paused; G goes to the newest"))));
      lines.push_back("");
      auto shown = shownLogs();
      if (shown.empty()) {
        lines.push_back("  " + paint("90", i18n::Ts("还没有日志。", "No log lines yet.")));
        break;
      }
      int count = static_cast<int>(shown.size());
      int end = count - logUp;
      int start = std::max(end - n + 2, 0);
      // When logUp exceeds the number of shown lines, as it can after the level filter narrows
      // them, end is negative. Raising it to start gives an empty range instead of a bad index.
      if (end < start) end = start;
      for (int i = start; i < end && i < count; i++) {
        const logLine& l = *shown[static_cast<size_t>(i)];
        std::string color = l.Level == "info" ? "32" : l.Level == "error" ? "31" : l.Level == "warning" ? "33" : "90";
        lines.push_back(" " + paint("90", cli::clock(l.Time)) + " " + paint(color, cli::pad(clean(l.Level), 7)) + " " + clean(l.Text));
      }
      break;
    }
    case 3: {
      if (rules.empty()) {
        lines.push_back("  " + paint("90", i18n::Ts("还没有你自己的规则。按 a 添加一条。", "No rules of your own yet. Press a to add one.")));
      } else {
        std::vector<std::vector<cell>> rs;
        for (const auto& r : rules) rs.push_back({{r.Kind, ""}, {r.Value, ""}, {r.Route, ""}, {r.Matches, "90"}});
        // When there are imported sets, two lines are held back for the blank and the note below
        // the table.
        auto t = rows({i18n::Ts("类型", "Kind"), i18n::Ts("目标", "Target"), i18n::Ts("路由", "Route"), i18n::Ts("命中", "Matches")}, rs, sel[3], off[3],
                      sets > 0 ? n - 2 : n);
        off[3] = t.second;
        lines.insert(lines.end(), t.first.begin(), t.first.end());
      }
      // Outside the else, so the note also appears when the user has no rules of their own.
      if (sets > 0) {
        lines.push_back("");
        lines.push_back("  " + paint("90", Sprintf(i18n::T("另有 %d 个导入的规则集，排在你的规则之后。",
                                                          "Also %d imported rule sets, after your rules."),
                                                  sets)));
      }
      break;
    }
    case 4: {
      if (provs.empty()) {
        lines.push_back("  " + paint("90", i18n::Ts("还没有 Provider。按 a 添加一个。", "No Providers yet. Press a to add one.")));
        break;
      }
      std::vector<std::vector<cell>> rs;
      for (const auto& p : provs) {
        std::string traffic, expires;
        // Without a positive total there is no quota to compare with, so the cell stays blank.
        // What is used is upload and download together. An expiry of 0 is left blank too, instead
        // of showing a day in 1970.
        if (p.Usage && p.Usage->Total > 0)
          traffic = cli::fmtBytes(p.Usage->Upload + p.Usage->Download) + " / " + cli::fmtBytes(p.Usage->Total);
        if (p.Usage && p.Usage->Expire > 0) expires = Day(p.Usage->Expire);
        // An error takes precedence over the on and off states, so a provider that is enabled but
        // failing shows its error.
        cell state = !p.Error.empty() ? cell{p.Error, "31"} : p.Enabled ? cell{i18n::Ts("开", "on"), "32"} : cell{i18n::Ts("关", "off"), "90"};
        rs.push_back({{p.Name, ""}, {p.Kind, ""}, {std::to_string(p.Nodes), ""}, {traffic, ""}, {expires, ""},
                      {cli::date(p.UpdatedAt), ""}, state});
      }
      auto t = rows({i18n::Ts("名称", "Name"), i18n::Ts("类型", "Kind"), i18n::Ts("节点", "Nodes"), i18n::Ts("流量", "Traffic"), i18n::Ts("到期", "Expires"),
                     i18n::Ts("更新于", "Updated"), i18n::Ts("状态", "State")},
                    rs, sel[4], off[4], n);
      off[4] = t.second;
      lines.insert(lines.end(), t.first.begin(), t.first.end());
      break;
    }
    case 5: {
      if (setKeys.empty()) {
        lines.push_back("  ");
        break;
      }
      int W = std::max(w - 5, 3);
      // Two fifths go to the name, a quarter to the value and the remainder to the choices, so
      // rounding is absorbed by the last column. With w at 85, W is 80 and the columns are 32, 20
      // and 28. The lower limit of 3 on W leaves each column at least 1 wide.
      int NW = std::max(2 * W / 5, 1), VW = std::max(W / 4, 1), CW = std::max(W - NW - VW, 1);
      std::vector<std::vector<cell>> rs;
      for (const auto& k : setKeys) {
        // value returns a pointer that may be null, and such a key shows a blank value. The text
        // is cleaned before it is clipped, so the width is measured on what is actually drawn.
        const std::string* raw = set.value(k);
        std::string value = clean(raw ? plainValue(*raw) : "");
        const auto* ch = set.choices(k);
        rs.push_back({{clip(settingName(k), NW), ""},
                      {clip(value, VW), value == "true" ? "32" : value == "false" ? "90" : ""},
                      {clip(ch ? clean(Join(*ch, " | ")) : "", CW), "90"}});
      }
      auto t = rows({clip(i18n::Ts("设置", "Setting"), NW), clip(i18n::Ts("值", "Value"), VW), clip(i18n::Ts("可选值", "Choices"), CW)}, rs, sel[5],
                    off[5], n);
      off[5] = t.second;
      lines.insert(lines.end(), t.first.begin(), t.first.end());
      break;
    }
    default:
      break;
  }
  return lines;
}

// Describes the selected setting by its raw key and explanation, since the table shows only the
// display name. It is empty on other pages, while help, a chooser or the picker covers the page,
// and when the selection is out of range.
std::string tui::selectedSettingDetail() const {
  if (tab != 5 || help || choose || pick) return "";
  int s = sel[5];
  if (s < 0 || s >= static_cast<int>(setKeys.size())) return "";
  const std::string& k = setKeys[static_cast<size_t>(s)];
  std::string about = settingAbout(k);
  return about.empty() ? k : k + " · " + about;
}

}  // namespace zorel::tui
