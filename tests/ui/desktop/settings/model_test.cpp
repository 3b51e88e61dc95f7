#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/settings/model.h"

namespace zorel::ui::setwin {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SettingsModel, SectionsFollowTheGroupsOrder) {
  std::vector<std::string> ids;
  for (const Section& s : Sections()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"general", "look", "tun", "inbound", "dns", "nearby", "devnet", "backup",
                                           "core", "sniffer", "geo", "controller", "mcp", "about"}));
  // Ids the desktop build has no entry for ("phone", "tailnet") are skipped.
  std::vector<std::string> common;
  for (const Section* s : GroupSections(Groups()[0])) common.push_back(s->id);
  EXPECT_EQ(common, (std::vector<std::string>{"general", "look", "tun", "inbound", "dns"}));
  EXPECT_EQ(SectionByID("phone"), nullptr);
}

TEST(SettingsModel, CoreStateWords) {
  i18n::Set("en");
  struct Case {
    std::string state, word;
  } cases[] = {{"running", "Running"}, {"starting", "Starting"}, {"stopped", "Stopped"}, {"error", "Error"}, {"paused", ""}};
  for (const auto& c : cases) EXPECT_EQ(CoreStateWord(c.state), c.word) << c.state;
}

TEST(SettingsModel, SearchWordsAndMatching) {
  EXPECT_EQ(SearchWords("  Mixed\tPORT  "), (std::vector<std::string>{"mixed", "port"}));
  // A full-width input method types U+3000 between words; a pasted text may carry U+00A0.
  EXPECT_EQ(SearchWords("\u4ee3\u7406\u3000\u7aef\u53e3"), (std::vector<std::string>{"\u4ee3\u7406", "\u7aef\u53e3"}));
  EXPECT_EQ(SearchWords("\u00a0Mixed\u00a0\u2003port\u3000"), (std::vector<std::string>{"mixed", "port"}));
  EXPECT_EQ(SearchKey("\u3000\u3000"), "");
  EXPECT_EQ(SearchKey("   "), "");
  EXPECT_EQ(SearchKey(" a  b "), "a b");
  struct Case {
    std::string query, sec;
    std::vector<std::string> texts;
    bool match;
  } cases[] = {
      {"PORT", "Inbound", {"Mixed port", "One port"}, true},       // capitals
      {"port mixed", "Inbound", {"Mixed port", ""}, true},         // any order
      {"port lan", "Inbound", {"Mixed port", ""}, false},          // both words needed
      {"inbound", "Inbound", {"Allow LAN connections", ""}, true},  // a section's name lists its rows
      {"语言", "General", {"语言", "界面使用的语言"}, true},          // CJK without case
      {"ÉLODIE", "Nearby", {"Élodie's laptop", ""}, true},         // capitals beyond A to Z
      {"élodie", "Nearby", {"ÉLODIE'S LAPTOP", ""}, true},
      {"ТЕЛЕФОН", "Nearby", {"Телефон", ""}, true},
      {"socks http", "Inbound", {"HTTP port", "A port for HTTP proxying only; 0 is off"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowMatches(SearchWords(c.query), c.sec, c.texts), c.match) << c.query << " / " << c.texts[0];
}

// The prepared search: rows grouped by section in order, a live description read when matched,
// a row whose condition fails left out, and a condition that changes reruns the effect that found.
TEST(SettingsModel, FoundRowsFollowWordsConditionsAndLiveTexts) {
  kit::Signal<bool> lan{false};
  kit::Signal<std::string> addr{std::string("Devices on the same network")};
  auto entry = [](std::string sec, size_t row, std::string secName, std::string title, std::string desc) {
    SearchEntry e{sec, row, secName, title, SearchText(secName, {title, desc}), nullptr, nullptr};
    return e;
  };
  std::vector<SearchEntry> index = {
      entry("general", 1, "General", "Language", "The language of the interface"),
      entry("inbound", 1, "Inbound", "Mixed port", "One port for both HTTP and SOCKS5"),
      entry("inbound", 2, "Inbound", "HTTP port", "A port for HTTP proxying only"),
      entry("inbound", 7, "Inbound", "Allowed addresses", "Only devices in these networks"),
      entry("controller", 1, "Controller", "Address", "Where web dashboards reach the core"),
  };
  index[3].show = [&lan] { return lan.Get(); };
  SearchEntry live = entry("inbound", 6, "Inbound", "Allow LAN connections", "");
  live.text.clear();
  live.live = [&addr] { return addr.Get(); };
  index.insert(index.begin() + 3, live);
  auto rows = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const SearchHit& h : FindRows(index, SearchWords(q)))
      for (size_t r : h.rows) out.push_back(h.sec + "#" + std::to_string(r));
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    V found;
  } cases[] = {
      {"PORT", {"inbound#1", "inbound#2"}},
      {"port http", {"inbound#1", "inbound#2"}},  // the mixed port's description names HTTP
      {"inbound", {"inbound#1", "inbound#2", "inbound#6"}},  // the hidden list stays out
      {"same network", {"inbound#6"}},  // the live description as it reads now
      {"address", {"controller#1"}},
      {"zzzz", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query), c.found) << c.query;
  // Groups keep the index's order, one per section.
  auto hits = FindRows(index, SearchWords("a"));
  V secs;
  for (const SearchHit& h : hits) secs.push_back(h.sec);
  EXPECT_EQ(secs, (V{"general", "inbound", "controller"}));
  // Conditions are read tracked: an effect that finds runs again when one changes. A live
  // description is read as the rows are found, untracked: its change alone lists nothing new.
  V seen;
  auto* e = kit::MakeEffect([&] {
    seen.clear();
    for (const SearchHit& h : FindRows(index, SearchWords("address")))
      for (size_t r : h.rows) seen.push_back(h.sec + "#" + std::to_string(r));
  });
  EXPECT_EQ(seen, (V{"controller#1"}));
  lan.Set(true);
  kit::Flush();
  EXPECT_EQ(seen, (V{"inbound#7", "controller#1"}));
  addr.Set("Other devices connect to 192.168.1.5:7890 at this address");
  kit::Flush();
  EXPECT_EQ(seen, (V{"inbound#7", "controller#1"}));
  // The next finding reads the description as it is then.
  lan.Set(false);
  kit::Flush();
  EXPECT_EQ(seen, (V{"inbound#6", "controller#1"}));
  delete e;
}

TEST(SettingsModel, WhichRowsLight) {
  Light byTitle{"inbound", {"port"}, "Mixed port", Clock::now(), true};
  Light byWords{"inbound", {"inbound", "port"}, "", Clock::now(), true};
  Light none{"inbound", {}, "", Clock::now(), true};
  struct Case {
    const Light* l;
    std::vector<std::string> texts;
    bool lit;
  } cases[] = {
      {&byTitle, {"Mixed port", "x"}, true},
      {&byTitle, {"HTTP port", "x"}, false},  // same words, other title
      {&byWords, {"HTTP port", ""}, true},    // "inbound" from the section, "port" from the row
      {&byWords, {"Allow LAN connections", ""}, false},  // only the section's word: not its own
      {&none, {"Mixed port", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Lights(*c.l, "Inbound", c.texts), c.lit) << c.texts[0];
}

TEST(SettingsModel, ChoosingJumpingAndTakingTheHighlight) {
  State st;
  auto t0 = Clock::now();
  EXPECT_EQ(st.current().id, "general");
  st.section.Set("phone");  // an id this build has no entry for shows the first section
  EXPECT_EQ(st.current().id, "general");

  st.query.Set("Port");
  EXPECT_TRUE(st.searching());
  st.choose("inbound", t0);  // during a search: a jump with no title
  EXPECT_FALSE(st.searching());
  EXPECT_EQ(st.section.Peek(), "inbound");
  ASSERT_TRUE(st.lit);
  EXPECT_EQ(st.lit->words, (std::vector<std::string>{"port"}));
  EXPECT_EQ(st.lit->title, "");

  // Taken by another section: dropped.
  EXPECT_FALSE(st.lighting("general", t0));
  EXPECT_FALSE(st.lit);

  st.query.Set("port");
  st.jump("inbound", "Mixed port", t0);
  EXPECT_FALSE(st.lighting("inbound", t0 + std::chrono::milliseconds(2100)));  // too late
  st.query.Set("port");
  st.jump("inbound", "Mixed port", t0);
  auto l = st.lighting("inbound", t0 + std::chrono::milliseconds(500));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->title, "Mixed port");

  // A plain choice drops a waiting highlight; choosing the current section does nothing.
  st.lit = Light{"dns", {"x"}, "", t0, true};
  st.choose("inbound", t0);
  EXPECT_TRUE(st.lit);
  st.choose("about", t0);
  EXPECT_FALSE(st.lit);
  EXPECT_EQ(st.section.Peek(), "about");
}

TEST(SettingsModel, BusyMarksNotifyOnlyOnChange) {
  State st;
  int runs = 0;
  kit::Scope scope;
  kit::WithScope with(&scope);
  kit::MakeEffect([&] {
    st.busy.Get();
    ++runs;
  });
  kit::Flush();
  int before = runs;
  st.setBusy("geo", false);  // not busy: nothing changes
  kit::Flush();
  EXPECT_EQ(runs, before);
  st.setBusy("geo", true);
  kit::Flush();
  EXPECT_EQ(runs, before + 1);
  EXPECT_TRUE(st.busy.Peek().count("geo"));
}

TEST(SettingsModel, ListsAreTidiedAsTyped) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{" a ", "", "k = v", "x="}, {"a", "k=v", "x="}},
      {{"  ", "\t"}, {}},
      {{"=v", " host =  1.2.3.4 "}, {"=v", "host=1.2.3.4"}},
      {{"a=b=c"}, {"a=b=c"}},
      {{"https://dns.example/dns-query"}, {"https://dns.example/dns-query"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TidyList(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace zorel::ui::setwin
