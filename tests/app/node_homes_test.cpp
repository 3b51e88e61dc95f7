#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/node_homes.h"

namespace zorel::app {
namespace {

TEST(NodeHomes, FindsEachNodesProviderAndKeepsTheFirstUnlessReplaced) {
  NodeHomes::Builder b;
  b.add("香港 01", "p-a");
  b.add("Tokyo", "p-b");
  b.add("香港 01", "p-b");        // listed by a second provider: the first stays
  b.add("Osaka", "p-a");
  b.add("Osaka", "p-c", true);    // a provider's own nodes taken again: the new home wins
  b.add("", "p-a");               // an empty name is a name like any other
  NodeHomes homes = b.done();

  struct {
    std::string node;
    const char* want;  // null: no provider
  } cases[] = {{"香港 01", "p-a"}, {"Tokyo", "p-b"}, {"Osaka", "p-c"}, {"", "p-a"}, {"香港", nullptr}, {"Tokyo ", nullptr}};
  for (const auto& c : cases) {
    const std::string* got = homes.find(c.node);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.node;
      EXPECT_FALSE(homes.count(c.node));
      EXPECT_THROW((void)homes.at(c.node), std::out_of_range);
      continue;
    }
    ASSERT_NE(got, nullptr) << c.node;
    EXPECT_EQ(*got, c.want) << c.node;
    EXPECT_EQ(homes.at(c.node), c.want);
  }
  EXPECT_EQ(homes.size(), 4u);

  std::vector<std::string> seen;
  homes.each([&](std::string_view node, const std::string& home) { seen.push_back(std::string(node) + "=" + home); });
  EXPECT_EQ(seen, (std::vector<std::string>{"=p-a", "Osaka=p-c", "Tokyo=p-b", "香港 01=p-a"}));

  // A table built on another keeps its entries and takes the new ones.
  NodeHomes::Builder more(homes);
  more.add("Tokyo", "p-d", true);
  more.add("Seoul", "p-d");
  NodeHomes next = more.done();
  EXPECT_EQ(next.at("Tokyo"), "p-d");
  EXPECT_EQ(next.at("Seoul"), "p-d");
  EXPECT_EQ(next.at("香港 01"), "p-a");
  EXPECT_EQ(homes.at("Tokyo"), "p-b");
  EXPECT_TRUE(NodeHomes().empty());
  EXPECT_EQ(NodeHomes().find("x"), nullptr);
}

TEST(NameRow, ReadsAsTheListOfNamesItWasFilledWith) {
  std::vector<std::string> names = {"香港 01 🇭🇰", "", "Tokyo", "", "a"};
  NameRow row;
  for (const auto& n : names) row.push_back(n);
  row.shrink_to_fit();
  ASSERT_EQ(row.size(), names.size());
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(row[i], names[i]) << i;
  EXPECT_EQ(row, names);
  EXPECT_EQ(std::vector<std::string>(row), names);
  EXPECT_NE(std::find(row.begin(), row.end(), "Tokyo"), row.end());
  EXPECT_EQ(row.end() - row.begin(), 5);
  NameRow copy = row;
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(row.size(), 5u);
  EXPECT_EQ((NameRow{"x", "yz"}), (std::vector<std::string>{"x", "yz"}));
}

}  // namespace
}  // namespace zorel::app
