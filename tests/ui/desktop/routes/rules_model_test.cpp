#include <gtest/gtest.h>

#include <algorithm>

#include "base/time.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "routes/user_rule.h"
#include "settings/settings.h"
#include "ui/desktop/routes/rules_model.h"
#include "ui/desktop/routes/send_via.h"

namespace zorel::ui {
namespace {

namespace rm = rulesview;

struct En {
  En() { i18n::Set("en"); }
};

routes::Rule rule(const std::string& kind, const std::string& value, bool builtin = false) {
  routes::UserRule u{kind, value, "", "", false};
  return routes::Rule{u.Mihomo(), kind, value, builtin};
}

routes::Service svc(const std::string& id, std::vector<routes::Rule> rules, bool mine = false,
                    const std::string& source = "", bool builtin = false) {
  routes::Service s;
  s.ID = id;
  s.Name = id;
  s.Group = "g";
  s.Mine = mine;
  s.Source = source;
  s.Builtin = builtin;
  s.Rules = std::move(rules);
  return s;
}

std::vector<std::string> ids(const std::vector<routes::Service>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.ID);
  return out;
}

TEST(RulesServices, OrderCountAndSummaries) {
  En en;
  struct Case {
    std::string name, group;
    std::vector<routes::Service> services;
    std::vector<std::string> order;
    int listed;
  };
  std::vector<Case> cases = {
      {"own rules with rules come first, sets before the rest",
       "g",
       {svc("custom", {}), svc("set", {}, false, "https://h/x.yaml"), svc("mine", {rule("domain", "a.com")}, true)},
       {"mine", "set", "custom"},
       3},
      {"empty own rules come last and are not counted",
       "g",
       {svc("mine", {}, true), svc("b", {}), svc("a", {}, false, "", true)},
       {"b", "a", "mine"},
       2},
      {"default drops empty own rules",
       "default",
       {svc("mine", {}, true), svc("c", {})},
       {"c"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    routes::Route r;
    r.ID = c.group;
    r.Services = c.services;
    auto list = rm::serviceList(r, rm::ownFirst(r));
    EXPECT_EQ(ids(list), c.order);
    EXPECT_EQ(rm::servicesListed(c.services), c.listed);
  }
  EXPECT_EQ(rm::servicesHead(2), "Services · 2");

  Json sets = Json::object();
  sets["ok"] = {{"count", 120}, {"updatedAt", "2026-01-01T00:00:00Z"}};
  SysTime seen = *ParseRFC3339("2026-01-01T00:03:05Z");
  sets["bad"] = {{"count", 3}, {"error", "boom"}};
  sets["one"] = {{"count", 1}};
  routes::Service off = svc("off", {rule("domain", "a.com")});
  off.Off = true;
  routes::Service setOff = svc("ok", {}, false, "https://u:tok@rules.example:8443/x.yaml?k=v");
  setOff.Off = true;
  struct Sum {
    std::string name;
    routes::Service s;
    rm::RowSummary want;
  } sums[] = {
      {"three live rules", svc("x", {rule("suffix", "example.org"), rule("domain", "example.com"), rule("keyword", "shop")}),
       {"3 rules · *.example.org, example.com and more", false}},
      {"one rule: the same words as for more", svc("x", {rule("domain", "example.com")}), {"1 rules · example.com", false}},
      {"no rules", svc("x", {}), {"No rules yet", false}},
      {"switched off", off, {"Off: its traffic goes back to Other", false}},
      {"a rule set: host and port only", svc("ok", {}, false, "https://u:tok@rules.example:8443/x.yaml?k=v"),
       {"120 rules · updated 3 min ago · rules.example:8443", false}},
      {"a rule set of one rule, never read", svc("one", {}, false, "https://h/x"), {"1 rules · updated — · h", false}},
      {"a rule set whose update failed", svc("bad", {}, false, "https://h/x"),
       {"Update failed; still using the last rules", true}},
      {"a rule set without its copy", svc("gone", {}, false, "https://h/x"),
       {"The saved copy is gone. Open it and update", true}},
      {"a rule set switched off", setOff, {"Off: these rules no longer apply", false}},
  };
  for (const auto& c : sums) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rm::rowSummary(c.s, sets, seen), c.want);
  }
}

TEST(RulesServices, RuleNamesTagOnlyClashesOfOtherKinds) {
  En en;
  struct Case {
    std::string name;
    std::vector<routes::Rule> rules;
    std::vector<std::string> want;
  } cases[] = {
      {"domain and keyword with one value", {rule("domain", "foo.com"), rule("keyword", "foo.com")},
       {"foo.com (This domain only)", "foo.com (Keyword)"}},
      {"suffix beside domain needs no tag", {rule("suffix", "foo.com"), rule("domain", "foo.com")}, {"*.foo.com", "foo.com"}},
      {"case is folded", {rule("domain", "Foo.com"), rule("keyword", "foo.COM")},
       {"Foo.com (This domain only)", "foo.COM (Keyword)"}},
      {"the same kind is never told apart", {rule("keyword", "a"), rule("keyword", "A")}, {"a", "A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rm::ruleNames(c.rules), c.want);
  }
}

TEST(RulesKinds, PickerListsNineAndResetsOthers) {
  En en;
  EXPECT_EQ(rm::routeKindLabels(),
            (std::vector<std::string>{"Detect", "Domain and subdomains", "This domain only", "Keyword", "IP range",
                                      "GeoSite list", "GeoIP list", "Port", "App"}));
  struct Case {
    std::string word, offered, label;
  } cases[] = {{"", "", "Detect"}, {"port", "port", "Port"}, {"bogus", "", "Detect"}, {"app", "app", "App"}};
  for (const auto& c : cases) {
    EXPECT_EQ(rm::offeredKind(c.word), c.offered) << c.word;
    EXPECT_EQ(rm::kindLabel(c.word), c.label) << c.word;
  }
  struct Src {
    routes::Service s;
    std::string label;
  } srcs[] = {{svc("b", {}, true, "https://x", true), "Built-in"},
              {svc("s", {}, false, "https://x"), "Rule set"},
              {svc("m", {}, true), "Rules you added in Activity"},
              {svc("c", {}), "Custom"}};
  for (const auto& c : srcs) EXPECT_EQ(rm::serviceSource(c.s).label, c.label);
}

TEST(RulesAdd, HintsAndRefusals) {
  En en;
  routes::Service s = svc("svc-1", {});
  struct Case {
    std::string name;
    rm::AddInput in;
    std::string hint;
    bool emph, canAdd, resolveOffered, resolveNote;
  };
  auto in = [](std::string kind, std::string text, bool resolve = false) {
    rm::AddInput i;
    i.kind = std::move(kind);
    i.rule = std::move(text);
    i.resolve = resolve;
    return i;
  };
  rm::AddInput refused = in("", "a.com");
  refused.ruleErr = "That rule is already in this service";
  rm::AddInput added = in("", "");
  added.addedWord = "Never matches: x. For it to, drag this group up.";
  rm::AddInput apps = in("app", "");
  apps.apps = {"firefox", "curl"};
  rm::AddInput noProc = in("app", "");
  noProc.findProcessOff = true;
  std::vector<Case> cases = {
      {"blanks only", in("", "   "), "A pasted link works too: the domain is taken from it. So does a rule as mihomo writes it, as GEOSITE,youtube.", false, false, false, false},
      {"blank port shows its note", in("port", " "), rm::portKindNote(), false, false, false, false},
      {"blank geoip shows its note", in("geoip", ""), rm::geoKindNote("geoip"), false, false, true, false},
      {"443 is refused", in("", "443"), "", true, false, false, false},
      {"53 is refused", in("port", "53"), "", true, false, false, false},
      {"8080 is a port", in("", "8080"), "Will add: Port 8080 · Port", false, true, false, false},
      {"an IP-CIDR line without no-resolve resolves", in("", "IP-CIDR,10.0.0.0/8"), "Will add: 10.0.0.0/8 · IP range · Resolve to match", false, true, true, true},
      {"with no-resolve it waits for the tick", in("", "IP-CIDR,10.0.0.0/8,no-resolve"), "Will add: 10.0.0.0/8 · IP range", false, true, true, false},
      {"ticked", in("", "IP-CIDR,10.0.0.0/8,no-resolve", true), "Will add: 10.0.0.0/8 · IP range · Resolve to match", false, true, true, true},
      {"example.com as an IP", in("ip", "example.com"), "", true, false, true, false},
      {"a link gives its host", in("", "https://www.example.org/path?q=1"), "Will add: *.www.example.org · Domain and subdomains", false, true, false, false},
      {"the refusal of the last add", refused, "That rule is already in this service", true, true, false, false},
      {"the warning after an add", added, "Never matches: x. For it to, drag this group up.", true, false, false, false},
      {"chosen apps", apps, "Will add: firefox, curl · App", false, true, false, false},
      {"process matching off", noProc, "", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rm::AddView v = rm::addView(c.in, s);
    if (!c.hint.empty()) { EXPECT_EQ(v.hint, c.hint); }
    EXPECT_FALSE(v.hint.empty());
    EXPECT_EQ(v.emph, c.emph) << v.hint;
    EXPECT_EQ(v.canAdd, c.canAdd);
    EXPECT_EQ(v.resolveOffered, c.resolveOffered);
    EXPECT_EQ(v.showResolveNote, c.resolveNote);
    EXPECT_EQ(v.strong, !c.emph && v.hint.rfind("Will add", 0) == 0);
  }
  // The port refusals name the port.
  EXPECT_NE(rm::addView(in("", "8000-9000, 443"), s).hint.find("443"), std::string::npos);
  EXPECT_NE(rm::addView(in("ip", "example.com"), s).hint.find("example.com"), std::string::npos);
  // A custom service files the rule under its id; the own-rules service leaves it empty.
  EXPECT_EQ(rm::addView(in("", "a.com"), s).parsed->Service, "svc-1");
  EXPECT_EQ(rm::addView(in("", "a.com"), svc("m", {}, true)).parsed->Service, "");
}

TEST(RulesAdd, ConflictAndMoveKeepTheRulesOrder) {
  En en;
  settings::Settings st;
  std::string a = st.Routing.AddService(st.Rules, "ai", "Work");
  std::string b = st.Routing.AddService(st.Rules, "ai", "Play");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  st.Rules = {{"suffix", "one.com", "ai", a, false}, {"suffix", "two.com", "ai", a, false},
              {"suffix", "three.com", "ai", a, false}};
  auto built = routes::Build(st.Routing, st.Rules);
  auto parse = [&](const std::string& text, const std::string& service) {
    auto r = routes::ParseRule("", text, "ai");
    r->Service = service;
    return *r;
  };
  struct Case {
    std::string name, text, service;
    rm::AddOutcome::Kind kind;
  } cases[] = {{"new rule", "four.com", b, rm::AddOutcome::Add},
               {"already in this service", "two.com", a, rm::AddOutcome::Here},
               {"held by another service", "two.com", b, rm::AddOutcome::Conflict}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = rm::addOutcome(built, c.service, parse(c.text, c.service));
    EXPECT_EQ(o.kind, c.kind);
    if (c.kind == rm::AddOutcome::Conflict) {
      ASSERT_TRUE(o.holder);
      EXPECT_EQ(o.holder->ID, a);
      EXPECT_EQ(rm::conflictText(parse(c.text, c.service), "AI", *o.holder),
                parse(c.text, c.service).Describe() + " is already in AI / Work; a rule belongs to one service.");
    }
  }
  // "Move it here" replaces the entry in place: same length, same order.
  auto moved = routes::Upsert(st.Rules, parse("two.com", b));
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[1].Value, "two.com");
  EXPECT_EQ(moved[1].Service, b);
  EXPECT_EQ(moved[0].Value, "one.com");
  EXPECT_EQ(moved[2].Value, "three.com");
}

TEST(RulesEdit, RefusalsNotesAndTheResolveFlag) {
  En en;
  settings::Settings st;
  std::string a = st.Routing.AddService(st.Rules, "ai", "Work");
  std::string b = st.Routing.AddService(st.Rules, "ai", "Play");
  st.Rules = {{"suffix", "one.com", "ai", a, false}, {"suffix", "two.com", "ai", a, false},
              {"suffix", "else.com", "ai", b, false}, {"ip", "10.0.0.0/8", "ai", a, true}};
  auto built = routes::Build(st.Routing, st.Rules);
  routes::Service own;
  for (const auto& r : built)
    for (const auto& s : r.Services)
      if (s.ID == a) own = s;
  auto name = [](const std::string&) { return std::string("AI"); };
  struct Case {
    std::string name;
    rm::EditInput in;
    std::string refusal;
    bool canSave, resolve;
    std::string note;
  };
  std::vector<Case> cases = {
      {"value of another rule here", {"two.com", "", "ai", "", st.Rules[0]}, "That rule is already in this service", true, false, "Will save: two.com · Domain and subdomains"},
      {"value held by another service", {"else.com", "", "ai", "", st.Rules[0]}, "is already in AI / Play", true, false, ""},
      {"only the group changes: no search", {"one.com", "", "direct", "", st.Rules[0]}, "", true, false, ""},
      {"IP to another IP keeps resolving", {"192.168.0.0/16", "ip", "ai", "", st.Rules[3]}, "", true, true, ""},
      {"IP to a domain drops it", {"x.com", "", "ai", "", st.Rules[3]}, "", true, false, ""},
      {"a value that does not parse", {"example.com", "ip", "ai", "", st.Rules[3]}, "", false, false, ""},
      {"blank", {"  ", "", "ai", "", st.Rules[0]}, "", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rm::EditView v = rm::editView(c.in);
    EXPECT_EQ(v.canSave, c.canSave);
    if (!c.note.empty()) { EXPECT_EQ(v.note, c.note); }
    if (!v.parsed) {
      EXPECT_EQ(v.inError, v.hasText);
      continue;
    }
    EXPECT_EQ(v.parsed->Resolve, c.resolve);
    std::string r = rm::editRefusal(built, own, c.in.old, *v.parsed, name);
    if (c.refusal.empty()) EXPECT_EQ(r, "");
    else EXPECT_NE(r.find(c.refusal), std::string::npos) << r;
  }
  // A refusal kept in the dialog wins over everything else.
  rm::EditView v = rm::editView({"x.com", "", "ai", "boom", st.Rules[0]});
  EXPECT_EQ(v.note, "boom");
  EXPECT_TRUE(v.noteErr);
  EXPECT_TRUE(v.inError);
  // The group choices end with "default" only when it is the current group.
  auto [titles, gids] = rm::groupChoices(built, "ai");
  EXPECT_EQ(std::count(gids.begin(), gids.end(), "default"), 0);
  EXPECT_EQ(rm::groupChoices(built, "default").second.back(), "default");
}

TEST(RulesOrder, HiddenRulesBannerAndNotes) {
  En en;
  struct Case {
    int hidden;
    size_t links;
    std::string more;
  } cases[] = {{0, 0, ""}, {3, 3, ""}, {5, 3, "2 more"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    settings::Settings st;
    // A first group's keyword rule takes the later group's domains.
    std::vector<std::string> order = st.Routing.MovableOrder();
    ASSERT_GE(order.size(), 2u);
    st.Rules.push_back({"keyword", "shadow", order[0], "", false});
    for (int i = 0; i < c.hidden; ++i)
      st.Rules.push_back({"domain", "shadow" + std::to_string(i) + ".com", order[1], "", false});
    auto built = routes::Build(st.Routing, st.Rules);
    auto o = rm::orderOf(built, {}, nullptr);
    EXPECT_EQ(o.hidden.size(), size_t(c.hidden));
    auto b = rm::hiddenBanner(o, built, [](const std::string& id) { return "G-" + id; });
    EXPECT_EQ(b.links.size(), c.links);
    EXPECT_EQ(b.more, c.more);
    EXPECT_EQ(b.head.empty(), c.hidden == 0);
    if (c.hidden) {
      EXPECT_EQ(b.links[0].shown, "shadow0.com");
      EXPECT_EQ(b.links[0].tail.find("Never matches"), std::string::npos);  // the lead is dropped
      EXPECT_EQ(b.links[0].group, order[1]);
      // The rule's own note, and the warning after adding it.
      for (const auto& r : built)
        for (const auto& s : r.Services)
          for (const auto& l : s.Rules)
            if (l.Value == "shadow0.com") {
              auto n = rm::ruleOrderNote(o, s, l, built);
              EXPECT_TRUE(n.strong);
              EXPECT_EQ(n.text.rfind("Never matches", 0), 0u);
              std::string added = routes::ShadowKey(s.ID, l.Text);
              EXPECT_NE(rm::addedWord(o, added, built).find("drag this group up"), std::string::npos);
              routes::Service off = s;
              off.Off = true;
              EXPECT_EQ(rm::ruleOrderNote(o, off, l, built).text, "");
            }
    }
  }
}

// A rule that the developer-network overlay already keeps goes ahead of the routes: it is
// listed as ahead, never as hidden behind an earlier group, and its note says why.
TEST(RulesOrder, RulesInsideDeveloperNetworksGoAhead) {
  En en;
  settings::Settings st;
  std::vector<std::string> order = st.Routing.MovableOrder();
  ASSERT_GE(order.size(), 2u);
  // The first group's keyword takes the later group's domain in the plain order.
  st.Rules.push_back({"keyword", "printer", order[0], "", false});
  st.Rules.push_back({"domain", "printer.lan", order[1], "", false});
  auto built = routes::Build(st.Routing, st.Rules);
  devnet::Overlay lan = devnet::Compile({}, {}, {}, devnet::Env{});
  ASSERT_TRUE(lan.Covers("DOMAIN,printer.lan"));
  struct Case {
    std::string name;
    devnet::Overlay dev;
    size_t ahead, hidden;
    std::string note;
    bool strong;
  } cases[] = {
      {"no overlay: hidden behind the keyword", {}, 0, 1, "Never matches", true},
      {"inside the overlay: ahead, not hidden", lan, 1, 0, "Inside Developer networks, so it goes before them", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = rm::orderOf(built, c.dev, nullptr);
    EXPECT_EQ(o.ahead.size(), c.ahead);
    EXPECT_EQ(o.hidden.size(), c.hidden);
    if (c.ahead) {
      EXPECT_EQ(o.ahead[0].rule.Value, "printer.lan");
      EXPECT_EQ(o.ahead[0].group, order[1]);
    }
    bool seen = false;
    for (const auto& r : built)
      for (const auto& s : r.Services)
        for (const auto& l : s.Rules)
          if (l.Value == "printer.lan") {
            seen = true;
            auto n = rm::ruleOrderNote(o, s, l, built);
            EXPECT_EQ(n.text.rfind(c.note, 0), 0u) << n.text;
            EXPECT_EQ(n.strong, c.strong);
          }
    EXPECT_TRUE(seen);
  }
}

// The exceptions of a service are named with "*." and joined in each language's way.
TEST(RulesOrder, ExceptNoteJoinsTheExceptions) {
  En en;
  struct Case {
    std::string lang;
    std::vector<std::string> except;
    std::string want;
  } cases[] = {
      {"en", {}, ""},
      {"en", {"a.com"}, "Except *.a.com, which go to Other instead (Google Play downloads apps from them)."},
      {"en", {"a.com", "b.net"}, "Except *.a.com, *.b.net, which go to Other instead (Google Play downloads apps from them)."},
      {"zh", {"a.com", "b.net"}, "例外：*.a.com、*.b.net 不走这里，交给「其他流量」（Google Play 下载应用用到它们）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang + " " + std::to_string(c.except.size()));
    i18n::Set(c.lang);
    routes::Service s;
    s.Except = c.except;
    EXPECT_EQ(rm::exceptNote(s), c.want);
  }
  i18n::Set("en");
}

TEST(RulesTester, Answers) {
  En en;
  settings::Settings st;
  std::vector<std::string> order = st.Routing.MovableOrder();
  ASSERT_GE(order.size(), 2u);
  std::string g = order[0];
  // The resolving IP rule stands before the keyword rule of the later group.
  st.Rules = {{"suffix", "example.org", g, "", false}, {"ip", "10.0.0.0/8", g, "", true},
              {"port", "8443", g, "", false}, {"keyword", "unknown", order[1], "", false}};
  auto built = routes::Build(st.Routing, st.Rules);
  auto view = [&](const std::string& id) {
    app::RouteView v;
    v.ID = id;
    v.Name = "Name-" + id;
    return v;
  };
  auto exitWord = [](const app::RouteView& v) { return "exit-" + v.ID; };
  app::ConnView live;
  live.c.Host = "resolved.net";
  live.c.Rule = "GeoIP";
  live.c.Payload = "CN";
  live.Route = "direct";
  devnet::Overlay dev;
  struct Case {
    std::string name, text, mode;
    rm::Answer::Kind kind;
    std::string text2;
    std::string group;
  };
  std::vector<Case> cases = {
      {"blank", "   ", "rule", rm::Answer::None, "", ""},
      {"bad port", "example.org:70000", "rule", rm::Answer::Line, "Can't read it", ""},
      {"a sure rule gives the button", "www.example.org", "rule", rm::Answer::See, "exit-" + g, g},
      {"a sure rule wins over global mode", "www.example.org", "global", rm::Answer::See, "exit-" + g, g},
      {"an address is never unsure", "10.1.2.3", "rule", rm::Answer::See, "exit-" + g, g},
      {"a port alone", ":8443", "rule", rm::Answer::See, "exit-" + g, g},
      {"a name behind a resolving rule", "unknown.net", "rule", rm::Answer::Line, "Depends on DNS result", ""},
      {"direct mode", "unknown.net", "direct", rm::Answer::Line, "Direct", ""},
      {"global mode", "unknown.net", "global", rm::Answer::Line, "exit-default", ""},
      {"a live connection decides", "resolved.net", "rule", rm::Answer::See, "exit-direct", "direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = rm::explainTyped(c.text, built, st.Rules, dev, nullptr);
    auto a = rm::testerAnswer(e, c.mode, {live}, built, view, exitWord);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.text, c.text2);
    EXPECT_EQ(a.group, c.group);
    if (c.kind == rm::Answer::See && c.name != "a live connection decides") {
      EXPECT_FALSE(a.service.empty());
      EXPECT_EQ(a.access, "View Name-" + c.group + ": exit-" + c.group);
    }
  }
  // A name no rule takes falls back to the default group.
  st.Rules.erase(st.Rules.begin() + 1);
  built = routes::Build(st.Routing, st.Rules);
  auto a = rm::testerAnswer(rm::explainTyped("nowhere.net", built, st.Rules, dev, nullptr), "rule", {}, built, view, exitWord);
  EXPECT_EQ(a.kind, rm::Answer::Line);
  EXPECT_EQ(a.text, "Fallback: Name-default");
  EXPECT_NE(a.tip.find("Current exit: exit-default"), std::string::npos);
  // Developer networks take what their overlay keeps, in any mode.
  rm::Explanation d;
  d.empty = false;
  d.host = "corp.internal";
  d.devTaken = true;
  d.devRule = "DOMAIN-SUFFIX,internal";
  d.devTarget = "DIRECT";
  a = rm::testerAnswer(d, "global", {}, built, view, exitWord);
  EXPECT_EQ(a.kind, rm::Answer::Dev);
  EXPECT_EQ(a.text, "Direct");
  EXPECT_EQ(a.tip, "Developer networks / DOMAIN-SUFFIX,internal → Direct");
}

TEST(RulesSets, LinksShowNoSecrets) {
  En en;
  struct Case {
    std::string source, where, masked;
  } cases[] = {
      {"https://user:token@rules.example:8443/a/b.yaml?key=s3cret&x=1#rules=domain",
       "rules.example:8443", "https://•••@rules.example:8443/a/b.yaml?key=•••&x=•••#rules=domain"},
      {"https://rules.example/list.txt", "rules.example", "https://rules.example/list.txt"},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"/home/me/rules.yaml", "Local file", "/home/me/rules.yaml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rm::ruleSetWhere(c.source), c.where);
    EXPECT_EQ(rm::maskedSource(c.source), c.masked);
    EXPECT_EQ(rm::maskedSource(c.source).find("token"), std::string::npos);
    EXPECT_EQ(rm::maskedSource(c.source).find("s3cret"), std::string::npos);
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

app::ConnView conn(std::string host, std::string ip, std::string process, std::string route, std::string rule = "",
                   std::string payload = "") {
  app::ConnView c;
  c.c.Host = std::move(host);
  c.c.IP = std::move(ip);
  c.c.Process = std::move(process);
  c.c.Rule = std::move(rule);
  c.c.Payload = std::move(payload);
  c.Route = std::move(route);
  return c;
}

TEST(SendVia, MenuFromOneConnection) {
  i18n::Set("en");
  app::Snapshot snap;
  app::RouteView a, d, r, gone;
  a.ID = "ai";
  a.Name = "AI";
  a.Node = "n1";
  d.ID = "direct";
  d.Name = "Direct group";
  d.Direct = true;
  r.ID = "reject";
  r.Name = "Block";
  r.Direct = r.Reject = true;
  gone.ID = "x";
  gone.Name = "X";
  gone.Node = "missing";
  snap.Routes = {a, d, r, gone};
  app::NodeView n;
  n.Name = "n1";
  n.Display = "Tokyo 1";
  snap.Nodes = {n};
  settings::Settings s;
  s.Rules = {{"suffix", "example.com", "ai", "", false}};
  snap.Settings = s;
  auto keys = [](const std::vector<sendvia::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.separator ? "-" : i.key.empty() ? i.label : i.key);
    return out;
  };
  struct Case {
    std::string name;
    app::ConnView c;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing to go by", conn("", "", "", ""), {"This connection has no domain or IP"}},
      {"a bare site: no host item; no process",
       conn("example.org", "", "", ""),
       {"header", "site-ai", "site-direct", "site-reject", "site-x", "-", "manage"}},
      {"a subdomain, a program and the rule that routed it",
       conn("WWW.Example.com", "", "/usr/bin/curl", "ai", "DomainSuffix", "example.com"),
       {"", "site-ai", "site-direct", "site-reject", "site-x", "-", "only-host", "-", "all-app", "-", "remove-rule", "-",
        "manage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = sendvia::menu(c.c, snap, false);
    auto got = keys(m);
    // The first entry is the disabled header (or the only, disabled, note).
    EXPECT_TRUE(m[0].disabled);
    EXPECT_EQ(got.size(), c.want.size());
    for (size_t i = 1; i < std::min(got.size(), c.want.size()); ++i) EXPECT_EQ(got[i], c.want[i]) << i;
  }
  auto m = sendvia::menu(conn("WWW.Example.com", "", "/usr/bin/curl", "ai", "DomainSuffix", "example.com"), snap, true);
  // Trailing words: the node's name, the no-node words, a dash for a missing node.
  EXPECT_EQ(m[1].trailing, "Tokyo 1");
  EXPECT_TRUE(m[1].checked);
  EXPECT_EQ(m[2].trailing, "Direct");
  EXPECT_EQ(m[3].trailing, "Blocked");
  EXPECT_EQ(m[4].trailing, "—");
  // The host rule is lower-cased, its label as received; the program by its name.
  EXPECT_EQ(m[6].label, "Only WWW.Example.com via…");
  EXPECT_EQ(m[6].children[0].add->Value, "www.example.com");
  EXPECT_EQ(m[6].children[0].add->Kind, "domain");
  EXPECT_EQ(m[8].children[0].add->Value, "curl");
  EXPECT_TRUE(m[9].disabled);  // the apps-unknown note
  // A connection without a group opens the default group's own rules.
  EXPECT_EQ(sendvia::menu(conn("a.example.org", "", "", ""), snap, false).back().open, "default");
  // The toast.
  routes::UserRule u{"suffix", "example.com", "ai", "", false};
  EXPECT_EQ(sendvia::ruleToast(false, 0, u, "AI"), u.Describe() + " now goes by AI");
  EXPECT_EQ(sendvia::ruleToast(false, 3, u, "AI"),
            u.Describe() + " now goes by AI; 3 old connections closed, they reconnect the new way");
  EXPECT_EQ(sendvia::ruleToast(true, 0, u, "AI"), "Rule removed: " + u.Describe());
}

// A connection known only by its address gets an address rule (or the reason it can't); a
// process that gives no valid program name offers no program submenu; a connection routed by
// something other than a user rule has nothing to remove, and a rule whose group is gone names
// the group by its id.
TEST(SendVia, AddressesProgramsAndTheRuleToRemove) {
  i18n::Set("en");
  app::Snapshot snap;
  app::RouteView a;
  a.ID = "ai";
  a.Name = "AI";
  snap.Routes = {a};
  settings::Settings s;
  s.Rules = {{"suffix", "example.com", "gone-id", "", false}};
  snap.Settings = s;
  auto has = [](const std::vector<sendvia::Item>& m, const std::string& key) {
    return std::any_of(m.begin(), m.end(), [&](const sendvia::Item& i) { return i.key == key; });
  };
  // By address.
  auto byIP = sendvia::menu(conn("", "203.0.113.7", "", "ai"), snap, false);
  ASSERT_GE(byIP.size(), 2u);
  EXPECT_EQ(byIP[1].add->Kind, "ip");
  EXPECT_EQ(byIP[0].label, "Send " + byIP[1].add->Describe() + " via:");
  EXPECT_TRUE(byIP[1].checked);
  EXPECT_FALSE(has(byIP, "only-host"));
  auto bad = sendvia::menu(conn("", "not an address", "", ""), snap, false);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(bad[0].disabled);
  EXPECT_FALSE(bad[0].label.empty());
  // Programs.
  struct {
    std::string process;
    bool offered;
  } programs[] = {{"/opt/My Tools/tool", true}, {"", false},           {"/usr/bin/..", false},
                  {"/usr/bin/a,b", false},      {"/usr/bin/a\x01" "b", false}, {"/usr/bin/" + std::string(256, 'x'), false}};
  for (const auto& c : programs) {
    SCOPED_TRACE(c.process);
    auto m = sendvia::menu(conn("example.org", "", c.process, ""), snap, true);
    EXPECT_EQ(has(m, "all-app"), c.offered);
    // The apps-unknown note goes with the program submenu.
    EXPECT_EQ(std::any_of(m.begin(), m.end(), [](const sendvia::Item& i) { return i.label.find("can't tell which app") != std::string::npos; }),
              c.offered);
  }
  // Routed by a rule set or a built-in rule: nothing to remove.
  EXPECT_FALSE(has(sendvia::menu(conn("a.example.org", "", "", "ai", "GeoSite", "cn"), snap, false), "remove-rule"));
  // Routed by the user's rule whose group has gone: the id stands in for the name.
  auto mine = sendvia::menu(conn("a.example.com", "", "", "ai", "DomainSuffix", "example.com"), snap, false);
  auto rm = std::find_if(mine.begin(), mine.end(), [](const sendvia::Item& i) { return i.key == "remove-rule"; });
  ASSERT_NE(rm, mine.end());
  EXPECT_TRUE(rm->danger);
  EXPECT_EQ(rm->sub, rm->remove->Describe() + " → gone-id");
  EXPECT_EQ(sendvia::routeName(snap, "gone-id"), "gone-id");
}

TEST(ImportedDNS, SkippedLineAndToast) {
  En en;
  struct Case {
    std::vector<std::string> skipped;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"a", "b", "c", "d"}, "4 entries can't be held and are skipped: a, b, c, d"},
      {{"a", "b", "c", "d", "e", "f"}, "6 entries can't be held and are skipped: a, b, c, d and more"},
  };
  for (const auto& c : cases) EXPECT_EQ(rm::dnsSkippedLine(c.skipped), c.want);
  EXPECT_EQ(rm::dnsFilledToast({"nameserver", "hosts"}), "Copied nameserver, hosts; change them in Settings › DNS");
  i18n::Set("zh");
  EXPECT_EQ(rm::dnsFilledToast({"nameserver", "hosts"}), "已填入 nameserver、hosts，可以在「设置 › DNS」里修改");
  EXPECT_EQ(rm::dnsSkippedLine({"a", "b", "c", "d", "e"}), "有 5 项填不进去，会跳过：a、b、c、d 等");
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
