// The composite dialog's logic: candidates and defaults, the landing's protocol, the UDP notes
// and the chain's line.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/providers/composite_model.h"

#include <optional>

namespace zorel::ui::providers {
namespace {

// The name differs from the id ("s" is named "name-s"), so a result that mixes the two up fails
// the comparison.
app::ProviderView P(const std::string& id, const std::string& kind, bool on = true) {
  app::ProviderView p;
  p.ID = id;
  p.Name = "name-" + id;
  p.Kind = kind;
  p.Enabled = on;
  return p;
}

// The full name carries the provider after a zero-width space and a "‹", while Display stays
// plain: node "a" of provider "f" is "a", U+200B, "‹f". The expectations below use the plain form,
// so the code under test has to match and return display names.
app::NodeView N(const std::string& name, const std::string& prov, const std::string& type, bool udp) {
  app::NodeView n;
  n.Name = name + "\u200b\u2039" + prov;
  n.Display = name;
  n.Provider = prov;
  n.Type = type;
  n.UDP = udp;
  return n;
}

// Pins the language for each test and leaves "zh" behind afterwards. The gauge test further down
// uses this fixture too, so its English words depend on it.
class ProvidersChain : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

TEST_F(ProvidersChain, CandidatesAndDefaults) {
  app::ProviderView comp = P("c", "composite");
  comp.Chain = Json{{"landing", "L"}, {"entryFrom", "s"}, {"entryName", "Sub"}, {"entry", "E"}};
  std::vector<app::ProviderView> ps = {P("f", "file"), P("l", "link"), P("s", "subscription"), P("off", "subscription", false),
                                       P("empty", "subscription"), comp};
  // "off" and "c" get nodes of their own, so they can be dropped only for being disabled and for
  // being composite. "empty" is the one provider left out for having no nodes.
  NodesBy by = nodesBy({N("a", "f", "ss", true), N("b", "l", "vmess", false), N("E", "s", "trojan", false),
                        N("x", "off", "ss", true), N("y", "c", "ss", true)});
  auto cands = chainCandidates(ps, by);
  std::vector<std::string> ids;
  for (const auto& c : cands) ids.push_back(c.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"f", "l", "s"}));  // enabled, not composite, with nodes
  // A new one picks a subscription as the entry's provider even when a file comes first.
  EXPECT_EQ(chainOpen(nullptr, cands).entryFrom, "s");
  // With no subscription on offer the first candidate is taken, and with no candidates the entry's
  // provider stays empty.
  EXPECT_EQ(chainOpen(nullptr, {P("f", "file")}).entryFrom, "f");
  EXPECT_EQ(chainOpen(nullptr, {}).entryFrom, "");
  ChainFields changing = chainOpen(&comp, cands);
  EXPECT_EQ(changing.id, "c");
  EXPECT_TRUE(changing.hadLink);  // no landing provider: the landing is a link
  EXPECT_EQ(changing.entry, "E");

  struct Case {
    const char* name;
    std::string from, entry;
    bool first;
    std::pair<std::string, std::string> want;
  };
  // An empty entry stands for the fastest node. "E" survives only while its provider still offers
  // it; for the unknown provider "zz" the choice falls back to "f", the first candidate, and "E"
  // is dropped along with it.
  std::vector<Case> cases = {
      {"reopened, entry still there", "s", "E", true, {"s", "E"}},
      {"reopened, entry gone: the fastest", "s", "gone", true, {"s", ""}},
      {"another provider chosen: the fastest", "l", "E", false, {"l", ""}},
      {"provider no longer offered: the first", "zz", "E", true, {"f", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(chainEntryFor(c.from, c.entry, c.first, cands, by), c.want) << c.name;
  // An empty landing is replaced by a node of the chosen provider, here its only one, "b". A
  // landing that is still there is kept, and without a provider the given text comes back
  // untouched.
  EXPECT_EQ(chainLandingFor("l", "", by), "b");
  EXPECT_EQ(chainLandingFor("f", "a", by), "a");
  EXPECT_EQ(chainLandingFor("", "typed", by), "typed");
}

TEST_F(ProvidersChain, UdpNotes) {
  NodesBy by = nodesBy({N("noudp", "s", "trojan", false), N("udp", "s", "ss", true), N("hy", "l", "hysteria2", true),
                        N("vm", "l", "VMess", true)});
  struct Case {
    const char* name;
    ChainFields f;
    Noted want;
  };
  // The entry's provider is always "s", so the cases vary only the entry's node and the landing,
  // which is either a node of a provider or a link.
  auto F = [](std::string from, std::string landing, std::string link, std::string entry) {
    ChainFields f;
    f.from = std::move(from);
    f.landing = std::move(landing);
    f.link = std::move(link);
    f.entryFrom = "s";
    f.entry = std::move(entry);
    return f;
  };
  // A link of blanks counts as not retyped: the kind then comes from linkKind, so this case must
  // give the same remark as a typed tuic link.
  ChainFields kept = F("", "", "  ", "");
  kept.hadLink = true;
  kept.linkKind = "tuic";
  // The flag in the expected note is true for a warning, when nothing would get through, and false
  // for a remark. A default Noted means no note. The typed tuic link starts with a space, which
  // must not hide its scheme.
  std::vector<Case> cases = {
      {"no UDP entry, UDP-only landing: warning", F("l", "hy", "", "noudp"),
       {"This entry doesn't carry UDP, and a hysteria2 landing goes by UDP alone: nothing would get through", true}},
      {"no UDP entry, vmess landing: remark", F("l", "vm", "", "noudp"),
       {"This entry doesn't carry UDP: games, calls and other UDP traffic won't get through", false}},
      {"UDP entry: nothing", F("l", "hy", "", "udp"), {}},
      {"fastest entry, tuic link: remark", F("", "", " tuic://x@h:1#n", ""),
       {"A tuic landing goes by UDP alone: the fastest is picked among the nodes that carry UDP", false}},
      {"fastest entry, kept tuic link", kept,
       {"A tuic landing goes by UDP alone: the fastest is picked among the nodes that carry UDP", false}},
      {"fastest entry, ss link: nothing", F("", "", "ss://x", ""), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(chainNote(c.f, by), c.want) << c.name;
  // The node's type is spelled "VMess", and the kind comes back in lower case, so kinds can be
  // compared whatever the spelling in the source.
  EXPECT_EQ(chainLandingKind(F("l", "vm", "", ""), by), "vmess");
}

TEST_F(ProvidersChain, LineAndTestTip) {
  // The "%s" belongs to the landing's name and has to appear as it is, so names must never be read
  // as a format. With no entry in the chain the line says "fastest".
  EXPECT_EQ(chainLine(Json{{"landing", "Home %s"}, {"entryFrom", "s"}, {"entryName", "Sub"}}),
            "Entry Sub · fastest → landing Home %s");
  EXPECT_EQ(chainLine(Json{{"landing", "L"}, {"entryName", "Sub"}, {"entry", "HK 1"}}), "Entry Sub · HK 1 → landing L");
  app::ProviderView c = P("c", "composite");
  // An empty chain is enough here: the tip follows from the provider's kind, not from what the
  // chain holds.
  c.Chain = Json::object();
  EXPECT_EQ(provTestTip(c), "Test the delay through the entry to the landing");
  EXPECT_EQ(provTestTip(P("s", "subscription")), "Test the ping and delay of every node of this source");
}

}  // namespace
}  // namespace zorel::ui::providers

#include "ui/desktop/providers/header_model.h"

namespace zorel::ui::providers {
namespace {

TEST_F(ProvidersChain, GaugeAndAutoUpdateWords) {
  app::ProviderView p = P("s", "subscription");
  struct Case {
    const char* name;
    std::optional<Json> usage;
    bool shown;
    int percent;
    int64_t left;
    std::string word;
  };
  // percent and left count what remains, not what is used: 995 of 2000 leaves 1005, or 50 per
  // cent. Usage above the total, such as 120 of 100, stops at zero. An expiry alone shows the
  // gauge with both numbers at zero, while a missing record and one without limit or expiry hide
  // it and differ only in their word.
  std::vector<Case> cases = {
      {"no usage", std::nullopt, false, 0, 0, "Usage unknown"},
      {"no limit, no expiry", Json{{"upload", 5}, {"download", 5}, {"total", 0}, {"expire", 0}}, false, 0, 0,
       "Unlimited · never expires"},
      {"expiry only", Json{{"total", 0}, {"expire", 2000000000}}, true, 0, 0, ""},
      {"used above the total", Json{{"upload", 80}, {"download", 40}, {"total", 100}}, true, 0, 0, ""},
      {"nothing used", Json{{"upload", 0}, {"download", 0}, {"total", 100}}, true, 100, 100, ""},
      {"a half rounds up", Json{{"upload", 0}, {"download", 995}, {"total", 2000}}, true, 50, 1005, ""},
      // In single precision 1 − 425/1000 is 0.575 to the per cent (double precision gives 57).
      {"the share in single precision", Json{{"upload", 0}, {"download", 425}, {"total", 1000}}, true, 58, 575, ""},
      // Numbers at int64's ends: nothing left, not a wrapped sum.
      {"usage at the top of the range", Json{{"upload", INT64_MAX}, {"download", INT64_MAX}, {"total", 100}}, true, 0, 0, ""},
  };
  for (const auto& c : cases) {
    p.Usage = c.usage;
    GaugeFacts g = gaugeOf(p);
    EXPECT_EQ(g.shown, c.shown) << c.name;
    EXPECT_EQ(g.percent, c.percent) << c.name;
    EXPECT_EQ(g.left, c.left) << c.name;
    EXPECT_EQ(provUsageWord(p), c.word) << c.name;
  }
  app::ProviderView file = P("f", "file");
  // A file provider has no usage record either, yet its word is empty; "Usage unknown" is kept for
  // the subscription.
  EXPECT_EQ(provUsageWord(file), "");
  struct Auto {
    int64_t minutes;
    size_t choices;
    std::string last;
  };
  // There are six standing choices. An interval outside them, such as 90, is added at the end as a
  // seventh; 60 is already among them and -5 is not added, so the last one stays at 24 hours.
  // Whole hours read as "2 h", while 90 stays in minutes.
  for (const auto& a : std::vector<Auto>{{90, 7, "Every 90 min"}, {120, 7, "Every 2 h"}, {60, 6, "Every 24 h"}, {-5, 6, "Every 24 h"}}) {
    p.AutoUpdateMinutes = a.minutes;
    auto opts = provAutoOptions(p);
    EXPECT_EQ(opts.size(), a.choices) << a.minutes;
    EXPECT_EQ(provAutoWord(opts.back()), a.last) << a.minutes;
  }
  EXPECT_EQ(provAutoWord(0), "Off");
  EXPECT_EQ(provAutoWord(30), "Every 30 min");
}

}  // namespace
}  // namespace zorel::ui::providers
