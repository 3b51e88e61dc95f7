// `zorel skin` as a pack author runs it: new, check, key and render on a fresh pack, through the
// real program, with its exit statuses and the PNG it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "base/process.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

// Runs `zorel skin` with the given arguments inside the temporary directory, so relative names
// such as frost and window.png resolve there. The offscreen platform lets Qt draw without a
// display. A run that fails to give a result is reported here, and the caller gets a default
// RunResult.
RunResult Skin(const testing::TempDir& tmp, std::vector<std::string> args) {
  std::vector<std::string> argv = {testing::BuiltProgram("src/zorel"), "skin"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunCommand({.argv = argv, .timeout = 60s, .dir = tmp.path(),
                       .env = testing::ZorelEnv(tmp / "data", {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + tmp.path()})});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : RunResult{};
}

TEST(SkinCommand, NewCheckKeyAndRenderAFreshPack) {
  testing::TempDir tmp;
  auto made = Skin(tmp, {"new", "frost", "--from", "christmas"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.out, "./frost: from christmas; edit skin.json, then: zorel skin check ./frost\n");

  auto checked = Skin(tmp, {"check", "frost"});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

  auto key = Skin(tmp, {"key", "frost"});
  EXPECT_EQ(key.exitCode, 0);
  // The ending "-e1\n" takes four of the 68 characters, which leaves 64 before it.
  EXPECT_EQ(key.out.size(), 68u);
  EXPECT_TRUE(key.out.ends_with("-e1\n"));

  auto surface = Skin(tmp, {"render", "frost", "--appearance", "dark", "--scale", "1", "-o", "window.png"});
  ASSERT_EQ(surface.exitCode, 0) << surface.err;
  EXPECT_EQ(surface.out, "window.png: frost window 1280x800 at 1x\n");
  std::string png = testing::ReadFileOrDie(tmp / "window.png");
  ASSERT_GT(png.size(), 1000u);
  // The eight bytes every PNG file begins with.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  auto window = Skin(tmp, {"render", "frost", "--surface", "app", "--size", "900x600", "--scale", "1", "--lang", "en", "-o", "app.png"});
  ASSERT_EQ(window.exitCode, 0) << window.err;
  // Skips the first byte, which isn't ASCII, and compares the three letters after it.
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "app.png").substr(1, 3), "PNG");

  // An output that is there and is not a regular file is refused and left as it was.
  std::vector<std::string> odd = {tmp / "pipe"};
  // Opening a pipe for writing waits for a reader. A render that opened its output before checking
  // it would hang here until the timeout.
  ASSERT_EQ(::mkfifo(odd[0].c_str(), 0640), 0);
  // Making a device node takes privileges an ordinary user lacks, so this target joins the list
  // only where mknod succeeds; the pipe is tested either way.
  if (::mknod((tmp / "null").c_str(), S_IFCHR | 0620, makedev(1, 3)) == 0) odd.push_back(tmp / "null");
  for (const auto& target : odd) {
    struct stat before{};
    // lstat looks at the path itself, so a symbolic link put in its place would show too.
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    auto refused = Skin(tmp, {"render", "frost", "--scale", "1", "-o", target});
    EXPECT_EQ(refused.exitCode, 1) << target;
    EXPECT_NE(refused.err.find(target + " is not a regular file"), std::string::npos) << refused.err;
    struct stat after{};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    // The mode holds the file type as well as the permissions. The inode beside it tells a file
    // left alone from one deleted and made again with the same mode.
    EXPECT_EQ(after.st_mode, before.st_mode) << target;
    EXPECT_EQ(after.st_ino, before.st_ino) << target;
  }

  // A broken pack: its errors are printed and the command fails.
  testing::WriteFile(tmp / "frost/skin.json", "{\"format\": 1, \"id\": \"frost\", \"light\": {}}");
  auto bad = Skin(tmp, {"check", "frost"});
  EXPECT_EQ(bad.exitCode, 1);
  // The pack has no version, so the message quotes an empty one. Each problem goes to standard
  // output, while the failure of the command goes to standard error.
  EXPECT_NE(bad.out.find("version: \"\" is not a semver like 1.0.0\n"), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("zorel: frost: "), std::string::npos) << bad.err;
  auto unknown = Skin(tmp, {"bogus"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(unknown.err.starts_with("zorel: unknown command \"bogus\"")) << unknown.err;
  // No subcommand at all prints the usage and succeeds, unlike an unknown one.
  auto help = Skin(tmp, {});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("zorel skin check <dir>\n"));
}

}  // namespace
}  // namespace zorel
