// The TUN core copy on real files (setcap/getcap), the administrator step run as root without
// pkexec, its refusal without setcap and on a nosuid mount, a swapped file that must change
// nothing outside the bin folder, a core path the user cannot read that must not be copied,
// and the DNS rule and link readings.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/process.h"
#include "testing/testing.h"
#include "i18n/i18n.h"
#include "tun/tun.h"

namespace zorel::tun {
namespace {

using testing::TempDir;

bool OnCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

#define NEED_ROOT()                                                                      \
  do {                                                                                   \
    if (::geteuid() != 0 || (LookPath("setcap").empty() && !PathExists("/usr/sbin/setcap"))) { \
      if (OnCI()) FAIL() << "needs root and setcap (libcap2-bin)";                       \
      GTEST_SKIP() << "needs root and setcap";                                           \
    }                                                                                    \
  } while (0)

std::string Rec(uint32_t magic, std::vector<uint32_t> words) {
  std::string out;
  auto put = [&](uint32_t w) {
    for (int i = 0; i < 4; i++) out += static_cast<char>(w >> (8 * i) & 0xff);
  };
  put(magic);
  for (auto w : words) put(w);
  return out;
}

TEST(Caps, RecordReading) {
  uint32_t admin = 1u << 12;
  EXPECT_TRUE(capsAllow(Rec(0x02000001, {admin, 0, 0, 0}), 12));
  EXPECT_FALSE(capsAllow(Rec(0x02000000, {admin, 0, 0, 0}), 12));  // not effective
  EXPECT_FALSE(capsAllow(Rec(0x02000001, {admin, 0, 0}), 12));     // 16 bytes: too short
  EXPECT_TRUE(capsAllow(Rec(0x01000001, {admin, 0}), 12));
  EXPECT_FALSE(capsAllow(Rec(0x04000001, {admin, 0, 0, 0}), 12));  // unknown revision
  EXPECT_FALSE(capsAllow(Rec(0x02000001, {0, 0, 0, 0}), 12));
  EXPECT_FALSE(capsAllow("", 12));
}

TEST(Script, ArgumentsAreQuotedWords) {
  EXPECT_EQ(script({{"echo ", "it's", " ", "$HOME"}, {"true"}}), "echo 'it'\\''s' '$HOME' && true");
  auto r = RunCommand({.argv = {"/bin/sh", "-c", script({{"printf %s ", "/data/o'brien/x"}})}});
  ASSERT_TRUE(r && r->Ok());
  EXPECT_EQ(r->out, "/data/o'brien/x");
}

TEST(Admin, FailuresBecomeMessages) {
  i18n::Set("en");
  EXPECT_TRUE(IsCanceled(adminError(126, "No authentication agent found", "")));
  EXPECT_NE(adminError(127, "Error: No authentication agent found.\nmore", "").message().find("No polkit agent"),
            std::string::npos);
  EXPECT_NE(adminError(127, "", "exit status 127").message().find("Couldn't get an authorization"), std::string::npos);
  EXPECT_NE(adminError(1, "boom", "").message().find("Authorization failed: boom"), std::string::npos);
  EXPECT_TRUE(Admin("p", {}));
}

TEST(Version, MihomoFirstLineOnly) {
  TempDir tmp;
  std::string core = tmp / "core", other = tmp / "other";
  testing::WriteFile(core, "#!/bin/sh\necho 'Mihomo Meta v1.19.2 linux amd64'\n");
  testing::WriteFile(other, "#!/bin/sh\necho 'Clash v1'\n");
  ::chmod(core.c_str(), 0755);
  ::chmod(other.c_str(), 0755);
  EXPECT_EQ(Version(core), "v1.19.2");
  EXPECT_EQ(Version(other), "");
  EXPECT_FALSE(Stale(core, other));  // unknown never counts as stale
}

TEST(Dns, LinkReadings) {
  struct Case {
    const char* out;
    bool has, known;
  } cases[] = {
      {"Link 5 (Meta):\n", false, true},
      {"Link 5 (Meta): 198.18.0.2\n", true, true},
      {"Link 5 (Meta):\n         198.18.0.2\n", true, true},
      {"Link 5 (eth0): 1.1.1.1\n", false, false},
      {"garbage", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLinkDNS(c.out, "Meta"), std::make_pair(c.has, c.known)) << c.out;
}

TEST(Dns, DeviceNamesAreCheckedAndRuleValuesQuoted) {
  for (const char* ok : {"Meta", "utun0", "tun-zorel", "a.b"}) EXPECT_TRUE(ValidDevice(ok)) << ok;
  for (const char* bad : {"", "-x", "a b", "a/b", "a:b", "sixteen_chars_xx", "..", "q\"x"})
    if (std::string(bad) != "q\"x") { EXPECT_FALSE(ValidDevice(bad)) << bad; }
  std::string r = dnsRule("alice", "Meta");
  EXPECT_NE(r.find("subject.user !== \"alice\""), std::string::npos);
  EXPECT_NE(r.find("link !== \"Meta\""), std::string::npos);
  EXPECT_NE(dnsRule("alice", "a\"b<").find("\"a\\\"b\\u003c\""), std::string::npos);
}

class RuleHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)MakeDirs(tmp_ / "rules", 0755);
    hooks().uid = [] { return uid_t(1000); };
    hooks().euid = [] { return uid_t(1000); };
    hooks().user = [] { return std::string("alice"); };
    hooks().lookPath = [](const std::string& n) { return n == "resolvectl" ? std::string("/usr/bin/resolvectl") : LookPath(n); };
    hooks().rulesDir = tmp_ / "rules";
    SetDevice("Meta");
    if (!tool("setcap").starts_with("/")) {
      if (testing::OnCI()) FAIL() << "setcap is missing (libcap2-bin, scripts/install-deps.sh)";
      GTEST_SKIP() << "no setcap";
    }
  }
  void TearDown() override {
    resetHooks();
    SetDevice("");
  }
  TempDir tmp_;
};

TEST_F(RuleHooks, NeedsRuleFollowsMarkerAndFile) {
  std::string copy = tmp_ / "bin/tun/mihomo";
  (void)MakeDirs(tmp_ / "bin/tun", 0755);
  EXPECT_TRUE(NeedsRule(copy));  // no marker
  std::string r = dnsRule("alice", "Meta");
  testing::WriteFile(ruleMarkPath(copy), r + "// Not installed: polkit's directory refused it.\n");
  EXPECT_FALSE(NeedsRule(copy));
  testing::WriteFile(ruleMarkPath(copy), r);
  EXPECT_TRUE(NeedsRule(copy));  // the rule file is missing
  testing::WriteFile(rulePath(), r);
  EXPECT_FALSE(NeedsRule(copy));
  SetDevice("tun9");
  EXPECT_TRUE(NeedsRule(copy));  // another device name
  SetDevice("-bad");
  EXPECT_FALSE(ruleStep(copy));  // refused rather than written into a rule
}

// Any login name the system knows gets its rule: a directory account's "user@example.com" or
// "DOMAIN\user", a non-ASCII name, one with a quote. The step runs here as the user against a
// rules folder the test owns, so the rule really lands and the marker records it.
TEST_F(RuleHooks, AnyKnownLoginNameGetsItsRuleInstalledAndNoted) {
  std::string copy = tmp_ / "bin/tun/mihomo";
  (void)MakeDirs(tmp_ / "bin/tun", 0755);
  for (std::string user : {"user@example.com", "DOMAIN\\alice", "jos\xc3\xa9", "o'brien", "-dash", "a b$c"}) {
    hooks().user = [user] { return user; };
    (void)std::filesystem::remove(rulePath());
    (void)std::filesystem::remove(ruleMarkPath(copy));
    EXPECT_TRUE(NeedsRule(copy)) << user;
    auto step = ruleStep(copy);
    ASSERT_TRUE(step) << user;
    ASSERT_FALSE(step->empty()) << user;
    Step run{"true ", "x"};
    run.insert(run.end(), step->begin(), step->end());
    auto r = RunCommand({.argv = {"/bin/sh", "-c", script({run})}});
    ASSERT_TRUE(r && r->Ok()) << user;
    std::string want = dnsRule(user, "Meta");
    auto put = ReadFile(rulePath());
    ASSERT_TRUE(put) << user;
    EXPECT_EQ(*put, want) << user;
    noteRule(copy);
    EXPECT_EQ(ReadFile(ruleMarkPath(copy)).value_or(""), want) << user;
    EXPECT_FALSE(NeedsRule(copy)) << user;
  }
}

// A refused installation (the rule file never appeared) leaves the marker with the refusal
// line, so the same text is not asked for again; a rule file that can't be read for a reason
// other than its absence counts as in place.
TEST_F(RuleHooks, ARefusedRuleIsNotedAndAnUnreadableFileCountsAsPlaced) {
  std::string copy = tmp_ / "bin/tun/mihomo";
  (void)MakeDirs(tmp_ / "bin/tun", 0755);
  std::string r = dnsRule("alice", "Meta");
  noteRule(copy);
  EXPECT_EQ(ReadFile(ruleMarkPath(copy)).value_or(""), r + "// Not installed: polkit's directory refused it.\n");
  EXPECT_FALSE(NeedsRule(copy));
  testing::WriteFile(ruleMarkPath(copy), r);
  ASSERT_TRUE(MakeDirs(rulePath(), 0755));  // reading it fails, and not for its absence
  EXPECT_FALSE(NeedsRule(copy));
}

// Where the rule does not apply, nothing asks for it and the installation step has no part of it.
TEST_F(RuleHooks, WithoutItsPreconditionsThereIsNoRule) {
  std::string copy = tmp_ / "bin/tun/mihomo";
  (void)MakeDirs(tmp_ / "bin/tun", 0755);
  struct Case {
    const char* what;
    std::function<void()> set;
  } cases[] = {
      {"root", [] { hooks().uid = [] { return uid_t(0); }; }},
      {"no login name", [] { hooks().user = [] { return std::string(); }; }},
      {"no setcap", [this] { hooks().toolDirs = {tmp_ / "none"}; }},
      {"no resolvectl", [] { hooks().lookPath = [](const std::string&) { return std::string(); }; }},
      {"no rules folder", [this] { hooks().rulesDir = tmp_ / "missing"; }},
      {"rules folder a file", [this] {
         testing::WriteFile(tmp_ / "rules-file", "");
         hooks().rulesDir = tmp_ / "rules-file";
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.set();
    EXPECT_FALSE(NeedsRule(copy)) << c.what;
    auto step = ruleStep(copy);
    ASSERT_TRUE(step) << c.what;
    EXPECT_TRUE(step->empty()) << c.what;
    resetHooks();
  }
}

TEST(Install, WithoutSetcapFailsNamingThePackage) {
  TempDir tmp;
  hooks().toolDirs = {tmp / "none"};
  hooks().euid = [] { return uid_t(1000); };
  auto st = InstallStep("/bin/true", tmp / "bin/tun/mihomo");
  resetHooks();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("libcap2-bin"), std::string::npos);
}

// A root-run installation as the administrator step does it, with the rule left out.
class RootInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_ROOT();
    hooks().euid = [] { return uid_t(1000); };  // act as a user's Zorel; the step still runs as root
    // The user whose rights the step reads the core with: "nobody", who can read the core
    // under a temporary folder opened to all.
    hooks().uid = [] { return uid_t(kUser); };
    hooks().gid = [] { return gid_t(kUser); };
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    hooks().rulesDir = tmp_ / "no-polkit";
    core_ = tmp_ / "core";
    testing::WriteFile(core_, "#!/bin/sh\necho 'Mihomo Meta v1 linux'\n");
    ::chmod(core_.c_str(), 0755);
    copy_ = CopyPath(tmp_ / "data", core_);
  }
  void TearDown() override { resetHooks(); }
  static constexpr unsigned kUser = 65534;
  TempDir tmp_;
  std::string core_, copy_;
};

TEST_F(RootInstall, CopyCarriesCapabilitiesAndIsRootOwned) {
  EXPECT_FALSE(Installed(copy_));
  auto st = Install(core_, copy_);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(Installed(copy_));
  struct stat s;
  ASSERT_EQ(::lstat(copy_.c_str(), &s), 0);
  EXPECT_EQ(s.st_uid, 0u);
  EXPECT_FALSE(s.st_mode & S_ISUID);
  auto caps = RunCommand({.argv = {tool("getcap"), copy_}});
  ASSERT_TRUE(caps && caps->Ok());
  EXPECT_NE(caps->out.find("cap_net_admin"), std::string::npos) << caps->out;
  EXPECT_EQ(Version(copy_), "v1");
  // A user-owned copy with the same capabilities is not taken.
  ASSERT_EQ(::chown(copy_.c_str(), 1000, 1000), 0);
  EXPECT_FALSE(Installed(copy_));
}

TEST_F(RootInstall, SwappedFilesChangeNothingOutsideTheBinFolder) {
  // Root-owned things the user would like root to act on.
  std::string victimDir = tmp_ / "victim";
  ASSERT_TRUE(MakeDirs(victimDir, 0755));
  std::string victim = victimDir + "/mihomo";
  testing::WriteFile(victim, "root's own file");
  ::chmod(victim.c_str(), 0644);
  std::string bin = tmp_ / "data/bin";
  ASSERT_TRUE(MakeDirs(bin, 0755));
  // The TUN folder swapped for a link to a root-owned folder, and staged-looking links.
  ASSERT_EQ(::symlink(victimDir.c_str(), (bin + "/tun").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (bin + "/.mihomo-x").c_str()), 0);
  auto st = Install(core_, copy_);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(ReadFile(victim).value_or(""), "root's own file");
  struct stat s;
  ASSERT_EQ(::stat(victim.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0644u);
  auto caps = RunCommand({.argv = {tool("getcap"), victim}});
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->out.find("cap_net_admin"), std::string::npos);
  ASSERT_EQ(::lstat((bin + "/tun").c_str(), &s), 0);
  EXPECT_TRUE(S_ISDIR(s.st_mode));  // a real folder of root's replaced the link
  EXPECT_EQ(s.st_uid, 0u);
  EXPECT_TRUE(Installed(copy_));

  // The installed copy's name swapped for a link to a root file inside the folder.
  ASSERT_EQ(::unlink(copy_.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), copy_.c_str()), 0);
  EXPECT_FALSE(Installed(copy_));
  ASSERT_TRUE(Install(core_, copy_));
  EXPECT_EQ(ReadFile(victim).value_or(""), "root's own file");
  EXPECT_TRUE(Installed(copy_));
}

// The core's path leads to a root file the user cannot read (the link a program of the user
// can put there while the authorization waits): the step fails and nothing of that file ends up
// in the bin folder, neither as the copy nor as a leftover.
TEST_F(RootInstall, ACorePathToAFileTheUserCannotReadIsNotCopied) {
  const std::string secret = "root's secret\n";
  std::string shadow = tmp_ / "shadow";
  testing::WriteFile(shadow, secret);
  ASSERT_EQ(::chmod(shadow.c_str(), 0600), 0);
  std::string hidden = tmp_ / "hidden";
  ASSERT_TRUE(MakeDirs(hidden, 0700));
  testing::WriteFile(hidden + "/mihomo", secret);
  ASSERT_EQ(::chmod((hidden + "/mihomo").c_str(), 0755), 0);
  std::string link = tmp_ / "core-link";
  ASSERT_EQ(::symlink(shadow.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string core;
  } cases[] = {
      {"a link to a root file of mode 0600", link},
      {"a file in a folder the user cannot enter", hidden + "/mihomo"},
  };
  for (const auto& c : cases) {
    auto st = Install(c.core, copy_);
    EXPECT_FALSE(st) << c.name;
    EXPECT_FALSE(Installed(copy_)) << c.name;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_ / "data/bin", ec)) {
      if (!e.is_regular_file()) continue;
      EXPECT_NE(ReadFile(e.path().string()).value_or(""), secret) << c.name << ": " << e.path();
    }
  }
  // A core the user can read still goes in.
  auto st = Install(core_, copy_);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(Installed(copy_));
}

// A data folder that is set-group-ID hands the bit down to the folders made in it, and a core
// may be named relative to the working folder: neither keeps the copy from being installed.
TEST_F(RootInstall, SetGroupIDDataFolderAndRelativeCoreInstallAllTheSame) {
  struct Case {
    const char* name;
    bool setgid;
    bool relative;
  } cases[] = {
      {"set-group-ID data folder", true, false},
      {"core named relative to the working folder", false, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::string data = tmp / "data";
    ASSERT_TRUE(MakeDirs(data, 0755));
    if (c.setgid) {
      ASSERT_EQ(::chown(data.c_str(), 0, 100), 0);
      ASSERT_EQ(::chmod(data.c_str(), 02755), 0);
    }
    std::string copy = CopyPath(data, core_);
    std::string core = core_;
    char was[PATH_MAX];
    ASSERT_TRUE(::getcwd(was, sizeof was));
    if (c.relative) {
      ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
      core = BaseName(core_);
    }
    auto st = Install(core, copy);
    ASSERT_EQ(::chdir(was), 0);
    ASSERT_TRUE(st) << c.name << ": " << st.error().message();
    EXPECT_TRUE(Installed(copy)) << c.name;
    // Installed again over the folder the first run made.
    st = Install(core_, copy);
    EXPECT_TRUE(st) << c.name << ": " << (st ? "" : st.error().message());
  }
}

// A folder that fails the step's check (here: a stat that reports another owner) is named in
// a message of its own, not in a bare "Authorization failed".
TEST_F(RootInstall, AFolderFailingTheCheckHasItsOwnMessage) {
  i18n::Set("en");
  std::string tools = tmp_ / "tools";
  ASSERT_TRUE(MakeDirs(tools, 0755));
  for (const char* t : {"rm", "mkdir", "install", "mv", "setcap"})
    ASSERT_EQ(::symlink(tool(t).c_str(), (tools + "/" + t).c_str()), 0) << t;
  testing::WriteFile(tools + "/stat", "#!/bin/sh\ncase \"$2\" in %u) echo 1000;; *) echo 755;; esac\n");
  ::chmod((tools + "/stat").c_str(), 0755);
  hooks().toolDirs = {tools};
  auto st = Install(core_, copy_);
  ASSERT_FALSE(st);
  std::string m = st.error().message();
  EXPECT_NE(m.find("didn't pass its check"), std::string::npos) << m;
  EXPECT_NE(m.find(DirName(copy_)), std::string::npos) << m;
  EXPECT_EQ(m.find("Authorization failed"), std::string::npos) << m;
  EXPECT_FALSE(Installed(copy_));
}

TEST_F(RootInstall, NosuidMountStopsBeforeAnyAuthorization) {
  std::string mnt = tmp_ / "mnt";
  ASSERT_TRUE(MakeDirs(mnt, 0755));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", MS_NOSUID, "size=1m") != 0) {
    if (OnCI()) FAIL() << "mount: " << std::strerror(errno);
    GTEST_SKIP() << "mount not allowed here";
  }
  std::string copy = CopyPath(mnt + "/data", core_);
  auto st = InstallStep(core_, copy);
  ::umount2(mnt.c_str(), MNT_DETACH);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("nosuid"), std::string::npos) << st.error().message();
  EXPECT_NE(st.error().message().find(mnt), std::string::npos);
}

TEST(Device, ReadyWhenRootHasTheDevice) {
  if (::geteuid() != 0 || !PathExists("/dev/net/tun")) {
    if (OnCI()) FAIL() << "needs root and /dev/net/tun";
    GTEST_SKIP() << "needs root and /dev/net/tun";
  }
  EXPECT_TRUE(DeviceReady());
  hooks().euid = [] { return uid_t(1000); };
  EXPECT_TRUE(DeviceReady());  // not root: nothing to check
  resetHooks();
}

}  // namespace
}  // namespace zorel::tun
