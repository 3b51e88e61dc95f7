/*
 * Writes packs into temporary folders and loads them from disk, checking the refusal messages, the
 * defaults filled in for absent or mistyped fields, and the limits on files and items. PackDir
 * puts a skin.json in a folder of its own, LoadDir turns that folder into a Pack, and the tests
 * then read its fields or ask it for files. Digest is run on the folder itself, without loading
 * it.
 */
#include "skin/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "skin/color.h"
#include "testing/testing.h"

namespace zorel::skin {
namespace {

using zorel::testing::TempDir;
using zorel::testing::WriteFile;

std::string PackDir(const TempDir& t, const std::string& name, const std::string& json) {
  std::string dir = t / name;
  WriteFile(dir + "/skin.json", json);
  return dir;
}

TEST(SkinPack, LoadRefusalsInOrder) {
  struct Case {
    const char* json;
    const char* err;
  };
  // Texts with several faults fix the order of the checks. Format 2 with the id "X" is refused for
  // its format, and {} for its id although it has no palette either. The long id has 33
  // characters, one too many. A light or dark that is not an object counts as absent.
  const Case cases[] = {
      {"{}", "id: \"\" is not 2-32 of a-z, 0-9 and -"},
      {"[]", "skin.json: not an object"},
      {R"({"id": "ok", "dark": {}} {})", "skin.json: line 1, column 27: more after the end of the JSON"},
      {R"({"format": 2, "id": "X"})", "format: 2 is newer than this app draws (1)"},
      {R"({"id": "a"})", "id: \"a\" is not 2-32 of a-z, 0-9 and -"},
      {R"({"id": "abcdefghijklmnopqrstuvwxyz0123456"})", "id: \"abcdefghijklmnopqrstuvwxyz0123456\" is not 2-32 of a-z, 0-9 and -"},
      {R"({"id": "Paper", "light": {}})", "id: \"Paper\" is not 2-32 of a-z, 0-9 and -"},
      {R"({"id": "ok"})", "light, dark: the pack has no palette"},
      {R"({"id": "ok", "light": 3, "dark": "x"})", "light, dark: the pack has no palette"},
  };
  TempDir t;
  int n = 0;
  for (const auto& c : cases) {
    auto dir = PackDir(t, "p" + std::to_string(n++), c.json);
    auto r = LoadDir(dir);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().message(), c.err) << c.json;
  }
  auto missing = LoadDir(t / "nothing-here");
  EXPECT_FALSE(missing.has_value());
}

TEST(SkinPack, ReadsFieldsWithTheirDefaults) {
  TempDir t;
  // Many fields here have a wrong type or a fraction on purpose: the pack must still load, with
  // the bad parts dropped or replaced.
  auto dir = PackDir(t, "a-", R"({
    "format": 1.9, "id": "a-", "version": "1.2.0", "names": {"en": "A", "ja": 3, "zh": "甲"},
    "tags": ["x", 2, "y"], "motion": {"twinkle": 250.7},
    "adorn": {"room": 3, "round-button": 5},
    "colors": {"snow": "#ffffff", "dual": {"light": "#000000", "dark": "#ffffff"}},
    "dark": {"paper": "#101010", "ink": "$ink", "glow": null, "route": {"media": "#ff0000"}},
    "surfaces": {"window": {"minSize": [10, "x"], "layers": [3, {"id": "l", "motion": "frames",
      "items": [{"kind": "group", "items": [{"kind": "particles", "fps": 20}]}, {"kind": "particles", "fps": 12}]}]}}
  })");
  auto r = LoadDir(dir);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const Pack& p = **r;
  // 1.9 is cut to 1 and so is not refused as newer than format 1.
  EXPECT_EQ(p.Format, 1);
  EXPECT_EQ(p.ID, "a-");
  EXPECT_EQ(p.Dir, dir);
  EXPECT_EQ(p.folder, "a-");
  // The number given for "ja" is dropped, so Name("ja") falls back to the English name, and
  // "zh-Hant" finds the plain "zh".
  EXPECT_EQ(p.Names.size(), 2u);
  EXPECT_EQ(p.Name("ja"), "A");
  EXPECT_EQ(p.Name("zh-Hant"), "甲");
  EXPECT_EQ(p.Tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(p.Twinkle, 250);
  EXPECT_EQ(p.Room, 3);
  // The bad value leaves an empty entry under its key, so at() works while HasAdorn still says no.
  EXPECT_TRUE(p.Adorn.at("round-button").empty());
  EXPECT_FALSE(p.HasAdorn("round-button"));
  EXPECT_EQ(p.Look.Display, "");  // no "look": no display face
  EXPECT_EQ(p.Look.Font, "sans");
  EXPECT_EQ(p.Light, nullptr);
  ASSERT_NE(p.Dark, nullptr);
  EXPECT_EQ(p.Dark->Paper, (Color{16, 16, 16, 255}));
  EXPECT_EQ(p.Dark->Ink, Color{});  // references are not resolved in palettes
  // The pack names only "media", yet the map holds five routes.
  EXPECT_EQ(p.Dark->Route.size(), 5u);
  EXPECT_EQ(p.Dark->Route.at("media"), (Color{255, 0, 0, 255}));
  // With no light palette, the dark one is returned instead of nothing.
  EXPECT_EQ(&p.GetPalette(false), p.Dark.get());
  const Surface* s = p.GetSurface("card");  // falls back to the window's
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->MinSize[0], 10);
  EXPECT_EQ(s->MinSize[1], 0);
  // The stray 3 keeps its place as an empty layer, so the layers after it don't shift.
  ASSERT_EQ(s->Layers.size(), 2u);
  EXPECT_TRUE(s->Layers[0]->Items.empty());
  // The 20 comes from particles two groups deep, not from the 12 that stands directly in the
  // layer.
  EXPECT_EQ(s->Layers[1]->FPS, 20);
  EXPECT_EQ(p.GetSurface("map"), nullptr);

  auto again = LoadDir(dir);
  ASSERT_TRUE(again.has_value());
  // Loading the same folder again gives a new Serial, so it identifies a load and not the content.
  EXPECT_NE((*again)->Serial, p.Serial);
}

TEST(SkinPack, LookAndMotionDefaults) {
  TempDir t;
  auto r = LoadDir(PackDir(t, "bb", R"({"id": "bb", "look": {}, "motion": {"twinkle": 0}, "light": {}})"));
  ASSERT_TRUE(r.has_value());
  // An empty "look" already makes Display follow Font, unlike a pack with no "look" at all.
  EXPECT_EQ((*r)->Look.Display, "sans");
  // A twinkle of exactly 0 is replaced by 900.
  EXPECT_EQ((*r)->Twinkle, 900);
  EXPECT_EQ((*r)->Room, 8);
  // A period that truncates to 0 never reaches a division.
  auto z = LoadDir(PackDir(t, "zz", R"({"id": "zz", "motion": {"twinkle": 0.5}, "light": {}})"));
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ((*z)->Twinkle, 1);
  auto l = LoadDir(PackDir(t, "cc", R"({"id": "cc", "look": {"font": "mono", "caps": "yes", "console": true, "round": 0}, "light": {}})"));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ((*l)->Look.Display, "mono");
  // "yes" is a string, not a boolean, so it doesn't switch Caps on.
  EXPECT_FALSE((*l)->Look.Caps);
  EXPECT_TRUE((*l)->Look.Console);
  // Here 0 is a real setting and is kept, unlike a twinkle of 0.
  EXPECT_EQ((*l)->Look.Round, 0);
}

TEST(SkinPack, FixedColours) {
  struct Case {
    const char* in;
    Color want;
    const char* err;
  };
  // The part after @ multiplies the alpha already in the colour: 0x44 is 68, and half of it is 34.
  // It must lie from 0 to 1, and the # is required even with eight digits.
  const Case cases[] = {
      {"#ff8000", {255, 128, 0, 255}, nullptr},
      {"#FF800044@0.5", {255, 128, 0, 34}, nullptr},
      {"#ffffff@0", {255, 255, 255, 0}, nullptr},
      {"#fff", {}, "\"#fff\" is not #rrggbb or #rrggbbaa"},
      {"#ff80zz", {}, "\"#ff80zz\" is not #rrggbb or #rrggbbaa"},
      {"ff800044", {}, "\"ff800044\" is not #rrggbb or #rrggbbaa"},
      {"#ff800044@1.5", {}, "\"#ff800044@1.5\": alpha \"1.5\" is not a number from 0 to 1"},
      {"#ff8000@x", {}, "\"#ff8000@x\": alpha \"x\" is not a number from 0 to 1"},
  };
  for (const auto& c : cases) {
    auto r = FixedColor(std::string_view(c.in));
    if (c.err) {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().message(), c.err);
    } else {
      ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
  EXPECT_EQ(FixedColor(Value()).error().message(), "no color");
  EXPECT_EQ(FixedColor(Value(3)).error().message(), "3 is not a color");
  // 255 · 0.5 is 127.5, which rounds up to 128 and is not cut to 127.
  EXPECT_EQ(ScaleAlpha({0, 0, 0, 255}, 0.5).a, 128);
}

TEST(SkinPack, FilesStayInsideThePack) {
  TempDir t;
  auto dir = PackDir(t, "dd", R"({"id": "dd", "light": {}})");
  WriteFile(dir + "/img/a.png", "A");
  WriteFile(t / "secret.png", "S");
  // Both links sit inside the pack but lead out of it. Their names hold no "..", so a check of the
  // path's text alone would let them through.
  ASSERT_EQ(::symlink((t / "secret.png").c_str(), (dir + "/link.png").c_str()), 0);
  ASSERT_EQ(::symlink(t.path().c_str(), (dir + "/up").c_str()), 0);
  auto p = LoadDir(dir);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*(*p)->readFile("img/./a.png"), "A");
  // A ".." is fine as long as the path ends up inside the pack.
  EXPECT_EQ(*(*p)->readFile("img/../img/a.png"), "A");
  EXPECT_EQ((*p)->readFile("../secret.png").error().message(), "\"../secret.png\" is outside the pack");
  EXPECT_EQ((*p)->readFile("img/../../secret.png").error().message(), "\"img/../../secret.png\" is outside the pack");
  EXPECT_EQ((*p)->readFile("/etc/passwd").error().message(), "\"/etc/passwd\" is outside the pack");
  EXPECT_FALSE((*p)->readFile("link.png").has_value());
  EXPECT_FALSE((*p)->readFile("up/secret.png").has_value());
  // bitmap gives null where readFile gives an error.
  EXPECT_EQ((*p)->bitmap("../secret.png"), nullptr);
}

TEST(SkinPack, DigestIsStableAndSkipsHiddenFiles) {
  TempDir t;
  auto dir = PackDir(t, "ee", R"({"id": "ee", "light": {}})");
  WriteFile(dir + "/a/b.png", "bytes");
  auto d1 = Digest(dir);
  ASSERT_TRUE(d1.has_value());
  EXPECT_EQ(d1->size(), 64u);
  WriteFile(dir + "/.DS_Store", "junk");
  WriteFile(dir + "/.hidden/c.png", "x");  // a hidden folder's files still count
  auto d2 = Digest(dir);
  ASSERT_TRUE(d2.has_value());
  EXPECT_NE(*d1, *d2);
  zorel::testing::RemoveAll(dir + "/.hidden");
  // .DS_Store is still in the folder here, so the equal digest shows that it was skipped and that
  // .hidden/c.png caused the change above.
  EXPECT_EQ(*Digest(dir), *d1);
  // The bytes stay the same and only the name changes, so the digest must cover file paths too.
  ASSERT_EQ(::rename((dir + "/a/b.png").c_str(), (dir + "/a/c.png").c_str()), 0);
  EXPECT_NE(*Digest(dir), *d1);

  // A fixed content has a fixed digest, on every run and machine.
  TempDir u;
  auto fixed = PackDir(u, "ff", "{}");
  // "{}" would not load as a pack, but Digest doesn't mind. Any change to what is hashed, or in
  // which order, breaks this constant.
  EXPECT_EQ(*Digest(fixed), "73cf71473de4f947946663d42a89ef9b5a41e81c4e460ff209b910474cd588f1");
}

TEST(SkinPack, CapsWhatAPackMayHold) {
  TempDir t;
  std::string items;
  // One item more than the limit. They sit in a symbol that no surface uses, so items count
  // wherever they are held.
  for (int i = 0; i < 20001; i++) items += std::string(i ? "," : "") + R"({"kind":"fill"})";
  auto r = LoadDir(PackDir(t, "gg", R"({"id": "gg", "light": {}, "symbols": {"s": {"items": [)" + items + "]}}}"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the pack holds more than 20000 items");
}

}  // namespace
}  // namespace zorel::skin
