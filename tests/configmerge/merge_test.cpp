#include "configmerge/merge.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorel::configmerge {
namespace {

using provider::ContentTable;
using provider::Provider;

Provider Rec(std::string id, std::string name) {
  Provider p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Kind = "link";
  return p;
}

std::vector<std::string> Names(const std::vector<Provider>& list) {
  std::vector<std::string> out;
  for (auto& p : list) out.push_back(p.ID + ":" + p.Name);
  return out;
}

TEST(MergeProviders, OverwriteTakesTheBundleAsItIs) {
  std::vector<Provider> cur = {Rec("a", "mine")};
  ContentTable curFiles = {{"a", "A"}};
  for (Mode mode : {kOverwrite, Mode("anything")}) {
    auto empty = Providers(cur, curFiles, {}, {}, mode);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_TRUE(empty.files.empty());
    auto out = Providers(cur, curFiles, {Rec("a", "theirs"), Rec("b", "new")}, {{"a", "A2"}}, mode);
    EXPECT_EQ(Names(out.records), (std::vector<std::string>{"a:theirs", "b:new"}));
    EXPECT_EQ(out.files, (ContentTable{{"a", "A2"}}));
  }
}

TEST(MergeProviders, CompatibleKeepsWhatTheUserHas) {
  const std::vector<Provider> cur = {Rec("a", "mine"), Rec("c", "also mine")};
  const ContentTable curFiles = {{"a", "A"}, {"c", "C"}};
  const std::vector<Provider> bundle = {Rec("b", "new"), Rec("a", "theirs"), Rec("b", "dup"), Rec("d", "no file")};
  const ContentTable bundleFiles = {{"a", "A2"}, {"b", "B"}};
  auto out = Providers(cur, curFiles, bundle, bundleFiles, kCompatible);
  EXPECT_EQ(Names(out.records), (std::vector<std::string>{"a:mine", "c:also mine", "b:new", "d:no file"}));
  EXPECT_EQ(out.files, (ContentTable{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  // The inputs are left as they were.
  EXPECT_EQ(Names(cur), (std::vector<std::string>{"a:mine", "c:also mine"}));
  EXPECT_EQ(bundleFiles.size(), 2u);
}

// Rule sets in both modes: overwrite takes the bundle's as they are; compatible keeps every
// rule set the user has (record and file, even when the bundle's is newer) and adds the new.
TEST(MergeRuleSets, OverwriteTakesTheBundleAndCompatibleKeepsTheUsers) {
  const Json current = {{"rs1", {{"name", "mine"}, {"updatedAt", "2026-01-01"}}}};
  const std::map<std::string, std::string> currentFiles = {{"rs1", "mine.example"}};
  const Json bundle = {{"rs1", {{"name", "theirs"}, {"updatedAt", "2026-12-01"}}},
                       {"rs2", {{"name", "new"}}},
                       {"rs3", {{"name", "no file"}}}};
  const std::map<std::string, std::string> bundleFiles = {{"rs1", "theirs.example"}, {"rs2", "new.example"}};

  struct Case {
    Mode mode;
    std::vector<std::string> names;  // id:name in id order
    std::map<std::string, std::string> files;
  };
  const std::vector<Case> cases = {
      {kOverwrite, {"rs1:theirs", "rs2:new", "rs3:no file"}, bundleFiles},
      {"anything else", {"rs1:theirs", "rs2:new", "rs3:no file"}, bundleFiles},
      {kCompatible, {"rs1:mine", "rs2:new", "rs3:no file"}, {{"rs1", "mine.example"}, {"rs2", "new.example"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode));
    auto out = RuleSets(current, currentFiles, bundle, bundleFiles, c.mode);
    std::vector<std::string> names;
    for (auto it = out.records.begin(); it != out.records.end(); ++it)
      names.push_back(it.key() + ":" + it.value().value("name", ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(out.files, c.files);
  }
  // Overwrite with a bundle without rule sets leaves none; the inputs are never changed.
  auto none = RuleSets(current, currentFiles, Json::object(), {}, kOverwrite);
  EXPECT_TRUE(none.records.empty());
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(current["rs1"]["name"], "mine");
}

}  // namespace
}  // namespace zorel::configmerge
