// The gallery's pack checks on folders, and its schema validator's verdicts on the fixture packs
// compared with an independent validator (ajv, draft 2020-12, run by node).
#include "skingallery/check.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/process.h"
#include "skin/builtin.h"
#include "skin/fs.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::skingallery {
namespace {

namespace fs = std::filesystem;

std::string Paper(const std::string& id = "frost") {
  std::string s = testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/skins/paper/skin.json");
  s.replace(s.find("\"paper\""), 7, "\"" + id + "\"");
  return s;
}

std::string PNG(uint32_t w, uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
  }
  return b + std::string("\x08\x06\0\0\0", 5);
}

std::vector<std::string> Texts(const Findings& f) {
  std::vector<std::string> out;
  for (const auto& x : f) out.push_back(x.String());
  return out;
}

std::shared_ptr<const Schema> SkinSchema() {
  auto s = CompileSchema(skinSchema());
  EXPECT_TRUE(s) << s.error().message();
  return s ? *s : nullptr;
}

// A walk that fails part way keeps the findings of the entries met before the failure, which
// comes last. Folders nest as deep as their paths can be opened: the failure here is the path
// growing too long, not a count of levels.
TEST(GalleryCheck, AFailedWalkKeepsWhatItMetBefore) {
  testing::TempDir tmp;
  std::string dir = tmp / "frost";
  fs::create_directories(dir + "/img");
  testing::WriteFile(dir + "/skin.json", Paper());
  testing::WriteFile(dir + "/img/notes.txt", "x");
  fs::create_symlink("/etc/passwd", dir + "/a-link.png");
  // Made one level at a time, relative to the level above: the whole path is longer than a
  // path the system opens.
  std::string level(200, 'd');
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 24; i++) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0700), 0) << i;
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  ::close(fd);
  auto r = Check(dir, "", nullptr, nullptr);
  auto texts = Texts(r.findings);
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "a-link.png: a link; a pack holds plain files");
  EXPECT_TRUE(r.findings[1].Path.empty()) << texts[1];
  EXPECT_NE(texts[1].find("File name too long"), std::string::npos) << texts[1];
  EXPECT_TRUE(r.meta.ID.empty());
  // The folders go again one level at a time, from the deepest.
  std::function<void(int)> drop = [&](int at) {
    int sub = ::openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
    if (sub < 0) return;
    drop(sub);
    ::close(sub);
    ::unlinkat(at, level.c_str(), AT_REMOVEDIR);
  };
  int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  drop(top);
  ::close(top);
}

TEST(GalleryCheck, FilesImagesAndTopLevelFacts) {
  testing::TempDir tmp;
  std::string dir = tmp / "frost";
  fs::create_directories(dir + "/img/deep");
  fs::create_directories(dir + "/.git");
  testing::WriteFile(dir + "/skin.json", Paper());
  testing::WriteFile(dir + "/README.md", "x");
  testing::WriteFile(dir + "/img/README.md", "x");
  testing::WriteFile(dir + "/img/notes.txt", "x");
  testing::WriteFile(dir + "/img/Logo.PNG", PNG(10, 10));
  testing::WriteFile(dir + "/img/wide.png", PNG(2049, 10));
  testing::WriteFile(dir + "/img/fake.webp", PNG(10, 10));
  testing::WriteFile(dir + "/img/deep/a.svg", "<svg><a href = \"https://x.example/\"/></svg>");
  testing::WriteFile(dir + "/img/deep/b.svg", "<SVG onload  =\"x()\"></SVG>");
  testing::WriteFile(dir + "/img/deep/c.svg", "<!DOCTYPE svg [<!ENTITY x \"y\">]><svg>&x;</svg>");
  testing::WriteFile(dir + "/img/deep/d.svg", "<svg><use xlink:href=\"file:///etc/passwd\"/></svg>");
  testing::WriteFile(dir + "/img/deep/ok.svg", "<svg><use href=\"#a\"/><image href=\"data:image/png;base64,AAAA\"/></svg>");
  testing::WriteFile(dir + "/.git/config", "ignored");
  fs::create_symlink("/etc/passwd", dir + "/img/link.png");
  auto r = Check(dir, "", nullptr, nullptr);
  EXPECT_EQ(Texts(r.findings),
            (std::vector<std::string>{
                "img/README.md: not a file a pack may hold (skin.json, and PNG, WebP or SVG images)",
                "img/link.png: a link; a pack holds plain files",
                "img/notes.txt: not a file a pack may hold (skin.json, and PNG, WebP or SVG images)",
                "img/deep/a.svg: holds \"href = \\\"https:\": an SVG in a pack may not run scripts or load anything",
                "img/deep/b.svg: holds \"onload  =\": an SVG in a pack may not run scripts or load anything",
                "img/fake.webp: is a png, named .webp",
                "img/wide.png: 2049×10 px; at most 2048",
            }));
  EXPECT_EQ(r.meta.ID, "frost");

  // Ids: the folder's name, and the gallery's.
  std::string other = tmp / "other";
  fs::create_directories(other);
  testing::WriteFile(other + "/skin.json", Paper("frost"));
  EXPECT_EQ(Texts(Check(other, "", nullptr, nullptr).findings), std::vector<std::string>{"id: \"frost\" is not the folder's name, \"other\""});
  EXPECT_EQ(Texts(Check(other, "glow", nullptr, nullptr).findings), std::vector<std::string>{"id: \"frost\"; the gallery lists it as \"glow\""});
  std::string spaced = tmp / "My Pack";
  fs::create_directories(spaced);
  testing::WriteFile(spaced + "/skin.json", Paper("frost"));
  EXPECT_TRUE(Check(spaced, "", nullptr, nullptr).findings.empty());
  testing::WriteFile(spaced + "/skin.json", "{\"format\": 2, \"id\": \"A\", \"names\": {\"zh\": \"x\"}}");
  EXPECT_EQ(Texts(Check(spaced, "", nullptr, nullptr).findings),
            (std::vector<std::string>{"format: 2 is newer than this app reads (1)", "id: \"A\": [a-z0-9-], 2-32 characters", "names: zh and en are required"}));
  // A format that is no whole number, or one past int64's range, doesn't decode: the check stops
  // there with an empty record, rather than going on with the number rounded.
  for (const char* format : {"2.5", "1.5", "1.0", "-1e300", "9223372036854775808"}) {
    testing::WriteFile(spaced + "/skin.json", std::string("{\"format\": ") + format + ", \"id\": \"A\", \"names\": {\"zh\": \"x\"}}");
    auto r = Check(spaced, "", nullptr, nullptr);
    EXPECT_EQ(Texts(r.findings).size(), 1u) << format;
    EXPECT_TRUE(Texts(r.findings).at(0).starts_with("skin.json: not JSON: ")) << format << ": " << Texts(r.findings).at(0);
    EXPECT_EQ(r.meta.Format, 0) << format;
    EXPECT_TRUE(r.meta.ID.empty()) << format;
  }
  testing::WriteFile(spaced + "/skin.json", "{\"format\": \"1\"}");
  EXPECT_TRUE(Texts(Check(spaced, "", nullptr, nullptr).findings).at(0).starts_with("skin.json: not JSON: "));
  fs::remove(spaced + "/skin.json");
  EXPECT_EQ(Texts(Check(spaced, "", nullptr, nullptr).findings), std::vector<std::string>{"skin.json: missing"});
  EXPECT_EQ(Check(tmp / "nowhere", "", nullptr, nullptr).findings.size(), 1u);
}

TEST(GalleryCheck, LimitsAndTheEngineLast) {
  testing::TempDir tmp;
  std::string dir = tmp / "frost";
  fs::create_directories(dir);
  testing::WriteFile(dir + "/skin.json", Paper());
  for (int i = 0; i < 255; i++) testing::WriteFile(dir + "/f" + std::to_string(1000 + i) + ".svg", "<svg/>");
  EXPECT_TRUE(Check(dir, "", nullptr, nullptr).findings.empty());
  testing::WriteFile(dir + "/g.svg", "<svg/>");
  EXPECT_EQ(Texts(Check(dir, "", nullptr, nullptr).findings), std::vector<std::string>{"257 files; at most 256"});
  fs::remove(dir + "/g.svg");
  std::string json = Paper();
  testing::WriteFile(dir + "/skin.json", json + std::string(262145 - json.size(), ' '));
  EXPECT_EQ(Texts(Check(dir, "", nullptr, nullptr).findings), std::vector<std::string>{"skin.json: 256 KB; at most 256 KB"});
  // Well past the limit: the size is the one finding (the text is not cut and called no JSON).
  testing::WriteFile(dir + "/skin.json", json + std::string(300 * 1024 - json.size(), ' '));
  EXPECT_EQ(Texts(Check(dir, "", nullptr, nullptr).findings), std::vector<std::string>{"skin.json: 300 KB; at most 256 KB"});
  // One over the limit is still read: its other faults are found and what it says is kept.
  {
    Json j = Json::parse(Paper("thaw"));
    j["names"].erase("zh");
    std::string big = j.dump(2);
    testing::WriteFile(dir + "/skin.json", big + std::string(300 * 1024 - big.size(), ' '));
    CheckResult res = Check(dir, "", nullptr, nullptr);
    EXPECT_EQ(Texts(res.findings), (std::vector<std::string>{"skin.json: 300 KB; at most 256 KB",
                                                             "id: \"thaw\" is not the folder's name, \"frost\"",
                                                             "names: zh and en are required"}));
    EXPECT_EQ(res.meta.ID, "thaw");
  }
  testing::WriteFile(dir + "/skin.json", Paper());
  // An image over its size still has its header looked at.
  std::string png = PNG(64, 64);
  fs::remove(dir + "/f1000.svg");  // room for one more file
  testing::WriteFile(dir + "/big.webp", png + std::string(1048577 - png.size(), '\0'));
  EXPECT_EQ(Texts(Check(dir, "", nullptr, nullptr).findings),
            (std::vector<std::string>{"big.webp: 1024 KB; an image is at most 1024 KB", "big.webp: is a png, named .webp"}));
  fs::remove(dir + "/big.webp");
  testing::WriteFile(dir + "/f1000.svg", "<svg/>");
  // A pipe in a developer's folder is named, never opened (reading it would wait forever).
  ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(Texts(Check(dir, "", nullptr, nullptr).findings),
            std::vector<std::string>{"pipe.png: not a plain file; a pack holds plain files"});
  fs::remove(dir + "/pipe.png");

  // The engine runs only on a pack with no other finding, its texts split at ": ".
  testing::WriteFile(dir + "/skin.json", Paper());
  int runs = 0;
  Checker engine = [&](const std::string&) {
    runs++;
    return std::vector<std::string>{"surfaces.window: must be an object with layers", "no path here"};
  };
  EXPECT_EQ(Texts(Check(dir, "", nullptr, engine).findings),
            (std::vector<std::string>{"surfaces.window: must be an object with layers", "no path here"}));
  testing::WriteFile(dir + "/x.txt", "x");
  Check(dir, "", nullptr, engine);
  EXPECT_EQ(runs, 1);
  // The real engine: a contrast fault of the skin checker.
  fs::remove(dir + "/x.txt");
  Json low = Json::parse(Paper());
  low["light"]["ink"] = "#dddddd";
  testing::WriteFile(dir + "/skin.json", low.dump(2));
  auto lines = engineChecker(dir);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("light.ink: contrast on paper is ")) << lines[0];
}

// An SVG the safety pattern passes but the drawer would not read (a document type, a named
// entity, a reference to another file) is the engine's finding: the package's own checks pass
// it, and it shows only once they found nothing else.
TEST(GalleryCheck, AnSVGTheDrawerRefusesIsTheEnginesFinding) {
  testing::TempDir tmp;
  std::string dir = tmp / "frost";
  fs::create_directories(dir + "/img");
  testing::WriteFile(dir + "/skin.json", Paper());
  testing::WriteFile(dir + "/img/c.svg", "<!DOCTYPE svg [<!ENTITY x \"y\">]><svg>&x;</svg>");
  testing::WriteFile(dir + "/img/d.svg", "<svg><use xlink:href=\"file:///etc/passwd\"/></svg>");
  testing::WriteFile(dir + "/img/e.svg", "<svg><image href=\"x.png\"/></svg>");
  testing::WriteFile(dir + "/img/n.svg", "<svg><text>a&nbsp;b</text></svg>");
  testing::WriteFile(dir + "/img/ok.svg", "<svg><use href=\"#a\"/><image href=\"data:image/png;base64,AAAA\"/></svg>");
  EXPECT_TRUE(Check(dir, "", nullptr, nullptr).findings.empty());
  EXPECT_EQ(Texts(Check(dir, "", nullptr, engineChecker).findings),
            (std::vector<std::string>{
                "img/c.svg: SVG with a document type or entities is not allowed (<!DOCTYPE)",
                "img/d.svg: SVG refers to something outside itself or runs code (xlink:href=\"file:///etc/passwd\")",
                "img/e.svg: SVG refers to something outside itself or runs code (href=\"x.png\")",
                "img/n.svg: SVG with a document type or entities is not allowed (&nbsp;)",
            }));
  // Beside a finding of the package's own, the engine is not asked.
  testing::WriteFile(dir + "/notes.txt", "x");
  EXPECT_EQ(Texts(Check(dir, "", nullptr, engineChecker).findings),
            std::vector<std::string>{"notes.txt: not a file a pack may hold (skin.json, and PNG, WebP or SVG images)"});
}

TEST(GalleryCheck, SchemaFindingsAreCondensed) {
  auto schema = SkinSchema();
  ASSERT_TRUE(schema);
  // A wrong type deep inside: only the deepest location is reported.
  std::string json = Paper();
  json.replace(json.find("\"accent\": \""), 10, "\"accent\": 5, \"x\":");
  auto f = SchemaFindings(*schema, json);
  EXPECT_EQ(Texts(f), std::vector<std::string>{"accent: got integer, want string"});
  // Thirty faults: twenty findings sorted by path and a line for the rest.
  Json doc = Json::parse(Paper());
  doc["tags"] = Json::array();
  for (int i = 0; i < 30; i++) doc["tags"].push_back(i);
  auto many = SchemaFindings(*schema, doc.dump());
  ASSERT_EQ(many.size(), 21u);
  EXPECT_EQ(many[0].String(), "tags.0: got integer, want string");
  EXPECT_EQ(many[20].String(), "… and 10 more");
  EXPECT_EQ(Texts(SchemaFindings(*schema, "[")).size(), 1u);
  EXPECT_TRUE(SchemaFindings(*schema, Paper()).empty());
  // Keywords outside the subset are refused when compiling.
  EXPECT_FALSE(Schema::Compile(Json::parse(R"({"dependentSchemas": {}})")));
  EXPECT_FALSE(Schema::Compile(Json::parse(R"({"$ref": "https://example.com/s.json"})")));
}

// The fixture packs: the built-in ones and broken variants, each with a verdict of both validators.
std::vector<std::pair<std::string, std::string>> FixturePacks() {
  std::vector<std::pair<std::string, std::string>> out;
  auto fs = skin::BuiltinFS();
  for (const auto& id : skin::BuiltinOrder()) out.emplace_back(id, *fs->Read(id + "/skin.json", 1 << 20));
  Json base = Json::parse(Paper());
  auto variant = [&](const std::string& name, const std::function<void(Json&)>& change) {
    Json j = base;
    change(j);
    out.emplace_back(name, j.dump(2));
  };
  variant("no-format", [](Json& j) { j.erase("format"); });
  variant("format-text", [](Json& j) { j["format"] = "1"; });
  variant("format-half", [](Json& j) { j["format"] = 1.5; });
  variant("bad-id", [](Json& j) { j["id"] = "Bad"; });
  variant("no-palette", [](Json& j) { j.erase("light"); j.erase("dark"); });
  variant("accent", [](Json& j) { j["accent"] = "#12345"; });
  variant("names-en", [](Json& j) { j["names"].erase("en"); });
  variant("twinkle-low", [](Json& j) { j["motion"] = {{"twinkle", 99}}; });
  variant("round-high", [](Json& j) { j["look"]["round"] = 2.5; });
  variant("pick", [](Json& j) { j["look"]["pick"] = "dots"; });
  variant("token-missing", [](Json& j) { j["light"].erase("ink"); });
  variant("route-colour", [](Json& j) { j["light"]["route"]["ai"] = "red"; });
  variant("glow-null", [](Json& j) { j["light"]["glow"] = nullptr; });
  variant("surface-name", [](Json& j) { j["surfaces"] = {{"panel", {{"layers", Json::array()}}}}; });
  variant("layer-motion", [](Json& j) { j["surfaces"] = {{"window", {{"layers", {{{"motion", "blinky"}, {"items", Json::array()}}}}}}}; });
  variant("item-kind", [](Json& j) { j["surfaces"] = {{"window", {{"layers", {{{"items", {{{"kind", "blob"}}}}}}}}}}; });
  variant("nested-item", [](Json& j) {
    j["surfaces"] = {{"window", {{"layers", {{{"items", {{{"kind", "scatter"}, {"count", 3}, {"item", {{"kind", "rect"}, {"shapes", {"heart"}}}}}}}}}}}}};
  });
  variant("min-size", [](Json& j) { j["surfaces"] = {{"map", {{"minSize", {1}}, {"layers", Json::array()}}}}; });
  variant("adorn-room", [](Json& j) { j["adorn"] = {{"room", 30}}; });
  variant("adorn-target", [](Json& j) { j["adorn"] = {{"tab-track", {{{"kind", "fill"}, {"fill", "$ink"}}}}}; });
  variant("symbol-unit", [](Json& j) { j["symbols"] = {{"s", {{"unit", 0}, {"items", Json::array()}}}}; });
  variant("tags", [](Json& j) { j["tags"] = {"a", 1}; });
  variant("unknown-key", [](Json& j) { j["extra"] = {1, 2}; });
  return out;
}

TEST(GalleryCheck, SchemaVerdictsMatchAnIndependentValidator) {
  std::string ajvDir = std::string(ZOREL_SOURCE_DIR) + "/tests/skingallery/ajv";
  if (!fs::exists(ajvDir + "/node_modules/ajv/package.json") || LookPath("node").empty()) {
    if (testing::OnCI()) FAIL() << "ajv is not installed in tests/skingallery/ajv (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "ajv is not installed in tests/skingallery/ajv";
  }
  auto schema = SkinSchema();
  ASSERT_TRUE(schema);
  testing::TempDir tmp;
  testing::WriteFile(tmp / "schema.json", std::string(skinSchema()));
  std::vector<std::string> argv = {"node", ajvDir + "/verdicts.mjs", tmp / "schema.json"};
  std::vector<std::string> ours;
  auto packs = FixturePacks();
  for (const auto& [name, json] : packs) {
    testing::WriteFile(tmp / (name + ".json"), json);
    argv.push_back(tmp / (name + ".json"));
    ours.push_back(name + " " + (SchemaFindings(*schema, json).empty() ? "valid" : "invalid"));
  }
  using namespace std::chrono_literals;
  auto r = RunCommand({.argv = argv, .timeout = 60s, .dir = ajvDir});
  ASSERT_TRUE(r && r->Ok()) << (r ? r->err : r.error().message());
  std::vector<std::string> theirs;
  size_t i = 0;
  std::string out = r->out;
  for (size_t k = 0; k < packs.size(); k++) {
    size_t nl = out.find('\n', i);
    theirs.push_back(packs[k].first + " " + out.substr(i, nl - i));
    i = nl + 1;
  }
  EXPECT_EQ(ours, theirs);
  // The fixture set holds both verdicts.
  EXPECT_NE(std::count_if(ours.begin(), ours.end(), [](const std::string& s) { return s.ends_with(" invalid"); }), 0);
  EXPECT_NE(std::count_if(ours.begin(), ours.end(), [](const std::string& s) { return s.ends_with(" valid"); }), 0);
}

}  // namespace
}  // namespace zorel::skingallery
