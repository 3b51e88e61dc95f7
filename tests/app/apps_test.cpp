/*
 * Checks how the app picker gets its entries: merging running and connecting programs, filtering
 * them by a query, walking a folder for executables, listing live processes and decoding icons.
 * The merging and filtering cases feed fixed lists to functions and compare the results, while the
 * folder tests build real trees in a temporary directory. The tests that need another user or a
 * private mount run as root and fork a child, which reports through a pipe as one line of text.
 * The parent does the comparing, so its own identity and mounts stay unchanged.
 */
#include "app/apps.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <stb/stb_image_write.h>

#include "procinfo/finder.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

namespace fs = std::filesystem;

struct AppsTempDir {
  fs::path p;
  AppsTempDir() {
    // mkdtemp writes the generated name over the X's in place, so this must be a writable array
    // and not a pointer to a literal.
    char t[] = "/tmp/zorel-apps-XXXXXX";
    p = ::mkdtemp(t);
  }
  ~AppsTempDir() {
    std::error_code ec;
    // Owner rights come back before the removal, because deleting an entry needs write and search
    // rights on the folder that holds it.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(p, ec);
  }
};

// Parent folders are made first, so nested paths can be passed directly. The content is the same
// either way; only the execute bits tell a program from data.
void file(const fs::path& p, bool exec) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  ::chmod(p.c_str(), exec ? 0755 : 0644);
}

TEST(AppChoices, MergesHidesAndSorts) {
  struct Case {
    std::string name;
    std::vector<std::string> running, conns;
    std::vector<AppChoice> want;
  };
  std::vector<Case> cases = {
      {"a shell or a service helper alone is hidden",
       {"/usr/bin/bash", "/usr/libexec/helper", "/usr/lib/systemd/systemd-resolved", "/usr/bin/vim"},
       {},
       {{"", "vim", "", 0}}},
      {"the same programs making connections are offered with their counts",
       {"/usr/bin/bash"},
       {"/usr/bin/bash", "/usr/libexec/helper", "/usr/libexec/helper"},
       {{"", "bash", "", 1}, {"", "helper", "", 2}}},  // the count does not order
      {"one choice per name ignoring case, the first spelling kept",
       {"/usr/lib/firefox/firefox"},
       {"/opt/Firefox", "/opt/Firefox"},
       {{"", "Firefox", "", 2}}},
      {"connections first, then lower-cased names",
       {"/usr/bin/Beta", "/usr/bin/alpha", "/usr/bin/zed"},
       {"/usr/bin/zed", "/usr/bin/zed"},
       {{"", "zed", "", 2}, {"", "alpha", "", 0}, {"", "Beta", "", 0}}},
      {"this program is never offered, in any case",
       {"/opt/zorel/ZOREL", "/usr/bin/top"},
       {"/opt/zorel/zorel", ""},
       {{"", "top", "", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Expected entries hold Name second and the connection count last. Connections are taken up
    // before running programs: "Firefox" from a connection wins over the running "firefox".
    // "alpha" precedes "Beta" although a plain byte order would put the capital first.
    EXPECT_EQ(appChoices(c.running, c.conns, {}, "zorel"), c.want);
  }
}

TEST(AppChoices, PickableFiltersByNameOrLabel) {
  std::vector<AppChoice> all = {{"", "firefox", "", 1}, {"", "Fireplace", "", 0}, {"Editor", "gedit", "", 0}};
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"firefox", "Fireplace", "gedit"}},
      {"  FIRE  ", {"firefox", "Fireplace"}},
      {"firefox", {"firefox", "Fireplace", "gedit"}},  // a listed name typed exactly shows all
      {"edit", {"gedit"}},
      {"EDITOR", {"gedit"}},
      {"nothing", {}},
  };
  // Queries are trimmed and compared without case, so "  FIRE  " finds both fire names. "EDITOR"
  // can match gedit only through its label, since the name does not contain that word.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& a : pickable(all, c.query)) got.push_back(a.Name);
    EXPECT_EQ(got, c.want) << "query '" << c.query << "'";
  }
}

// A bundle is the folder a ".app" name stands for in its path, any letter case, the bare
// ".app" too; an ordinary executable has none.
TEST(AppChoices, BundleOfANameEndingInApp) {
  struct {
    std::string path, name, want;
  } cases[] = {
      {"/Applications/Safari.app/Contents/MacOS/Safari", "Safari.app", "/Applications/Safari.app"},
      {"/Applications/SAFARI.APP/Contents/MacOS/Safari", "safari.app", "/Applications/SAFARI.APP"},
      {"C:\\Apps\\Tool.app\\tool", "Tool.app", "C:/Apps/Tool.app"},
      {"/x/.app", ".app", "/x/.app"},
      {"/x/.app/inside", ".app", "/x/.app"},
      {"/usr/bin/firefox", "firefox", ""},
      {"/opt/app", "app", ""},
      {"/opt/Other.app/run", "Safari.app", ""},
  };
  // The name is matched without regard to case, but the result keeps the path's own spelling and
  // turns backslashes into slashes. A bundle in the path with a different name does not count, so
  // Other.app gives nothing for Safari.app.
  for (const auto& c : cases) EXPECT_EQ(bundleOf(c.path, c.name), c.want) << c.path << " " << c.name;
}

TEST(AppsInDirectory, OffersExecutablesAndJudgesLinksByTheirOwnInformation) {
  AppsTempDir t;
  file(t.p / "tool", true);
  file(t.p / "sub" / "tool", true);  // the same name once
  file(t.p / "data.txt", false);
  file(t.p / ".hidden", true);
  file(t.p / ".secret" / "inside", true);
  file(t.p / "Zed", true);
  file(t.p / "zorel", true);  // this program
  file(t.p / "bad,name", true);
  // 255 bytes is the longest file name Linux file systems commonly accept, so this is the upper
  // edge a walk can meet; the list below expects it to be offered.
  file(t.p / std::string(300, 'x').substr(0, 255), true);  // 255 bytes: fine on disk, too long for a rule
  fs::create_symlink(t.p / "tool", t.p / "linked-tool");
  fs::create_symlink(t.p / "data.txt", t.p / "linked-data");
  fs::create_symlink(t.p / "gone", t.p / "dangling");
  // Following this link would lead the walk out of the test folder into the whole file system.
  fs::create_symlink("/", t.p / "root-link");
  fs::create_symlink(t.p / "sub", t.p / "dir-link");
  auto r = appsInDirectory(t.p.string(), {}, nullptr, "zorel");
  ASSERT_TRUE(r) << r.error().message();
  // A link is judged by its own information, which carries every execute bit: never followed,
  // so one that points at data, at nothing or at a folder is offered as well.
  std::vector<std::string> want = {std::string(255, 'x'), "dangling", "dir-link", "linked-data", "linked-tool",
                                   "root-link", "tool", "Zed"};
  // The expected list is put in lower-cased order, which places "Zed" last; by bytes 'Z' (90)
  // would come before 't' (116). The comparison lowers copies, so the names themselves keep their
  // case.
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) {
    std::string la = a, lb = b;
    for (auto& c : la) c = char(std::tolower(c));
    for (auto& c : lb) c = char(std::tolower(c));
    return la < lb;
  });
  // "bad,name" is out (a comma), the 255-byte name is in (under 256).
  EXPECT_EQ(r->names, want);
  // An empty reason means the walk reached its end without meeting a cap or a cancel.
  EXPECT_TRUE(r->stopped.empty());
}

// A hidden folder the user picked is walked, and so is a hidden subfolder of the same name;
// other hidden folders and files stay out.
TEST(AppsInDirectory, AHiddenFolderNamedAsTheChosenOneIsWalked) {
  AppsTempDir t;
  fs::path root = t.p / ".apps";
  file(root / "a", true);
  file(root / ".apps" / "b", true);
  file(root / ".other" / "c", true);
  file(root / ".d", true);
  // The trailing slash leaves std::filesystem an empty last component, so the folder's own name
  // ".apps" has to be recognised in spite of it.
  auto r = appsInDirectory(root.string() + "/", {}, nullptr, "zorel");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->names, (std::vector<std::string>{"a", "b"}));
}

TEST(AppsInDirectory, StopsAtItsCapsAndSaysSo) {
  AppsTempDir t;
  // The tree exceeds each lowered cap: 31 executables against 5 names, more than 10 entries, and
  // six nested folders against a depth of 3. Each case lowers one cap and leaves the others at
  // their defaults, so the reported reason belongs to that cap.
  for (int i = 0; i < 30; ++i) file(t.p / ("p" + std::to_string(i)), true);
  fs::path deep = t.p;
  for (int i = 0; i < 6; ++i) deep /= "d";
  file(deep / "deepest", true);
  struct Case {
    std::string name;
    ScanCaps caps;
    std::string stopped;
  };
  ScanCaps entries;
  entries.entries = 10;
  ScanCaps names;
  names.names = 5;
  ScanCaps depth;
  depth.depth = 3;
  ScanCaps time;
  // A negative allowance is already spent when the walk begins, so this case does not depend on
  // the speed of the machine.
  time.time = std::chrono::seconds(-1);
  std::vector<Case> cases = {{"entries", entries, "entries"}, {"names", names, "names"}, {"depth", depth, "depth"},
                             {"time", time, "time"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = appsInDirectory(t.p.string(), c.caps, nullptr, "zorel");
    // Reaching a cap is not an error: the result still holds the names found so far, with the
    // reason beside them.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stopped, c.stopped);
    EXPECT_FALSE(stoppedWord(*r, c.caps).empty());
    if (c.stopped == "names") { EXPECT_EQ(r->names.size(), 5u); }
  }
  // The flag is raised before the call, so the outcome needs no second thread or timing.
  // Cancelling also gives a result and not an error.
  std::atomic<bool> stop{true};
  auto r = appsInDirectory(t.p.string(), {}, &stop, "zorel");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stopped, "cancelled");
}

TEST(AppsInDirectory, MissingFolderIsAnError) {
  auto r = appsInDirectory("/nonexistent/zorel-apps", {}, nullptr, "zorel");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("/nonexistent/zorel-apps"), std::string::npos);
}

// As nobody (the tests run as root, who reads every folder), an unreadable folder, the chosen
// one or one under it, is an error naming that folder, and no names come back.
TEST(AppsInDirectory, UnreadableFoldersAsAnotherUser) {
  if (::getuid() != 0) {
    // CI runs the tests as root: there a missing right is a failure, not a reason to skip.
    if (zorel::testing::OnCI()) FAIL() << "needs root to change user";
    GTEST_SKIP() << "needs root to change user";
  }
  // mkdtemp creates the folder with mode 0700. Unless it is opened to others, nobody could not
  // enter it, and the error would name this folder instead of the one under it.
  AppsTempDir t;
  ::chmod(t.p.c_str(), 0755);
  file(t.p / "open" / "visible", true);
  file(t.p / "shut" / "inside", true);  // with "closed" below: two folders nobody cannot read
  ::chmod((t.p / "open").c_str(), 0755);
  ::chmod((t.p / "shut").c_str(), 0700);
  fs::create_directories(t.p / "closed");
  ::chmod((t.p / "closed").c_str(), 0700);
  struct Case {
    fs::path folder;
    bool ok;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {{t.p, false, {}, (t.p / "closed").string() + ": Permission denied"},
               {t.p / "closed", false, {}, (t.p / "closed").string() + ": Permission denied"},
               {t.p / "open", true, {"visible"}, ""}};
  for (const auto& c : cases) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // The change of user happens in a child because a process that gives up root this way cannot
    // take it back. The child leaves through _exit, so it runs no destructors and does not delete
    // the folder the parent still uses.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      // The group changes first, since after setuid the process no longer has the right to change
      // it. If either call fails the pipe stays empty, which matches no expected text.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      auto r = appsInDirectory(c.folder.string(), {}, nullptr, "zorel");
      std::string out = r ? "ok" : "err " + r.error().message();
      if (r) {
        for (const auto& n : r->names) out += " " + n;
      }
      (void)::write(pipefd[1], out.data(), out.size());
      ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string got;
    char buf[256];
    // Reading ends when the last write end closes, which is why the parent closed its own copy
    // first.
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    std::string want = c.ok ? "ok" : "err " + c.error;
    for (const auto& nm : c.names) want += " " + nm;
    EXPECT_EQ(got, want) << c.folder;
  }
}

// A file system mounted inside the chosen folder (a snap's, an AppImage's) is walked like
// the rest: its executables are offered. The mount is made in a mount namespace of a child.
TEST(AppsInDirectory, WalksAFileSystemMountedInside) {
  if (::getuid() != 0) {
    if (zorel::testing::OnCI()) FAIL() << "needs root to mount";
    GTEST_SKIP() << "needs root to mount";
  }
  AppsTempDir t;
  file(t.p / "here", true);
  fs::create_directories(t.p / "mounted");
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    std::string out;
    // The mounts are made private before tmpfs is mounted; where "/" is shared, the new mount
    // would otherwise spread to the parent's namespace. The mount goes away with the child's
    // namespace, leaving the parent a plain empty folder to delete.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("zorel-apps", (t.p / "mounted").c_str(), "tmpfs", 0, nullptr) != 0) {
      out = "no mount";
    } else {
      // Created after the mount, so it lies on the tmpfs; a file put there earlier would be hidden
      // beneath it.
      file(t.p / "mounted" / "inner" / "there", true);
      auto r = appsInDirectory(t.p.string(), {}, nullptr, "zorel");
      out = r ? "ok" : "err";
      if (r)
        for (const auto& n : r->names) out += " " + n;
    }
    (void)::write(pipefd[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  ::close(pipefd[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // The child only reports that mounting failed. Skipping or failing is decided here, because a
  // test result recorded in the forked child would not reach this process.
  if (got == "no mount") {
    if (::zorel::testing::OnCI()) FAIL() << "no mount namespace here";
    GTEST_SKIP() << "no mount namespace here";
  }
  EXPECT_EQ(got, "ok here there");
}

TEST(RunningPaths, ListsTheFixtureAppWhileItRuns) {
  AppsTempDir t;
  fs::path app = t.p / "zorel-fixture-app";
  // A copy under a name of its own gives the process a path that no other program on the machine
  // shares.
  fs::copy_file("/bin/sleep", app);
  ::chmod(app.c_str(), 0755);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(app.c_str(), "zorel-fixture-app", "60", nullptr);
    ::_exit(127);
  }
  auto listed = [&] {
    auto paths = procinfo::running();
    return std::find(paths.begin(), paths.end(), app.string()) != paths.end();
  };
  bool seen = false;
  // Until exec the child still runs the test's own executable. The loop polls every 10 ms up to
  // 500 times, about five seconds, and ends as soon as the path appears.
  for (int i = 0; i < 500 && !(seen = listed()); ++i) ::usleep(10000);  // until exec has happened
  EXPECT_TRUE(seen);
  auto paths = procinfo::running();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), app.string()), 1);
  // No connections are passed, so running alone is enough for the program to be offered.
  auto choices = appChoices(paths, {}, {}, "zorel");
  EXPECT_TRUE(std::any_of(choices.begin(), choices.end(), [](auto& c) { return c.Name == "zorel-fixture-app"; }));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child has been reaped by now, so not even a zombie entry is left to be listed.
  EXPECT_FALSE(listed());
}

// Encodes a flat picture whose four channels, alpha included, are all 200, so any decoded pixel
// has a known value.
std::string png(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 200);
  std::string out;
  stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
                         &out, w, h, 4, px.data(), w * 4);
  return out;
}

TEST(IconImage, RefusesHugeOrBrokenAndScalesDown) {
  struct Case {
    std::string name, data;
    int size;
    bool ok;
    // The wide picture has only 20,000 pixels, so it is refused for its width and not its area.
    // 72x36 fitted to 36 is halved to 36x18. The first 40 bytes of a PNG hold the 8-byte signature
    // and the 25-byte header chunk, so the broken one still announces 20x20 and fails only for
    // want of pixel data.
    int w, h;
  } cases[] = {
      {"too wide", png(2000, 10), 36, false, 0, 0},
      {"scaled to the size", png(72, 36), 36, true, 36, 18},
      {"smaller kept", png(30, 30), 36, true, 30, 30},
      {"not a png", "GIF89a........", 36, false, 0, 0},
      {"broken png", png(20, 20).substr(0, 40), 36, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = iconImage(c.data, c.size);
    ASSERT_EQ(img.has_value(), c.ok);
    if (!img) continue;
    EXPECT_EQ(img->w, c.w);
    EXPECT_EQ(img->h, c.h);
    EXPECT_EQ(img->rgba.size(), size_t(c.w) * c.h * 4);
    // Resampling may round, hence the small tolerance.
    EXPECT_NEAR(img->rgba[0], 200, 2);  // a flat image stays flat
  }
}

}  // namespace
}  // namespace zorel::app
