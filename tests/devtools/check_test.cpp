// Checks against real proxies and servers on loopback: the stand-in core's mixed port,
// tinyproxy and microsocks as other proxies, git's http-backend and sshd.
#include "devtools/fixture.h"
#include "devtools/servers.h"

namespace zorel::devtools {
namespace {

using zorel::testing::ScopedEnv;
using zorel::testing::TempDir;
using namespace test;

const char* kGit = "git.zorel.test";
const char* kCheck = "check.zorel.test";

class Checks : public Home {
 protected:
  TempDir work_;
  ScopedEnv h_{"HOME", home_.path()};
  ScopedEnv noHttps_{"https_proxy", std::nullopt}, noHTTPS_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv noHttp_{"http_proxy", std::nullopt}, noHTTP_{"HTTP_PROXY", std::nullopt};

  void SetUp() override {
    Home::SetUp();
    if (getenv("CI") && std::string(getenv("CI")) == "true") return;
    for (const char* p : {"sshd", "tinyproxy", "microsocks", "nc", "ssh", "curl", "git"})
      if (need(p).empty()) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
  }

  std::string runOK(std::vector<std::string> argv, const std::string& dir = {}) {
    RunOptions r;
    r.argv = std::move(argv);
    r.dir = dir;
    r.timeout = std::chrono::seconds(30);
    r.env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@t", "GIT_COMMITTER_NAME=t",
             "GIT_COMMITTER_EMAIL=t@t"};
    auto res = RunCommand(r);
    EXPECT_TRUE(res && res->Ok()) << Join(r.argv, " ") << ": " << (res ? res->out + res->err : res.error().message());
    return res ? res->out : std::string();
  }

  // A bare repository with one commit under root/repo.git.
  void makeRepo(const std::string& root) {
    std::string src = work_ / "src";
    runOK({"git", "init", "-q", "-b", "main", src});
    zorel::testing::WriteFile(src + "/README", "hello\n");
    runOK({"git", "add", "README"}, src);
    runOK({"git", "commit", "-q", "-m", "first"}, src);
    runOK({"git", "clone", "-q", "--bare", src, root + "/repo.git"});
  }
};

TEST_F(Checks, ShellAndGitOverHTTPSThroughTheStandin) {
  StandinCore core(work_ / "core", {kGit, kCheck});
  ASSERT_TRUE(core.proc->listening(core.port)) << core.proc->log();
  zorel::testing::LocalServer site([](httplib::Server& s) {
    s.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  });
  makeRepo(work_ / "repos");
  GitServer git(work_ / "repos");

  Options o = opts(core.port);
  o.Hosts.checkURL = Sprintf("http://%s:%d/generate_204", kCheck, site.port());
  o.Hosts.gitRepo = Sprintf("http://%s:%d/repo.git", kGit, git.port());

  // Before anything is set up, the name cannot even be looked up.
  Check c = devtools::Test(Context::Background(), "shell", o);
  EXPECT_EQ(c.Result, "cannot");

  auto plan = Plan("shell", "apply", o);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(Commit(*plan, o));
  c = devtools::Test(Context::Background(), "shell", o);
  EXPECT_EQ(c.Result, "ok") << c.Detail;
  EXPECT_EQ(c.Via, Sprintf("127.0.0.1:%d", core.port));
  EXPECT_EQ(c.What, "curl " + o.Hosts.checkURL);
  EXPECT_GT(c.Took.count(), 0);

  c = devtools::Test(Context::Background(), "git-https", o);
  EXPECT_EQ(c.Result, "ok") << c.Detail << " " << c.Via;
  EXPECT_EQ(c.Via, Sprintf("127.0.0.1:%d", core.port));
  EXPECT_GT(git.hits.load(), 0);

  // A clone through the proxy, as the user's terminal makes it.
  std::string dest = work_ / "clone";
  runOK({"bash", "-ic", "git clone -q " + o.Hosts.gitRepo + " " + dest});
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dest + "/README"), "hello\n");
  EXPECT_NE(core.proc->log().find(kGit), std::string::npos);

  // A site that fails through the proxy: reached the port, but "failed".
  Options bad = o;
  bad.Hosts.checkURL = Sprintf("http://%s:%d/missing", kCheck, site.port());
  c = devtools::Test(Context::Background(), "shell", bad);
  EXPECT_EQ(c.Result, "failed");
  EXPECT_EQ(c.Detail, "HTTP 404");

  ASSERT_FALSE(Undo("shell", o).err);
  EXPECT_EQ(get(".bashrc"), "") << "undo leaves the file it made, empty";
}

TEST_F(Checks, AnotherHTTPProxyIsElsewhere) {
  int port = zorel::testing::FreePort();
  zorel::testing::WriteFile(work_ / "tiny.conf", Sprintf("Port %d\nListen 127.0.0.1\nAllow 127.0.0.1\nUser root\nGroup root\n", port));
  Child tiny({need("tinyproxy"), "-d", "-c", work_ / "tiny.conf"}, work_ / "tiny.log");
  ASSERT_TRUE(tiny.listening(port)) << tiny.log();
  Options o = opts(zorel::testing::FreePort());
  o.Hosts.checkURL = "http://check.zorel.test/generate_204";
  put(".bashrc", Sprintf("export http_proxy=http://127.0.0.1:%d https_proxy=http://127.0.0.1:%d\n", port, port));
  EXPECT_EQ(readShell(Context::Background(), o).State, "other");
  Check c = devtools::Test(Context::Background(), "shell", o);
  EXPECT_EQ(c.Result, "elsewhere");
  EXPECT_EQ(c.Via, Sprintf("127.0.0.1:%d", port));
}

TEST_F(Checks, GitOverSSHThroughTheStandinAndThroughAnotherSocksProxy) {
  if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root for its privilege separation";
  StandinCore core(work_ / "core", {});
  ASSERT_TRUE(core.proc->listening(core.port)) << core.proc->log();
  int sshPort = zorel::testing::FreePort();
  std::string key = work_ / "hostkey";
  runOK({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key});
  zorel::testing::WriteFile(work_ / "sshd_config",
                            Sprintf("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile none\nUsePAM no\n"
                                    "StrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n",
                                    sshPort, key));
  MakeDirs("/run/sshd", 0755);
  Child sshd({need("sshd"), "-D", "-e", "-f", work_ / "sshd_config"}, work_ / "sshd.log");
  ASSERT_TRUE(sshd.listening(sshPort)) << sshd.log();

  Options o = opts(core.port);
  o.Hosts.gitHost = kGit;
  std::string hostPart = Sprintf("Host %s\n  HostName 127.0.0.1\n  Port %d\n  StrictHostKeyChecking no\n"
                                 "  UserKnownHostsFile /dev/null\n",
                                 kGit, sshPort);
  put(".ssh/config", hostPart);
  // No proxy yet: ssh connects directly.
  Check c = devtools::Test(Context::Background(), "git-ssh", o);
  EXPECT_EQ(c.Result, "direct");

  auto plan = Plan("git-ssh", "apply", o);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(Commit(*plan, o));
  c = devtools::Test(Context::Background(), "git-ssh", o);
  EXPECT_EQ(c.Result, "ok") << c.Detail;
  EXPECT_NE(c.Via.find(Sprintf("nc -X 5 -x 127.0.0.1:%d 127.0.0.1 %d", core.port, sshPort)), std::string::npos) << c.Via;
  EXPECT_EQ(c.What, std::string("ssh -T git@") + kGit);
  ASSERT_FALSE(Undo("git-ssh", o).err);
  EXPECT_EQ(get(".ssh/config"), hostPart);

  // microsocks as the user's own SOCKS proxy.
  int socks = zorel::testing::FreePort();
  Child ms({need("microsocks"), "-i", "127.0.0.1", "-p", std::to_string(socks)}, work_ / "ms.log");
  ASSERT_TRUE(ms.listening(socks)) << ms.log();
  put(".ssh/config", Sprintf("Host %s\n  ProxyCommand nc -X 5 -x 127.0.0.1:%d %%h %%p\n", kGit, socks) + hostPart);
  EXPECT_EQ(readGitSSH(Context::Background(), o).State, "other");
  c = devtools::Test(Context::Background(), "git-ssh", o);
  EXPECT_EQ(c.Result, "elsewhere");
  EXPECT_NE(c.Via.find(Sprintf("127.0.0.1:%d", socks)), std::string::npos);
}

TEST_F(Checks, DockerEngine) {
  Options o = opts(17890);
  put(".colima/default/colima.yaml", "docker: {}\n");
  // Colima stopped.
  Check c = devtools::Test(Context::Background(), "dockerd", o);
  EXPECT_EQ(c.Result, "cannot");
  EXPECT_EQ(c.Detail, "Colima isn't running");
  EXPECT_EQ(c.What, "docker pull hello-world:latest");
  {
    FakeEngine e(o.dockerSocket(), "http://192.168.5.2:17890", 200);
    EXPECT_EQ(devtools::Test(Context::Background(), "dockerd", o).Result, "ok");
  }
  {
    FakeEngine e(o.dockerSocket(), "http://192.168.5.2:17890", 404);
    c = devtools::Test(Context::Background(), "dockerd", o);
    EXPECT_EQ(c.Result, "failed");
    EXPECT_EQ(c.Detail, "HTTP 404 no such image");
  }
  {
    FakeEngine e(o.dockerSocket(), "http://192.168.5.2:3128", 200);
    EXPECT_EQ(devtools::Test(Context::Background(), "dockerd", o).Result, "elsewhere");
  }
  {
    // The file names Zorel's proxy but the running engine still has none: pending restart.
    auto plan = Plan("dockerd", "apply", o);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(Commit(*plan, o));
    FakeEngine e(o.dockerSocket(), "", 200);
    EXPECT_EQ(devtools::Test(Context::Background(), "dockerd", o).Result, "direct");
    Tool t = readDockerd(Context::Background(), o, o.loadWritten());
    EXPECT_EQ(t.State, "stale");
    EXPECT_TRUE(t.Pending);
    EXPECT_EQ(t.ProxyAction(), "update");
  }
  EXPECT_EQ(devtools::Test(Context::Background(), "langs", o).Detail, "langs has no check");
}

TEST(Readers, Parse) {
  auto c = parseCurl(" 0 000\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ip, "");
  EXPECT_EQ(c->port, 0);
  c = parseCurl("::1 7890 204");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ip, "::1");
  EXPECT_FALSE(parseCurl("garbage"));

  auto conn = parseConnected("* Trying 10.0.0.1:443...\n* Trying [::1]:7890...\n* CONNECT tunnel established, response 200\n");
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->ip, "::1");
  EXPECT_EQ(conn->port, 7890);
  EXPECT_FALSE(parseConnected("* Trying 10.0.0.1:443...\n"));

  auto s = parseSSH("debug1: Executing proxy command: exec nc -X 5 -x 127.0.0.1:7890 h 22\nRemote protocol version 2.0\n");
  EXPECT_EQ(s.proxyCommand, "exec nc -X 5 -x 127.0.0.1:7890 h 22");
  EXPECT_TRUE(s.version);
  EXPECT_EQ(lastLine("a\nb  \n\n"), "b");

  Options o;
  o.Port = 7890;
  struct Case {
    std::string ip;
    int port;
    bool ok;
    std::string result, via;
  } cases[] = {
      {"127.0.0.1", 7890, true, "ok", "127.0.0.1:7890"},
      {"::1", 7890, true, "ok", "[::1]:7890"},
      {"127.0.0.1", 7890, false, "failed", "127.0.0.1:7890"},
      {"93.184.216.34", 443, true, "direct", ""},
      {"93.184.216.34", 8080, true, "elsewhere", "93.184.216.34:8080"},
      {"192.168.1.2", 7890, true, "elsewhere", "192.168.1.2:7890"},
  };
  for (const auto& k : cases) {
    Check j = judgeConn(o, "w", k.ip, k.port, k.ok, "HTTP 502");
    EXPECT_EQ(j.Result, k.result) << k.ip << ":" << k.port;
    EXPECT_EQ(j.Via, k.via);
  }
}

}  // namespace
}  // namespace zorel::devtools
