// The panels that take the place of a page: help, node picker and chooser.
#include <algorithm>

#include "base/format.h"
#include "cli/render.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

using cli::clean;


}  // namespace

// Collects the sections first and draws them afterwards, because the name column has to fit the
// widest name. The hint functions get true so that they list their keys whatever is selected. A
// section with an empty name continues the one above it.
std::vector<std::string> tui::helpLines() const {
  std::vector<section> secs;
  secs.push_back({i18n::Ts("任何地方", "Anywhere"),
                  {{"1-6", i18n::Ts("切换页面", "Go to a page")},
                   {"Tab", i18n::Ts("下一页", "Next page")},
                   {"↑↓", i18n::Ts("移动", "Move")},
                   {"PgUp PgDn", i18n::Ts("上下翻页", "A page up or down")}}});
  secs.push_back({"", {{"g G", i18n::Ts("第一行或最后一行", "First or last")}, {"r", i18n::Ts("刷新", "Refresh")}, {"q", i18n::Ts("退出；Zorel 继续运行", "Quit; Zorel keeps running")}}});
  secs.push_back({pages()[0].String(), pageHints(0, true)});
  auto groups = groupHints(true);
  // The eight route group keys are split into 3 and 5 to keep the lines short. The min guards the
  // iterator range if the list ever has fewer than three.
  secs.push_back({i18n::Ts("路由组", "Route groups"), std::vector<hint>(groups.begin(), groups.begin() + std::min<size_t>(3, groups.size()))});
  if (groups.size() > 3) secs.push_back({"", std::vector<hint>(groups.begin() + 3, groups.end())});
  auto ph = pickerHints();
  // The first picker hint is left out here, which requires pickerHints to return at least one
  // entry.
  secs.push_back({i18n::Ts("选择节点", "Choosing a node"), std::vector<hint>(ph.begin() + 1, ph.end())});
  for (int p = 1; p < 6; p++) secs.push_back({pages()[static_cast<size_t>(p)].String(), pageHints(p, true)});

  int nameW = 0;
  // Measured in display columns, not bytes, because Chinese characters take two columns in a
  // terminal.
  for (const auto& s : secs) nameW = std::max(nameW, cli::dispWidth(s.name));
  std::vector<std::string> lines = {"  " + paint("1", i18n::Ts("按键", "Keys")), ""};
  for (size_t i = 0; i < secs.size(); i++) {
    // The first two entries are the general keys; a blank line sets them apart from the page
    // sections.
    if (i == 2) lines.push_back("");
    lines.push_back("  " + cli::pad(secs[i].name, nameW) + "   " + chips(secs[i].keys));
  }
  lines.push_back("");
  lines.push_back("  " + paint("90", i18n::Ts("会改动网络的操作先问 Y/n；回车即是。按任意键返回。",
                                        "What changes the network asks Y/n first; Enter is yes. Any key goes back.")));
  return lines;
}

// Requires pick to be set. p is a reference, so the scroll offset written at the end stays with
// the picker for the next frame.
std::vector<std::string> tui::pickerLines(int n) {
  picker& p = *pick;
  std::vector<std::string> lines = {"  " + paint("1", Sprintf(i18n::T("为 %s 选择节点", "Choose a node for %s"), clean(p.route.Name))), ""};
  if (p.nodes.empty()) {
    lines.push_back("  " + i18n::Ts("还没有节点。先在 Provider 页添加一个 Provider。", "No nodes yet. Add a Provider on the Providers page first."));
    return lines;
  }
  // The backup column exists only while an order is set. The heads and each row must test the same
  // flag, or the cells would slide under the wrong heads.
  bool backup = !p.order.empty();
  std::vector<std::string> heads = {" "};
  if (backup) heads.push_back(i18n::Ts("备用", "Backup"));
  for (auto h : {i18n::Ts("节点", "Node"), i18n::Ts("延迟", "Delay"), i18n::Ts("类型", "Kind"), std::string("Provider"), i18n::Ts("位置", "Location")})
    heads.push_back(h);
  std::vector<std::vector<cell>> rs;
  for (const auto& nd : p.nodes) {
    std::vector<cell> r;
    r.push_back(nd.Name == p.current ? cell{"●", "32"} : cell{" ", ""});
    if (backup) {
      // Shows the node's place in the order, counted from 1: with {A, B}, B shows 2 and an
      // unlisted node shows a blank.
      auto it = std::find(p.order.begin(), p.order.end(), nd.Name);
      r.push_back({it == p.order.end() ? "" : std::to_string(it - p.order.begin() + 1), ""});
    }
    auto d = cli::delayCell(nd.DelayMs, nd.Refused, nd.Error);
    auto prov = p.providers.find(nd.Provider);
    r.push_back({nd.Label, ""});
    r.push_back({d.text, d.color});
    r.push_back({nd.Type, ""});
    // A provider that is unknown or has no name is shown by the value the node itself carries.
    r.push_back({prov != p.providers.end() && !prov->second.empty() ? prov->second : nd.Provider, ""});
    r.push_back({nd.Where, "90"});
    rs.push_back(std::move(r));
  }
  // The title and the blank line take two of the n lines.
  auto t = rows(heads, rs, p.sel, p.off, n - 2);
  p.off = t.second;
  lines.insert(lines.end(), t.first.begin(), t.first.end());
  return lines;
}

// Requires choose to be set. The height is ignored, so each label gets a line. The dot marks the
// option in force and the highlight marks the cursor; a current of -1 leaves out the dot.
std::vector<std::string> tui::chooserLines(int) const {
  const chooser& ch = *choose;
  std::vector<std::string> lines = {"  " + paint("1", clean(ch.title)), ""};
  int widest = 0;
  // Measured on the cleaned label, the same text that is padded below, so the rows come out
  // equally wide.
  for (const auto& l : ch.labels) widest = std::max(widest, cli::dispWidth(clean(l)));
  for (size_t i = 0; i < ch.labels.size(); i++) {
    cell mark = static_cast<int>(i) == ch.current ? cell{"●", "32"} : cell{" ", ""};
    lines.push_back(rowLine({mark, {cli::pad(clean(ch.labels[i]), widest), ""}}, {1, widest}, static_cast<int>(i) == ch.sel));
  }
  return lines;
}

}  // namespace zorel::tui
