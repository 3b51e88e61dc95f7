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
  // Not const: the merge promises to leave its inputs alone, and is held to it in both modes.
  std::vector<Provider> cur = {Rec("a", "mine"), Rec("c", "also mine")};
  ContentTable curFiles = {{"a", "A"}, {"c", "C"}};
  std::vector<Provider> bundle = {Rec("b", "new"), Rec("a", "theirs"), Rec("b", "dup"), Rec("d", "no file")};
  ContentTable bundleFiles = {{"a", "A2"}, {"b", "B"}};
  const auto curBefore = Names(cur), bundleBefore = Names(bundle);
  const ContentTable curFilesBefore = curFiles, bundleFilesBefore = bundleFiles;
  auto out = Providers(cur, curFiles, bundle, bundleFiles, kCompatible);
  EXPECT_EQ(Names(out.records), (std::vector<std::string>{"a:mine", "c:also mine", "b:new", "d:no file"}));
  EXPECT_EQ(out.files, (ContentTable{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  (void)Providers(cur, curFiles, bundle, bundleFiles, kOverwrite);
  EXPECT_EQ(Names(cur), curBefore);
  EXPECT_EQ(curFiles, curFilesBefore);
  EXPECT_EQ(Names(bundle), bundleBefore);
  EXPECT_EQ(bundleFiles, bundleFilesBefore);
}

// Rule sets in both modes: overwrite takes the bundle's as they are; compatible keeps every
// rule set the user has (record and file, even when the bundle's is newer) and adds the new.
TEST(MergeRuleSets, OverwriteTakesTheBundleAndCompatibleKeepsTheUsers) {
  // Not const, so that a merge that changed its inputs would be seen below.
  Json current = {{"rs1", {{"name", "mine"}, {"updatedAt", "2026-01-01"}}}};
  std::map<std::string, std::string> currentFiles = {{"rs1", "mine.example"}};
  Json bundle = {{"rs1", {{"name", "theirs"}, {"updatedAt", "2026-12-01"}}},
                 {"rs2", {{"name", "new"}}},
                 {"rs3", {{"name", "no file"}}}};
  std::map<std::string, std::string> bundleFiles = {{"rs1", "theirs.example"}, {"rs2", "new.example"}};
  const Json currentBefore = current, bundleBefore = bundle;
  const auto currentFilesBefore = currentFiles, bundleFilesBefore = bundleFiles;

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
  EXPECT_EQ(current, currentBefore);
  EXPECT_EQ(currentFiles, currentFilesBefore);
  EXPECT_EQ(bundle, bundleBefore);
  EXPECT_EQ(bundleFiles, bundleFilesBefore);
}

}  // namespace
}  // namespace zorel::configmerge
