/*
 * Turns the routes, nodes and takeover status of a snapshot into one state word and an ordered
 * list of issues. judge marks broken route groups through brokenWhy, gathers the other facts and
 * two callbacks into a JudgeInput, then passes it with the marked snapshot to judgeAll. Order
 * carries meaning: the first issue added sets the state word and becomes FirstIssue, and the rest
 * go to More. Rechecks remembers failed tests between calls, under its own mutex, so that a lone
 * failure is reported only once it is confirmed.
 */
#include "app/issues.h"

#include <algorithm>

#include "app/app.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"

namespace zorel::app {

namespace {


bool Listed(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Place may be absent and then gives an empty region, but Where is read unconditionally and must
// be set.
std::string Region(const NodeView& n) { return n.Where->Place ? n.Where->Place->Country : std::string(); }

// A node's test on a route: its own entry, else the default group's that a group testing the
// same address shares, else the node's own fields. A history alone does not make a node tested:
// failures older than the staleness window must not count against a group that has no fresh
// result, just as they don't for "default" itself.
speed::NodeTest TestOn(const NodeView& n, const std::string& routeID) {
  if (const speed::NodeTest* t = testOf(n, routeID)) return *t;
  speed::NodeTest t;
  t.Delay = n.Delay;
  t.Tested = n.Tested;
  t.Refused = n.Refused;
  t.Error = n.Error;
  return t;
}

bool Usable(const NodeView& n, const std::string& routeID) {
  auto t = TestOn(n, routeID);
  // An untested node counts as usable, so a fresh list does not make groups look broken. Tested
  // with delay 80 is usable; tested with delay 0 is not.
  return !t.Tested || t.Delay > 0;
}

Issue Made(std::string level, std::string shortText, std::string text, std::string detail = {}, std::string action = {},
           std::string label = {}) {
  Issue i;
  i.Level = std::move(level);
  i.Short = std::move(shortText);
  i.Text = std::move(text);
  i.Detail = std::move(detail);
  i.Action = std::move(action);
  i.Label = std::move(label);
  return i;
}

}  // namespace

bool nodeInScope(const routes::Policy& p, const NodeView& n) { return inScope(n.Name, n.Provider, Region(n), p); }

// The parts are tested here directly, not through inScope, so a change to the range rules has to
// reach both. The first miss wins: a node failing both region and provider gives "region".
std::string scopeMiss(const routes::Policy& p, const NodeView& n) {
  if (!p.Regions.empty() && !Listed(p.Regions, Region(n))) return "region";
  // One comparison serves both senses of the list. With Providers {A} and ExceptProviders set, a
  // node of A gives true == true, a miss, and a node of B passes; with it unset, B gives false ==
  // false, a miss.
  if (!p.Providers.empty() && Listed(p.Providers, n.Provider) == p.ExceptProviders) return "provider";
  if (!p.Nodes.empty() && p.ExceptNodes && Listed(p.Nodes, n.Name)) return "except";
  if (!p.Nodes.empty() && !p.ExceptNodes && !Listed(p.Nodes, n.Name)) return "node";
  return "";
}

// Regions come first, then providers, then the node count. Regions JP and US, an excluded provider
// titled Foo and five excluded nodes give "JP, US, not Foo, exclude 5 nodes". A null providerTitle
// leaves the ids as they are, and a policy without a range gives an empty string.
std::string scopeWord(const std::function<std::string(const std::string&)>& providerTitle, const routes::Policy& p) {
  std::vector<std::string> parts(p.Regions.begin(), p.Regions.end());
  for (const auto& id : p.Providers) {
    std::string title = providerTitle ? providerTitle(id) : id;
    parts.push_back(p.ExceptProviders ? Sprintf(i18n::Ts("不用 %s", "not %s"), title) : title);
  }
  if (!p.Nodes.empty())
    parts.push_back(p.ExceptNodes ? Sprintf(i18n::Ts("排除 %d 个节点", "exclude %d nodes"), p.Nodes.size())
                                  : Sprintf(i18n::Ts("%d 个节点", "%d nodes"), p.Nodes.size()));
  return Join(parts, i18n::Ts("、", ", "));
}

const NodeView* ListedNodes::find(const std::string& name) {
  for (const auto& n : nodes_)
    if (n.Name == name) return &n;
  return nullptr;
}

bool ListedNodes::any(const std::function<bool(const NodeView&)>& fn) { return std::any_of(nodes_.begin(), nodes_.end(), fn); }

std::string brokenWhy(NodeSource& nodes, const std::string& routeID, const routes::Policy& p) {
  // With no nodes at all no group is called broken; judgeAll has its own "No nodes" issue for that
  // case.
  if (nodes.empty()) return "";
  // find gives null for a node that is no longer listed, so a vanished fixed or ordered node
  // counts the same as one that is down.
  auto usable = [&](const NodeView* n) { return n && Usable(*n, routeID); };
  if (p.Mode == "fixed") return usable(nodes.find(p.Fixed)) ? "" : "fixed";
  if (p.Mode == "order") {
    // One usable node is enough, wherever it stands in the list. An empty Order falls through to
    // "order".
    for (const auto& name : p.Order)
      if (usable(nodes.find(name))) return "";
    return "order";
  }
  // A group open to the whole list is not broken by this function even when its nodes all fail;
  // judge adds "all" for the locked ones.
  if (!p.Scoped()) return "";
  // A range of named nodes is looked up by name; other ranges are walked.
  if (!p.Nodes.empty() && !p.ExceptNodes) {
    // Being named is not sufficient: the policy may also limit regions or providers, so each found
    // node still goes through nodeInScope.
    for (const auto& name : p.Nodes)
      if (const NodeView* n = nodes.find(name); usable(n) && nodeInScope(p, *n)) return "";
    return "scope";
  }
  return nodes.any([&](const NodeView& n) { return nodeInScope(p, n) && Usable(n, routeID); }) ? "" : "scope";
}

std::string brokenWhy(const std::vector<NodeView>& nodes, const std::string& routeID, const routes::Policy& p) {
  ListedNodes listed(nodes);
  return brokenWhy(listed, routeID, p);
}

Issue brokenIssue(const std::vector<NodeView>& nodes, int others, const RouteView& r,
                  const std::function<std::string(const std::string&)>& providerTitle) {
  Issue i = Made("error", "", "", "", "fix:" + r.ID);
  // The route may carry no policy; an empty one then keeps the wording below from reading an unset
  // optional.
  routes::Policy p = r.Policy.value_or(routes::Policy{});
  if (r.Broken == "all") {
    i.Text = Sprintf(i18n::Ts("「%s」的节点都不通", "%s: every node is down"), r.Name);
    i.Label = i18n::Ts("换节点", "Change node");
  } else if (r.Broken == "fixed") {
    // The stored name is shown when the node is not in the list, otherwise its display name.
    std::string shown = p.Fixed;
    for (const auto& n : nodes)
      if (n.Name == p.Fixed) shown = n.Display;
    i.Text = Sprintf(i18n::Ts("「%s」固定的 %s 不通", "%s: its fixed node %s is down"), r.Name, shown);
    i.Detail = i18n::Ts("固定节点不会自动切换，这个路由组现在连不上。",
                 "A fixed node doesn't switch by itself, so this route group can't connect now.");
    i.Label = i18n::Ts("换节点", "Change node");
  } else if (r.Broken == "order") {
    i.Text = Sprintf(i18n::Ts("「%s」备用列表里的节点都不通", "%s: every node on its list is down"), r.Name);
    i.Detail = i18n::Ts("这个路由组现在连不上。", "This route group can't connect now.");
    i.Label = i18n::Ts("调整顺序", "Edit order");
  } else {
    i.Text = Sprintf(i18n::Ts("「%s」的范围（%s）里没有可用节点", "%s: no usable node in its range (%s)"), r.Name,
                     scopeWord(providerTitle, p));
    i.Detail = i18n::Ts("范围不会被悄悄放宽，这个路由组现在连不上。",
                 "A range is never widened on its own, so this route group can't connect now.");
    i.Label = i18n::Ts("改范围", "Change range");
  }
  // This comes after the branches on purpose, as it replaces whatever detail they set: under the
  // lock, what matters is that connections are refused.
  if (r.Locked)
    i.Detail = i18n::Ts("出口锁定正在拦下这个路由组的连接，不会改走直连。换一个能用的节点，或解除出口锁定。",
                 "The exit lock is refusing this group's connections rather than sending them direct. Pick a node that "
                 "works, or unlock.");
  if (others > 0) i.Text += Sprintf(i18n::Ts("，另有 %d 个路由组也是", ", and %d more route groups"), others);
  return i;
}

std::string renewShort(const std::string& word) {
  if (word == "quota") return i18n::Ts("流量快用完", "Data low");
  if (word == "spent") return i18n::Ts("流量已用完", "Data used up");
  if (word == "expired") return i18n::Ts("订阅已到期", "Plan ended");
  // The fallback covers "expire" and any word not tested above.
  return i18n::Ts("订阅快到期", "Plan ending");
}

std::optional<Issue> renewIssue(const std::vector<RenewFacts>& providers, const std::vector<std::string>& words) {
  // Reports one provider at most, the first in list order whose word is wanted. judgeAll calls
  // this twice with different words, so a snapshot can carry two renewal reminders.
  for (const auto& p : providers) {
    if (!Listed(words, p.warn)) continue;
    Issue i = Made("warn", renewShort(p.warn), p.title, p.advice, "providers", i18n::Ts("查看", "View"));
    if (!p.site.empty()) {
      i.Action = "site:" + p.site;
      i.Label = i18n::Ts("去续费", "Renew");
    }
    return i;
  }
  return std::nullopt;
}

std::pair<std::string, std::vector<Issue>> judgeAll(const JudgeInput& in, const Snapshot& s) {
  std::vector<Issue> out;
  // Inside a container the judgement goes on even when the switch is off.
  if (!in.on && !in.container) return {"off", {}};
  // A core error returns at once as the sole issue, so proxy, node and renewal issues are not
  // listed beside it. An error text while the core is running is read as the proxy port failing to
  // open.
  if (in.coreState == "error")
    return {"error", {Made("error", "", i18n::Ts("内核未运行", "The core isn't running"), firstLine(in.coreError))}};
  if (in.coreState == "running" && !in.coreError.empty())
    return {"error", {Made("error", "", i18n::Ts("代理端口打不开", "The proxy port can't be opened"), firstLine(in.coreError))}};

  std::string state = "ok";
  // Only the first issue added sets the state. If a hijacked proxy gives "error" and a gateway
  // failure follows with "degraded", the state stays "error"; moving a block below can therefore
  // change the state word.
  auto add = [&](Issue i, const std::string& first) {
    if (out.empty()) state = first;
    out.push_back(std::move(i));
  };
  const TakeoverView& t = s.Takeover;
  if (t.System.Status == "error")
    add(Made("error", "", i18n::Ts("没能接管系统代理", "Couldn't take over the system proxy"), t.System.Detail, "retake",
             i18n::Ts("重新接管", "Take over again")),
        "error");
  else if (t.System.Status == "hijacked")
    add(Made("error", "", i18n::Ts("系统代理被其他程序改掉了", "Another program changed the system proxy"),
             i18n::Ts("网页流量现在没有经过 Zorel。", "Web traffic isn't going through Zorel now."), "retake",
             i18n::Ts("重新接管", "Take over again")),
        "error");
  // The takeover's issues that leave the state alone (the TUN core's age, the system DNS under
  // TUN) come last: coming first they would hide a later issue's state word.
  for (const auto& [i, word] : in.takeover)
    if (word != "ok") add(i, word);
  // The type is tested first because value() needs a JSON object.
  if (t.Gateway.is_object() && t.Gateway.value("status", "") == "error")
    add(Made("warn", i18n::Ts("网关未生效", "Gateway off"), i18n::Ts("网关模式没有生效", "Gateway mode isn't working"),
             t.Gateway.value("detail", "")),
        "degraded");

  // Gathered before the node check because locked groups change it twice: they keep the warning
  // alive in direct mode, and their names go into its detail.
  std::vector<std::string> locked;
  for (const auto& r : s.Routes)
    if (r.Locked && !r.Direct) locked.push_back(r.Name);
  bool noNodes = false;
  // NodeCount is tested too, so a snapshot that counts its nodes without listing them does not
  // claim to have none.
  if (s.Nodes.empty() && s.NodeCount == 0 && !(in.mode == "direct" && locked.empty())) {
    noNodes = true;
    std::string detail;
    if (!locked.empty())
      detail = Sprintf(i18n::Ts("出口锁定正在拦下 %s 的连接，不会改走直连。添加节点，或解除出口锁定。",
                         "The exit lock is refusing %s's connections rather than sending them direct. Add nodes, or "
                         "unlock."),
                       Join(locked, i18n::Ts("、", ", ")));
    add(Made("warn", i18n::Ts("没有节点", "No nodes"), i18n::Ts("还没有节点，流量正在直连", "No nodes yet; traffic is going direct"), detail,
             "providers", i18n::Ts("添加提供商", "Add Provider")),
        "degraded");
  }
  // Plans that have ended or run out come before node trouble; the milder "quota" and "expire"
  // words wait until after it.
  if (auto i = renewIssue(in.providers, {"expired", "spent"})) add(*i, "degraded");
  if (!noNodes) {
    if (in.notice)
      add(Made("warn", i18n::Ts("已换节点", "Node switched"),
               Sprintf(i18n::Ts("%s：%s 不可用，已换到 %s", "%s: %s is down, switched to %s"), in.notice->title, in.notice->from,
                       in.notice->to),
               "", "activity", i18n::Ts("查看", "View")),
          "degraded");
    std::vector<const RouteView*> broken;
    // Outside rule mode only the default group and locked groups are reported.
    for (const auto& r : s.Routes)
      if (!r.Broken.empty() && (r.ID == "default" || r.Locked || in.mode == "rule")) broken.push_back(&r);
    // Locked groups move to the front, so one of them carries the count of the others. The stable
    // sort keeps route order otherwise.
    std::stable_sort(broken.begin(), broken.end(), [](const RouteView* a, const RouteView* b) { return a->Locked && !b->Locked; });
    for (size_t k = 0; k < broken.size(); k++) {
      // Only the first issue counts the rest. With three broken groups it ends in ", and 2 more
      // route groups", and the other two get no such ending.
      Issue i = brokenIssue(s.Nodes, k == 0 ? static_cast<int>(broken.size()) - 1 : 0, *broken[k], in.providerTitle);
      i.Short = broken[k]->Locked ? i18n::Ts("锁定拦截中", "Lock refusing") : i18n::Ts("节点不通", "Node down");
      add(std::move(i), "degraded");
    }
    // At most one failed node in use is reported, however many routes are affected.
    bool done = false;
    for (const auto& r : s.Routes) {
      if (done) break;
      if (r.Direct || r.Node.empty()) continue;
      // A group already reported as broken would otherwise be listed twice.
      if (std::any_of(broken.begin(), broken.end(), [&](const RouteView* b) { return b->ID == r.ID; })) continue;
      if (!(in.mode == "rule" || r.ID == "default")) continue;
      for (const auto& n : s.Nodes) {
        if (n.Name != r.Node) continue;
        auto test = TestOn(n, r.ID);
        if (!test.Tested || test.Delay != 0) continue;
        // Asking can start a retest, so it comes after the cheaper tests. An unconfirmed failure,
        // or no callback, adds nothing and leaves later routes to be looked at.
        if (!in.failureSure || !in.failureSure(n.Name, r.Main.URL)) continue;
        if (test.Refused)
          add(Made("warn", i18n::Ts("节点被拒", "Node refused"),
                   Sprintf(i18n::Ts("%s：%s 被 %s 拒绝", "%s: %s is refused by %s"), r.Name, n.Display, r.Main.Name),
                   Sprintf(i18n::Ts("节点能连上，但 %s 不接受从它来的访问。换一个节点，%s 才能用。",
                             "The node connects, but %s turns its traffic away. Pick another node to use %s."),
                           r.Main.Name, r.Main.Name)),
              "degraded");
        else
          add(Made("warn", i18n::Ts("节点不通", "Node down"),
                   Sprintf(i18n::Ts("%s：%s 测速失败", "%s: %s failed the speed test"), r.Name, n.Display),
                   Sprintf(i18n::Ts("经 %s 连不上 %s，马上重测也没连上。其他网站可能还能打开；换一个节点，或者等下一轮测速。",
                             "%s couldn't reach %s, and an immediate retest didn't either. Other sites may still open; "
                             "pick another node, or wait for the next test."),
                           n.Display, r.Main.Name)),
              "degraded");
        done = true;
        break;
      }
    }
  }
  if (auto i = renewIssue(in.providers, {"quota", "expire"})) add(*i, "degraded");
  for (const auto& i : in.more) add(i, "ok");
  if (in.dns) {
    Issue i = *in.dns;
    i.Short = i18n::Ts("DNS 未接管", "DNS bypassed");
    add(std::move(i), "degraded");
  }
  // The system proxy is on, with a note of what its last write left out or had refused.
  if (t.System.Status == "on" && !t.System.Detail.empty())
    add(Made("warn", "", t.System.Detail,
             i18n::Ts("被拒绝的内容在日志和 zorel status --json 的 takeover.written 里。",
               "What was refused is in the log and in takeover.written of zorel status --json.")),
        "ok");
  // The second half of the split pass: together with the earlier loop each takeover issue is added
  // exactly once.
  for (const auto& [i, word] : in.takeover)
    if (word == "ok") add(i, word);
  return {state, out};
}

bool Rechecks::failureSure(const std::vector<std::pair<SysTime, int64_t>>& history, bool tailscale,
                           const std::string& node, const std::string& url, SteadyTime now,
                           const std::function<void()>& retest) {
  std::vector<std::pair<SysTime, int64_t>> h;
  // Failures of a Tailscale node are dropped. Its history then is either empty, which confirms the
  // failure, or ends in a success, which denies it.
  for (const auto& e : history)
    if (!tailscale || e.second > 0) h.push_back(e);
  if (h.empty()) return true;
  if (h.back().second > 0) return false;
  // Two failures at the end confirm at once, so a failed retest that reaches the history needs no
  // 15 second wait.
  if (h.size() >= 2 && h[h.size() - 2].second == 0) return true;
  {
    std::lock_guard lock(mu_);
    auto key = std::make_pair(node, url);
    auto it = records_.find(key);
    // The record is tied to the time of the failure. Asked at second 0, the same failure gives
    // false at second 5 without another retest and true at second 16; a newer failure starts a new
    // record.
    if (it != records_.end() && it->second.failed == h.back().first) return now - it->second.asked >= std::chrono::seconds(15);
    records_[key] = Record{h.back().first, now};
  }
  // Called after the lock is released, so the callback does not run while mu_ is held.
  if (retest) retest();
  return false;
}

}  // namespace zorel::app

#include "mcp/cli_server.h"
#include "provider/usage.h"

namespace zorel::app {

// out must already hold its routes, takeover status and any notes in More, since they are read
// here. Groups are marked before judgeAll runs because it picks its broken list from Broken.
void judge(App& a, Snapshot& out, const settings::Settings& s, const core::Status& cs, bool on,
           const std::vector<provider::Provider>& providers, std::optional<SwitchNotice> notice, NodeSource* nodes) {
  ListedNodes listed(out.Nodes);
  NodeSource& all = nodes ? *nodes : listed;
  for (auto& r : out.Routes) {
    if (r.Direct || !r.Policy) continue;
    // A group that follows another one is judged through that one.
    bool follows = r.Policy->Follow && !r.Policy->Direct && !r.Locked && r.ID != "direct" && r.ID != "reject" &&
                   r.ID != "default";
    if (follows) continue;
    r.Broken = brokenWhy(all, r.ID, *r.Policy);
    // Applies to a locked group that brokenWhy passed, and needs a failed test on every node: a
    // single untested node keeps the group from being marked.
    if (r.Broken.empty() && r.Locked && !all.empty() && !all.any([&](const NodeView& n) {
          auto t = TestOn(n, r.ID);
          return !(t.Tested && t.Delay <= 0);
        }))
      r.Broken = "all";
  }
  JudgeInput in;
  in.on = on;
  in.container = mcp::inContainer();
  in.coreState = cs.state;
  in.coreError = cs.error;
  in.mode = s.Mode;
  in.notice = std::move(notice);
  in.takeover = a.services().takeover->issues(s, cs, out.Takeover);
  in.dns = a.services().takeover->dnsIssue(s, cs);
  // Copied before More is cleared below; judgeAll puts these notes back in their place among the
  // issues.
  in.more = out.More;
  SysTime now = std::chrono::system_clock::now();
  for (const auto& p : providers) {
    if (!p.Enabled || !p.Usage) continue;
    RenewFacts f;
    f.name = p.Name;
    f.warn = provider::Warn(p.Usage, now);
    if (f.warn.empty()) continue;
    auto text = provider::Reminder(p.Name, f.warn, *p.Usage, now);
    f.title = text.title;
    f.advice = text.advice;
    f.site = a.providers().Site(p);
    in.providers.push_back(std::move(f));
  }
  in.providerTitle = [&providers](const std::string& id) {
    for (const auto& p : providers)
      if (p.ID == id) return p.Name;
    return id;
  };
  // The reference to the app is used while judgeAll runs. The task started below may outlive this
  // call, so it holds its own copies of the node, URL and lifetime context.
  in.failureSure = [&a](const std::string& node, const std::string& url) {
    mihomo::Proxy proxy;
    if (auto all = a.proxiesNow(); all->count(node)) proxy = all->at(node);
    std::vector<std::pair<SysTime, int64_t>> history;
    for (const auto& h : proxy.ResultsFor(url)) history.emplace_back(h.time, h.delay);
    auto tests = a.services().tests;
    Context life = a.lifetime();
    return a.rechecks().failureSure(history, proxy.type == "Tailscale", node, url, std::chrono::steady_clock::now(),
                                      [&a, tests, life, node, url] {
                                        a.go([tests, life, node, url] { tests->testNow(life, {speed::Target{node, url}}); });
                                      });
  };
  auto [state, issues] = judgeAll(in, out);
  out.State = state;
  out.More.clear();
  if (issues.empty()) return;
  out.FirstIssue = issues.front();
  out.More.assign(issues.begin() + 1, issues.end());
}

}  // namespace zorel::app
