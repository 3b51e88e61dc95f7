#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/settings/model.h"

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
      {"socks http", "Inbound", {"HTTP port", "A port for HTTP proxying only; 0 is off"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowMatches(SearchWords(c.query), c.sec, c.texts), c.match) << c.query << " / " << c.texts[0];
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
