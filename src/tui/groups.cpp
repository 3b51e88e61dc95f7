// The route group keys of the Overview page and the node picker's backup order.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {


// Splits on runs of space runes. The text is decoded rune by rune, but the original bytes are
// copied into each field, so they are kept unchanged. Leading, trailing and repeated spaces give
// no empty fields: " a  b " becomes {"a", "b"}, and a string of spaces alone gives an empty list.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = NextRune(s, i);
    if (IsSpaceRune(r)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value; clearing it makes the next field start
      // empty.
      cur.clear();
    } else {
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Matches exactly five bytes, ignoring ASCII case and trimming nothing: "Reset" matches, "resets"
// does not. The cast matters because std::tolower is undefined for negative char values.
bool IsReset(std::string_view s) {
  if (s.size() != 5) return false;
  for (size_t i = 0; i < 5; i++)
    if (std::tolower(static_cast<unsigned char>(s[i])) != "reset"[i]) return false;
  return true;
}

std::string NoNode() { return i18n::Ts("这条路由不用节点", "This route uses no node"); }

// The group of a list_route_groups answer for a route; a route without an id takes the first.
std::optional<groupView> Find(const groupsAnswer& a, const std::string& id) {
  for (const auto& g : a.Groups)
    if (id.empty() || g.ID == id) return g;
  return std::nullopt;
}

}  // namespace

// With all set, the hints are returned whatever is selected, which the help panel uses; otherwise
// there are none unless a route row is selected. The order matters: helpLines puts the first three
// on one line and the rest on the next.
std::vector<hint> tui::groupHints(bool all) const {
  if (!all && !selectedRoute()) return {};
  return {{"s", i18n::Ts("策略", "Strategy")},         {"J K", i18n::Ts("下移/上移", "Move down/up")}, {"e", i18n::Ts("测速站点", "Test sites")},
          {"n", i18n::Ts("新路由组", "New group")},     {"u", i18n::Ts("恢复路由组", "Restore group")}, {"R", i18n::Ts("重命名", "Rename")},
          {"d", i18n::Ts("删除路由组", "Delete group")}, {"D", i18n::Ts("连同我的规则删除", "Delete with my rules")}};
}

// sel[0] runs over the switch rows first and then the routes, so the 5 must equal the number of
// switches that toggles() gives. A selection of 7 is Routes[2]; 0 to 4 are switches and give
// nullopt. The route is returned as a copy, so a later refresh of st does not touch it.
std::optional<cli::route> tui::selectedRoute() const {
  int idx = sel[0] - 5;
  if (idx < 0 || idx >= static_cast<int>(st.Routes.size())) return std::nullopt;
  return st.Routes[static_cast<size_t>(idx)];
}

// Asks the instance for the current state of one route's group. Both ways to fail put a message on
// the screen before returning nullopt, so callers just return without reporting again.
std::optional<groupView> tui::groupOf(const cli::route& r) {
  auto raw = c.get("list_route_groups", Json{{"route", r.ID}});
  if (!raw) {
    say(raw.error().message(), true);
    return std::nullopt;
  }
  auto g = Find(groupsAnswer::From(*raw), r.ID);
  if (!g) say(i18n::Ts("正在使用导入配置自带的分组，这里不能管理路由组", "An imported config's own groups are in use; route groups can't be managed here"), true);
  return g;
}

// The keys n and u need no selection; the others act on the selected route. Text entry,
// confirmations and choosers are only stored here in input, confirm and choose, with a callback
// that does the work later. Those callbacks capture the route by value because poll replaces st.
void tui::groupKey(char32_t k) {
  if (k == 'n') {
    prompt p;
    p.label = i18n::Ts("新路由组（名字）", "New route group (its name)");
    p.submit = [this](const std::string& name) {
      act(i18n::Ts("正在应用…", "Applying…"), Sprintf(i18n::T("已新建路由组 %s", "Created route group %s"), name),
          call("create_route_group", Json{{"name", name}}));
    };
    input = std::move(p);
    return;
  }
  if (k == 'u') return chooseRestore();
  // Foreign keys leave here, before the selection is tested, so that they don't bring up the
  // message about choosing a route group.
  if (k != 's' && k != 'J' && k != 'K' && k != 'e' && k != 'R' && k != 'd' && k != 'D') return;
  auto rt = selectedRoute();
  if (!rt) {
    say(i18n::Ts("先选一个路由组", "Choose a route group first"), true);
    return;
  }
  cli::route r = *rt;
  int idx = sel[0] - 5;
  switch (k) {
    case 'D':
      // D differs from d in sending drop_rules, so the user's own rules and services go with the
      // group instead of passing to the default route. Both wait in confirm until the question is
      // answered.
      confirm = ask{Sprintf(i18n::T("删除路由组 %s，连同里面我的规则和服务？它的内置服务交给默认路由",
                                    "Delete route group %s with my rules and services in it? Its built-in services go to the default route"),
                            r.Name),
                    [this, r] {
                      act(i18n::Ts("正在应用…", "Applying…"), Sprintf(i18n::T("已删除 %s", "Removed %s"), r.Name),
                          call("delete_route_group", Json{{"route", r.ID}, {"drop_rules", true}}));
                    }};
      break;
    case 'd':
      confirm = ask{Sprintf(i18n::T("删除路由组 %s？它的服务和规则交给默认路由", "Delete route group %s? Its services and rules go to the default route"),
                            r.Name),
                    [this, r] {
                      act(i18n::Ts("正在应用…", "Applying…"), Sprintf(i18n::T("已删除 %s", "Removed %s"), r.Name),
                          call("delete_route_group", Json{{"route", r.ID}}));
                    }};
      break;
    case 'J':
    case 'K': {
      int step = k == 'J' ? 1 : -1;
      // Positions sent to the instance count from 1, so the row at idx holds idx + 1 now. The last
      // place belongs to the default route, which makes routes - 1 the highest target. With 4
      // routes, J on idx 1 asks for 3 and is allowed, J on idx 2 asks for 4 and is refused, and K
      // on idx 0 asks for 0 and is refused.
      int position = idx + 1 + step;
      int routes = static_cast<int>(st.Routes.size());
      if (r.ID == "default" || position < 1 || position > routes - 1) {
        say(i18n::Ts("不能再移了：默认路由总在最后", "It can't go further: the default route is always last"), true);
        return;
      }
      // Set by the callback when the instance has accepted the move. It is a local captured by
      // reference, so the callback has to run before act returns and must not be kept for later.
      bool moved = false;
      act(i18n::Ts("正在应用…", "Applying…"), Sprintf(i18n::T("%s 现在排第 %d", "%s is number %d now"), r.Name, position),
          [this, r, position, &moved]() -> Status {
            auto res = c.call("move_route_group", Json{{"route", r.ID}, {"position", position}});
            if (!res) return Fail(res.error());
            moved = true;
            return {};
          });
      if (moved) {
        // The selection follows the group to its new row, so pressing J or K again moves the same
        // group on. After a refused move it stays where it is.
        sel[0] += step;
        clamp();
      }
      break;
    }
    case 'R': {
      prompt p;
      p.label = Sprintf(i18n::T("把 %s 重命名为", "Rename %s to"), r.Name);
      // The prompt edits runes, not bytes, so the present name is decoded into its buffer as the
      // starting text. NextRune advances i.
      for (size_t i = 0; i < r.Name.size();) p.buf.push_back(NextRune(r.Name, i));
      p.submit = [this, r](const std::string& name) {
        act(i18n::Ts("正在应用…", "Applying…"), Sprintf(i18n::T("已改名为 %s", "Renamed to %s"), name),
            call("rename_route_group", Json{{"route", r.ID}, {"name", name}}));
      };
      input = std::move(p);
      break;
    }
    case 'e': {
      auto g = groupOf(r);
      if (!g) return;
      // Checked against the fresh answer rather than st: a group that goes direct or has no sites
      // has nothing to test, so no prompt opens.
      if (g->Sites.empty() || g->Direct) {
        say(NoNode(), true);
        return;
      }
      prompt p;
      p.label = i18n::Ts("测速站点（空格分隔，主站点在前；reset 恢复默认）", "Test sites (separated by spaces, the main one first; reset for the defaults)");
      // The prompt starts with the present sites, main one first, joined by the same separator
      // that Fields splits on. An unchanged entry therefore sends the same list back.
      std::string pre = Join(g->Sites, " ");
      for (size_t i = 0; i < pre.size();) p.buf.push_back(NextRune(pre, i));
      p.submit = [this, r](const std::string& entry) {
        Json args = {{"route", r.ID}};
        // One of the two arguments is sent, never both: "RESET" sends reset = true, while "a b"
        // sends sites = ["a", "b"].
        if (IsReset(entry)) args["reset"] = true;
        else args["sites"] = Fields(entry);
        act(i18n::Ts("正在试主站点…", "Trying the main site…"), Sprintf(i18n::T("%s 的测速站点已设置", "%s's test sites are set"), r.Name),
            call("set_route_sites", args));
      };
      input = std::move(p);
      break;
    }
    case 's':
      chooseStrategy(r);
      break;
    default:
      break;
  }
}

// Asks for the groups without naming a route, since what matters here is the restorable list. The
// chooser returns the id from options; labels are for display and must stay in the same order.
void tui::chooseRestore() {
  auto raw = c.get("list_route_groups", Json::object());
  if (!raw) {
    say(raw.error().message(), true);
    return;
  }
  auto a = groupsAnswer::From(*raw);
  if (a.Restorable.empty()) {
    say(i18n::Ts("没有能恢复的内置路由组", "No built-in route group to restore"), false);
    return;
  }
  chooser ch;
  ch.title = i18n::Ts("恢复内置路由组", "Restore a built-in group");
  for (const auto& [id, name] : a.Restorable) {
    ch.options.push_back(id);
    ch.labels.push_back(name.empty() ? id : name);
  }
  // No option is in force, so -1 keeps chooserLines from marking a row, while the cursor starts on
  // the first.
  ch.current = -1;
  ch.sel = 0;
  ch.done = [this](const std::string& id) {
    act(i18n::Ts("正在应用…", "Applying…"),
        Sprintf(i18n::T("已恢复路由组 %s 和它的内置服务", "Restored route group %s with its built-in services"), id),
        call("restore_route_group", Json{{"route", id}}));
  };
  choose = std::move(ch);
}

// Offers the three modes together with follow and direct, which are separate flags on the group
// rather than modes. The chooser shows them as one list, and its callback turns the choice back
// into the right arguments.
void tui::chooseStrategy(const cli::route& r) {
  auto g = groupOf(r);
  if (!g) return;
  if (!g->UsesNodes || !g->HasStrategy) {
    say(NoNode(), true);
    return;
  }
  struct Option {
    std::string id, name, about;
  };
  std::vector<Option> opts = {
      {"auto", cli::strategyName("auto"), i18n::Ts("范围内最快的节点，失败时换下一个", "the fastest node of its range, moving on when it fails")},
      {"order", cli::strategyName("order"), i18n::Ts("列表里第一个能用的节点（在节点列表里按 o 设置）", "the first node that works of a list (o in the node list sets it)")},
      {"fixed", cli::strategyName("fixed"), i18n::Ts("一个节点，不自动切换", "one node, nothing automatic")},
  };
  // The default route gets no follow option, so it has four choices where other routes have five.
  if (r.ID != "default") opts.push_back({"follow", i18n::Ts("跟随其他流量", "Same as Other"), i18n::Ts("其他流量现在怎么走就怎么走；策略保留", "the way Other goes now; the strategy is kept")});
  opts.push_back({"direct", i18n::Ts("直连", "Direct"), i18n::Ts("不用节点；策略保留", "no node; the strategy is kept")});

  chooser ch;
  ch.title = Sprintf(i18n::T("%s 的策略", "%s's strategy"), g->Name);
  std::map<std::string, std::string> names;
  for (const auto& o : opts) {
    ch.options.push_back(o.id);
    ch.labels.push_back(o.name + "  " + o.about);
    names[o.id] = o.name;
  }
  // Gives -1 for an id that is not offered, such as an unknown mode. It refers to ch, so it must
  // be used before ch is moved into choose.
  auto index = [&](const std::string& id) {
    auto it = std::find(ch.options.begin(), ch.options.end(), id);
    return it == ch.options.end() ? -1 : static_cast<int>(it - ch.options.begin());
  };
  // The flags are tested before the mode because a group keeps its strategy while following or
  // going direct: Mode "fixed" with Direct set marks direct, not fixed.
  ch.current = g->Follow ? index("follow") : g->Direct ? index("direct") : index(g->Mode);
  ch.sel = ch.current < 0 ? 0 : ch.current;
  // The callback runs after this function has returned, so it needs its own copies of the group
  // and the names.
  groupView gv = *g;
  ch.done = [this, r, gv, names](const std::string& opt) {
    Json args = {{"route", r.ID}};
    if (opt == "direct") {
      args["direct"] = true;
    } else if (opt == "follow") {
      args["follow"] = true;
    } else {
      args["mode"] = opt;
      // Choosing a mode must also switch off the flag that overrides it, and a flag that is not in
      // force is not sent. A direct group set to auto sends mode = "auto" and direct = false.
      if (gv.Follow) args["follow"] = false;
      else if (gv.Direct) args["direct"] = false;
    }
    act(i18n::Ts("正在应用…", "Applying…"), gv.Name + ": " + names.at(opt), call("set_route_strategy", args));
  };
  choose = std::move(ch);
}

// Reports nothing: when the request fails or the group has no strategy, the picker keeps the order
// it had.
void tui::loadOrder() {
  if (!pick) return;
  auto raw = c.get("list_route_groups", Json{{"route", pick->route.ID}});
  if (!raw || !pick) return;
  auto g = Find(groupsAnswer::From(*raw), pick->route.ID);
  if (g && g->HasStrategy) pick->order = g->Order;
}

// Reads the order again first, so the change builds on what the instance holds now, then sends the
// whole list back. A listed node is removed, another goes to the end: from {A, B}, toggling A
// gives {B}, and toggling it again gives {B, A}.
void tui::toggleOrder(const node& n) {
  loadOrder();
  if (!pick) return;
  std::vector<std::string> order = pick->order;
  auto it = std::find(order.begin(), order.end(), n.Name);
  if (it != order.end()) order.erase(it);
  else order.push_back(n.Name);
  // Copied out before act, because pick may be gone afterwards, as the test below allows for.
  std::string name = pick->route.Name, id = pick->route.ID;
  act(i18n::Ts("正在应用…", "Applying…"),
      Sprintf(i18n::T("%s 的备用顺序有 %d 个节点", "%s's backup order has %d nodes"), name, static_cast<int>(order.size())),
      call("set_route_strategy", Json{{"route", id}, {"order", order}}));
  // Reads the order back instead of assuming the local list was accepted, so a refused change does
  // not show in the picker.
  if (pick) loadOrder();
}

}  // namespace zorel::tui
