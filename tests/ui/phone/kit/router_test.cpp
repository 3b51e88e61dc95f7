/*
 * Checks path matching, path splitting and joining, the router's page stack and the lookup of a
 * registered page pattern. The stack test reads state directly after each call. The effect test
 * records what observers see, so it calls Flush after a change before it reads the recordings.
 * Titles live on the stack entries, which is why going back brings an earlier title back.
 */
#include <gtest/gtest.h>

#include "ui/base/kit/router.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui::kit {
namespace {

TEST(MatchPath, LiteralsAndBracedSegments) {
  struct Case {
    std::string pattern, path;
    bool match;
    std::map<std::string, std::string> params;
  } cases[] = {
      {"/providers/{id}", "/providers/abc", true, {{"id", "abc"}}},
      {"/providers/{id}", "providers/abc/", true, {{"id", "abc"}}},  // slashes at the ends do not count
      {"/providers/{id}", "/providers", false, {}},
      {"/providers/{id}", "/providers/", false, {}},  // an empty segment binds nothing
      {"/providers/{id}", "/providers/a/b", false, {}},
      {"/settings/routes/{id}", "/settings/routes/3", true, {{"id", "3"}}},
      {"/settings/routes/{id}", "/settings/rules/3", false, {}},
      {"/settings/routes", "/settings/routes", true, {}},
      {"/settings/routes", "/settings/routes/3", false, {}},
      {"/home/group/{id}", "/home/group/g:Auto select", true, {{"id", "g:Auto select"}}},
      {"/{a}/{b}", "/x/y", true, {{"a", "x"}, {"b", "y"}}},
      {"/", "/", true, {}},
      {"/", "", true, {}},
  };
  for (const Case& c : cases) {
    // The map starts with a stale entry so both outcomes show: a match must replace the whole
    // content, a failure must leave it untouched.
    std::map<std::string, std::string> got = {{"stale", "value"}};
    bool m = MatchPath(c.pattern, c.path, &got);
    EXPECT_EQ(m, c.match) << c.pattern << " ~ " << c.path;
    if (m) EXPECT_EQ(got, c.params) << c.pattern << " ~ " << c.path;
    else EXPECT_EQ(got.count("stale"), 1u) << "a failed match leaves the parameters alone";
  }
  // A caller that wants just the yes or no may pass null for the parameters.
  EXPECT_TRUE(MatchPath("/providers/{id}", "/providers/x", nullptr));
}

TEST(PathSegments, DropEmptyPartsAndJoinBack) {
  EXPECT_EQ(PathSegments("//a///b/"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(PathSegments("/").empty());
  EXPECT_EQ(JoinPath({}), "/");
  EXPECT_EQ(JoinPath({"settings", "sec", "dns"}), "/settings/sec/dns");
}

TEST(Router, PushBackReplaceAndCanBack) {
  Router r;
  EXPECT_EQ(r.pathPeek(), "/");
  EXPECT_FALSE(r.canBackPeek());
  EXPECT_FALSE(r.back()) << "nothing below the root";
  EXPECT_EQ(r.pathPeek(), "/");
  r.push("/providers/abc");
  // A pushed path is normalised: the missing leading slash is added and the empty parts are
  // dropped.
  r.push("settings//routes/");
  EXPECT_EQ(r.pathPeek(), "/settings/routes");
  EXPECT_EQ(r.stackPeek().size(), 3u);
  EXPECT_TRUE(r.canBackPeek());
  EXPECT_TRUE(r.back());
  EXPECT_EQ(r.pathPeek(), "/providers/abc");
  EXPECT_EQ(r.stackPeek().back()->segments, (std::vector<std::string>{"providers", "abc"}));
  // Two entries are on the stack here, the root and the provider page. replace drops both and
  // leaves the new page as the root, so back has nowhere to go.
  r.replace("/settings/sec/dns");
  EXPECT_EQ(r.stackPeek().size(), 1u);
  EXPECT_EQ(r.pathPeek(), "/settings/sec/dns");
  EXPECT_FALSE(r.canBackPeek());
}

TEST(Router, ViewsFollowThePathDepthAndTitle) {
  Router r;
  std::vector<std::string> paths;
  std::vector<bool> backs;
  std::vector<std::string> titles;
  // The effects capture the router and the vectors by reference; scope is declared after them and
  // so is destroyed first.
  Scope scope;
  {
    WithScope with(&scope);
    MakeEffect([&] { paths.push_back(r.path()); });
    MakeEffect([&] {
      bool b = r.canBack();
      // Records changes only, so the second push, from depth 2 to 3, adds no further true.
      if (backs.empty() || backs.back() != b) backs.push_back(b);
    });
    MakeEffect([&] { titles.push_back(r.title()); });
  }
  r.push("/providers/abc");
  Flush();
  r.top()->title.Set("Home Wi-Fi");
  Flush();
  // A page may bind its title to a function instead.
  r.push("/settings/routes");
  // Set between the push and Flush, so the title effect already finds it when it runs.
  r.top()->titleFn = [] { return std::string("Route groups"); };
  Flush();
  r.back();
  Flush();
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/providers/abc", "/settings/routes", "/providers/abc"}));
  EXPECT_EQ(backs, (std::vector<bool>{false, true}));
  EXPECT_EQ(titles.back(), "Home Wi-Fi");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Route groups"), titles.end());
  r.back();
  Flush();
  EXPECT_EQ(backs, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(paths.back(), "/");
}

TEST(Route, ParamsOfAMatchedPage) {
  zorel::ui::phonePage("/test-kit/{id}", nullptr);
  std::map<std::string, std::string> params;
  // The lookup must follow the registration. Here {id} binds to "n1", while "/test-kit" below is
  // one segment short and gives null.
  const zorel::ui::phoneDef* d = zorel::ui::phoneDefFor("/test-kit/n1", &params);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pattern, "/test-kit/{id}");
  Route r;
  r.params = params;
  EXPECT_EQ(r.param("id"), "n1");
  // An unknown name reads as an empty string, not as an error.
  EXPECT_EQ(r.param("other"), "");
  EXPECT_EQ(zorel::ui::phoneDefFor("/test-kit", nullptr), nullptr);
}

}  // namespace
}  // namespace zorel::ui::kit
