// The desktop's real programs: GNOME's gsettings on a private session bus with the dconf
// backend, and KDE's kwriteconfig5/kreadconfig5 on a private configuration folder. Taking over
// and giving back leaves the user's own settings exactly as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "sysproxy/controller.h"
#include "testing/testing.h"

namespace zorel::sysproxy {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Just the exact value "true" counts. With CI unset or set to "1" this is taken for a developer's
// machine, where a missing program skips a test instead of failing it.
bool OnCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in.
// Used in SetUp, either one ends the set-up there and keeps the test body from running.
#define NEED_PROGRAM(name)                                                       \
  do {                                                                           \
    if (LookPath(name).empty()) {                                                \
      if (OnCI()) FAIL() << name << " is missing (scripts/install-deps.sh)";     \
      GTEST_SKIP() << name << " is missing";                                     \
    }                                                                            \
  } while (0)

// Gives the program's output untouched, its final newline included, so callers compare with
// "...\n". A command that gave no result or was not Ok comes back as "<failed>", which callers
// test for.
std::string Prog(std::vector<std::string> argv) {
  auto r = RunCommand({.argv = std::move(argv), .timeout = std::chrono::seconds(10)});
  if (!r || !r->Ok()) return "<failed>";
  return r->out;
}

// A session bus of the test's own, with the dconf backend writing under the test's folder.
class GnomeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_PROGRAM("gsettings");
    NEED_PROGRAM("dbus-daemon");
    // The folders are set before the bus starts, because the daemon and the dconf service it
    // launches inherit this environment. Set later, the settings would be written under the real
    // home folder.
    env_.emplace_back("XDG_CONFIG_HOME", tmp_ / "config");
    env_.emplace_back("HOME", tmp_.path());
    env_.emplace_back("GSETTINGS_BACKEND", "dconf");
    env_.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
    env_.emplace_back("KDE_FULL_SESSION", std::nullopt);
    // With --fork the command returns while the daemon runs on in the background. Both --print
    // options name descriptor 1, so the address and then the pid arrive on standard output, one to
    // a line.
    auto r = RunCommand({.argv = {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                         .timeout = std::chrono::seconds(10)});
    ASSERT_TRUE(r && r->Ok()) << (r ? r->err : r.error().message());
    auto nl = r->out.find('\n');
    address_ = r->out.substr(0, nl);
    pid_ = std::atoi(r->out.c_str() + nl + 1);
    env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
    ResetCaches();
    // Reading one key tells whether the schema is installed, since gsettings fails on a schema it
    // doesn't know. This has to wait until the bus address is in the environment.
    if (Prog({"gsettings", "get", "org.gnome.system.proxy", "mode"}) == "<failed>") {
      if (OnCI()) FAIL() << "the schema org.gnome.system.proxy is missing";
      GTEST_SKIP() << "the schema org.gnome.system.proxy is missing";
    }
  }
  void TearDown() override {
    // The old environment comes back first, so that the reset after it leaves nothing behind that
    // belongs to this test's bus and folders.
    env_.clear();
    // TearDown also runs after a skipped or failed SetUp, when pid_ may still be 0. kill(0, ...)
    // would then signal the test's own process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    ResetCaches();
  }
  // One line for each key, child schemas included, so comparing two of these strings compares the
  // whole proxy configuration.
  std::string Settings() { return Prog({"gsettings", "list-recursively", "org.gnome.system.proxy"}); }
  // A plain string such as proxy.corp may be given without quotes, as gsettings adds them for
  // string keys. The ASSERT ends this helper alone; the calling test goes on, marked as failed.
  void Set(const std::string& schema, const std::string& key, const std::string& value) {
    ASSERT_NE(Prog({"gsettings", "set", schema, key, value}), "<failed>");
  }

  TempDir tmp_;
  // A deque doesn't move its elements when one is added at the end, so each ScopedEnv stays where
  // it was built until it is cleared.
  std::deque<ScopedEnv> env_;
  std::string address_;
  int pid_ = 0;
};

TEST_F(GnomeDesktop, TakeOverAndGiveBackTheUsersOwnManualProxy) {
  Set("org.gnome.system.proxy.http", "host", "proxy.corp");
  Set("org.gnome.system.proxy.http", "port", "3128");
  // GVariant prints a string that holds an apostrophe in double quotes, as "it's.corp", so giving
  // this host back needs both kinds of quote to be read.
  Set("org.gnome.system.proxy.https", "host", "it's.corp");
  Set("org.gnome.system.proxy.https", "port", "3129");
  Set("org.gnome.system.proxy", "ignore-hosts", "['corp.local', '10.0.0.0/8']");
  Set("org.gnome.system.proxy", "mode", "'manual'");
  std::string before = Settings();

  Controller c(tmp_.path(), {});
  Want w{true, 7890, {"localhost", "169.254/16"}, ""};
  c.apply(w, {});
  EXPECT_EQ(c.error(), "");
  // This asks the desktop itself and not the controller, so it proves that the settings really
  // arrived.
  auto st = Check(7890);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(st->Ours);
  std::string taken = Settings();
  EXPECT_NE(taken.find("org.gnome.system.proxy.socks host '127.0.0.1'"), std::string::npos) << taken;
  EXPECT_NE(taken.find("['localhost', '169.254.0.0/16']"), std::string::npos) << taken;
  auto backup = ReadFile(c.backupPath());
  ASSERT_TRUE(backup);
  EXPECT_NE(backup->find("proxy.corp"), std::string::npos);

  w.wanted = false;
  c.apply(w, {});
  EXPECT_EQ(Settings(), before);
  EXPECT_FALSE(PathExists(c.backupPath()));
}

TEST_F(GnomeDesktop, QuitRestoresOnlyWhenOurs) {
  std::string before = Settings();
  // The schema's http port (8080) has no host: it is saved, and so given back, as 0.
  const std::string defaultPort = "org.gnome.system.proxy.http port 8080\n";
  // Without this check a schema with another default would make find return npos, and the replace
  // below would throw.
  ASSERT_NE(before.find(defaultPort), std::string::npos) << before;
  before.replace(before.find(defaultPort), defaultPort.size(), "org.gnome.system.proxy.http port 0\n");
  Controller c(tmp_.path(), {});
  c.apply({true, 7891, {}, ""}, {});
  ASSERT_TRUE(Check(7891)->Ours);
  c.quit(Context::Background(), 7891);
  EXPECT_EQ(Settings(), before);

  // Another program's proxy at quit: left alone, the backup dropped.
  c.apply({true, 7891, {}, ""}, {});
  // Both hosts move away while the mode and the socks entry stay as the take-over wrote them, so
  // it is the web and secure endpoints that tell quit the proxy is no longer ours.
  Set("org.gnome.system.proxy.http", "host", "other.app");
  Set("org.gnome.system.proxy.https", "host", "other.app");
  // The two writes above went past the controller, so what was remembered of the desktop is
  // dropped before quit looks at it.
  ResetCaches();
  std::string theirs = Settings();
  c.quit(Context::Background(), 7891);
  EXPECT_EQ(Settings(), theirs);
  EXPECT_FALSE(PathExists(c.backupPath()));
}

class KdeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both lookups need the original PATH, so they come before it is narrowed to the test's own
    // folder.
    NEED_PROGRAM("kwriteconfig5");
    NEED_PROGRAM("kreadconfig5");
    env_.emplace_back("XDG_CONFIG_HOME", tmp_ / "config");
    env_.emplace_back("HOME", tmp_.path());
    env_.emplace_back("XDG_CURRENT_DESKTOP", "KDE");
    // Only KDE: gsettings would need a session bus.
    env_.emplace_back("PATH", Dirs());
    ResetCaches();
  }
  void TearDown() override {
    env_.clear();
    ResetCaches();
  }
  // A PATH with the KDE programs and the basics, without gsettings.
  std::string Dirs() {
    std::string bin = tmp_ / "bin";
    (void)MakeDirs(bin, 0755);
    // The real programs are still found here: Dirs() is evaluated as an argument, before the
    // ScopedEnv that replaces PATH is built.
    for (const char* p : {"kwriteconfig5", "kreadconfig5"}) {
      std::string real = LookPath(p);
      if (!real.empty()) (void)::symlink(real.c_str(), (bin + "/" + p).c_str());
    }
    // PATH becomes this one folder with its links, so gsettings can't be found even where it is
    // installed.
    return bin;
  }
  void Write(const std::string& key, const std::string& value) {
    ASSERT_NE(Prog({"kwriteconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value}),
              "<failed>");
  }
  std::string Read(const std::string& key) {
    return Prog({"kreadconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key});
  }
  // An absent key and an empty one read the same here, which is why the test below also looks at
  // the text of the file.
  std::string All() {
    std::string out;
    for (const char* k : {"ProxyType", "httpProxy", "httpsProxy", "socksProxy", "NoProxyFor", "Proxy Config Script"})
      out += std::string(k) + "=" + Read(k);
    return out;
  }

  TempDir tmp_;
  std::deque<ScopedEnv> env_;
};

TEST_F(KdeDesktop, TakeOverAndGiveBackTheUsersOwnManualProxy) {
  Write("ProxyType", "1");
  Write("httpProxy", "http://proxy.corp 3128");
  Write("httpsProxy", "http://proxy.corp 3129");
  Write("NoProxyFor", "corp.local,10.0.0.0/8");
  std::string before = All();
  std::string file = tmp_ / "config/kioslaverc";

  Controller c(tmp_.path(), {});
  c.apply({true, 7892, {"localhost"}, ""}, {});
  EXPECT_EQ(c.error(), "");
  EXPECT_EQ(Read("httpProxy"), "http://127.0.0.1 7892\n");
  EXPECT_EQ(Read("socksProxy"), "socks://127.0.0.1 7892\n");
  EXPECT_TRUE(Check(7892)->Ours);

  c.apply({false, 7892, {}, ""}, {});
  EXPECT_EQ(All(), before);
  // Every one of the six keys is written back with its value, the empty ones too.
  auto text = ReadFile(file);
  ASSERT_TRUE(text);
  for (const char* line : {"ProxyType=1\n", "httpProxy=http://proxy.corp 3128\n", "httpsProxy=http://proxy.corp 3129\n",
                           "socksProxy=\n", "NoProxyFor=corp.local,10.0.0.0/8\n", "Proxy Config Script=\n"})
    EXPECT_NE(text->find(line), std::string::npos) << line << "in\n" << *text;
  EXPECT_FALSE(PathExists(c.backupPath()));
}

// PATH is an empty folder, so even with KDE named in the environment there is no program to work
// with. Enable must report that, as the caller asked for a proxy it won't get, while switching
// off, saving and checking succeed with nothing done.
TEST(NoDesktop, EnableSaysSoOthersDoNothing) {
  TempDir tmp;
  ScopedEnv path("PATH", tmp.path());
  ScopedEnv desk("XDG_CURRENT_DESKTOP", "KDE");
  ResetCaches();
  auto st = Enable("127.0.0.1", 1, {});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("GNOME"), std::string::npos);
  EXPECT_TRUE(Disable());
  EXPECT_TRUE(Snapshot()->Services.empty());
  EXPECT_FALSE(Check(1)->Ours);
  ResetCaches();
}

}  // namespace
}  // namespace zorel::sysproxy
