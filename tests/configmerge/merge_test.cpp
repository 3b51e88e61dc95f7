#include "configmerge/merge.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorel::configmerge
