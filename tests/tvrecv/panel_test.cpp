// The phone settings panel over a fake controller that records every call.
#include "tvrecv/panel.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::tvrecv {
namespace {

// Stands in for the controller: it holds the state the panel reads and counts each operation the
// panel calls. A test can therefore tell a form refused by the panel, where the counter stays put,
// from one the controller refused.
struct Fake {
  settings::Settings s = settings::Defaults();
  app::Snapshot snap;
  std::vector<routes::Route> routes;
  int updates = 0, links = 0, renames = 0, ruleCalls = 0, fetches = 0, imports = 0;
  std::vector<routes::UserRule> added;
  std::vector<std::string> fetched;
  // The answer of every addLink call. The call is counted before this is returned, so a failed
  // adding still raises links.
  Status linkResult = Ok();
  // A whole configuration with targets, until a target is named.
  bool wholeConfig = false;
  // A rule the controller refuses (a change holding it is refused whole).
  std::string refuseRule;

  // The callbacks hold a pointer to this object, so it must stay where it is and outlive every
  // panel made from the returned host.
  PanelHost host() {
    PanelHost h;
    h.settings = [this] { return s; };
    h.snapshot = [this] { return snap; };
    h.routes = [this] { return routes; };
    // The edit is applied to the stored settings at once, so the next read sees it. Counting calls
    // also catches a save that would write back the same values.
    h.updateSettings = [this](const std::function<void(settings::Settings&)>& edit) -> Status {
      updates++;
      edit(s);
      return Ok();
    };
    h.addLink = [this](const std::string&) {
      links++;
      return linkResult;
    };
    h.renameProvider = [this](const std::string&, const std::string&) -> Status {
      renames++;
      return Ok();
    };
    h.addRules = [this](const std::vector<routes::UserRule>& r) -> Status {
      ruleCalls++;
      // The whole batch is looked through before anything is stored, so a refused call leaves the
      // added list as it was. It still counts in ruleCalls.
      for (const auto& one : r)
        if (one.Value == refuseRule) return Fail(Error("that rule exists already"));
      added.insert(added.end(), r.begin(), r.end());
      return Ok();
    };
    h.fetchRuleSet = [this](const std::string& source, ruleset::ConfigError* cfg) -> Result<ruleset::Checked> {
      fetches++;
      fetched.push_back(source);
      // A source without "#rules=" fails but fills in the targets, which is how the caller learns
      // that a choice is needed. Once a target is named in the source, the call falls through to
      // the rule set below.
      if (wholeConfig && source.find("#rules=") == std::string::npos) {
        cfg->Targets = {{"Proxy", 3, 0}, {"DIRECT", 1, 0}};
        return Fail("a whole config");
      }
      ruleset::Checked c;
      c.Source = source;
      // Two rules, which is the number the import message reports later.
      c.Set.Rules = {"DOMAIN-SUFFIX,a.example", "DOMAIN-SUFFIX,b.example"};
      return c;
    };
    h.importRuleSet = [this](const ruleset::Checked&, const std::string&) -> Result<std::string> {
      imports++;
      return std::string("set1");
    };
    return h;
  }
};

// Builds a posted form. Each name maps to a list of values, so a name given twice keeps both in
// order.
FormValues F(std::initializer_list<std::pair<std::string, std::string>> kv) {
  FormValues f;
  for (const auto& [k, v] : kv) f[k].push_back(v);
  return f;
}

// The fake is declared before the panel, so it is made first and destroyed last, and the panel's
// callbacks never point at a dead object.
class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    // Every name except meta.example gets a public address, so links to made-up hosts pass the
    // address check without a real lookup.
    hostLookup() = [](const std::string& h) -> std::vector<std::string> {
      if (h == "meta.example") return {"169.254.169.254"};
      return {"203.0.113.7"};
    };
    routes::Route r;
    r.ID = "proxy";
    r.Name = "Proxy";
    routes::Service mine;
    mine.ID = "proxy-mine";
    mine.Name = "Mine";
    mine.Mine = true;
    routes::Service set;
    set.ID = "s1";
    set.Name = "From a set";
    set.Source = "https://sets.example/x";
    // The first route has a service of the user's own and one from a rule set; the second has only
    // the latter, which leaves it nothing to offer in the rules picker.
    r.Services = {mine, set};
    routes::Route only;
    only.ID = "media";
    only.Name = "Media";
    only.Services = {set};
    fake.routes = {r, only};
    panel = std::make_unique<phonePanel>(fake.host());
  }
  Fake fake;
  std::unique_ptr<phonePanel> panel;
};

TEST_F(Panel, ThePageEscapesWhatItShowsAndOpensTheRightSection) {
  // With no Provider yet, the Provider section is the open one and there is nothing to rename.
  // Later the argument names the section to open.
  std::string empty = panel->body("");
  EXPECT_NE(empty.find("<details id=\"prov\" open>"), std::string::npos);
  EXPECT_EQ(empty.find("Rename</h2>"), std::string::npos);
  app::ProviderView p;
  p.ID = "p1";
  // The name holds the four characters that matter in HTML text and in a double-quoted attribute.
  p.Name = "A<b>&\"c";
  fake.snap.Providers = {p};
  std::string page = panel->body("rules");
  EXPECT_NE(page.find("A&lt;b&gt;&amp;&quot;c"), std::string::npos);
  EXPECT_EQ(page.find("A<b>"), std::string::npos);
  EXPECT_NE(page.find("<details id=\"prov\">"), std::string::npos);
  EXPECT_NE(page.find("<details id=\"rules\" open>"), std::string::npos);
  // The own-rules service ends in a tab; a group whose services all come from sets has none.
  EXPECT_NE(page.find("value=\"proxy\t\">Mine"), std::string::npos);
  EXPECT_EQ(page.find("optgroup label=\"Media\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"tail\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"apps\""), std::string::npos);
}

TEST_F(Panel, UnknownFormsAndTheEditionsSectionsAreRefused) {
  // submit answers with a message and a flag that is true when the form was refused.
  for (const char* what : {"", "apps", "tailnet", "nope"})
    EXPECT_EQ(panel->submit(F({{"do", what}})), std::make_pair(std::string("That form isn't known. Reload the page."), true));
  EXPECT_EQ(fake.updates, 0);
}

TEST_F(Panel, LinksOnlyOfProvidersAndNodesAwayFromTheDevice) {
  // In turn: a local path, a loopback address, a name that resolves to a link-local address, a
  // node on loopback, and an import link that hides a loopback URL in percent-encoding. The
  // wrapped URL has to be decoded before it can be checked.
  for (const char* text : {"/etc/passwd", "http://127.0.0.1/sub", "https://meta.example/x", "ss://x@[::1]:8388",
                           "clash://install-config?url=http%3A%2F%2F127.0.0.1%2Fsub"})
    EXPECT_TRUE(panel->submit(F({{"do", "link"}, {"link", text}})).second) << text;
  // The refusals come from the panel itself, before the controller hears of the link.
  EXPECT_EQ(fake.links, 0);
  EXPECT_EQ(panel->submit(F({{"do", "link"}, {"link", "https://sub.example/a"}})), std::make_pair(std::string("Added"), false));
  fake.linkResult = Fail("answered 404");
  EXPECT_EQ(panel->submit(F({{"do", "link"}, {"link", "https://sub.example/a"}})).first, "Not added: answered 404");
  // Two calls, one added and one failed: the second link passed the panel's check and was turned
  // down by the controller.
  EXPECT_EQ(fake.links, 2);
  // Another client's import link goes to the adding as it came.
  fake.linkResult = Ok();
  EXPECT_EQ(panel->submit(F({{"do", "link"}, {"link", "clash://install-config?url=https%3A%2F%2Fsub.example%2Fa"}})),
            std::make_pair(std::string("Added"), false));
  EXPECT_EQ(fake.links, 3);
}

TEST_F(Panel, Rename) {
  // The name is empty here as well, so this also fixes the order of the checks: a missing Provider
  // is reported before a bad name.
  EXPECT_EQ(panel->submit(F({{"do", "rename"}, {"id", "gone"}, {"name", ""}})).first, "That Provider is gone");
  app::ProviderView p;
  p.ID = "p1";
  fake.snap.Providers = {p};
  // A name of spaces counts as empty, since the name is trimmed first. The next case stores " Home
  // " as "Home".
  EXPECT_EQ(panel->submit(F({{"do", "rename"}, {"id", "p1"}, {"name", "   "}})).first, "The name cannot be empty");
  EXPECT_EQ(panel->submit(F({{"do", "rename"}, {"id", "p1"}, {"name", " Home "}})), std::make_pair(std::string("Renamed to Home"), false));
  // Of the three forms only the last reached the controller.
  EXPECT_EQ(fake.renames, 1);
}

TEST_F(Panel, Accent) {
  // The cases run in order on the same settings, so a refused color must leave the one stored by
  // the first case. Input without "#" gets it added and is put in upper case: "a1b2c3" becomes
  // "#A1B2C3". A blank field restores the default.
  struct Case {
    std::string typed, msg, stored;
    bool bad;
  } cases[] = {
      {"a1b2c3", "Theme color is now #A1B2C3", "#A1B2C3", false},
      {"ink", "The theme color must be #RRGGBB", "#A1B2C3", true},
      {"#12345", "The theme color must be #RRGGBB", "#A1B2C3", true},
      {"  ", "Back to the default color", "#DDFB4C", false},
  };
  for (const auto& c : cases) {
    auto got = panel->submit(F({{"do", "accent"}, {"accent", c.typed}}));
    EXPECT_EQ(got, std::make_pair(c.msg, c.bad)) << c.typed;
    EXPECT_EQ(fake.s.Accent, c.stored) << c.typed;
  }
  // The default color in lower case still counts as the default, so the field is shown empty.
  fake.s.Accent = "#ddfb4c";
  EXPECT_NE(panel->body("").find("id=\"accent\" name=\"accent\" type=\"text\" value=\"\""), std::string::npos);
}

TEST_F(Panel, EachRuleLineIsItsOwnChange) {
  // A target without a tab names a route but no place in it, so it is not accepted; with the tab,
  // as below, the part after it may be empty.
  EXPECT_EQ(panel->submit(F({{"do", "rules"}, {"target", "proxy"}, {"rules", ""}})).first, "Pick where to add them first");
  EXPECT_EQ(panel->submit(F({{"do", "rules"}, {"target", "proxy\t"}, {"rules", " \n "}})).first, "No rules were written");
  // Three lines, of which the middle one does not parse. It never reaches the controller, so there
  // are two addRules calls, one for each good line.
  auto got = panel->submit(F({{"do", "rules"}, {"target", "proxy\t"}, {"kind", ""}, {"rules", "a.example\nport:99999999\n1.2.3.0/24"}}));
  EXPECT_TRUE(got.second);
  EXPECT_TRUE(got.first.starts_with("Added 2, 1 not added\nport:99999999: ")) << got.first;
  EXPECT_EQ(fake.ruleCalls, 2);
  ASSERT_EQ(fake.added.size(), 2u);
  // The route is the part of the target before the tab.
  EXPECT_EQ(fake.added[0].Route, "proxy");
  // Many lines at once: every one is added, each on its own.
  std::string many;
  for (size_t i = 0; i < 250; i++) many += "a" + std::to_string(i) + ".example\n";
  EXPECT_EQ(panel->submit(F({{"do", "rules"}, {"target", "proxy\t"}, {"rules", many}})),
            std::make_pair(std::string("Added 250 rules"), false));
  // The 2 calls from before plus 250 new ones: lines are not gathered into one call, so a refusal
  // can only affect its own line.
  EXPECT_EQ(fake.ruleCalls, 252);
  EXPECT_EQ(fake.added.size(), 252u);
}

// A host without the controller's operation never answers as if the form had done its work.
TEST(PanelWithoutOperations, FormsTheHostCantDoAreUnknown) {
  i18n::Set("en");
  // Only the three reading callbacks are set. The others stay empty std::function objects, and
  // calling one would throw, so the panel has to look before it calls.
  PanelHost h;
  h.settings = [] { return settings::Settings{}; };
  h.snapshot = [] {
    app::Snapshot s;
    app::ProviderView p;
    // The Provider exists, so the rename form below can't be refused merely because its id is
    // unknown.
    p.ID = "p1";
    s.Providers = {p};
    return s;
  };
  h.routes = [] { return std::vector<routes::Route>{}; };
  phonePanel panel(h);
  // Each of these forms is complete and would be accepted by a host that has the operation.
  for (const auto& form : {F({{"do", "link"}, {"link", "https://sub.example/a"}}),
                           F({{"do", "rename"}, {"id", "p1"}, {"name", "Home"}}),
                           F({{"do", "rules"}, {"target", "proxy\t"}, {"rules", "a.example"}})}) {
    SCOPED_TRACE(form.at("do")[0]);
    EXPECT_EQ(panel.submit(form), std::make_pair(std::string("That form isn't known. Reload the page."), true));
  }
}

TEST_F(Panel, PastedRuleFormsAndARefusedLineLeaveTheOthersAdded) {
  // Core rule lines and the geosite:/geoip: forms are taken as pasted.
  auto got = panel->submit(F({{"do", "rules"},
                              {"target", "proxy\tsvc"},
                              {"kind", ""},
                              {"rules", "DOMAIN-SUFFIX,pasted.example,Proxy\ngeosite:cn\ngeoip:cn"}}));
  EXPECT_EQ(got, std::make_pair(std::string("Added 3 rules"), false)) << got.first;
  ASSERT_EQ(fake.added.size(), 3u);
  // The value is the middle field of the pasted line; its type and its policy are not part of it.
  EXPECT_EQ(fake.added[0].Value, "pasted.example");
  EXPECT_EQ(fake.added[1].Kind, "geo");
  EXPECT_EQ(fake.added[2].Kind, "geoip");
  // The part of the target after the tab becomes the service of each rule.
  for (const auto& r : fake.added) EXPECT_EQ(r.Service, "svc");
  // The controller refuses one rule: only that line is reported, the others are added.
  fake.added.clear();
  // This stays set to the end of the test, so the later form with the same domain is refused as
  // well.
  fake.refuseRule = "dup.example";
  got = panel->submit(F({{"do", "rules"}, {"target", "proxy\t"}, {"rules", "one.example\ndup.example\ntwo.example"}}));
  EXPECT_TRUE(got.second);
  EXPECT_EQ(got.first, "Added 2, 1 not added\ndup.example: that rule exists already");
  ASSERT_EQ(fake.added.size(), 2u);
  EXPECT_EQ(fake.added[0].Value, "one.example");
  EXPECT_EQ(fake.added[1].Value, "two.example");
  // A refused line is told as it was typed, and the failures come in the order of the lines,
  // whether the line would not parse or the controller refused it.
  fake.added.clear();
  got = panel->submit(F({{"do", "rules"},
                         {"target", "proxy\t"},
                         {"kind", ""},
                         {"rules", "DOMAIN-SUFFIX,dup.example,Proxy\nport:99999999\nok.example"}}));
  EXPECT_TRUE(got.second);
  // The controller refuses the first line and the parser the second, yet both are told in typed
  // order. The first is shown as the full pasted line, although the rule held only "dup.example".
  ASSERT_TRUE(got.first.starts_with("Added 1, 2 not added\nDOMAIN-SUFFIX,dup.example,Proxy: that rule exists already\n"
                                    "port:99999999: "))
      << got.first;
  ASSERT_EQ(fake.added.size(), 1u);
  EXPECT_EQ(fake.added[0].Value, "ok.example");
}

TEST_F(Panel, RuleSetsOnlyFromTheWebAndWholeConfigsPickATarget) {
  // Local paths, a file URL and hosts on the device or its local link are all refused before any
  // fetch, as the zero count below shows.
  for (const char* link : {"/etc/passwd", "~/rules.yaml", "file:///etc/passwd", "http://127.0.0.1:9/x", "https://meta.example/x"})
    EXPECT_TRUE(panel->submit(F({{"do", "set"}, {"route", "proxy"}, {"link", link}})).second) << link;
  EXPECT_EQ(fake.fetches, 0);
  fake.wholeConfig = true;
  // The spaces around the link are dropped, as the page's field shows below. The answer is not
  // flagged as a refusal, because the user only has a choice left to make.
  auto got = panel->submit(F({{"do", "set"}, {"route", "gone"}, {"link", " https://cfg.example/c.yaml "}}));
  EXPECT_EQ(got, std::make_pair(std::string("This is a whole config: pick a target, then import"), false));
  // The panel remembers the pending configuration between calls: the sets section opens although
  // another one was asked for.
  std::string page = panel->body("prov");
  EXPECT_NE(page.find("<details id=\"sets\" open>"), std::string::npos);
  EXPECT_NE(page.find("imported into gone."), std::string::npos);
  EXPECT_NE(page.find("value=\"https://cfg.example/c.yaml\""), std::string::npos);
  // Naming a target fetches the same link again with "#rules=Proxy" appended, and this time the
  // import goes through.
  got = panel->submit(F({{"do", "set"}, {"route", "gone"}, {"link", "https://cfg.example/c.yaml"}, {"target", "Proxy"}}));
  EXPECT_EQ(got, std::make_pair(std::string("Imported 2 rules"), false));
  EXPECT_EQ(fake.fetched.back(), "https://cfg.example/c.yaml#rules=Proxy");
  // A finished import clears the pending choice, so the page no longer asks for a target.
  EXPECT_EQ(panel->body("").find("This is a whole config"), std::string::npos);
  // Makes a choice pending once more so that the cancel form has something to drop.
  panel->submit(F({{"do", "set"}, {"route", "proxy"}, {"link", "https://cfg.example/c.yaml"}}));
  EXPECT_EQ(panel->submit(F({{"do", "setCancel"}})).first, "Send another link");
  EXPECT_EQ(panel->body("").find("Use another link"), std::string::npos);
  // Only the form that named a target was imported; the two that stopped at the choice were not.
  EXPECT_EQ(fake.imports, 1);
}

// The form of a core section as the page shows it, posted back untouched.
FormValues AsShown(const settings::Settings& s, size_t sec) {
  FormValues f = F({{"do", "core"}, {"sec", std::to_string(sec)}});
  auto m = phoneSettingsMap(s);
  auto secs = phoneFieldSections();
  for (const auto& fl : secs[sec].fields) {
    // A key missing from the map is passed as null, so the field itself decides what to show for a
    // value that isn't there.
    std::string v = fl.shown(m.count(fl.key) ? &m[fl.key] : nullptr);
    if (fl.kind == "bool" && v.empty()) continue;  // an unticked box posts nothing
    f["f." + fl.key] = {v};
  }
  return f;
}

TEST_F(Panel, CoreOptionsSaveOnlyWhatChanged) {
  // Values set on purpose, so that a number, a ticked box and a list all have to survive being
  // shown and posted back.
  fake.s.KeepAliveInterval = 30;
  fake.s.UnifiedDelay = true;
  fake.s.Nameservers = {"223.5.5.5", "119.29.29.29"};
  // A section index that is not plain ASCII digits naming a section is an unknown form, bytes
  // past 0x7F (a phone may post any) included.
  for (const std::string& sec : std::vector<std::string>{"9", "", "1234", "-1", "1a", " 1", "\xb2", "1\xd9\xa3", "\xef\xbc\x91", std::string("1\0", 2)})
    EXPECT_EQ(panel->submit(F({{"do", "core"}, {"sec", sec}})).first, "That form isn't known. Reload the page.") << sec;
  // Showing and parsing must be exact opposites for every field. If one of them changed its value
  // on the way, an untouched form would save something.
  for (size_t sec = 0; sec < phoneFieldSections().size(); sec++)
    EXPECT_EQ(panel->submit(AsShown(fake.s, sec)), std::make_pair(std::string("Nothing changed"), false)) << sec;
  EXPECT_EQ(fake.updates, 0);
  FormValues form = AsShown(fake.s, 0);
  // A value outside the field's choices is ignored and not reported, so nothing differs from the
  // stored settings.
  form["f.ipv6"] = {"nonsense"};
  EXPECT_EQ(panel->submit(form).first, "Nothing changed");
  // Unlike the bad choice, an emptied number field refuses the form.
  form["f.keepAliveInterval"] = {""};
  EXPECT_EQ(panel->submit(form).first, "Keep-Alive interval must be a number");
  form = AsShown(fake.s, 0);
  // A missing box means unticked, so this alone would be a valid change. The loopback test URL in
  // the same form refuses all of it, and updates stays at 0.
  form.erase("f.unifiedDelay");
  form["f.testUrl"] = {"http://127.0.0.1:9/generate_204"};
  EXPECT_TRUE(panel->submit(form).second);
  EXPECT_EQ(fake.updates, 0);
  // Now the unticked box is the only difference: one change is counted, and the interval set above
  // keeps its value.
  form = AsShown(fake.s, 0);
  form.erase("f.unifiedDelay");
  EXPECT_EQ(panel->submit(form), std::make_pair(std::string("Saved 1"), false));
  EXPECT_FALSE(fake.s.UnifiedDelay);
  EXPECT_EQ(fake.s.KeepAliveInterval, 30);
  FormValues dns = AsShown(fake.s, 2);
  // Lines are trimmed and blank ones dropped before the comparison, so this text equals the stored
  // list and saves nothing.
  dns["f.nameservers"] = {"  223.5.5.5 \n\n119.29.29.29\n"};
  EXPECT_EQ(panel->submit(dns).first, "Nothing changed");
  dns["f.nameservers"] = {"1.1.1.1"};
  EXPECT_EQ(panel->submit(dns).first, "Saved 1");
  EXPECT_EQ(fake.s.Nameservers, settings::StringList({"1.1.1.1"}));
}

// Each IPv6 mode is the selected choice of its field, and the form posted as shown saves nothing;
// choosing "off" from another mode stores "off".
TEST_F(Panel, IPv6ModesShowAsTheirChoice) {
  for (const std::string mode : {"off", "auto", "on"}) {
    SCOPED_TRACE(mode);
    // Starts each mode from the defaults, so nothing from the round before can influence the
    // comparison.
    fake.s = settings::Defaults();
    fake.s.IPv6 = mode;
    fake.updates = 0;
    std::string page = panel->body("core");
    size_t at = page.find("<select id=\"f.ipv6\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts out this one select element; otherwise a selected option of another field would be
    // found by the searches below.
    std::string select = page.substr(at, page.find("</select>", at) - at);
    size_t chosen = select.find(" selected");
    EXPECT_NE(chosen, std::string::npos);
    // A second match would mean two options marked as selected.
    EXPECT_EQ(select.find(" selected", chosen + 1), std::string::npos);
    EXPECT_NE(select.find("<option value=\"" + mode + "\" selected>"), std::string::npos) << select;
    FormValues form = AsShown(fake.s, 0);
    EXPECT_EQ(form["f.ipv6"], std::vector<std::string>{mode});
    EXPECT_EQ(panel->submit(form), std::make_pair(std::string("Nothing changed"), false));
    EXPECT_EQ(fake.updates, 0);
  }
  fake.s.IPv6 = "auto";
  FormValues form = AsShown(fake.s, 0);
  // Only the mode differs from the shown form, so exactly one change is saved.
  form["f.ipv6"] = {"off"};
  EXPECT_EQ(panel->submit(form), std::make_pair(std::string("Saved 1"), false));
  EXPECT_EQ(fake.s.IPv6, "off");
}

TEST(PanelPieces, PackagesAndShownValues) {
  // Empty names are dropped, duplicates merged and the rest sorted, one to a line.
  EXPECT_EQ(packagesText({"b.x", "", "a.x", "b.x"}), "a.x\nb.x");
  // The settings write the IPv6 mode "off" as false; the page shows it as the "off" choice.
  phoneField ipv6{"ipv6", "IPv6", "pick", "", "", {{"off", "Off"}}};
  settings::Settings off = settings::Defaults();
  off.IPv6 = "off";
  auto m = phoneSettingsMap(off);
  ASSERT_TRUE(m.count("ipv6"));
  // The map must hold the text "off" and not a boolean, because the field's choices are matched by
  // text.
  EXPECT_EQ(m["ipv6"], Json("off"));
  EXPECT_EQ(ipv6.shown(&m["ipv6"]), "off");
  phoneField n{"x", "X", "int"};
  Json v = 12.7;
  // A whole-number field cuts the fraction off and does not round: 12.7 shows as "12". Without a
  // value it shows nothing.
  EXPECT_EQ(n.shown(&v), "12");
  EXPECT_EQ(n.shown(nullptr), "");
}

}  // namespace
}  // namespace zorel::tvrecv
