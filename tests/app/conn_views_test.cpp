// The views of the monitor's connections: route group, node and readable path, made once per
// path for thousands of connections and made again when the groups or the language change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/operations.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "settings/settings.h"

namespace zorel::app {
namespace {

struct PathCase {
  std::string name;
  std::vector<std::string> chains;  // leaf first, as the core lists them
  std::string rule;
  std::string status;
};

// The path, rule and status come from the case, while the other fields carry the index, so a view
// given another connection's record shows up as a mismatch.
monitor::Conn ConnOf(const PathCase& p, int i) {
  monitor::Conn c;
  c.ID = "c" + std::to_string(i);
  c.Host = "host" + std::to_string(i) + ".example";
  c.Chains = p.chains;
  c.Rule = p.rule;
  c.Payload = "payload" + std::to_string(i);
  c.Status = p.status;
  c.Down = i;
  return c;
}

// Flattens the worked-out parts of a view into one string, so that a failure prints route, node
// and steps together.
std::string Words(const ConnView& v) {
  std::string s = v.Route + "|" + v.Node + "|";
  for (const auto& step : v.Chain) s += step + ">";
  return s;
}

class ConnViews : public ::testing::Test {
 public:
  void SetUp() override {
    i18n::Set("en");
    group_ = s_.Routing.AddGroup(s_.Rules, "G");
    Rebuild();
  }
  // The language is shared by the whole process, so it is put back for the tests that follow.
  void TearDown() override { i18n::Set("en"); }
  // Makes a new list object even when the groups are unchanged. References obtained from Group
  // point into the list and must not be kept across this call.
  void Rebuild() { list_ = std::make_shared<const std::vector<routes::Route>>(routes::Build(s_.Routing, s_.Rules)); }
  const routes::Route& Group(const std::string& id) {
    for (const auto& r : *list_)
      if (r.ID == id) return r;
    throw std::runtime_error("no group " + id);
  }

  // Every case many times over, in an order that mixes them; each view must be what convConn
  // makes of its connection alone, with the record passed through whole.
  void ExpectLikeConvConn(const std::vector<PathCase>& cases) {
    std::vector<monitor::Conn> conns;
    // Stepping by 7 through the 13 cases visits 0, 7, 1, 8, 2 and so on. As 7 and 13 share no
    // factor, every case comes up at least 23 times in 300, with different paths in between.
    for (int i = 0; i < 300; i++) conns.push_back(ConnOf(cases[static_cast<size_t>(i * 7) % cases.size()], i));
    auto views = connViews(list_, conns);
    ASSERT_EQ(views.size(), conns.size());
    for (size_t i = 0; i < conns.size(); i++) {
      ConnView want = convConn(*list_, conns[i]);
      EXPECT_EQ(Words(views[i]), Words(want)) << "connection " << i << " " << conns[i].Rule;
      EXPECT_EQ(views[i].c.ID, conns[i].ID);
      EXPECT_EQ(views[i].c.Host, conns[i].Host);
      EXPECT_EQ(views[i].c.Payload, conns[i].Payload);
      EXPECT_EQ(views[i].c.Down, conns[i].Down);
    }
  }

  std::vector<PathCase> Cases() {
    const routes::Route& g = Group(group_);
    std::string node = config::CoreNodeName("n1", "p1");
    // The position of each case matters, because the first test reads views by index. The last two
    // cases would look alike if names were joined with a zero byte to identify a path; the
    // explicit length 3 keeps the literal from ending at that byte.
    return {
        {"through a group's automatic pick", {node, routes::Auto(g), routes::Group(g)}, "DomainSuffix", "active"},
        {"through a backup step", {node, routes::Backup(g) + "·1", routes::Group(g)}, "DomainSuffix", "active"},
        {"the same path by another rule", {node, routes::Auto(g), routes::Group(g)}, "IPCIDR", "closed"},
        {"the group's own pick", {node, routes::Group(g)}, "Match", "active"},
        {"direct by the last rule", {"DIRECT"}, "Match", "active"},
        {"direct by a rule", {"DIRECT"}, "DomainSuffix", "active"},
        {"direct without a rule", {"DIRECT"}, "", "closed"},
        {"blocked", {"REJECT"}, "DomainSuffix", "blocked"},
        {"blocked without a path", {}, "", "blocked"},
        {"no path", {}, "", "active"},
        {"a group the routes do not know", {"x", "Elsewhere"}, "Match", "active"},
        {"a name holding a zero byte", {std::string("a\0b", 3), routes::Group(g)}, "Match", "active"},
        {"its two halves as two names", {"a", "b", routes::Group(g)}, "Match", "active"},
    };
  }

  settings::Settings s_;
  std::string group_;
  std::shared_ptr<const std::vector<routes::Route>> list_;
};

TEST_F(ConnViews, EachPathReadsAsConvConnMakesIt) {
  auto cases = Cases();
  ExpectLikeConvConn(cases);
  // What the table shows, read plainly.
  std::vector<monitor::Conn> conns;
  for (size_t i = 0; i < cases.size(); i++) conns.push_back(ConnOf(cases[i], static_cast<int>(i)));
  auto views = connViews(list_, conns);
  // The leaf-first chain is shown outermost first, from the group's title to the node's plain
  // name. A backup step gets no entry of its own, unlike the automatic pick.
  std::string title = routes::Title(Group(group_));
  EXPECT_EQ(views[0].Route, group_);
  EXPECT_EQ(views[0].Node, "n1");
  EXPECT_EQ(views[0].Chain, (std::vector<std::string>{title, title + " · Auto", "n1"}));
  EXPECT_EQ(views[1].Chain, (std::vector<std::string>{title, "n1"}));
  EXPECT_EQ(views[7].Chain.size(), 1u);
  // A blocked connection reads the same whether or not the core listed a path for it, while an
  // active one without a path has no steps.
  EXPECT_EQ(views[8].Chain, views[7].Chain);
  EXPECT_TRUE(views[9].Chain.empty());
  EXPECT_TRUE(connViews(list_, {}).empty());
}

TEST_F(ConnViews, NewGroupsOrLanguageGiveNewWords) {
  struct Step {
    std::string name;
    std::function<void(ConnViews&)> change;
  };
  // The steps run in order on one fixture, each starting from the state the previous one left. The
  // language steps keep the same list object, so words remembered for that list alone would be out
  // of date.
  const std::vector<Step> steps = {
      {"as built", [](ConnViews&) {}},
      {"the group renamed (a new list)",
       [](ConnViews& t) {
         t.s_.Routing.RenameGroup(t.group_, "Renamed");
         t.Rebuild();
       }},
      {"in Chinese", [](ConnViews&) { i18n::Set("zh"); }},
      {"back in English", [](ConnViews&) { i18n::Set("en"); }},
      {"a list of the same groups again", [](ConnViews& t) { t.Rebuild(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(*this);
    // The cases are built again at each step, since their chains hold names derived from the
    // current list.
    ExpectLikeConvConn(Cases());
  }
}

}  // namespace
}  // namespace zorel::app
