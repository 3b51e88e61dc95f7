#include <sys/stat.h>
#include <unistd.h>

#include "devtools/fixture.h"
#include "base/files.h"
#include "i18n/i18n.h"

namespace zorel::devtools {
namespace {

std::string B(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(Blocks, FindAndStrip) {
  auto blk = wrap("", {"one"});
  ASSERT_EQ(blk.size(), 3u);
  EXPECT_TRUE(isOpen(blk[0]));
  EXPECT_EQ(blk[2], "# <<< zorel");

  // Two complete blocks: block finds the first, strip removes both.
  std::string two = "a\n" + B(wrap("", {"x"})) + "b\n" + B(wrap("", {"y"})) + "c\n";
  auto first = block(two);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1], "x");
  EXPECT_EQ(strip(two), "a\nb\nc\n");

  // An opening line with no closing line after it is an ordinary line; an earlier block still goes.
  std::string dangling = B(wrap("", {"x"})) + "keep\n# >>> zorel left open\ntail\n";
  EXPECT_EQ(strip(dangling), "keep\n# >>> zorel left open\ntail\n");
  EXPECT_EQ(block("# >>> zorel\nno close\n").size(), 0u);

  // Two openings before one closing: one block from the first opening.
  EXPECT_EQ(strip("a\n# >>> zorel 1\n# >>> zorel 2\nz\n# <<< zorel\nb\n"), "a\nb\n");

  // Indented markers count; "# >>>" without the word does not.
  EXPECT_EQ(strip("docker:\n  # >>> zorel\n  proxies: {}\n  # <<< zorel\nx: 1\n"), "docker:\nx: 1\n");
  EXPECT_FALSE(isOpen("# >>> conda initialize >>>"));
}

TEST(Blocks, EitherLanguageIsRecognised) {
  i18n::Set("zh");
  auto zh = wrap("", {"x"});
  i18n::Set("en");
  auto en = wrap("", {"x"});
  EXPECT_NE(zh[0], en[0]);
  EXPECT_EQ(strip("a\n" + B(zh)), "a\n");
  i18n::Set("zh");
  EXPECT_EQ(strip("a\n" + B(en)), "a\n");
  i18n::Set("en");
}

TEST(Blocks, AppendAndPrependUndoExactly) {
  auto blk = wrap("", {"body"});
  EXPECT_EQ(appended("a", blk), "a\n" + B(blk));
  EXPECT_EQ(appended("", blk), B(blk));
  for (std::string text : {"", "x\n", "x\ny\n", "no newline"}) {
    EXPECT_EQ(strip(prepended(text, blk)), text);
    if (text.empty() || text.back() == '\n') EXPECT_EQ(strip(appended(text, blk)), text);
  }
}

class Files : public Home {};

TEST_F(Files, WriteIsWholeKeepsModeFollowsLinks) {
  // A missing folder is made with 0700; a new file gets the mode asked for.
  std::string p = at("deep/er/file");
  ASSERT_TRUE(write(p, "one", 0644));
  EXPECT_EQ(get("deep/er/file"), "one");
  EXPECT_EQ(modeOf(at("deep/er")), 0700);
  EXPECT_EQ(modeOf(p), 0644);

  // An existing file keeps its own bits.
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(write(p, "two", 0600));
  EXPECT_EQ(modeOf(p), 0640);

  // Through a link: the target changes, the link stays.
  put("dotfiles/rc", "old");
  ASSERT_EQ(::symlink(at("dotfiles/rc").c_str(), at(".bashrc").c_str()), 0);
  ASSERT_TRUE(write(at(".bashrc"), "new", 0644));
  struct stat st {};
  ASSERT_EQ(::lstat(at(".bashrc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(get("dotfiles/rc"), "new");

  // No temporary file is left behind.
  for (const auto& dir : {at("deep/er"), at("dotfiles")}) {
    std::string cmd = "ls -A " + dir + " | grep -c '^.zorel-' || true";
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[16] = {};
    ASSERT_TRUE(f);
    ASSERT_TRUE(fgets(buf, sizeof buf, f));
    ::pclose(f);
    EXPECT_EQ(std::string(buf), "0\n");
  }

  // A missing file reads as empty.
  auto r = read(at("nothing"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
}

TEST_F(Files, WrittenRecord) {
  Options o = opts(7890);
  EXPECT_TRUE(o.loadWritten().empty());
  ASSERT_TRUE(o.forget("dockerd"));
  EXPECT_FALSE(PathExists(o.writtenPath()));
  ASSERT_TRUE(o.remember("dockerd"));
  ASSERT_TRUE(o.remember("containers"));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(o.writtenPath()), "{\"containers\":7890,\"dockerd\":7890}\n");
  EXPECT_EQ(modeOf(o.writtenPath()), 0600);
  ASSERT_TRUE(o.forget("dockerd"));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(o.writtenPath()), "{\"containers\":7890}\n");
  // A damaged record counts as empty and is replaced by the next save.
  zorel::testing::WriteFile(o.writtenPath(), "{not json");
  EXPECT_TRUE(o.loadWritten().empty());
  ASSERT_TRUE(o.remember("dockerd"));
  EXPECT_EQ(o.loadWritten().at("dockerd"), 7890);
}

TEST(Encoders, ValuesCannotBreakOutOfTheirFormat) {
  EXPECT_EQ(yamlQuote("a\"b\nc: d"), "\"a\\\"b\\nc: d\"");
  EXPECT_EQ(tomlQuote("x\"\n[y]"), "\"x\\\"\\n[y]\"");
  EXPECT_EQ(gitQuote("https://h\"\\"), "\"https://h\\\"\\\\\"");
  EXPECT_EQ(shellSingleQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace zorel::devtools
