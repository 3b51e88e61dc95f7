/*
 * Drives the skin registry through its public calls: loading built-in packs, registering folders
 * over them, taking them out again and listening for changes. Packs come from one valid skin.json
 * text that tests break or extend by string edits. The registry outlives a single test, so the
 * fixture resets it before and after each one.
 */
#include "skin/registry.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "skin/builtin.h"
#include "skin/check.h"
#include "testing/testing.h"

namespace zorel::skin {
namespace {

using zorel::testing::TempDir;
using zorel::testing::WriteFile;

// extraLook lands inside the look object straight after the round value, so it has to start with a
// comma.
std::string Good(const std::string& id, const std::string& extraLook = "") {
  return R"({"format": 1, "id": ")" + id + R"(", "version": "1.0.0", "minApp": "0.5.0",
    "names": {"zh": "测试", "en": "Test"}, "accent": "#123456", "look": {"round": 1)" + extraLook + R"(},
    "light": {"paper": "#ffffff", "paper2": "#f0f0f0", "card": "#ffffff", "sheet": "#ffffff", "ink": "#000000",
      "ink2": "#333333", "mute": "#666666", "faint": "#aaaaaa", "hair": "#dddddd", "hair2": "#eeeeee",
      "hover": "#f5f5f5", "signal": "#c00000", "good": "#008000", "warn": "#a06000",
      "route": {"default": "#0050c0", "ai": "#7030a0", "media": "#c02060", "dev": "#207050", "direct": "#606060"}}})";
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ResetRegistryForTest(); }
  void TearDown() override { ResetRegistryForTest(); }
};

TEST_F(Registry, RegisteredPacksReplaceBuiltinsInPlace) {
  auto fs = std::make_shared<testing::MemFS>();
  for (std::string id : {"aa", "bb", "cc"}) fs->files[id + "/skin.json"] = Good(id);
  // bb now ends right after its brace and fails to parse at column 2. SetBuiltin reports it but
  // still keeps aa and cc.
  fs->files["bb/skin.json"] = "{";
  int notified = 0;
  auto st = SetBuiltin(fs, {"aa", "bb", "cc"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "bb: skin.json: line 1, column 2: unexpected EOF");
  OnChange([&] { notified++; });
  auto all = All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->ID, "aa");
  EXPECT_TRUE(all[0]->Builtin);
  EXPECT_EQ(all[1]->ID, "cc");

  TempDir t;
  WriteFile(t / "cc/skin.json", Good("cc"));
  WriteFile(t / "zz/skin.json", Good("zz"));
  // mm is registered after zz yet listed before it: added packs follow the built-in ones in id
  // order, while cc keeps its place at index 1.
  WriteFile(t / "mm/skin.json", Good("mm"));
  ASSERT_TRUE(Register(t / "zz").has_value());
  ASSERT_TRUE(Register(t / "mm").has_value());
  auto cc = Register(t / "cc");
  ASSERT_TRUE(cc.has_value()) << cc.error().message();
  EXPECT_EQ(notified, 3);
  all = All();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1], *cc);
  EXPECT_FALSE(all[1]->Builtin);
  EXPECT_EQ(all[2]->ID, "mm");
  EXPECT_EQ(all[3]->ID, "zz");
  EXPECT_EQ(Get("cc"), *cc);

  // Dropping the registered cc uncovers the built-in one in the same place; an id that isn't
  // registered notifies nobody.
  Unregister("cc");
  EXPECT_EQ(notified, 4);
  EXPECT_TRUE(Get("cc")->Builtin);
  EXPECT_EQ(All()[1]->ID, "cc");
  Unregister("nothing");
  EXPECT_EQ(notified, 4);
}

TEST_F(Registry, RefusesPacksWithErrorFindings) {
  TempDir t;
  WriteFile(t / "rr/skin.json", Good("rr", R"(, "round": 3)"));
  auto r = Register(t / "rr");
  // "round" twice is a JSON error, not a finding: the reader refuses it first.
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("the key \"round\" twice in one object"), std::string::npos);

  std::string bad = Good("rr");
  // Ten characters cover exactly the key, colon, space and digit, so only the number changes, and
  // 3 is above the limit of 2.
  bad.replace(bad.find("\"round\": 1"), 10, "\"round\": 3");
  WriteFile(t / "rr/skin.json", bad);
  r = Register(t / "rr");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "rr:\nlook.round: must be a number from 0 (square) to 2");
  EXPECT_EQ(Get("rr"), nullptr);

  std::string warn = Good("rr");
  // Index 1 is just past the opening brace. An unknown key is a warning, which Register lets
  // through and Check still lists.
  warn.insert(1, R"("mystery": 1, )");
  WriteFile(t / "rr/skin.json", warn);
  r = Register(t / "rr");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  auto f = Check(**r);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f[0].Warn);
  EXPECT_EQ(f[0].String().substr(0, 26), "mystery: warning: unknown ");
}

TEST_F(Registry, TheSeventeenBuiltinsLoadWithoutAFinding) {
  auto st = SetBuiltin(BuiltinFS(), BuiltinOrder());
  ASSERT_TRUE(st.has_value()) << st.error().message();
  auto all = All();
  ASSERT_EQ(all.size(), 17u);
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(all[i]->ID, BuiltinOrder()[i]);
    for (const auto& f : Check(*all[i])) ADD_FAILURE() << all[i]->ID << ": " << f.String();
    EXPECT_EQ(all[i]->Version, "1.0.0");
    EXPECT_EQ(all[i]->Names.size(), 4u) << all[i]->ID;
    EXPECT_EQ(all[i]->Notes.size(), 4u) << all[i]->ID;
  }
  EXPECT_EQ(all[0]->ID, "paper");
  EXPECT_TRUE(all[0]->Surfaces.empty());
  // Built-in content is fixed: its digest only changes when a pack is edited.
  auto d1 = Digest(*SubFS(BuiltinFS(), "christmas"));
  ASSERT_TRUE(d1.has_value());
  // Each side opens the folder anew, so this shows a repeatable digest rather than pinning a
  // value.
  EXPECT_EQ(*d1, *Digest(*SubFS(BuiltinFS(), "christmas")));
}

}  // namespace
}  // namespace zorel::skin
