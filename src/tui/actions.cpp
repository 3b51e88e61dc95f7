// Keys into effects: selections, overlays, pages and the page actions, each a tool call of the
// running instance followed by a full refresh.
#include <sys/stat.h>

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/render.h"
#include "i18n/i18n.h"
#include "mcp/settings_view.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {


// Home and End pass this as a step larger than the lists are expected to be, and clamp() then
// pulls the selection back to the first or last row. It also bounds the unclamped values in
// move().
constexpr int kFar = 1048576;

// Returns a reference to one static vector, so begin() and end() taken from separate calls belong
// to the same container. The strings are the values sent to set_mode; display names are built
// separately.
const std::vector<std::string>& Modes() {
  static const std::vector<std::string> m = {"rule", "global", "direct"};
  return m;
}

// Encodes the typed code points as UTF-8 before trimming, and copies the result out because the
// local buffer dies on return.
std::string Trimmed(const std::u32string& buf) {
  std::string s;
  for (char32_t r : buf) AppendRune(s, r);
  return std::string(TrimSpace(s));
}

// The words of a text split at white space.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = NextRune(s, i);
    if (IsSpaceRune(r)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has unspecified content, so it is cleared before the next word. Since
      // an empty word is not stored, "  a.com   ai " gives just "a.com" and "ai".
      cur.clear();
    } else {
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Folds case byte by byte, so it is meant for ASCII words. The cast to unsigned char is needed
// because std::tolower is undefined for negative values other than EOF.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The state shown for a takeover entry of the Overview's switches.
cell EntryState(bool wanted, bool takeoverOn, const std::string& status, const std::string& detail) {
  // An entry that isn't wanted reads "off" whatever the main switch says. A wanted one shows its
  // real status only while takeover is on, and "paused" otherwise.
  if (!wanted) {
    auto p = cli::entryCell("off", "");
    return {p.text, p.color};
  }
  auto p = takeoverOn ? cli::entryCell(status, detail) : cli::entryCell("paused", "");
  return {p.text, p.color};
}

}  // namespace

// ---- the switch rows ----

std::vector<toggle> tui::toggles() const {
  // The order and number of rows are relied on elsewhere: the main switch must stay first for the
  // 'o' key, and count() and openPicker() both assume 5 rows before the routes.
  const cli::takeover& t = st.Takeover;
  std::vector<toggle> out;
  auto onOff = [](bool on) {
    auto p = cli::entryCell(on ? "on" : "off", "");
    return cell{p.text, p.color};
  };
  out.push_back({i18n::Ts("接管", "Takeover"), t.On, onOff(t.On), i18n::Ts("总开关", "The main switch"), "set_takeover",
                 [](bool b) { return Json{{"enabled", b}}; }});
  // For this row and TUN, "on" needs both the main switch and the wish. A paused entry therefore
  // counts as off, and flipping it sends true again.
  out.push_back({i18n::Ts("系统代理", "System proxy"), t.On && t.System.Wanted, EntryState(t.System.Wanted, t.On, t.System.Status, t.System.Detail),
                 i18n::Ts("给遵循系统代理的应用", "For apps that follow the system proxy"), "set_takeover",
                 [](bool b) { return Json{{"systemProxy", b}}; }});
  out.push_back({"TUN", t.On && t.Tun.Wanted, EntryState(t.Tun.Wanted, t.On, t.Tun.Status, t.Tun.Detail),
                 i18n::Ts("全部流量；只需管理员授权一次", "All traffic; asks for an administrator once"), "set_takeover",
                 [](bool b) { return Json{{"tun", b}}; }});
  // Unlike the two rows above, this one takes the wish alone as its state, so flipping a paused
  // gateway sends false.
  out.push_back({i18n::Ts("网关模式", "Gateway mode"), t.Gateway.Wanted,
                 EntryState(t.Gateway.Wanted, t.On, t.Gateway.Status, t.Gateway.Detail),
                 i18n::Ts("局域网里其他设备经这台电脑上网", "Other LAN devices go out through this computer"), "set_gateway",
                 [](bool b) { return Json{{"enabled", b}}; }});
  cell lan = onOff(t.Lan);
  // The address is appended only while sharing is on and an address is known; otherwise the cell
  // stays a plain on/off.
  if (t.Lan && !t.LanAddr.empty()) lan.text += " " + t.LanAddr;
  out.push_back({i18n::Ts("允许局域网", "Allow LAN"), t.Lan, lan, i18n::Ts("局域网设备可以使用代理端口", "LAN devices may use the proxy port"),
                 "update_settings", [](bool b) { return Json{{"changes", Json{{"allowLan", b}}}}; }});
  return out;
}

// Only asks the question; the tool call is made when the user confirms. The direction is fixed
// here, so a refresh in between can't reverse what the question said.
void tui::flip(const toggle& t) {
  std::string q = Sprintf(t.on ? i18n::T("关闭%s？", "Turn %s off?") : i18n::T("打开%s？", "Turn %s on?"), t.name);
  bool next = !t.on;
  std::string done = Sprintf(next ? i18n::T("%s 已打开", "%s is on") : i18n::T("%s 已关闭", "%s is off"), t.name);
  // The name, tool and arguments are copied because the toggle usually lives in a temporary list
  // that is gone by the time the answer arrives.
  std::string tool = t.tool;
  Json args = t.args(next);
  confirm = ask{q, [this, done, tool, args] { act(i18n::Ts("正在应用…", "Applying…"), done, call(tool, args)); }};
}

// ---- running a change ----

std::function<Status()> tui::call(std::string tool, Json args) {
  // Builds a deferred action and sends nothing yet; act() runs it. The captures own the tool name
  // and arguments, and the reply is dropped unless it is an error.
  return [this, tool = std::move(tool), args = std::move(args)]() -> Status {
    auto r = c.call(tool, args);
    if (!r) return Fail(r.error());
    return {};
  };
}

void tui::say(std::string text, bool failure) {
  msg = std::move(text);
  msgErr = failure;
  // Starts the six seconds during which footer() shows the message.
  msgAt = std::chrono::steady_clock::now();
}

void tui::act(const std::string& busyText, const std::string& success, const std::function<Status()>& action) {
  busy = busyText;
  // The action runs synchronously and may block, so the busy text has to be drawn before it
  // starts.
  draw();
  // This local hides the member st, the shown state, until the end of the method.
  Status st = action();
  busy.clear();
  if (!st) say(st.error().message(), true);
  else say(success, false);
  // Refreshes after failures too, so the screen follows the instance's state rather than the
  // expected result.
  poll(true);
}

void tui::setTab(int page) {
  // The page changes first, so the refresh already runs with the new page current.
  tab = page;
  poll(true);
}

// ---- selections ----

int tui::count() const {
  // Page 0 has the 5 rows of toggles() followed by the routes. The log page falls to the default 0
  // because it scrolls with logUp instead of a selection.
  switch (tab) {
    case 0: return 5 + static_cast<int>(st.Routes.size());
    case 1: return static_cast<int>(conns.size());
    case 3: return static_cast<int>(rules.size());
    case 4: return static_cast<int>(provs.size());
    case 5: return static_cast<int>(setKeys.size());
    default: return 0;
  }
}

void tui::clamp() {
  int n = count();
  // A reference, so the assignment below corrects the stored selection of the current page.
  int& s = sel[static_cast<size_t>(tab)];
  // The empty case is split off because std::clamp(s, 0, -1) would have its bounds reversed, which
  // is undefined. The log and picker positions below are guarded the same way.
  s = n <= 0 ? 0 : std::clamp(s, 0, n - 1);
  int shown = static_cast<int>(shownLogs().size());
  logUp = shown <= 0 ? 0 : std::clamp(logUp, 0, shown - 1);
  if (pick) pick->sel = pick->nodes.empty() ? 0 : std::clamp(pick->sel, 0, static_cast<int>(pick->nodes.size()) - 1);
}

// Moves whatever is on top: the chooser, then the picker, then the page. handle() gives the
// overlays the same precedence.
void tui::move(int step) {
  if (choose) {
    int n = static_cast<int>(choose->options.size());
    choose->sel = n <= 0 ? 0 : std::clamp(choose->sel + step, 0, n - 1);
  } else if (pick) {
    int n = static_cast<int>(pick->nodes.size());
    pick->sel = n <= 0 ? 0 : std::clamp(pick->sel + step, 0, n - 1);
  } else if (tab == 2) {
    // Up looks further back; a huge step up holds the view at the oldest line.
    logUp = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(logUp) - step, 0, kFar));
  } else {
    // The sum is taken in 64 bits so it can't overflow, and may lie outside the list for a moment;
    // clamp() below brings it into range.
    sel[static_cast<size_t>(tab)] = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(sel[static_cast<size_t>(tab)]) + step, -kFar, kFar));
  }
  clamp();
}

// ---- keys ----

void tui::handle(const key& k) {
  // Checked before the overlays, so it quits even in the middle of a prompt or a question.
  if (k.name == "ctrl-c") {
    quit = true;
    return;
  }
  if (input) {
    if (k.name == "rune") {
      input->buf.push_back(k.r);
    } else if (k.name == "backspace") {
      // The buffer holds code points, so one Backspace removes a whole character even when its
      // UTF-8 form has several bytes.
      if (!input->buf.empty()) input->buf.pop_back();
    } else if (k.name == "esc") {
      input.reset();
    } else if (k.name == "enter") {
      // The prompt is moved out and cleared before submit runs. submit may open a follow-up
      // prompt, as submitSetting() does, which a later reset would discard; and footer() would
      // show a still open prompt instead of the busy text.
      prompt p = std::move(*input);
      input.reset();
      std::string text = Trimmed(p.buf);
      // Blank text closes the prompt without submitting, so emptying the filter prompt leaves the
      // old filter in place; Esc on that page clears it.
      if (!text.empty() && p.submit) p.submit(text);
    }
    return;
  }
  if (confirm) {
    // Cleared before yes() for the same reason as the prompt: footer() prefers an open question to
    // the busy text that act() wants to show.
    ask q = std::move(*confirm);
    confirm.reset();
    // Enter, y and Y agree; every other key that gets here cancels, including the arrows.
    if (k.name == "enter" || (k.name == "rune" && (k.r == 'y' || k.r == 'Y'))) {
      if (q.yes) q.yes();
    } else {
      say(i18n::Ts("已取消", "Canceled"), false);
    }
    return;
  }
  // The key that closes the help is used up and has no further effect.
  if (help) {
    help = false;
    return;
  }
  bool rune = k.name == "rune";
  // Zero for named keys, so the character comparisons below can't match them by accident.
  char32_t r = rune ? k.r : 0;
  // A page step follows the window height: 24 lines give 16 rows. A very small window still moves
  // by one.
  int page = std::max(h - 8, 1);
  // Movement is handled before the overlays because move() itself finds the right list.
  if (k.name == "up" || r == 'k') return move(-1);
  if (k.name == "down" || r == 'j') return move(1);
  if (k.name == "home" || r == 'g') return move(-kFar);
  if (k.name == "end" || r == 'G') return move(kFar);
  if (k.name == "pgup") return move(-page);
  if (k.name == "pgdn") return move(page);
  if (r == '?') {
    help = true;
    return;
  }
  if (choose) {
    if (k.name == "enter" || r == ' ') {
      // Moved out and closed first, so done() may open another overlay and act() draws the page
      // without the chooser.
      chooser ch = std::move(*choose);
      choose.reset();
      // Choosing the current value again just closes the list. When current is -1 no value was
      // recognised, so each choice counts as a change.
      if (ch.sel != ch.current && ch.sel >= 0 && ch.sel < static_cast<int>(ch.options.size()) && ch.done)
        ch.done(ch.options[static_cast<size_t>(ch.sel)]);
    } else if (k.name == "esc" || k.name == "left" || r == 'q' || r == 'h') {
      choose.reset();
    }
    return;
  }
  // The picker takes all remaining keys, so page switching and 'q' for quit don't work while it is
  // open.
  if (pick) return handlePicker(k);
  if (k.name == "tab" || k.name == "right" || r == 'l') return setTab((tab + 1) % 6);
  // Adding 5 modulo 6 is one step back without going negative: page 0 goes to 5, page 3 to 2.
  if (k.name == "backtab" || k.name == "left" || r == 'h') return setTab((tab + 5) % 6);
  if (r >= '1' && r <= '6') return setTab(static_cast<int>(r - '1'));
  if (k.name == "enter" || r == ' ') return enter();
  if (k.name == "esc") {
    // Esc clears an active filter on the connections page and does nothing on the others; it
    // doesn't quit.
    if (tab == 1 && !filter.empty()) {
      filter.clear();
      poll(false);
    }
    return;
  }
  if (r == 'q') {
    quit = true;
    return;
  }
  if (r == 'r') return poll(true);
  // Only characters no global key has claimed reach the page, so a new page key must differ from
  // those above.
  if (rune) handlePage(r);
}

void tui::enter() {
  if (tab == 0) {
    int s = sel[0];
    auto ts = toggles();
    // The first rows are switches and get a question; rows past them are routes and open the node
    // picker.
    if (s >= 0 && s < static_cast<int>(ts.size())) flip(ts[static_cast<size_t>(s)]);
    else openPicker();
  } else if (tab == 5) {
    editSetting();
  }
}

void tui::handlePage(char32_t r) {
  switch (tab) {
    case 0:
      if (r == 'a') {
        addProvider();
      } else if (r == 'm') {
        chooser ch;
        ch.title = i18n::Ts("代理模式", "Proxy mode");
        ch.options = Modes();
        for (const auto& m : Modes()) ch.labels.push_back(cli::modeName(m) + "  " + cli::modeAbout(m));
        auto it = std::find(Modes().begin(), Modes().end(), st.Mode);
        // A mode outside the list gives -1, while the highlight starts at 0. Accepting that first
        // row is then a real change and is sent.
        ch.current = it == Modes().end() ? -1 : static_cast<int>(it - Modes().begin());
        ch.sel = ch.current < 0 ? 0 : ch.current;
        ch.done = [this](const std::string& m) {
          act(i18n::Ts("正在切换模式…", "Switching the mode…"), Sprintf(i18n::T("代理模式为%s", "The proxy mode is %s"), cli::modeName(m)),
              call("set_mode", Json{{"mode", m}}));
        };
        choose = std::move(ch);
      } else if (r == 'o') {
        flip(toggles().front());
      } else {
        // The keys a, m and o are taken first, so groupKey() never sees them from here.
        groupKey(r);
      }
      break;
    case 1:
      if (r == '/') {
        prompt p;
        p.label = i18n::Ts("筛选", "Filter");
        // Prefills the current filter one code point at a time, so it can be edited rather than
        // retyped.
        for (size_t i = 0; i < filter.size();) p.buf.push_back(NextRune(filter, i));
        p.submit = [this](const std::string& text) {
          filter = text;
          // The old position refers to the rows of the previous filter, so the selection returns
          // to the top.
          sel[1] = 0;
          poll(false);
        };
        input = std::move(p);
      }
      break;
    case 2:
      if (r == 'v') {
        static const std::vector<std::string> cycle = {"", "info", "warning", "error"};
        auto it = std::find(cycle.begin(), cycle.end(), level);
        // Steps through the levels and wraps: "error" is at 3, (3 + 1) % 4 is 0, which is the
        // empty level. An unknown level also goes back to empty.
        level = it == cycle.end() ? "" : cycle[static_cast<size_t>((it - cycle.begin() + 1) % 4)];
        // A different level shows different lines, so the view returns to the newest one.
        logUp = 0;
      }
      break;
    case 3:
      if (r == 'a') {
        prompt p;
        p.label = i18n::Ts("添加规则（目标 路由 [类型]）", "Add a rule (target route [kind])");
        p.submit = [this](const std::string& text) {
          auto ws = Words(text);
          // The prompt is already closed here, so wrong input gets a failure message and has to be
          // entered anew. "openai.com ai" passes with two words, "Telegram.exe ai app" with three.
          if (ws.size() != 2 && ws.size() != 3) {
            say(i18n::Ts("写法：目标 路由，如 openai.com ai；应用再加第三个词，如 Telegram.exe ai app",
                   "Write it as: target route, as openai.com ai; for an app add a third word, as Telegram.exe ai app"),
                true);
            return;
          }
          Json args = {{"target", ws[0]}, {"route", ws[1]}};
          // Without a third word the key is left out altogether rather than sent empty.
          if (ws.size() == 3) args["kind"] = ws[2];
          act(i18n::Ts("正在添加规则…", "Adding the rule…"), Sprintf(i18n::T("%s 现在走 %s", "%s now goes to %s"), ws[0], ws[1]),
              call("add_rule", args));
        };
        input = std::move(p);
      } else if (r == 'd' && !rules.empty()) {
        // Takes a copy, so the answer removes the rule named in the question even if a refresh has
        // replaced the list. The clamp keeps the index valid should the list have shrunk.
        rule ru = rules[static_cast<size_t>(std::clamp(sel[3], 0, static_cast<int>(rules.size()) - 1))];
        confirm = ask{Sprintf(i18n::T("删除 %s 的规则？", "Remove the rule for %s?"), ru.Value), [this, ru] {
                        act(i18n::Ts("正在删除规则…", "Removing the rule…"),
                            Sprintf(i18n::T("已删除 %s 的规则", "Removed the rule for %s"), ru.Value),
                            call("remove_rule", Json{{"target", ru.Value}, {"kind", ru.Kind}}));
                      }};
      }
      break;
    case 4: {
      if (r == 'a') {
        addProvider();
        break;
      }
      // Handled before the empty check and without an id, unlike 'u', which names the selected
      // Provider.
      if (r == 'U') {
        act(i18n::Ts("正在更新订阅…", "Updating subscriptions…"), i18n::Ts("已更新", "Updated"), call("update_providers", Json::object()));
        break;
      }
      if (provs.empty()) break;
      // Copied for the same reason as the rule above: the removal question may be answered after
      // the list was reloaded.
      cli::providerView p = provs[static_cast<size_t>(std::clamp(sel[4], 0, static_cast<int>(provs.size()) - 1))];
      if (r == 'u') {
        act(i18n::Ts("正在更新订阅…", "Updating subscriptions…"), i18n::Ts("已更新", "Updated"), call("update_providers", Json{{"id", p.ID}}));
      } else if (r == 'e') {
        // Sends the opposite of the shown state at once, without a question, since pressing the
        // key again reverses it.
        act(i18n::Ts("正在应用…", "Applying…"),
            Sprintf(p.Enabled ? i18n::T("已停用 %s", "Turned %s off") : i18n::T("已启用 %s", "Turned %s on"), p.Name),
            call("provider_enable", Json{{"id", p.ID}, {"enabled", !p.Enabled}}));
      } else if (r == 'd') {
        confirm = ask{Sprintf(i18n::T("删除 %s 和它的节点？", "Remove %s and its nodes?"), p.Name), [this, p] {
                        act(i18n::Ts("正在删除…", "Removing…"), Sprintf(i18n::T("已删除 %s", "Removed %s"), p.Name),
                            call("provider_remove", Json{{"id", p.ID}}));
                      }};
      }
      break;
    }
    default:
      break;
  }
}

void tui::addProvider() {
  prompt p;
  p.label = i18n::Ts("添加 Provider（订阅地址、节点链接或文件）", "Add a Provider (subscription URL, node link or file)");
  p.submit = [this](const std::string& text) {
    Json args = {{"source", text}};
    // Text with "://" is passed on as it is. Anything else is tried as a local path, and an
    // existing non-directory is sent under "file" instead of "source".
    if (text.find("://") == std::string::npos) {
      struct stat sb{};
      if (::stat(text.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode)) {
        // The path is made absolute here because a relative one depends on this process's working
        // directory. If that fails, the text still goes out as "source".
        if (auto abs = cli::absPath(text)) args = Json{{"file", *abs}};
      }
    }
    act(i18n::Ts("正在添加 Provider…", "Adding the Provider…"), i18n::Ts("已添加", "Added"), call("provider_add", args));
  };
  input = std::move(p);
}

// ---- the node picker ----

void tui::openPicker() {
  // Skips the 5 switch rows of toggles(): selection 7 is route 2.
  int idx = sel[0] - 5;
  if (idx < 0 || idx >= static_cast<int>(st.Routes.size())) return;
  const cli::route& r = st.Routes[static_cast<size_t>(idx)];
  if (r.Direct) {
    say(i18n::Ts("这条路由不用节点", "This route uses no node"), true);
    return;
  }
  // The picker must exist before loadNodes(), which reads the route from it and returns at once
  // without one.
  pick = picker{};
  pick->route = r;
  // A failure is reported but leaves the picker open with whatever was loaded.
  if (Status s = loadNodes(false); !s) say(s.error().message(), true);
  if (!pick) return;
  // Puts the highlight on the node in use; if it isn't listed, the selection stays where
  // loadNodes() left it.
  for (size_t i = 0; i < pick->nodes.size(); i++)
    if (pick->nodes[i].Name == pick->current) pick->sel = static_cast<int>(i);
  loadOrder();
}

Status tui::loadNodes(bool test) {
  if (!pick) return {};
  auto r = c.get("list_nodes", Json{{"route", pick->route.ID}, {"test", test}});
  if (!r) return Fail(r.error());
  // Checked again after the request, since everything below writes into the picker.
  if (!pick) return {};
  const Json& a = *r;
  pick->current = GetString(a, "current");
  // Emptied only once a reply has arrived, so a failed request keeps the earlier list on screen.
  pick->nodes.clear();
  if (const Json* list = FindFold(a, "nodes"); list && list->is_array())
    for (const auto& x : *list)
      if (x.is_object()) pick->nodes.push_back(node::From(x));
  pick->providers.clear();
  if (const Json* ps = FindFold(a, "providers"); ps && ps->is_object())
    for (auto it = ps->begin(); it != ps->end(); ++it)
      if (it.value().is_string()) pick->providers[it.key()] = it.value().get<std::string>();
  int last = static_cast<int>(pick->nodes.size()) - 1;
  // Keeps the highlighted position across a reload as far as the new list allows. For an empty
  // list last is -1, and std::max keeps the upper bound at 0.
  pick->sel = std::clamp(pick->sel, 0, std::max(last, 0));
  // Looked at last because a reply can carry both nodes and an error; the nodes are then shown
  // along with the message.
  if (std::string e = GetString(a, "error"); !e.empty()) return Fail(e);
  return {};
}

void tui::handlePicker(const key& k) {
  char32_t r = k.name == "rune" ? k.r : 0;
  if (k.name == "esc" || k.name == "left" || r == 'q' || r == 'h') {
    pick.reset();
    return;
  }
  // Guards the keys that need a node. 'a' and 't' work on an empty list too.
  bool onNode = pick->sel >= 0 && pick->sel < static_cast<int>(pick->nodes.size());
  if (k.name == "enter" && onNode) {
    // Node and route are copied because the reset below destroys the picker that owns them. It
    // closes first so that act() draws the page behind it.
    node n = pick->nodes[static_cast<size_t>(pick->sel)];
    cli::route rt = pick->route;
    pick.reset();
    act(i18n::Ts("正在切换节点…", "Switching the node…"), Sprintf(i18n::T("%s 现在用 %s", "%s now uses %s"), rt.Name, n.Label),
        call("select_node", Json{{"route", rt.ID}, {"node", n.Name}}));
  } else if (r == 'a') {
    cli::route rt = pick->route;
    pick.reset();
    act(i18n::Ts("正在切换节点…", "Switching the node…"), Sprintf(i18n::T("%s 现在用 %s", "%s now uses %s"), rt.Name, i18n::Ts("自动", "Auto")),
        call("select_node", Json{{"route", rt.ID}, {"node", "auto"}}));
  } else if (r == 't') {
    // The picker stays open here, so the same list is refilled with the test results.
    act(i18n::Ts("正在测速…", "Testing…"), i18n::Ts("测速完成", "Tested"), [this] { return loadNodes(true); });
  } else if (r == 'o' && onNode) {
    toggleOrder(pick->nodes[static_cast<size_t>(pick->sel)]);
  }
}

// ---- settings ----

void tui::loadSettings() {
  Json a;
  // A failed read returns early and keeps the previous settings and rows.
  if (!read("get_settings", Json::object(), &a)) return;
  set = cli::settingsView::From(a);
  setKeys = set.Editable;
  // Adds the policy when it has a value but isn't listed as editable, checking first so that it
  // can't appear twice. submitSetting() handles its confirmation.
  if (set.value("mcpPolicy") && std::find(setKeys.begin(), setKeys.end(), "mcpPolicy") == setKeys.end())
    setKeys.push_back("mcpPolicy");
  std::sort(setKeys.begin(), setKeys.end());
}

void tui::editSetting() {
  int s = sel[5];
  if (s < 0 || s >= static_cast<int>(setKeys.size())) return;
  std::string k = setKeys[static_cast<size_t>(s)];
  const std::string* rawp = set.value(k);
  // A setting without a value is treated as empty text. raw is the form the instance gave, text
  // the plain form for showing and editing.
  std::string raw = rawp ? *rawp : "";
  std::string text = plainValue(raw);
  if (const auto* choices = set.choices(k)) {
    chooser ch;
    ch.title = inCatalogue(k) ? settingName(k) + " (" + k + ")" : k;
    ch.options = *choices;
    const auto& names = i18n::LangNames();
    for (const auto& o : *choices) {
      if (k == "language") {
        auto it = names.find(o);
        // Shows the language's own entry padded to 10 columns, then its code; a code without a
        // name is shown twice.
        ch.labels.push_back(cli::pad(it == names.end() ? o : it->second, 10) + o);
      } else {
        ch.labels.push_back(o.empty() ? i18n::Ts("（无）", "(none)") : o);
      }
    }
    auto it = std::find(choices->begin(), choices->end(), text);
    if (it != choices->end()) ch.current = static_cast<int>(it - choices->begin());
    else if (raw == "false") {
      auto off = std::find(choices->begin(), choices->end(), "off");
      ch.current = off == choices->end() ? -1 : static_cast<int>(off - choices->begin());
    }
    ch.sel = ch.current < 0 ? 0 : ch.current;
    // An empty option is sent as a pair of quotes, an explicit empty value.
    ch.done = [this, k](const std::string& v) { submitSetting(k, v.empty() ? "\"\"" : v); };
    choose = std::move(ch);
    return;
  }
  // A boolean has just one other value, so a question replaces the text prompt.
  if (raw == "true" || raw == "false") {
    std::string next = raw == "true" ? "false" : "true";
    confirm = ask{Sprintf(i18n::T("把%s改为 %s？", "Change %s to %s?"), settingName(k), next), [this, k, next] { submitSetting(k, next); }};
    return;
  }
  prompt p;
  p.label = settingName(k);
  for (size_t i = 0; i < text.size();) p.buf.push_back(NextRune(text, i));
  // A secret shown masked and handed back is refused by the instance, which says so.
  p.submit = [this, k](const std::string& v) { submitSetting(k, v); };
  input = std::move(p);
}

void tui::submitSetting(const std::string& k, const std::string& value) {
  const std::string* rawp = set.value(k);
  std::string old = plainValue(rawp ? *rawp : "");
  if (k == "mcpPolicy") {
    // Typing the value is required only when both ranks are known and the new one is higher.
    // Keeping or lowering the policy goes straight to applySetting().
    int ro = cli::policyRank(old), rn = cli::policyRank(value);
    // An agent driving this screen can't confirm for the user: the instance refuses it then.
    if (ro >= 0 && rn >= 0 && rn > ro && cli::detectAgent(c.env.Getenv).empty()) {
      prompt p;
      p.label = Sprintf(i18n::T("%s。输入 %s 确认", "%s. Type %s to confirm"), cli::policyMeans(value), value);
      p.submit = [this, k, value, old](const std::string& entry) {
        // Case doesn't matter in the typed word, because the value chosen earlier is what gets
        // sent.
        if (EqualFold(entry, value)) applySetting(k, value, true);
        else say(Sprintf(i18n::T("已取消：mcpPolicy 仍为 %s", "Cancelled: mcpPolicy stays %s"), old), true);
      };
      input = std::move(p);
      return;
    }
  }
  applySetting(k, value, false);
}

void tui::applySetting(const std::string& k, const std::string& value, bool confirmed) {
  const std::string* rawp = set.value(k);
  std::string raw = rawp ? *rawp : "";
  act(i18n::Ts("正在应用…", "Applying…"), k + " → " + value, [this, k, value, raw, confirmed]() -> Status {
    auto r = cli::sendSetting(c, k, value, raw, confirmed);
    if (!r) return Fail(r.error());
    // Switches the interface only after the instance has accepted the change, so a refused
    // language leaves the texts as they were.
    if (k == "language") i18n::Set(plainValue(value));
    return {};
  });
}

}  // namespace zorel::tui
