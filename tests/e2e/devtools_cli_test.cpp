// `zorel devtools off` on a home folder of its own: every tool found set up at the mixed port,
// each tool's own command reading the proxy back, a clone through the stand-in core, and `off`
// taking Zorel's lines out again: a file that ended in a line feed comes back byte for byte, a
// start-up file without one keeps the line feed the setup put before the block, and the Docker
// client's configuration comes back in Zorel's own layout with every member of the user's.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/process.h"
#include "devtools/devtools.h"
#include "devtools/servers.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using devtools::test::GitServer;
using devtools::test::StandinCore;

class DevtoolsCLI : public ::testing::Test {
 protected:
  testing::TempDir home_, data_, work_;

  RunResult zorel(std::vector<std::string> args) {
    std::vector<std::string> argv = {testing::BuiltProgram("src/zorel")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = testing::ZorelEnv(data_.path(), {"HOME=" + home_.path(), "SHELL=/bin/bash", "XDG_CONFIG_HOME=",
                                                "DOCKER_CONFIG=", "COLIMA_HOME=", "GIT_CONFIG_GLOBAL=", "ZDOTDIR=",
                                                "https_proxy=", "HTTPS_PROXY=", "http_proxy=", "HTTP_PROXY="});
    auto r = RunCommand({.argv = argv, .timeout = std::chrono::seconds(60), .env = env});
    if (!r) {
      ADD_FAILURE() << r.error().message();
      return {};
    }
    return *r;
  }
  std::string sh(const std::string& script) {
    auto r = RunCommand({.argv = {"bash", "-ic", script},
                         .timeout = std::chrono::seconds(60),
                         .env = {"HOME=" + home_.path(), "GIT_CONFIG_NOSYSTEM=1", "https_proxy=", "HTTPS_PROXY=",
                                 "http_proxy=", "HTTP_PROXY="}});
    EXPECT_TRUE(r && r->Ok()) << script << ": " << (r ? r->out + r->err : r.error().message());
    return r ? std::string(TrimAsciiSpace(r->out)) : std::string();
  }
  std::string file(const std::string& rel) { return testing::ReadFileOrDie(home_ / rel); }
};

TEST_F(DevtoolsCLI, SetUpReadBackCloneAndOffTakesZorelsLinesOut) {
  StandinCore core(work_ / "core", {"git.zorel.test"});
  ASSERT_TRUE(core.proc->listening(core.port)) << core.proc->log();
  testing::WriteFile(data_ / "settings.json", Sprintf("{\"mixedPort\": %d}", core.port));

  // The user's own files: a start-up file without a final line feed, git and ssh settings,
  // Colima and the Docker client with a credential, in a layout of the user's own; each with
  // what `off` leaves of it.
  struct UserFile {
    std::string before, afterOff;
  };
  const std::map<std::string, UserFile> files = {
      {".bashrc", {"alias ll='ls -l'\nexport EDITOR=vi", "alias ll='ls -l'\nexport EDITOR=vi\n"}},
      {".gitconfig", {"[user]\n\tname = Me\n", "[user]\n\tname = Me\n"}},
      {".ssh/config", {"Host box\n  User me\n", "Host box\n  User me\n"}},
      {".colima/default/colima.yaml",
       {"cpu: 2\ndocker: {}\nnetwork:\n  address: false\n", "cpu: 2\ndocker: {}\nnetwork:\n  address: false\n"}},
      {".docker/config.json",
       {"{\"currentContext\": \"colima\", \"auths\": {\"registry.example\": {\"auth\": \"bWU6c2VjcmV0\"}}}",
        "{\n\t\"auths\": {\n\t\t\"registry.example\": {\n\t\t\t\"auth\": \"bWU6c2VjcmV0\"\n\t\t}\n\t},\n"
        "\t\"currentContext\": \"colima\"\n}\n"}},
  };
  for (const auto& [rel, f] : files) testing::WriteFile(home_ / rel, f.before);

  // Every tool found is set up as the developer tools section does it, in this process.
  devtools::Options o;
  o.Home = home_.path();
  o.DataDir = data_.path();
  o.Port = core.port;
  o.Shell = "bash";
  o.Getenv = [](std::string_view) { return std::string(); };
  std::vector<std::string> applied;
  for (const auto& t : devtools::Detect(Context::Background(), o)) {
    std::string kind = t.ProxyAction();
    if (kind.empty()) continue;
    auto plan = devtools::Plan(t.ID, kind, o);
    ASSERT_TRUE(plan) << t.ID << ": " << plan.error().message();
    ASSERT_TRUE(devtools::Commit(*plan, o)) << t.ID;
    applied.push_back(t.ID);
  }
  EXPECT_EQ(applied, (std::vector<std::string>{"dockerd", "containers", "shell", "git-ssh"}));
  std::string proxy = Sprintf("http://127.0.0.1:%d", core.port);
  // Each tool reads it back its own way.
  EXPECT_EQ(sh("echo __ $https_proxy").substr(sh("echo __ $https_proxy").rfind("__ ") + 3), proxy);
  std::string ssh = sh("ssh -G -F ~/.ssh/config github.com");
  EXPECT_NE(ssh.find(Sprintf("proxycommand nc -X 5 -x 127.0.0.1:%d %%h %%p", core.port)), std::string::npos) << ssh;
  auto docker = ParseJson(file(".docker/config.json"));
  ASSERT_TRUE(docker);
  EXPECT_EQ((*docker)["proxies"]["default"]["httpProxy"], Sprintf("http://192.168.5.2:%d", core.port));
  EXPECT_EQ((*docker)["auths"]["registry.example"]["auth"], "bWU6c2VjcmV0");
  EXPECT_NE(file(".colima/default/colima.yaml").find(Sprintf("http-proxy: \"http://192.168.5.2:%d\"", core.port)),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileOrDie(data_ / "written.json"), Sprintf("{\"containers\":%d,\"dockerd\":%d}\n", core.port, core.port));

  // A repository cloned in the user's terminal goes through the stand-in core.
  testing::TempDir repos;
  std::string src = work_ / "src";
  sh("git init -q -b main " + src + " && cd " + src + " && echo hi > f && git add f && git -c user.name=t -c user.email=t@t commit -qm one && git clone -q --bare " + src + " " + repos.path() + "/repo.git");
  GitServer git(repos.path());
  sh(Sprintf("git clone -q http://git.zorel.test:%d/repo.git %s", git.port(), work_ / "clone"));
  EXPECT_EQ(testing::ReadFileOrDie(work_ / "clone/f"), "hi\n");
  EXPECT_NE(core.proc->log().find("git.zorel.test"), std::string::npos) << core.proc->log();

  auto off = zorel({"devtools", "off"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(off.out,
            "removed: dockerd\nColima must restart for this to take effect.\nremoved: containers\n"
            "removed: shell\nremoved: git-ssh\n");
  for (const auto& [rel, f] : files) EXPECT_EQ(file(rel), f.afterOff) << rel << " still holds Zorel's lines or lost the user's";
  EXPECT_EQ(testing::ReadFileOrDie(data_ / "written.json"), "{}\n");
  // Nothing Zorel would have created is left behind.
  EXPECT_FALSE(PathExists(home_ / ".zshenv"));

  off = zorel({"devtools", "off"});
  EXPECT_EQ(off.exitCode, 0);
  EXPECT_EQ(off.out, "Zorel had not written anything.\n");

  // Only "off" is a command of its own; the rest is the section's.
  for (std::vector<std::string> bad : {std::vector<std::string>{"devtools"}, {"devtools", "on"}, {"devtools", "plan"},
                                       {"devtools", "apply", "shell"}, {"devtools", "test"}, {"devtools", "off", "shell"}}) {
    auto r = zorel(bad);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("zorel: usage: zorel devtools off\n")) << r.err;
  }
}

}  // namespace
}  // namespace zorel
