#include "base/compact.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"

namespace zorel {
namespace {

// The compact texts read like the std::string they stand for, whatever they were given.
template <class T>
void ReadsLikeAString(const std::string& text) {
  SCOPED_TRACE(text);
  T t = text;
  const std::string& s = t;
  EXPECT_EQ(s, text);
  EXPECT_EQ(t.str(), text);
  EXPECT_EQ(t.empty(), text.empty());
  EXPECT_EQ(t.size(), text.size());
  EXPECT_STREQ(t.c_str(), text.c_str());
  EXPECT_TRUE(t == text);
  EXPECT_TRUE(t == text.c_str());
  EXPECT_TRUE(t == std::string_view(text));
  EXPECT_TRUE(text == t);
  EXPECT_FALSE(t != text);
  EXPECT_TRUE(t != text + "x");
  EXPECT_EQ(t + "!", text + "!");
  EXPECT_EQ("<" + t, "<" + text);
  EXPECT_EQ(std::string_view(t), text);
  EXPECT_EQ(Sprintf("[%s]", t), "[" + text + "]");
  EXPECT_EQ(Json(t), Json(text));
  EXPECT_EQ(t.starts_with("a"), text.starts_with("a"));
  EXPECT_EQ(t.find("b"), text.find("b"));
  EXPECT_EQ(t < T("m"), text < "m");
  std::set<std::string> seen;
  seen.insert(t);
  EXPECT_EQ(seen.count(t), 1u);
  T copy = t;
  EXPECT_EQ(copy, t);
  copy = "other";
  EXPECT_EQ(t, text);  // a copy changed leaves the original
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, "");
}

TEST(Compact, TextsReadLikeStrings) {
  for (const std::string& text : {std::string(), std::string("ab"), std::string("a longer text than a string holds inline"),
                                  std::string("香港 01 | IPLC")}) {
    ReadsLikeAString<RareText>(text);
    ReadsLikeAString<PooledText>(text);
    ReadsLikeAString<CountedText>(text);
  }
}

// Copies of a counted text or list share one block; a change to one copy (an assignment, an
// edit) leaves the others as they were. Copies made and dropped on many threads at once keep
// the count right (a count gone wrong frees the block under a holder).
TEST(Compact, CountedTextsAndListsShareTheirBlockUntilOneChanges) {
  CountedText a = std::string("香港 01 | IPLC x1");
  CountedText b = a;
  EXPECT_TRUE(b.sameBlock(a));
  EXPECT_EQ(b.c_str(), a.c_str());
  b = "other";
  EXPECT_FALSE(b.sameBlock(a));
  EXPECT_EQ(a, "香港 01 | IPLC x1");
  EXPECT_EQ(sizeof(CountedText), sizeof(void*));
  EXPECT_TRUE(CountedText().sameBlock(CountedText("")));  // nothing held while empty

  CountedList<int64_t> l = {1, 2, 3};
  CountedList<int64_t> m = l;
  EXPECT_TRUE(m.sameBlock(l));
  m.edit().push_back(4);
  EXPECT_FALSE(m.sameBlock(l));
  EXPECT_EQ(l.list(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(m.list(), (std::vector<int64_t>{1, 2, 3, 4}));
  CountedList<int64_t> only = {5};
  int64_t* at = only.edit().data();
  only.edit().back() = 6;  // held alone: edited in place
  EXPECT_EQ(only.edit().data(), at);
  EXPECT_EQ(only, (std::vector<int64_t>{6}));
  CountedList<int64_t> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(Json(l), Json::parse("[1,2,3]"));

  std::vector<CountedText> shared(64, a);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&shared] {
      for (int round = 0; round < 2000; round++) {
        std::vector<CountedText> copies(shared.begin(), shared.end());
        copies.clear();
      }
    });
  for (auto& t : threads) t.join();
  shared.clear();
  EXPECT_EQ(a, "香港 01 | IPLC x1");
}

// A pooled text is kept once however many records repeat it; a rare text holds nothing while
// empty and a block of its own otherwise.
TEST(Compact, PooledTextsShareOneBlockAndRareTextsOwnTheirs) {
  std::vector<PooledText> many(100, PooledText("vmess"));
  std::string built = std::string("vm") + "ess";
  PooledText again(built);
  for (const auto& t : many) EXPECT_EQ(t.c_str(), again.c_str());
  EXPECT_NE(PooledText("trojan").c_str(), again.c_str());
  EXPECT_EQ(sizeof(PooledText), sizeof(void*));

  RareText a = "dns";
  RareText b = a;
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(a, b);
  RareText none;
  EXPECT_EQ(none.c_str(), RareText().c_str());  // the one empty text
  EXPECT_EQ(sizeof(RareText), sizeof(void*));
}

// A rare record reads and writes like a std::optional.
TEST(Compact, RareRecordsReadLikeOptionals) {
  struct Rec {
    int a = 0;
    std::string b;
    bool operator==(const Rec&) const = default;
  };
  struct Case {
    std::optional<Rec> set;
  };
  for (const auto& c : {Case{std::nullopt}, Case{Rec{}}, Case{Rec{7, "x"}}}) {
    Rare<Rec> r = c.set;
    EXPECT_EQ(static_cast<bool>(r), c.set.has_value());
    EXPECT_EQ(r.has_value(), c.set.has_value());
    EXPECT_EQ(std::optional<Rec>(r), c.set);
    if (c.set) {
      EXPECT_EQ(r->a, c.set->a);
      EXPECT_EQ((*r).b, c.set->b);
      EXPECT_EQ(r.value(), *c.set);
    } else {
      EXPECT_THROW((void)r.value(), std::bad_optional_access);
      EXPECT_EQ(r, std::nullopt);
    }
    Rare<Rec> copy = r;
    EXPECT_EQ(copy, r);
    copy = Rec{9, "y"};
    EXPECT_EQ(copy->a, 9);
    EXPECT_EQ(std::optional<Rec>(r), c.set);  // the original is untouched
    copy = std::nullopt;
    EXPECT_FALSE(copy);
    copy.emplace(Rec{1, "z"});
    EXPECT_EQ(copy->b, "z");
    // A copy owns its record: a write through one leaves the other as it was.
    Rare<Rec> before = copy;
    copy->b = "w";
    EXPECT_EQ(copy->b, "w");
    EXPECT_EQ(before->b, "z");
  }
  EXPECT_EQ(sizeof(Rare<Rec>), sizeof(void*));
}

}  // namespace
}  // namespace zorel
