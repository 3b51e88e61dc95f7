// Route groups: the show views, the words for strategies and ranges, and the edit commands.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

// Shows route groups and edits them through tool calls. For showing, an answer becomes groupView
// values, which strategyText and scopeText put into words for printGroup and the tables. For
// editing, a command checks its arguments, builds a JSON object, makes one call and reports
// through changed or c.done; a usage error found here therefore means nothing was sent. The
// strategy, order, scope, direct and follow commands all end in setStrategy. Nothing is kept
// between commands: what is shown comes from the latest answer.
struct groupStrategy {
  std::string Mode;
  std::vector<std::string> Regions, Providers;
  // Turns the meaning of Providers around: false means only those listed, true means all but
  // those. It has no effect on the text while the list is empty.
  bool ExceptProviders = false;
  std::vector<std::string> Nodes;
  // Does for Nodes what ExceptProviders does for Providers; the two are set independently.
  bool ExceptNodes = false;
  std::string By;
  // In hours, and shown only when By is "download".
  int64_t DownloadEvery = 0;
  std::vector<std::string> Order;
  // The ID of the chosen node, unlike the flag of the same name in groupView.
  std::string Fixed;
  // Keyed by node ID and by provider ID. Either may lack entries, so read them through label() and
  // providerName().
  std::map<std::string, std::string> Labels, ProviderNames;

  // A missing or empty label gives the node's ID back, so a node that is no longer labelled still
  // shows as something.
  std::string label(const std::string& node) const {
    auto it = Labels.find(node);
    return it != Labels.end() && !it->second.empty() ? it->second : node;
  }
  std::string providerName(const std::string& id) const {
    auto it = ProviderNames.find(id);
    return it != ProviderNames.end() && !it->second.empty() ? it->second : id;
  }
};

struct groupSite {
  std::string Name, URL;
};

struct groupRule {
  std::string Kind, Value, Matches;
};

struct groupView {
  std::string ID, Name;
  int64_t Position = 0;
  // Direct and Follow don't remove the strategy: it stays in Strategy and is shown as kept. With
  // Reject set, or UsesNodes not set, strategyText doesn't look at the strategy at all.
  bool Builtin = false, Fixed = false, Movable = false, UsesNodes = false, Direct = false, Follow = false, Reject = false,
       Locked = false;
  // NodeLabel is what printGroup shows. Of Broken only whether it is empty matters there: any text
  // means the node can't connect now.
  std::string Node, NodeLabel, Broken;
  // Unset when the answer holds no strategy object, so test it before reading.
  std::optional<groupStrategy> Strategy;
  // The order counts: the first site is the main one.
  std::vector<groupSite> Sites;
  bool SitesChanged = false;
  std::vector<std::string> Services;
  std::vector<groupRule> Rules;
  static groupView From(const Json& j);
};

namespace {

// Accepts null, so a FindFold result can be passed straight in. Elements that aren't strings are
// dropped: ["a", 3, "b"] gives a and b.
std::vector<std::string> Strings(const Json* j) {
  std::vector<std::string> out;
  if (j && j->is_array())
    for (const auto& v : *j)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Reads an object as leniently as Strings reads a list: null gives an empty map, and a pair whose
// value isn't a string is left out.
std::map<std::string, std::string> StringMap(const Json* j) {
  std::map<std::string, std::string> out;
  if (j && j->is_object())
    for (auto it = j->begin(); it != j->end(); ++it)
      if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  return out;
}


// The groups of a route-group tool's answer.
std::vector<groupView> GroupsOf(const Json& a) {
  // Stays empty when the list is missing or isn't an array, so callers must check before taking
  // groups[0].
  std::vector<groupView> out;
  if (const Json* gs = FindFold(a, "groups"); gs && gs->is_array())
    for (const auto& g : *gs)
      if (g.is_object()) out.push_back(groupView::From(g));
  return out;
}

// The answer read leniently: anything but an object reads as empty (the common edit report).
Json Parsed(std::string_view raw) {
  auto j = ParseJson(raw);
  return j && j->is_object() ? *j : Json::object();
}

// The answer a handler reports from: one that isn't an object is the command's error, never
// a success with blank fields.
Result<Json> Decoded(std::string_view raw) {
  auto j = ParseJson(raw);
  // Text that can't be parsed keeps the parser's own error; valid JSON of another kind, such as []
  // or null, gets the message below.
  if (!j) return Fail(j.error());
  if (!j->is_object()) return Fail(std::string(i18n::T("Zorel 的回答不是 JSON 对象", "Zorel's answer isn't a JSON object")));
  return *j;
}

}  // namespace

groupView groupView::From(const Json& j) {
  groupView g;
  g.ID = GetString(j, "id");
  g.Name = GetString(j, "name");
  g.Position = GetInt(j, "position");
  g.Builtin = GetBool(j, "builtin");
  g.Fixed = GetBool(j, "fixed");
  g.Movable = GetBool(j, "movable");
  g.UsesNodes = GetBool(j, "usesNodes");
  g.Direct = GetBool(j, "direct");
  g.Follow = GetBool(j, "follow");
  g.Reject = GetBool(j, "reject");
  g.Locked = GetBool(j, "locked");
  g.Node = GetString(j, "node");
  g.NodeLabel = GetString(j, "nodeLabel");
  g.Broken = GetString(j, "broken");
  // A strategy that is absent, null or of another type leaves the optional unset, which
  // strategyText shows as a dash.
  if (const Json* s = FindFold(j, "strategy"); s && s->is_object()) {
    groupStrategy st;
    st.Mode = GetString(*s, "mode");
    st.Regions = Strings(FindFold(*s, "regions"));
    st.Providers = Strings(FindFold(*s, "providers"));
    st.ExceptProviders = GetBool(*s, "exceptProviders");
    st.Nodes = Strings(FindFold(*s, "nodes"));
    st.ExceptNodes = GetBool(*s, "exceptNodes");
    st.By = GetString(*s, "by");
    st.DownloadEvery = GetInt(*s, "downloadEvery");
    st.Order = Strings(FindFold(*s, "order"));
    st.Fixed = GetString(*s, "fixed");
    st.Labels = StringMap(FindFold(*s, "labels"));
    st.ProviderNames = StringMap(FindFold(*s, "providerNames"));
    g.Strategy = st;
  }
  // Sites are added in the answer's order, which keeps the main site first.
  if (const Json* ss = FindFold(j, "sites"); ss && ss->is_array())
    for (const auto& x : *ss) g.Sites.push_back({GetString(x, "name"), GetString(x, "url")});
  g.SitesChanged = GetBool(j, "sitesChanged");
  g.Services = Strings(FindFold(j, "services"));
  if (const Json* rs = FindFold(j, "rules"); rs && rs->is_array())
    for (const auto& x : *rs) g.Rules.push_back({GetString(x, "kind"), GetString(x, "value"), GetString(x, "matches")});
  return g;
}

// Any mode other than "fixed" and "order" is named as the fastest one, "auto" included.
// strategyText splits the modes the same way, and the two should stay in step.
std::string strategyName(std::string_view mode) {
  if (mode == "fixed") return i18n::Ts("固定节点", "Fixed node");
  if (mode == "order") return i18n::Ts("顺序备用", "Backup order");
  return i18n::Ts("自动最快", "Fastest");
}

// The separator follows the language, so a list reads "A, B" in English.
std::string joined(const std::vector<std::string>& list) { return Join(list, i18n::T("、", ", ")); }

// Joins only the limits that are set, and gives "" when there are none. Regions HK and JP, an
// excluded provider P1 and two excluded nodes give "HK, JP · not P1 · exclude 2 nodes".
std::string scopeText(const groupView& g) {
  if (!g.Strategy) return "";
  const groupStrategy& s = *g.Strategy;
  std::vector<std::string> parts;
  if (!s.Regions.empty()) parts.push_back(joined(s.Regions));
  if (!s.Providers.empty()) {
    std::vector<std::string> names;
    // Providers are stored by ID, so each is turned into its name for display.
    for (const auto& id : s.Providers) names.push_back(s.providerName(id));
    parts.push_back((s.ExceptProviders ? i18n::Ts("不用 ", "not ") : "") + joined(names));
  }
  if (!s.Nodes.empty()) {
    parts.push_back(s.ExceptNodes ? Sprintf(i18n::T("排除 %d 个节点", "exclude %d nodes"), s.Nodes.size())
                                  : Sprintf(i18n::T("%d 个节点", "%d nodes"), s.Nodes.size()));
  }
  return Join(parts, " · ");
}

// Returns the words and their colour code. The early returns cover groups with no strategy to
// show; for the rest the strategy's own text is built first, because Follow and Direct wrap it.
std::pair<std::string, std::string> strategyText(const groupView& g) {
  if (g.Reject) return {i18n::Ts("拒绝", "Reject"), "90"};
  if (!g.UsesNodes) return {i18n::Ts("直连", "Direct"), "90"};
  if (!g.Strategy) return {"—", ""};
  const groupStrategy& s = *g.Strategy;
  std::string base;
  if (s.Mode == "fixed") {
    base = strategyName(s.Mode) + ": " + s.label(s.Fixed);
  } else if (s.Mode == "order") {
    std::vector<std::string> labels;
    // The sequence is kept, since it says which node is tried as a backup after which: "Backup
    // order: A → B".
    for (const auto& n : s.Order) labels.push_back(s.label(n));
    base = strategyName(s.Mode) + ": " + Join(labels, " → ");
  } else {
    base = strategyName(s.Mode);
    // The range is part of the text in this branch only; printGroup gives it a row of its own for
    // the other modes. A full text is "Fastest · HK · by download speed, every 6 h".
    if (std::string sc = scopeText(g); !sc.empty()) base += " · " + sc;
    if (s.By == "download") base += " · " + Sprintf(i18n::T("按下载速度，每 %d 小时", "by download speed, every %d h"), s.DownloadEvery);
  }
  // Tested before Direct, so a group with both flags reads as following. The strategy not in use
  // stays visible: "Same as Other (kept: Fastest)".
  if (g.Follow) return {i18n::Ts("跟随默认", "Same as Other") + " (" + i18n::Ts("保留：", "kept: ") + base + ")", "90"};
  if (g.Direct) return {i18n::Ts("直接连接", "Direct") + " (" + i18n::Ts("保留：", "kept: ") + base + ")", "90"};
  return {base, ""};
}

// Reads a list option in three forms: empty or "all" for an empty list, a JSON list, or items
// split by commas. " HK, JP " gives HK and JP. Only a bad JSON list is an error.
Result<std::vector<std::string>> listArg(std::string_view value) {
  // For a value of nothing but blanks, both searches give npos; b is tested before the subtraction
  // that uses e.
  size_t b = value.find_first_not_of(" \t\r\n\v\f"), e = value.find_last_not_of(" \t\r\n\v\f");
  std::string v = b == std::string_view::npos ? "" : std::string(value.substr(b, e - b + 1));
  // The lowercase copy serves only the test for "all"; items keep their case. The lambda takes
  // unsigned char because tolower is undefined for negative values, which bytes of UTF-8 text can
  // be as plain char.
  std::string low = v;
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (v.empty() || low == "all") return std::vector<std::string>{};
  // This form allows items that contain commas: ["A, B"] is one item, while A, B is two. Its items
  // are taken as they are, without trimming. v[0] exists because the empty value has already
  // returned.
  if (v[0] == '[') {
    auto j = ParseJson(v);
    std::vector<std::string> out;
    bool ok = j && j->is_array();
    if (ok)
      for (const auto& it : *j) {
        // One element of another type rejects the whole list, unlike Strings, since this is user
        // input and dropping part of it would go unnoticed.
        if (!it.is_string()) {
          ok = false;
          break;
        }
        out.push_back(it.get<std::string>());
      }
    if (!ok) return std::unexpected(Error(Sprintf(i18n::T("不是 JSON 列表: %s", "Not a JSON list: %s"), v)));
    return out;
  }
  std::vector<std::string> out;
  size_t start = 0;
  // Cuts one piece per round, with start just past the last comma. "HK, ,JP" gives the pieces
  // "HK", " " and "JP"; the last has no comma after it and ends the loop.
  for (;;) {
    size_t comma = v.find(',', start);
    std::string piece = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t s = piece.find_first_not_of(" \t\r\n\v\f"), t = piece.find_last_not_of(" \t\r\n\v\f");
    // Blank pieces are dropped, so a doubled or trailing comma adds no empty item.
    if (s != std::string::npos) out.push_back(piece.substr(s, t - s + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Puts the requested place into args and returns how many were given: 0 or 1, or a usage error. A
// new group may do without a place; a move turns 0 into an error of its own.
Result<int> placeArgs(Ctx& c, Json& args) {
  int n = 0;
  // Asks whether the flag is there rather than what it holds, so leaving out --at is fine while
  // --at 0 is refused.
  if (c.flags.contains("at") && c.intFlag("at", 0) <= 0) return std::unexpected(c.usage(i18n::T("--at 从 1 开始", "--at counts from 1")));
  // The flag's name is also the key sent. For --at the key differs: it is "position", still
  // counted from 1.
  for (const char* k : {"before", "after"}) {
    if (!c.flag(k).empty()) {
      args[k] = c.flag(k);
      n++;
    }
  }
  if (c.flags.contains("at")) {
    args["position"] = c.intFlag("at", 0);
    n++;
  }
  // By now args may hold several places, so on this error the caller must drop it and send
  // nothing.
  if (n >= 2) {
    return std::unexpected(c.usage(i18n::T("--before、--after 和 --at 只能用一个", "Use only one of --before, --after and --at")));
  }
  return n;
}

// Collects all rows before printing, because the label column is as wide as its longest label.
// Values are cleaned before they are painted, so the colour codes added here aren't passed through
// clean.
void printGroup(Ctx& c, const groupView& g) {
  std::string origin = g.Builtin ? i18n::Ts("内置", "built in") : i18n::Ts("自建", "yours");
  c.println(c.paint(clean(g.Name), "1") + "  " + c.paint(clean(Sprintf("%s · #%d · %s", g.ID, g.Position, origin)), "90"));
  std::vector<std::pair<std::string, std::string>> rows;
  auto [st, stColor] = strategyText(g);
  rows.emplace_back(i18n::Ts("节点策略", "Strategy"), c.paint(clean(st), stColor));
  // Shows settings that belong to strategies not in use, so a user sees what is kept for switching
  // back. Each test skips what strategyText has already put into the first row.
  if (g.UsesNodes && g.Strategy) {
    const groupStrategy& s = *g.Strategy;
    if (std::string sc = scopeText(g); s.Mode != "auto" && !sc.empty()) rows.emplace_back(i18n::Ts("自动的范围", "Auto's range"), c.paint(clean(sc), "90"));
    if (s.Mode != "order" && !s.Order.empty()) {
      std::vector<std::string> labels;
      for (const auto& n : s.Order) labels.push_back(s.label(n));
      rows.emplace_back(i18n::Ts("备用顺序", "Backup order"), c.paint(clean(Join(labels, " → ")), "90"));
    }
    if (s.Mode != "fixed" && !s.Fixed.empty()) rows.emplace_back(i18n::Ts("固定节点", "Fixed node"), c.paint(clean(s.label(s.Fixed)), "90"));
  }
  if (g.UsesNodes) {
    // The node in use at the moment, which may differ from the strategy's wording above; a dash
    // means the answer named none.
    std::string now = g.NodeLabel.empty() ? "—" : clean(g.NodeLabel);
    if (g.Locked) now += i18n::Ts(" · 出口锁定", " · exit locked");
    if (!g.Broken.empty()) now += " · " + c.paint(i18n::Ts("现在连不上", "can't connect now"), "31");
    rows.emplace_back(i18n::Ts("现在", "Now"), now);
  }
  // Only the first site carries the row's label and the main mark. The others get an empty label,
  // which is padded below so their values line up.
  for (size_t i = 0; i < g.Sites.size(); i++) {
    std::string v = clean(g.Sites[i].Name) + "  " + c.paint(clean(g.Sites[i].URL), "90");
    if (i == 0) v += "  " + c.paint(i18n::Ts("（主目标）", "(main)"), "90");
    rows.emplace_back(i == 0 ? i18n::Ts("测速站点", "Test sites") : "", v);
  }
  if (!g.Services.empty()) rows.emplace_back(i18n::Ts("包含的服务", "Services"), clean(Join(g.Services, " · ")));
  for (size_t i = 0; i < g.Rules.size(); i++) {
    rows.emplace_back(i == 0 ? i18n::Ts("你的规则", "Your rules") : "",
                      clean(g.Rules[i].Kind + " " + g.Rules[i].Value) + "  " + c.paint(clean(g.Rules[i].Matches), "90"));
  }
  // Measured with dispWidth rather than by size, because a Chinese label has more bytes than
  // columns on screen.
  int width = 0;
  for (const auto& r : rows) width = std::max(width, dispWidth(r.first));
  std::string text;
  // Padding comes before painting; the other way round, the colour codes would be counted as part
  // of the label.
  for (const auto& r : rows) text += "  " + c.paint(pad(r.first, width), "90") + "  " + r.second + "\n";
  c.print(text);
}

Status runRouteShow(Ctx& c) {
  Json args = Json::object();
  if (!c.args.empty()) args["route"] = c.arg(0);
  auto raw = c.call("list_route_groups", args);
  if (!raw) return std::unexpected(raw.error());
  // Checked before the JSON branch, so an answer that isn't an object fails the command in JSON
  // mode too.
  auto decoded = Decoded(*raw);
  if (!decoded) return std::unexpected(decoded.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  const Json& a = *decoded;
  auto groups = GroupsOf(a);
  // An empty list is reported as the provider's own routing being in use, with the name taken from
  // "routing".
  if (groups.empty()) {
    const Json* routing = FindFold(a, "routing");
    c.println(clean(Sprintf(i18n::T("正在使用 %s 自带的路由组，Zorel 自己的路由组先保留着。用 `zorel routes` 查看它们，`zorel routing zorel` 改回来。",
                                    "Using %s's own route groups; Zorel's are kept. See them with `zorel routes`; go back with `zorel routing zorel`."),
                            routing ? GetString(*routing, "name") : "")));
    return {};
  }
  // With a route given, the first group in the answer is taken as the one asked for; it is there
  // because the empty case has returned.
  if (!c.args.empty()) {
    printGroup(c, groups[0]);
    return {};
  }
  std::vector<std::vector<cell>> rows;
  for (const auto& g : groups) {
    auto [st, color] = strategyText(g);
    // The last cell is the first site's name, or blank for a group without sites.
    rows.push_back({{std::to_string(g.Position), ""}, {g.ID, ""}, {g.Name, ""}, {st, color}, {g.Sites.empty() ? "" : g.Sites[0].Name, "90"}});
  }
  c.table({"#", "ID", i18n::Ts("路由组", "Group"), i18n::Ts("节点策略", "Strategy"), i18n::Ts("主目标", "Main site")}, rows);
  c.println(c.paint(i18n::Ts("从上到下匹配：第一个有规则认出连接的路由组决定它走哪里。", "Tried from the top: the first group with a rule that knows a connection decides where it goes."), "90"));
  return {};
}

namespace {

// The common report of an edit.
void changed(Ctx& c, std::string_view answer, std::string message) {
  Json a = Parsed(answer);
  // Only an explicit "changed": false counts as no change; a missing key or another type goes on
  // to the normal report. JSON mode skips this line so that the answer itself is still given.
  if (const Json* ch = FindFold(a, "changed"); ch && ch->is_boolean() && !ch->get<bool>() && !c.json) {
    c.println(i18n::T("本来就是这样，没有改动", "Already so; nothing changed"));
    return;
  }
  auto groups = GroupsOf(a);
  // A caller without wording of its own passes "", and the first group's new state becomes the
  // message, such as "Video: Fastest · HK".
  if (message.empty() && !groups.empty()) message = groups[0].Name + ": " + strategyText(groups[0]).first;
  // With neither a message nor a group in the answer, a bare tick confirms the edit.
  if (message.empty() && !c.json) {
    c.println(c.paint("✓", "32"));
    return;
  }
  c.done(answer, message);
}

// The shared end of the strategy edits. args must already hold "route"; the other keys present are
// the settings to change.
Status setStrategy(Ctx& c, const Json& args) {
  auto raw = c.call("set_route_strategy", args);
  if (!raw) return std::unexpected(raw.error());
  // Used only as a check: changed reads leniently and would report an answer that isn't an object
  // as a success.
  if (auto a = Decoded(*raw); !a) return std::unexpected(a.error());
  changed(c, *raw, "");
  return {};
}

// key is the setting's name in the request, "direct" or "follow". The words must be exactly on or
// off, in lowercase, and are sent as a boolean.
Status onOff(Ctx& c, const char* key) {
  std::string v = c.arg(1);
  if (v != "on" && v != "off") return std::unexpected(c.usage(Sprintf(i18n::T("只能是 on 或 off，不是 %s", "It is on or off, not %s"), v)));
  return setStrategy(c, Json{{"route", c.arg(0)}, {key, v == "on"}});
}

}  // namespace

Status runRouteNew(Ctx& c) {
  Json args = {{"name", c.arg(0)}};
  // Giving no place is fine here; only an error stops the command, and it does so before the group
  // is created.
  if (auto n = placeArgs(c, args); !n) return std::unexpected(n.error());
  auto raw = c.call("create_route_group", args);
  if (!raw) return std::unexpected(raw.error());
  auto a = Decoded(*raw);
  if (!a) return std::unexpected(a.error());
  // The ID comes from the answer, since the user needs it for the `zorel rules add` command in the
  // message. It fills two placeholders there, after the name.
  std::string id = GetString(*a, "created");
  c.done(*raw, Sprintf(i18n::T("已新建路由组 %s（id %s）。用 `zorel rules add <地址> %s` 把流量送过来。",
                               "Created route group %s (id %s). Send traffic to it with `zorel rules add <target> %s`."),
                       c.arg(0), id, id));
  return {};
}

Status runRouteRename(Ctx& c) {
  auto raw = c.call("rename_route_group", Json{{"route", c.arg(0)}, {"name", c.arg(1)}});
  if (!raw) return std::unexpected(raw.error());
  changed(c, *raw, Sprintf(i18n::T("已改名为 %s", "Renamed to %s"), c.arg(1)));
  return {};
}

Status runRouteRemove(Ctx& c) {
  Json args = {{"route", c.arg(0)}};
  // Sent only when given; without it the request names no target.
  if (!c.flag("to").empty()) args["to"] = c.flag("to");
  bool drop = c.has("drop-rules");
  if (drop) args["drop_rules"] = true;
  auto raw = c.call("delete_route_group", args);
  if (!raw) return std::unexpected(raw.error());
  auto decoded = Decoded(*raw);
  if (!decoded) return std::unexpected(decoded.error());
  const Json& a = *decoded;
  // The answer names the group that took over, so the message is right whether or not --to was
  // given.
  std::string to = GetString(a, "movedTo");
  // Dropping removes only the user's own rules and services; the built-in services still move to
  // another group, so both messages name a target.
  if (drop) {
    c.done(*raw, Sprintf(i18n::T("已删除 %s 和我加的 %d 条规则、%d 个服务，内置服务交给了 %s",
                                 "Deleted %s with my %d rules and %d services in it; its built-in services went to %s"),
                         c.arg(0), GetInt(a, "droppedRules"), GetInt(a, "droppedServices"), to));
  } else {
    c.done(*raw, Sprintf(i18n::T("已删除 %s，它的服务和规则交给了 %s", "Deleted %s; its services and rules went to %s"), c.arg(0), to));
  }
  return {};
}

// With a route it restores that group; without one it changes nothing and lists what could be
// restored.
Status runRouteRestore(Ctx& c) {
  if (!c.args.empty()) {
    auto raw = c.call("restore_route_group", Json{{"route", c.arg(0)}});
    if (!raw) return std::unexpected(raw.error());
    auto a = Decoded(*raw);
    if (!a) return std::unexpected(a.error());
    c.done(*raw, Sprintf(i18n::T("已恢复路由组 %s 和它的内置服务", "Restored route group %s with its built-in services"),
                         GetString(*a, "restored")));
    return {};
  }
  auto raw = c.call("list_route_groups", Json::object());
  if (!raw) return std::unexpected(raw.error());
  std::vector<std::string> entries;
  auto decoded = Decoded(*raw);
  if (!decoded) return std::unexpected(decoded.error());
  const Json& a = *decoded;
  // The ID is shown beside the name, as in "Video (video)". The list comes in the same answer as
  // the groups.
  if (const Json* rs = FindFold(a, "restorable"); rs && rs->is_array())
    for (const auto& r : *rs) entries.push_back(Sprintf("%s (%s)", GetString(r, "name"), GetString(r, "id")));
  if (!entries.empty()) {
    c.done(*raw, Sprintf(i18n::T("可以恢复：%s。用 `zorel route restore <路由>`。", "Can be restored: %s. Use `zorel route restore <route>`."),
                         Join(entries, ", ")));
  } else {
    c.done(*raw, i18n::T("没有可以恢复的内置路由组", "No built-in route group to restore"));
  }
  return {};
}

Status runRouteMove(Ctx& c) {
  Json args = {{"route", c.arg(0)}};
  auto n = placeArgs(c, args);
  if (!n) return std::unexpected(n.error());
  // A move needs exactly one place; placeArgs has already refused two or more.
  if (*n == 0) return std::unexpected(c.usage(i18n::T("要用 --before、--after 或 --at 说排在哪里", "Say where with --before, --after or --at")));
  auto raw = c.call("move_route_group", args);
  if (!raw) return std::unexpected(raw.error());
  auto a = Decoded(*raw);
  if (!a) return std::unexpected(a.error());
  std::vector<std::string> names;
  // Names are taken in the order of the answer, which is the order the message shows. If the
  // answer says nothing changed, this text isn't used.
  for (const auto& g : GroupsOf(*a)) names.push_back(g.Name);
  changed(c, *raw, i18n::Ts("顺序：", "Order: ") + Join(names, " → "));
  return {};
}

Status runRouteStrategy(Ctx& c) {
  Json args = {{"route", c.arg(0)}};
  // The mode may be left out, so --node, --by or --every can be changed on their own.
  if (std::string mode = c.arg(1); !mode.empty()) {
    if (mode != "auto" && mode != "order" && mode != "fixed") {
      return std::unexpected(c.usage(Sprintf(i18n::T("节点策略只能是 %s，不是 %s", "The strategy is one of %s, not %s"), "auto, order, fixed", mode)));
    }
    args["mode"] = mode;
  }
  if (!c.flag("node").empty()) args["node"] = c.flag("node");
  if (!c.flag("by").empty()) args["by"] = c.flag("by");
  // Tested by presence, so an explicit 0 is sent on instead of being taken as not given.
  if (c.flags.contains("every")) args["downloadEvery"] = c.intFlag("every", 0);
  // args starts with "route" alone, so a size of 1 means no setting was given.
  if (args.size() == 1) return std::unexpected(c.usage(i18n::T("要给出节点策略，或 --node、--by、--every", "Give a strategy, or --node, --by or --every")));
  return setStrategy(c, args);
}

Status runRouteOrder(Ctx& c) {
  // Everything after the route is a node, in order of preference. args must hold at least the
  // route, or begin() + 1 is invalid.
  std::vector<std::string> order(c.args.begin() + 1, c.args.end());
  // Mode and order go in one request, so listing nodes also switches the group to that strategy.
  return setStrategy(c, Json{{"route", c.arg(0)}, {"mode", "order"}, {"order", order}});
}

Status runRouteScope(Ctx& c) {
  Json args = {{"route", c.arg(0)}};
  for (const char* k : {"regions", "providers", "nodes"}) {
    // Tests presence, not content: `--regions all` gives an empty list, which must be sent because
    // it lifts the limit. An absent flag sends no key.
    if (!c.flags.contains(k)) continue;
    auto l = listArg(c.flag(k));
    if (!l) return std::unexpected(c.usage(l.error().message()));
    args[k] = *l;
  }
  // The pair needs two flags because there are three cases: exclude, include, or say nothing about
  // it. Each flag sends its boolean explicitly, and with neither the key is left out.
  if (c.has("except") && c.has("only")) return std::unexpected(c.usage(i18n::T("--except 和 --only 只能用一个", "Use only one of --except and --only")));
  // Applies to providers only; the node list has its own pair below.
  if (c.has("except")) args["exceptProviders"] = true;
  if (c.has("only")) args["exceptProviders"] = false;
  if (c.has("except-nodes") && c.has("only-nodes")) {
    return std::unexpected(c.usage(i18n::T("--except-nodes 和 --only-nodes 只能用一个", "Use only one of --except-nodes and --only-nodes")));
  }
  if (c.has("except-nodes")) args["exceptNodes"] = true;
  if (c.has("only-nodes")) args["exceptNodes"] = false;
  if (args.size() == 1) {
    return std::unexpected(c.usage(i18n::T("要给出 --regions、--providers、--nodes、--except、--only、--except-nodes 或 --only-nodes",
                                           "Give --regions, --providers, --nodes, --except, --only, --except-nodes or --only-nodes")));
  }
  return setStrategy(c, args);
}

Status runRouteDirect(Ctx& c) { return onOff(c, "direct"); }
Status runRouteFollow(Ctx& c) { return onOff(c, "follow"); }

// Has three uses: the route alone lists its sites, further arguments replace them, and --reset
// asks for the defaults.
Status runRouteSites(Ctx& c) {
  bool reset = c.has("reset");
  if (reset && c.args.size() > 1) return std::unexpected(c.usage(i18n::T("--reset 不和地址一起用", "--reset takes no URLs")));
  if (!reset && c.args.size() == 1) {
    auto raw = c.call("list_route_groups", Json{{"route", c.arg(0)}});
    if (!raw) return std::unexpected(raw.error());
    auto a = Decoded(*raw);
    if (!a) return std::unexpected(a.error());
    auto groups = GroupsOf(*a);
    // Without a group there is no table to build, so the raw answer is printed even outside JSON
    // mode.
    if (c.json || groups.empty()) {
      c.printJSON(*raw);
      return {};
    }
    const groupView& g = groups[0];
    if (g.Sites.empty()) {
      c.println(i18n::T("这个路由组不使用节点，没有测速站点。", "This group uses no node, so it has no test sites."));
      return {};
    }
    std::vector<std::vector<cell>> rows;
    // The mark goes by position, as in printGroup: row 0 is the main site.
    for (size_t i = 0; i < g.Sites.size(); i++) rows.push_back({{g.Sites[i].Name, ""}, {g.Sites[i].URL, ""}, {i == 0 ? i18n::Ts("主目标", "main") : "", "90"}});
    c.table({i18n::Ts("站点", "Site"), i18n::Ts("地址", "URL"), ""}, rows);
    if (!g.SitesChanged) c.println(c.paint(i18n::Ts("这是默认的测速站点。", "These are the default test sites."), "90"));
    return {};
  }
  Json args = {{"route", c.arg(0)}};
  if (reset) args["reset"] = true;
  else args["sites"] = std::vector<std::string>(c.args.begin() + 1, c.args.end());
  auto raw = c.call("set_route_sites", args);
  if (!raw) return std::unexpected(raw.error());
  auto a = Decoded(*raw);
  if (!a) return std::unexpected(a.error());
  std::string msg;
  // Built from the sites in the answer rather than the typed URLs, because it shows their names.
  // With no group or sites the message stays empty, and changed picks its own wording.
  if (auto groups = GroupsOf(*a); !groups.empty() && !groups[0].Sites.empty()) {
    std::vector<std::string> names;
    for (const auto& s : groups[0].Sites) names.push_back(s.Name);
    msg = Sprintf(i18n::T("%s 的测速站点：%s（第一个是主目标）", "%s's test sites: %s (the first is the main one)"), groups[0].Name, joined(names));
  }
  changed(c, *raw, msg);
  return {};
}

Status runRouting(Ctx& c) {
  if (!c.args.empty()) {
    auto raw = c.call("set_routing_source", Json{{"source", c.arg(0)}});
    if (!raw) return std::unexpected(raw.error());
    auto decoded = Decoded(*raw);
    if (!decoded) return std::unexpected(decoded.error());
    const Json& a = *decoded;
    const Json* ch = FindFold(a, "changed");
    // Applies the same rule as changed: only an explicit false means nothing was altered. The test
    // is written out here because the message names the routing source, not a group.
    if (c.json || !ch || !ch->is_boolean() || ch->get<bool>()) {
      const Json* routing = FindFold(a, "routing");
      c.done(*raw, Sprintf(i18n::T("现在使用 %s 的路由", "Now using %s's routing"), routing ? GetString(*routing, "name") : ""));
    } else {
      c.println(i18n::T("本来就是这样，没有改动", "Already so; nothing changed"));
    }
    return {};
  }
  auto raw = c.call("list_routes");
  if (!raw) return std::unexpected(raw.error());
  auto decoded = Decoded(*raw);
  if (!decoded) return std::unexpected(decoded.error());
  const Json& a = *decoded;
  const Json* imp = FindFold(a, "imported");
  // The "imported" object decides which source is in use: if it is there, the provider's groups
  // and rules apply, otherwise Zorel's own.
  std::string provider = imp && imp->is_object() ? GetString(*imp, "provider") : "";
  bool imported = imp && imp->is_object();
  if (c.json) {
    // JSON mode prints a small object made here instead of the full route list. Without an import,
    // "source" and "name" are both "zorel"; with one, they are "provider" and the provider's name.
    Json routing = Json::object();
    routing["source"] = imported ? "provider" : "zorel";
    routing["name"] = imported ? provider : "zorel";
    c.printJSON(DumpJson(Json{{"routing", routing}}, -1));
  } else if (imported) {
    c.println(clean(Sprintf(i18n::T("正在使用 %s 配置自带的路由组和规则", "Using the route groups and rules of %s's config"), provider)));
  } else {
    c.println(i18n::T("正在使用 Zorel 自己的路由组和规则", "Using Zorel's own route groups and rules"));
  }
  return {};
}

}  // namespace zorel::cli
