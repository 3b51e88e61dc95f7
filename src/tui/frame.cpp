// One frame of the terminal UI: head line, tab bar, body, footer and hint bar, exactly h lines
// of at most w columns, coloured with raw SGR sequences.
#include <algorithm>
#include <cstdio>

#include "base/format.h"
#include "base/utf8.h"
#include "cli/render.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

using cli::clean;
using cli::dispWidth;


// Resets every attribute at once, so coloured pieces can't be nested: the inner end would also
// finish the outer style.
constexpr std::string_view kReset = "\x1b[0m";

// The end of the control sequence that starts at s[i] (ESC, "["): the index after its final
// byte, or the text's end when it has none.
size_t SequenceEnd(std::string_view s, size_t i) {
  // Starts past ESC and "[", since "[" itself lies in the range of final bytes. For "\x1b[31mX" at
  // 0 the result is 5, the index of X.
  size_t j = i + 2;
  while (j < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[j]);
    j++;
    if (b >= 0x40 && b <= 0x7E) return j;
  }
  return s.size();
}

// The caller must pass i < s.size(); only the byte after it is checked here.
bool SequenceAt(std::string_view s, size_t i) { return s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '['; }

// R, G and B of an accent setting "#rrggbb"; none for anything else.
std::optional<std::array<int, 3>> AccentRGB(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<int, 3> rgb{};
  for (int k = 0; k < 3; k++) {
    int v = 0;
    for (int d = 0; d < 2; d++) {
      // Skips the "#" and takes two digits per channel: k = 1, d = 0 reads index 3. "#ff8000"
      // becomes 255, 128, 0.
      char ch = text[1 + 2 * k + d];
      int x = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (x < 0) return std::nullopt;
      v = v * 16 + x;
    }
    rgb[static_cast<size_t>(k)] = v;
  }
  return rgb;
}

}  // namespace

// Removes only sequences that begin with ESC and "["; a lone ESC stays in the text.
std::string stripANSI(std::string_view s) {
  if (s.find('\x1b') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (SequenceAt(s, i)) {
      i = SequenceEnd(s, i);
      continue;
    }
    out += s[i++];
  }
  return out;
}

int visWidth(std::string_view s) {
  if (s.find('\x1b') == std::string_view::npos) return dispWidth(s);
  return dispWidth(stripANSI(s));
}

// Text that fits is returned unchanged. Otherwise one column is kept for the ellipsis: "abcdefg"
// at width 5 gives "abcd…". A two-column character that would cross the limit is left out whole,
// so the result can be a column short.
std::string clip(std::string_view s, int width) {
  if (visWidth(s) <= width) return std::string(s);
  std::string out;
  bool coloured = false;
  int used = 0;
  for (size_t i = 0; i < s.size();) {
    if (SequenceAt(s, i)) {
      size_t end = SequenceEnd(s, i);
      // Control sequences are copied without counting, as they take up no columns.
      out.append(s.substr(i, end - i));
      coloured = true;
      i = end;
      continue;
    }
    size_t start = i;
    NextRune(s, i);
    int cw = dispWidth(s.substr(start, i - start));
    if (used + cw > width - 1) break;
    used += cw;
    out.append(s.substr(start, i - start));
  }
  out += "…";
  // The cut may have dropped the reset that ended a colour, which would then run on into the rest
  // of the screen.
  if (coloured) out += kReset;
  return out;
}

// code holds bare SGR parameters, such as "1;4", without ESC or the final "m". Only an exact "90"
// is replaced by the palette grey, not a longer code containing it.
std::string tui::paint(std::string_view code, std::string_view text) const {
  if (code.empty()) return std::string(text);
  std::string_view k = code == "90" ? std::string_view("38;5;243") : code;
  if (!c.color || text.empty()) return std::string(text);
  return "\x1b[" + std::string(k) + "m" + std::string(text) + std::string(kReset);
}

// Returns parameters for paint(), not a finished sequence. The result is empty when colour is off
// or the setting isn't a valid "#rrggbb", and callers then fall back to bold.
std::string tui::accent(bool background) const {
  if (!c.color) return "";
  const std::string* raw = set.value("accent");
  auto rgb = AccentRGB(raw ? plainValue(*raw) : "");
  if (!rgb) return "";
  const char* layer = background ? "48" : "38";
  std::string term = c.getenv("COLORTERM");
  if (term == "truecolor" || term == "24bit") return Sprintf("%s;2;%d;%d;%d", layer, (*rgb)[0], (*rgb)[1], (*rgb)[2]);
  // Rounds each channel to the six levels of the 256-colour cube. For "#ff8000" the levels are 5,
  // 3 and 0, giving 16 + 180 + 18 = 214.
  int r = ((*rgb)[0] * 5 + 127) / 255, g = ((*rgb)[1] * 5 + 127) / 255, b = ((*rgb)[2] * 5 + 127) / 255;
  return Sprintf("%s;5;%d", layer, 16 + 36 * r + 6 * g + b);
}

std::string tui::brand() const {
  std::string bg = accent(true);
  if (bg.empty()) return paint("1", "Zorel");
  const std::string* raw = set.value("accent");
  auto rgb = AccentRGB(raw ? plainValue(*raw) : "");
  // Weighted brightness from 0 to 255, used to keep the name readable on the accent. "#ff8000"
  // gives 151, so the text is black; below 128 it is bright white.
  int lum = rgb ? ((*rgb)[0] * 299 + (*rgb)[1] * 587 + (*rgb)[2] * 114) / 1000 : 0;
  std::string text = lum < 128 ? "97" : "30";
  return paint("1;" + text + ";" + bg, " Zorel ");
}

std::string tui::chips(const std::vector<hint>& hs) const {
  std::string out;
  for (const auto& h : hs) {
    // Without colour the brackets do the work of bold in setting the key apart.
    out += c.color ? paint("1", h.key) : "[" + h.key + "]";
    out += " " + paint("90", h.does) + "   ";
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// With all set, keys are listed even if they have no use at the moment. Otherwise hints that need
// a filter, rules or Providers appear only when there are some.
std::vector<hint> tui::pageHints(int page, bool all) const {
  std::vector<hint> hs;
  switch (page) {
    case 0:
      hs = {{"⏎", i18n::Ts("开关 / 选节点", "Toggle / choose node")}, {"a", i18n::Ts("添加订阅", "Add subscription")}, {"m", i18n::Ts("模式", "Mode")}};
      if (!all)
        for (auto& g : groupHints(false)) hs.push_back(std::move(g));
      break;
    case 1:
      hs = {{"/", i18n::Ts("筛选", "Filter")}};
      if (all || !filter.empty()) hs.push_back({"Esc", i18n::Ts("清除筛选", "Clear the filter")});
      break;
    case 2:
      hs = {{"v", i18n::Ts("级别", "Level")}, {"↑↓", i18n::Ts("往回看", "Look back")}, {"G", i18n::Ts("最新", "Newest")}};
      break;
    case 3:
      hs = {{"a", i18n::Ts("添加", "Add")}};
      if (all || !rules.empty()) hs.push_back({"d", i18n::Ts("删除", "Remove")});
      break;
    case 4:
      hs = {{"a", i18n::Ts("添加", "Add")}};
      if (all || !provs.empty()) {
        hs.push_back({"u", i18n::Ts("更新", "Update")});
        hs.push_back({"U", i18n::Ts("全部更新", "Update all")});
        hs.push_back({"e", i18n::Ts("启用/停用", "On/off")});
        hs.push_back({"d", i18n::Ts("删除", "Remove")});
      }
      break;
    case 5:
      hs = {{"⏎", i18n::Ts("修改", "Change")}};
      break;
    default:
      break;
  }
  return hs;
}

std::vector<hint> pickerHints() {
  return {{"↑↓", i18n::Ts("移动", "Move")},   {"⏎", i18n::Ts("用这个节点", "Use this node")}, {"a", i18n::Ts("自动", "Auto")},
          {"t", i18n::Ts("测速", "Test")},   {"o", i18n::Ts("备用顺序", "Backup order")},    {"Esc", i18n::Ts("返回", "Back")}};
}

std::vector<hint> chooserHints() {
  return {{"↑↓", i18n::Ts("移动", "Move")}, {"⏎", i18n::Ts("选择", "Choose")}, {"Esc", i18n::Ts("返回", "Back")}};
}

std::vector<hint> tui::hints() const {
  if (choose) return chooserHints();
  if (pick) return pickerHints();
  auto hs = pageHints(tab, false);
  // Help and quit go last because hintBar() never drops the last two entries.
  hs.push_back({"?", i18n::Ts("帮助", "Help")});
  hs.push_back({"q", i18n::Ts("退出", "Quit")});
  return hs;
}

std::string tui::hintBar() const {
  // While the bar is too wide, the third entry from the end is removed, so page hints go from
  // right to left. If two entries still don't fit, view() clips the line.
  auto hs = hints();
  while (visWidth(" " + chips(hs)) > w && hs.size() > 2) hs.erase(hs.end() - 3);
  return " " + chips(hs);
}

std::string tui::rowLine(const std::vector<cell>& cells, const std::vector<int>& widths, bool selected) const {
  std::string joined;
  for (size_t i = 0; i < cells.size(); i++) {
    bool last = i + 1 == cells.size();
    std::string text = clean(cells[i].text);
    // Columns are padded to a common width plus a gap of two; the last one is left unpadded.
    if (!last) text = cli::pad(text, i < widths.size() ? widths[i] : 0) + "  ";
    // A selected row ignores the cells' colours, because their resets would end the reverse video
    // partway along the line.
    if (selected && c.color) {
      joined += text;
    } else if (!last) {
      // The padding stays outside the colour so that it never shows as a coloured bar.
      std::string body = clean(cells[i].text);
      joined += paint(cells[i].color, body) + text.substr(body.size());
    } else {
      joined += paint(cells[i].color, text);
    }
  }
  if (selected && c.color) {
    std::string a = accent(false);
    std::string bar = paint(a.empty() ? "1" : a, "▌");
    int width = std::max(w - 1, 0);
    std::string body = clip(joined, width);
    // Filled with spaces so that the highlight reaches the right edge even for short rows; the bar
    // takes up the remaining column.
    int bw = visWidth(body);
    if (bw < width) body.append(static_cast<size_t>(width - bw), ' ');
    return bar + paint("7", body);
  }
  // Without colour, ">" marks the selected row; the space on the others keeps the columns aligned.
  return clip((selected ? ">" : " ") + joined, w);
}

std::pair<std::vector<std::string>, int> tui::rows(const std::vector<std::string>& heads,
                                                   const std::vector<std::vector<cell>>& rs, int sel, int off,
                                                   int n) const {
  std::vector<int> widths(heads.size(), 0);
  for (size_t i = 0; i < heads.size(); i++) widths[i] = dispWidth(clean(heads[i]));
  // Measures all rows, not just the visible ones, so columns keep their width while scrolling.
  for (const auto& r : rs)
    for (size_t i = 0; i < r.size() && i < heads.size(); i++) widths[i] = std::max(widths[i], dispWidth(clean(r[i].text)));
  int first = 0;
  if (sel >= 0) {
    if (sel < off) off = sel;
    // Scrolls just far enough to show the selection, with one line kept for the heading. With n =
    // 10, off = 0 and sel = 12, first is 4 and rows 4 to 12 are shown. A negative sel means no
    // selection and starts at 0.
    first = std::max(off, sel - std::max(n - 1, 1) + 1);
    first = std::max(first, 0);
  }
  std::vector<std::string> lines;
  std::vector<cell> head;
  for (const auto& h : heads) head.push_back({h, "90"});
  lines.push_back(rowLine(head, widths, false));
  // lines already holds the heading, so at most n - 1 rows follow.
  for (int i = first; i < static_cast<int>(rs.size()) && static_cast<int>(lines.size()) < n; i++) {
    std::vector<cell> r = rs[static_cast<size_t>(i)];
    if (r.size() > heads.size()) r.resize(heads.size());
    lines.push_back(rowLine(r, widths, sel >= 0 && i == sel));
  }
  return {lines, first};
}

// Shows the most urgent item: prompt, question, busy text, recent message, then the setting's
// detail. The flag is true only for the detail, which view() sets off with an extra rule.
std::pair<std::string, bool> tui::footer() const {
  if (input) {
    std::string typed;
    for (char32_t r : input->buf) AppendRune(typed, r);
    return {" " + paint("1", clean(input->label) + ": ") + clean(typed) + "█  " +
                paint("90", i18n::Ts("回车确认 · Esc 取消", "Enter to confirm · Esc to cancel")),
            false};
  }
  if (confirm) return {" " + paint("33", clean(confirm->msg)) + "  " + paint("1", "Y") + paint("90", " / n"), false};
  if (!busy.empty()) return {" " + paint("90", busy), false};
  // Nothing clears an old message; it simply stops being shown six seconds after say() on the next
  // draw.
  if (!msg.empty() && std::chrono::steady_clock::now() - msgAt < std::chrono::seconds(6)) {
    if (msgErr) return {" " + paint("31", "✗ " + clean(msg)), false};
    return {" " + paint("32", "✓ ") + clean(msg), false};
  }
  if (std::string d = selectedSettingDetail(); !d.empty()) return {" " + d, true};
  return {"", false};
}

std::vector<std::string> tui::view() {
  // The one case with fewer than h lines; frame() erases the rest of the screen.
  if (w < 20 || h < 8) return {clip(i18n::Ts("窗口太小", "The window is too small"), std::max(w, 0))};
  std::string head = " " + brand() + "  ";
  if (err) {
    head += paint("31", clean(err->message()));
  } else {
    auto sc = cli::stateCell(st.State, st.Issue ? st.Issue->Short : "");
    head += paint(sc.color, sc.mark + " " + clean(sc.text)) + "  " + clean(cli::modeName(st.Mode));
    head += paint("90", Sprintf("  ↓ %s/s  ↑ %s/s  ", cli::fmtBytes(st.Traffic.DownBps), cli::fmtBytes(st.Traffic.UpBps)) +
                            Sprintf(i18n::T("%d 个连接", "%d connections"), st.Active));
    if (st.Issue) head += "  " + paint(sc.color, clean(st.Issue->Text));
  }
  std::string tabs = " ";
  for (int i = 0; i < 6; i++) {
    std::string label = Sprintf("%d %s", i + 1, pages()[static_cast<size_t>(i)].String());
    if (i == tab) {
      std::string a = accent(false);
      tabs += !c.color ? "[" + label + "]" : !a.empty() ? paint("1;4;" + a, label) : paint("1;4", label);
    } else {
      tabs += paint("90", label);
    }
    tabs += "   ";
  }
  auto [foot, detail] = footer();
  // The footer is built before the body because it decides the body's height. Six lines are fixed,
  // seven with the second rule, so h = 24 leaves 18 or 17. Requiring h >= 9 keeps at least two
  // body lines.
  bool second = detail && h >= 9;
  int n = h - (second ? 7 : 6);
  std::vector<std::string> body;
  if (help) body = helpLines();
  else if (choose) body = chooserLines(n);
  else if (pick) body = pickerLines(n);
  else body = pageLines(n);

  std::string rule;
  for (int i = 0; i < w; i++) rule += "─";
  rule = paint("90", rule);

  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(h));
  out.push_back(clip(head, w));
  out.push_back("");
  out.push_back(clip(tabs, w));
  out.push_back(rule);
  // Cuts long bodies, such as a help text built without n, and fills short ones with empty lines,
  // so the footer stays at the bottom.
  for (int i = 0; i < n; i++) out.push_back(i < static_cast<int>(body.size()) ? clip(body[static_cast<size_t>(i)], w) : "");
  if (second) out.push_back(rule);
  out.push_back(clip(foot, w));
  out.push_back(clip(hintBar(), w));
  return out;
}

std::string tui::frame() {
  auto lines = view();
  // Moves the cursor home and overwrites in place instead of clearing the screen first, which
  // would flicker.
  std::string out = "\x1b[H";
  for (size_t i = 0; i < lines.size(); i++) {
    // Erases what a longer line of the previous frame left behind. The break comes before each
    // line but the first, so there is none after the last, which would scroll the terminal.
    if (i > 0) out += "\x1b[K\r\n";
    out += lines[i];
  }
  // Clears the end of the last line, then everything below it, as needed after the
  // window-too-small line.
  out += "\x1b[K\x1b[J";
  return out;
}

}  // namespace zorel::tui
