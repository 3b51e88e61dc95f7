// `zorel skin`: its arguments, check, new and key on real folders, and the render's argument
// checks (the drawing itself is tested with the window, tests/ui/window/skinrender).
#include "skinpack/skin_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/testing.h"

namespace zorel::skinpack {
namespace {

// err() gives an empty string on success and reads error() only after a failure, so a test can
// compare it directly in either case.
struct Run {
  Status st;
  std::string out;
  std::string err() const { return st ? "" : st.error().message(); }
};

// Runs a command inside the test process. Output is appended, since a command may write in several
// pieces.
Run Skin(std::vector<std::string> args) {
  Run r;
  r.st = skinCLI(args, [&](std::string_view s) { r.out += s; });
  return r;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string Read(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// command sees the whole file. Existing content is replaced; folders are not created.
void Write(const std::string& path, const std::string& data) { std::ofstream(path) << data; }

TEST(SkinCLI, UsageAndUnknownCommands) {
  std::string usage = std::string(kSkinUsage) + "\n";
  EXPECT_EQ(Skin({}).out, usage);
  EXPECT_EQ(Skin({"help"}).out, usage);
  int lines = 0;
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(lines, 6);
  auto r = Skin({"bogus"});
  // The usage text itself has no final newline: commands that print it add one, and an error that
  // carries it does not.
  EXPECT_EQ(r.err(), "unknown command \"bogus\"\n" + std::string(kSkinUsage));
  // The flag without a value is reported first, before render looks at the folder "x".
  EXPECT_EQ(Skin({"render", "x", "-o"}).err(), "-o needs a value");
  EXPECT_EQ(Skin({"check"}).err(), "usage: zorel skin check <dir>");
  EXPECT_EQ(Skin({"key", "a", "b"}).err(), "usage: zorel skin key <dir>");
  EXPECT_EQ(Skin({"new"}).err(), "usage: zorel skin new <id> [--from paper] [--dir .]");
  EXPECT_EQ(Skin({"render"}).err(), "usage: zorel skin render <dir> ... -o out.png");
}

TEST(SkinCLI, Arguments) {
  // One dash or two mean the same flag, and its value follows = or is the next argument. A lone
  // "-" is a positional argument, not a flag.
  auto a = skinArgs({"dir", "--o=out.png", "-scale", "2", "-", "--only", "-x"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pos, (std::vector<std::string>{"dir", "-"}));
  EXPECT_EQ(a->flags.at("o"), "out.png");
  EXPECT_EQ(a->flags.at("scale"), "2");
  EXPECT_EQ(a->flags.at("only"), "-x");  // the next argument is the value, whatever it looks like
  // A flag given twice keeps its last value, under either spelling.
  auto twice = skinArgs({"-o", "a", "--o", "b"});
  EXPECT_EQ(twice->flags.at("o"), "b");
  EXPECT_EQ(*flagNum({}, "scale", 2), 2);
  // The fraction is kept here. Render cuts it off later, where a phase of 2.9 reaches the renderer
  // as 2.
  EXPECT_EQ(*flagNum({{"phase", "2.9"}}, "phase", 0), 2.9);
  EXPECT_FALSE(flagNum({{"time", "soon"}}, "time", 0));
}

TEST(SkinCLI, NewCheckAndKeyOnAFreshPack) {
  testing::TempDir tmp;
  std::string dir = tmp.path();
  auto r = Skin({"new", "frost", "--from", "paper", "--dir", dir});
  ASSERT_TRUE(r.st) << r.err();
  EXPECT_EQ(r.out, dir + "/frost: from paper; edit skin.json, then: zorel skin check " + dir + "/frost\n");
  std::string json = Read(dir + "/frost/skin.json");
  EXPECT_NE(json.find("\"id\": \"frost\""), std::string::npos);
  EXPECT_NE(json.find("\"version\": \"0.1.0\""), std::string::npos);
  EXPECT_NE(json.find("\"names\": {\"zh\":\"frost\",\"en\":\"frost\"}"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/frost/skin.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A fresh pack checks clean; a second new fails.
  auto c = Skin({"check", dir + "/frost"});
  EXPECT_TRUE(c.st) << c.err() << c.out;
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(Skin({"new", "frost", "--dir", dir}).err(), "new: " + dir + "/frost is there already");

  // The key: 64 hex digits and the engine; files whose names begin with "." do not count.
  auto k1 = Skin({"key", dir + "/frost"});
  ASSERT_TRUE(k1.st);
  // 64 hex digits plus the four characters of "-e1" and its newline.
  ASSERT_EQ(k1.out.size(), 64u + 4u);
  EXPECT_EQ(k1.out.substr(64), "-e1\n");
  for (char ch : k1.out.substr(0, 64)) EXPECT_TRUE(std::isxdigit((unsigned char)ch) && !std::isupper((unsigned char)ch));
  Write(dir + "/frost/.swap", "x");
  EXPECT_EQ(Skin({"key", dir + "/frost"}).out, k1.out);
  Write(dir + "/frost/README.md", "x");
  // A file that the skin does not draw from still changes the key, as long as its name has no
  // leading dot.
  EXPECT_NE(Skin({"key", dir + "/frost"}).out, k1.out);

  // Two errors and a warning: all printed, the command fails with the count.
  std::string broken = json;
  // This one rename gives two findings: accent is now absent, an error, and accentX is unknown, a
  // warning.
  broken.replace(broken.find("\"accent\""), 8, "\"accentX\"");
  broken.replace(broken.find("\"format\": 1"), 11, "\"format\": 2");
  Write(dir + "/frost/skin.json", broken);
  auto bad = Skin({"check", dir + "/frost"});
  EXPECT_EQ(bad.err(), "format: 2 is newer than this app draws (1)");  // the loader's own refusal
  EXPECT_FALSE(bad.st);
  // As a string, "1" gets past the loader's refusal of newer formats and reaches the full check,
  // which wants the number 1. The count in the error covers format and accent; the warning is
  // printed but not counted.
  broken.replace(broken.find("\"format\": 2"), 11, "\"format\": \"1\"");
  Write(dir + "/frost/skin.json", broken);
  bad = Skin({"check", dir + "/frost"});
  EXPECT_EQ(bad.err(), "frost: 2 error(s)");
  EXPECT_EQ(bad.out,
            "format: must be 1\naccent: \"\" is not #RRGGBB\naccentX: warning: unknown field (known: $schema, format, id, version, minApp, "
            "author, license, names, notes, tags, accent, motion, look, colors, light, dark, symbols, surfaces, adorn)\n");
}

TEST(SkinCLI, NewRefusesBadIdsAndSources) {
  testing::TempDir tmp;
  std::string dir = tmp.path();
  // 33 letters is one too many; 32 pass below. "1abc" fails for its leading digit, a stricter rule
  // than the gallery's ValidID, which accepts "0-9".
  for (std::string id : std::vector<std::string>{"Frost", "f", std::string(33, 'a'), "1abc", "a_b"}) {
    EXPECT_EQ(Skin({"new", id, "--dir", dir}).err(), "new: \"" + id + "\" is not an id: lowercase letters, digits and -, from 2 to 32") << id;
  }
  EXPECT_TRUE(Skin({"new", std::string(32, 'a'), "--dir", dir}).st);
  EXPECT_EQ(Skin({"new", "ok", "--from", "nope", "--dir", dir}).err(), "new: no built-in pack \"nope\"");
  // --from is matched against the names of built-in packs and not followed as a path.
  EXPECT_EQ(Skin({"new", "ok", "--from", "../paper", "--dir", dir}).err(), "new: no built-in pack \"../paper\"");
}

TEST(SkinCLI, RenamePackKeepsTheRestByteForByte) {
  // The old id holds an escaped quote, so a search for the next quote would end the value too
  // early. The uneven spacing around the colons shows that only the three values change: the id,
  // the version (set to 0.1.0) and the whole names object.
  std::string in = "{\n  \"format\": 1,\n  \"id\" : \"old\\\"x\",\n  \"version\":\"2.0.0\",\n  \"names\": {\"zh\": \"旧\", \"en\": \"Old\"},\n  \"x\": 1\n}\n";
  auto out = renamePack(in, "new-id");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "{\n  \"format\": 1,\n  \"id\" : \"new-id\",\n  \"version\":\"0.1.0\",\n  \"names\": {\"zh\":\"new-id\",\"en\":\"new-id\"},\n  \"x\": 1\n}\n");
  // A field that is absent is an error; renamePack does not add it.
  EXPECT_EQ(renamePack("{\n\"id\": \"a\",\n\"version\": \"1\"}", "b").error().message(), "new: no \"names\" in the pack");
}

TEST(SkinCLI, RenderChecksItsFlagsBeforeDrawing) {
  testing::TempDir tmp;
  std::string dir = tmp.path();
  ASSERT_TRUE(Skin({"new", "frost", "--dir", dir}).st);
  ASSERT_TRUE(Skin({"new", "glow", "--from", "aurora", "--dir", dir}).st);
  std::string pack = dir + "/frost";
  std::vector<RenderJob> jobs;
  // Replaces the drawing with a stub that records each job. It refers to the local jobs and
  // outlives this function unless it is reset, which is why the test ends with
  // SetRenderer(nullptr).
  SetRenderer([&](const RenderJob& j) -> Result<std::string> {
    jobs.push_back(j);
    return std::string("PNG");
  });
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The limits are tested just outside: 8193 against a largest side of 8192, and 4.01 against a
  // largest scale of 4, both of which the render below accepts. A scale of 0 is refused. The last
  // case names no surface, so the default, window, is looked up, and frost does not have it.
  const Case cases[] = {
      {{"--surface", "card"}, "render: -o out.png is missing"},
      {{"--appearance", "dim", "-o", "x.png"}, "render: --appearance \"dim\": light or dark"},
      {{"--size", "8193x10", "-o", "x.png"}, "render: --size \"8193x10\": like 1280x800"},
      {{"--size", "0x10", "-o", "x.png"}, "render: --size \"0x10\": like 1280x800"},
      {{"--size", "10*10", "-o", "x.png"}, "render: --size \"10*10\": like 1280x800"},
      {{"--scale", "0", "-o", "x.png"}, "render: --scale: a number from 0 to 4"},
      {{"--scale", "4.01", "-o", "x.png"}, "render: --scale: a number from 0 to 4"},
      {{"--lang", "fr", "-o", "x.png"}, "render: --lang \"fr\": one of zh, zh-Hant, en, ja"},
      {{"-o", "x.png"}, "render: frost has no surface \"window\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", pack};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Skin(args).err(), c.err) << c.args[0];
  }
  // The renderer must not have been called for a refused command.
  EXPECT_TRUE(jobs.empty());

  auto ok = Skin({"render", dir + "/glow", "--surface", "card", "--size", "8192x8192", "--scale", "4", "--phase", "2.9", "--only", "",
                  "-o", dir + "/card.png"});
  ASSERT_TRUE(ok.st) << ok.err();
  EXPECT_EQ(ok.out, dir + "/card.png: glow card 8192x8192 at 4x\n");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].phase, 2);
  // An empty --only gives an empty list, not a list with one empty name.
  EXPECT_TRUE(jobs[0].only.empty());
  EXPECT_TRUE(jobs[0].dark);  // aurora has only a dark palette
  // The bytes from the renderer go into the file unchanged.
  EXPECT_EQ(Read(dir + "/card.png"), "PNG");
  // Without --size an adorn render is 720x200. The pack has both appearances, so --appearance
  // decides here.
  auto adorn = Skin({"render", pack, "--surface=adorn", "--scale", "1.5", "--appearance", "dark", "-o", dir + "/a.png"});
  EXPECT_EQ(adorn.out, dir + "/a.png: frost adorn 720x200 at 1.5x\n");
  EXPECT_TRUE(jobs.back().dark);
  SetRenderer(nullptr);
}

}  // namespace
}  // namespace zorel::skinpack
