/*
 * Turns route groups into proxy groups and one ordered rule list, in which position decides which
 * line wins. templateRouting builds the groups first, then gathers each group's lines with the
 * target exitOf gives them, and finally joins them with the overlay, STUN and device lines. Groups
 * and targets have to agree: a rule may name a group only if the first pass made it. A locked exit
 * changes targets, adds UDP refusals and can replace the mode's usual list.
 */
#include "config/routing.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "base/format.h"
#include "config/patterns.h"
#include "i18n/i18n.h"

namespace zorel::config {

bool fixedGroup(std::string_view id) { return id == "default" || id == "direct" || id == "reject"; }

bool follows(const Route& r) {
  return r.Policy.Follow && !r.Policy.Direct && !r.Locked && !fixedGroup(r.ID);
}

std::string AutoName(std::string_view name) { return std::string(name) + "·自动"; }
std::string BackupName(std::string_view name) { return std::string(name) + "·备用"; }
std::string BackupStepName(std::string_view name, int step) {
  return Sprintf("%s·备用·%d", name, step);
}

namespace {

const Route* findGroup(const std::vector<Route>& groups, std::string_view id) {
  for (const auto& r : groups)
    if (r.ID == id) return &r;
  return nullptr;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::string maskedPrefix(std::string_view prefix) {
  auto slash = prefix.find('/');
  if (slash == std::string_view::npos) return {};
  std::string host(prefix.substr(0, slash));
  auto len = prefix.substr(slash + 1);
  int bits = -1;
  auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
  if (ec != std::errc() || p != len.data() + len.size() || len.empty()) return {};
  std::array<unsigned char, 16> addr{};
  int family = AF_INET, total = 32;
  if (inet_pton(AF_INET, host.c_str(), addr.data()) != 1) {
    if (inet_pton(AF_INET6, host.c_str(), addr.data()) != 1) return {};
    family = AF_INET6;
    total = 128;
  }
  if (bits < 0 || bits > total) return {};
  for (int i = 0; i < total / 8; i++) {
    // The number of leading bits to keep in this byte: for /20, byte 1 keeps 8, byte 2 keeps 4
    // (mask 0xF0) and byte 3 keeps none.
    int keep = std::clamp(bits - i * 8, 0, 8);
    addr[static_cast<size_t>(i)] &= static_cast<unsigned char>(keep == 0 ? 0 : (0xFF << (8 - keep)) & 0xFF);
  }
  char buf[INET6_ADDRSTRLEN];
  if (!inet_ntop(family, addr.data(), buf, sizeof buf)) return {};
  return std::string(buf) + "/" + std::to_string(bits);
}

// The order of the tests matters. The lock comes first, so a locked group is refused while
// guarding, or when it is Direct, whatever its policy says. Groups with a direct policy and
// followers come before the plain Direct test because templateRouting makes a group under their
// name. An unknown id returns found = false, and callers drop the line.
Exit exitOf(const std::vector<Route>& groups, std::string_view id, bool guarding) {
  const Route* r = findGroup(groups, id);
  if (!r) return {};
  if (r->Locked && (guarding || r->Direct)) return {"REJECT", true};
  if (r->Reject) return {"REJECT", true};
  if (r->Policy.Direct && !fixedGroup(r->ID)) return {r->Name, true};
  if (follows(*r)) return {r->Name, true};
  if (r->Direct) return {"DIRECT", true};
  return {r->Name, true};
}

std::vector<std::string> stunLines(const Input& in, const core::Options& o) {
  if (!o.BlockSTUN || !in.TunOn || in.Mode != "rule") return {};
  std::string q;
  // In gateway mode the extra condition exempts traffic whose source lies in the LAN. If StunLAN
  // is absent or does not parse, the three private IPv4 ranges stand in for it.
  if (in.GatewayOn) {
    std::string lan = in.StunLAN ? maskedPrefix(in.StunLAN->Text) : std::string();
    if (!lan.empty()) {
      q = ",(NOT,((SRC-IP-CIDR," + lan + ")))";
    } else {
      q = ",(NOT,((OR,((SRC-IP-CIDR,10.0.0.0/8),(SRC-IP-CIDR,172.16.0.0/12),(SRC-IP-CIDR,192.168.0.0/16)))))";
    }
  }
  std::vector<std::string> out;
  // The first pattern matches a leading label such as "stun1.", the second the same label further
  // inside the name.
  for (std::string_view pattern : {"^stun[0-9]*\\.", "\\.stun[0-9]*\\."})
    out.push_back("AND,((NETWORK,UDP),(DOMAIN-REGEX," + std::string(pattern) +
                  "),(NOT,((GEOSITE,private)))" + q + "),REJECT");
  // These lines come first: an IP rule in them without no-resolve would make the core look
  // up every connection that comes with a name (TCP included) before matching anything.
  for (std::string_view port : {"3478", "5349", "19302-19309"})
    out.push_back("AND,((NETWORK,UDP),(DST-PORT," + std::string(port) +
                  "),(NOT,((OR,((GEOIP,private,no-resolve),(IP-CIDR,100.64.0.0/10,no-resolve)))))" + q +
                  "),REJECT");
  return out;
}

std::vector<std::string> ownRules(const Overlay& ov) {
  std::vector<std::string> out;
  out.reserve(ov.Rules.size());
  for (const auto& r : ov.Rules) out.push_back(withTarget(r.Text, r.Target));
  return out;
}

std::vector<std::string> rulesFor(std::string_view mode, const std::vector<std::string>& front,
                                  const std::vector<std::string>& body, const Overlay& ov,
                                  std::string_view match) {
  std::vector<std::string> out;
  // Outside rule mode, overlay rules shorten the list to themselves and the closing MATCH; front,
  // body and match are then ignored. Without overlay rules the full list is written in each mode.
  if (ov.Rules.empty() || mode == "rule") {
    out.reserve(front.size() + ov.Rules.size() + body.size() + 1);
    append(out, front);
    append(out, ownRules(ov));
    append(out, body);
    out.push_back("MATCH," + std::string(match));
    return out;
  }
  out = ownRules(ov);
  out.push_back(mode == "global" ? "MATCH,GLOBAL" : "MATCH,DIRECT");
  return out;
}

// For each device, writes the held lines narrowed to its address, then a line that sends
// everything else from it to its target. The held lines have to come first, or that last line
// would take their traffic. Refused devices are returned apart so that the caller can place them
// ahead of the whole list. Entries that are not IPv4 addresses, or that name an unknown group, add
// nothing.
DeviceRules deviceRules(const std::vector<heldLine>& held, bool guarding, const Input& in) {
  DeviceRules out;
  auto lockedGroup = [&](std::string_view id) {
    const Route* r = findGroup(in.RouteGroups, id);
    return r && r->Locked;
  };
  for (const auto& d : in.DeviceRoutes) {
    unsigned char addr[4];
    if (inet_pton(AF_INET, d.IP.c_str(), addr) != 1) continue;
    char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, addr, buf, sizeof buf)) continue;
    std::string s = "SRC-IP-CIDR," + std::string(buf) + "/32";
    std::string target = "DIRECT";
    bool devLocked = false;
    if (!d.Route.empty()) {
      Exit e = exitOf(in.RouteGroups, d.Route, guarding);
      if (!e.found) continue;
      target = e.target;
      devLocked = lockedGroup(d.Route);
    }
    if (target == "REJECT") {
      out.refusals.push_back(s + ",REJECT");
      continue;
    }
    for (const auto& h : held) {
      if (h.line.Text.starts_with("PROCESS-")) continue;
      std::string_view text = h.line.Text;
      if (h.line.Resolve) text = withoutNoResolve(text);
      auto c = logicSafe(text);
      if (!c) continue;
      std::string t = h.target;
      // Just the refusing group's and locked groups' lines keep their own target; any other line
      // takes the device's target and is dropped by the next check, because the device's final
      // line already has that effect.
      if (h.line.Route != "reject" && !lockedGroup(h.line.Route)) t = target;
      if (t == target) continue;
      out.lines.push_back("AND,((" + s + "),(" + *c + "))," + t);
      if (h.hold) out.lines.push_back("AND,((" + s + "),(NETWORK,UDP),(" + *c + ")),REJECT");
    }
    out.lines.push_back(s + "," + target);
    if (devLocked) {
      // Stands after the device's target line, so it reaches just the UDP that line did not take.
      if (auto u = udpHold(s)) out.lines.push_back(*u);
    }
  }
  return out;
}

// Works in two passes over the groups. The first makes the proxy groups: a single-member group for
// a direct policy or a follower, otherwise an automatic group, optional backup steps with their
// fallback, and the selectable group that lists them. The second makes the rules. complete
// supplies the provider nodes wherever a group is not limited to particular ones.
Result<Routing> templateRouting(Node& top, const std::vector<std::string>& providers,
                                const MemberCompletion& complete, const Input& in, const core::Options& o) {
  const std::vector<Route>& groups = in.RouteGroups;
  const Route* def = findGroup(groups, "default");
  // Followers and the closing MATCH both point at the default group, so nothing can be built
  // without it.
  if (!def) return Fail(std::string(i18n::T("模板里没有默认路由", "The template has no default route")));

  Routing out;
  for (const auto& r : groups) {
    const std::string& n = r.Name;
    if (r.Policy.Direct && !fixedGroup(r.ID)) {
      Node g = Node::MakeMap();
      g["name"] = n;
      g["type"] = "select";
      g["proxies"] = Node(std::vector<std::string>{"DIRECT"});
      out.groups.push_back(std::move(g));
      continue;
    }
    if (follows(r)) {
      Node g = Node::MakeMap();
      g["name"] = n;
      g["type"] = "select";
      g["proxies"] = Node(std::vector<std::string>{def->Direct ? std::string("DIRECT") : def->Name});
      out.groups.push_back(std::move(g));
      continue;
    }
    bool ownExit = !r.Direct;  // not Direct and (as checked above) not following
    // Direct groups get no proxy group, which is why exitOf answers DIRECT for them instead of a
    // name. The default group under a direct policy is still built.
    if (!ownExit && !(r.ID == "default" && r.Policy.Direct)) continue;

    std::string url = in.TestURL;
    if (auto it = in.GroupURLs.find(r.ID); it != in.GroupURLs.end() && !it->second.empty()) url = it->second;
    std::string expected = Expected(url);
    auto withExpected = [&](Node& g) {
      if (!expected.empty()) g["expected-status"] = expected;
    };
    const std::vector<std::string> reject = {"REJECT"};

    Node autoGroup = Node::MakeMap();
    autoGroup["name"] = AutoName(n);
    autoGroup["type"] = "url-test";
    autoGroup["url"] = url;
    autoGroup["interval"] = o.URLTestInterval;
    autoGroup["tolerance"] = o.URLTestTolerance;
    autoGroup["lazy"] = true;
    withExpected(autoGroup);
    // An entry with an empty list differs from no entry: the first means no node is allowed and
    // yields REJECT, the second leaves the group unrestricted.
    if (auto it = in.ScopedNodes.find(r.ID); it != in.ScopedNodes.end()) {
      if (!it->second.empty() && !providers.empty()) {
        autoGroup["use"] = Node(providers);
        autoGroup["filter"] = exactly(it->second);
        // Gives a locked group a member even when the filter matches no node.
        if (r.Locked) autoGroup["proxies"] = Node(reject);
      } else {
        // No node in scope (or no provider to take them from): a group the core accepts that
        // refuses its traffic.
        autoGroup["proxies"] = Node(reject);
      }
    } else {
      complete(autoGroup, r.Locked ? reject : std::vector<std::string>{});
    }
    out.groups.push_back(std::move(autoGroup));

    bool hasBackup = false;
    if (auto it = in.BackupOrder.find(r.ID); it != in.BackupOrder.end()) {
      hasBackup = true;
      const auto& order = it->second;
      std::vector<std::string> members;
      int step = 0;
      for (const auto& e : order) {
        step++;
        Node m = Node::MakeMap();
        m["name"] = BackupStepName(n, step);
        m["type"] = "select";
        // The entry is a full core node name; what follows its last mark selects the provider,
        // while the filter below matches the entire name.
        auto mark = e.rfind(kNodeMark);
        std::string provider = mark == std::string::npos ? std::string() : e.substr(mark + kNodeMark.size());
        std::string from = ProviderName(provider);
        if (std::find(providers.begin(), providers.end(), from) != providers.end()) {
          m["use"] = Node(std::vector<std::string>{from});
          m["filter"] = exactly({e});
        } else {
          // The node's provider is not in the configuration; naming it would make the core
          // refuse the whole configuration.
          m["proxies"] = Node(reject);
        }
        // A locked step changes from select to url-test and holds REJECT beside its node, so it
        // has a member even if the node is gone.
        if (r.Locked) {
          m["type"] = "url-test";
          m["url"] = url;
          m["interval"] = o.URLTestInterval;
          m["lazy"] = true;
          m["proxies"] = Node(reject);
          withExpected(m);
        }
        members.push_back(BackupStepName(n, step));
        out.groups.push_back(std::move(m));
      }
      Node b = Node::MakeMap();
      b["name"] = BackupName(n);
      b["type"] = "fallback";
      b["url"] = url;
      // Caps the interval at 60: 300 becomes 60, while 30 stays 30.
      b["interval"] = std::min(o.URLTestInterval, 60);
      b["max-failed-times"] = 2;
      b["lazy"] = true;
      withExpected(b);
      b["proxies"] = Node(members.empty() ? reject : members);
      out.groups.push_back(std::move(b));
    }

    Node main = Node::MakeMap();
    main["name"] = n;
    main["type"] = "select";
    std::vector<std::string> members = {AutoName(n)};
    if (hasBackup) members.push_back(BackupName(n));
    complete(main, members);
    out.groups.push_back(std::move(main));
  }

  // The ids that have a provider; lines naming another set are skipped below, as they would refer
  // to a provider that is not written.
  std::set<std::string, std::less<>> ruleSets;
  if (!in.RuleSetRefs.empty()) {
    Node providersNode = Node::MakeMap();
    for (const auto& rs : in.RuleSetRefs) {
      Node p = Node::MakeMap();
      p["type"] = "file";
      p["behavior"] = rs.Behavior;
      p["format"] = "yaml";
      p["path"] = rs.Path;
      providersNode[RuleSetName(rs.ID)] = std::move(p);
      ruleSets.insert(rs.ID);
    }
    top["rule-providers"] = std::move(providersNode);
  }

  bool locks = in.locks();
  bool guard = in.guarding();
  // cut means that locked groups keep their own targets while every unlocked group's line goes to
  // lead. With guard on, locked lines become REJECT and the others DIRECT; in global mode with
  // guard off, locked lines keep their exit and the others go to GLOBAL.
  bool cut = locks && (guard || in.Mode != "rule");
  std::string lead = guard ? "DIRECT" : (in.Mode == "global" ? "GLOBAL" : "DIRECT");

  std::map<std::string_view, const Route*> byID;
  // emplace keeps the first group of a repeated id, in agreement with findGroup. The keys view the
  // ids inside groups.
  for (const auto& r : groups) byID.emplace(r.ID, &r);
  auto lockedGroup = [&](std::string_view id) {
    auto it = byID.find(id);
    return it != byID.end() && it->second->Locked;
  };

  // The default group goes last, so its lines yield to those of every other group.
  std::vector<const Route*> ordered;
  for (const auto& r : groups)
    if (r.ID != "default") ordered.push_back(&r);
  for (const auto& r : groups)
    if (r.ID == "default") ordered.push_back(&r);

  std::vector<std::string> front, body;
  std::vector<heldLine> held;
  std::optional<size_t> insertAt;
  for (const Route* r : ordered) {
    bool heldGroup = r->ID == "reject" || r->Locked;
    // Remembers where the first group that is neither refusing nor locked begins. Device lines are
    // inserted there, so held groups before that point still win over them.
    if (!insertAt && !heldGroup) insertAt = body.size();
    // Lines is asked for one group at a time, so body.size() marks the start of that group's
    // lines.
    for (auto& line : Lines(std::vector<Route>{*r}, in.UserRules)) {
      if (!line.Set.empty() && !ruleSets.contains(line.Set)) continue;
      Exit e = exitOf(groups, line.Route, guard);
      if (!e.found) continue;
      bool locked = lockedGroup(line.Route);
      std::string target = (cut && !locked) ? lead : e.target;
      std::string_view cond = line.Text;
      if (line.Resolve) cond = withoutNoResolve(cond);
      std::string rule = withTarget(cond, target);
      std::optional<std::string> udp;
      if (locked && target != "REJECT") udp = udpHold(cond);
      // A user's own rule that falls inside the overlay must precede the overlay's rules, or they
      // would match first.
      bool toFront = line.Mine && in.Overlay.Covers(line.Text);
      auto& dest = toFront ? front : body;
      dest.push_back(std::move(rule));
      if (udp) dest.push_back(std::move(*udp));
      // Held lines after the insertion point would be hidden by the device lines, so they are
      // recorded for repetition per device. The move has to come last because cond views
      // line.Text.
      if (!toFront && insertAt && heldGroup)
        held.push_back({std::move(line), target, locked && target != "REJECT"});
    }
  }

  if (!cut && in.Mode == "rule") {
    DeviceRules dev = deviceRules(held, guard, in);
    front.insert(front.begin(), dev.refusals.begin(), dev.refusals.end());
    // If every group is held, the device lines go at the end. The index counts positions in body
    // alone, so the insertion must happen before the STUN lines are joined to it.
    size_t at = insertAt ? *insertAt : body.size();
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), dev.lines.begin(), dev.lines.end());
  }

  std::vector<std::string> stun = stunLines(in, o);
  // Does not go through rulesFor, which outside rule mode would drop the locked groups' lines as
  // soon as the overlay has rules.
  if (cut) {
    out.rules = front;
    append(out.rules, ownRules(in.Overlay));
    append(out.rules, stun);
    append(out.rules, body);
    out.rules.push_back("MATCH," + lead);
  } else {
    std::vector<std::string> all = std::move(stun);
    append(all, body);
    out.rules = rulesFor(in.Mode, front, all, in.Overlay, def->Direct ? std::string("DIRECT") : def->Name);
  }
  return out;
}

}  // namespace zorel::config
