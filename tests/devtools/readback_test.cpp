// The real tools read back what the developer tools setup wrote, each in a home folder and
// configuration folders of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "base/strings.h"
#include "devtools/fixture.h"
#include "testing/local_server.h"

namespace zorel::devtools {
namespace {

using zorel::testing::ScopedEnv;

// Debian's copy of a tool first (a per-user toolchain shim would look for its own home).
std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin"}) {
    std::string p = JoinPath(dir, name);
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return LookPath(name);
}

class Readback : public Home {
 protected:
  // Runs a tool with nothing of the machine's own configuration: a clean environment with
  // the test's HOME and the variables given.
  std::string run(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    if (argv[0].find('/') == std::string::npos) {
      std::string p = tool(argv[0]);
      if (p.empty()) {
        ADD_FAILURE() << argv[0] << " is not installed (scripts/install-deps.sh installs it)";
        return {};
      }
      argv[0] = p;
    }
    RunOptions r;
    r.argv = argv;
    r.clearEnv = true;
    r.env = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin", "HOME=" + home_.path(), "LANG=C.UTF-8",
             "GIT_CONFIG_NOSYSTEM=1"};
    for (auto& e : env) r.env.push_back(e);
    r.timeout = std::chrono::seconds(60);
    auto res = RunCommand(r);
    if (!res) {
      ADD_FAILURE() << res.error().message();
      return {};
    }
    EXPECT_TRUE(res->Ok()) << Join(argv, " ") << ": " << res->out << res->err;
    return std::string(TrimAsciiSpace(res->out));
  }
  ScopedEnv noHttps{"https_proxy", std::nullopt}, noHTTPS{"HTTPS_PROXY", std::nullopt};
  ScopedEnv home{"HOME", std::nullopt};  // set per test below
};

TEST_F(Readback, ShellsExportTheProxy) {
  ScopedEnv h("HOME", home_.path());
  // The block exports only while the port answers: a listener of our own.
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeIt{sock};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(sock, 16), 0);
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int port = ntohs(a.sin_port);
  std::string addr = "http://127.0.0.1:" + std::to_string(port);
  Options o = opts(port);
  put(".bashrc", "echo banner __ZOREL__ from the rc file\n");
  auto c = Plan("shell", "apply", o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(Commit(*c, o));
  EXPECT_EQ(lastLine(run({"bash", "-ic", "echo $https_proxy $NO_PROXY"})),
            addr + " localhost,127.0.0.0/8,127.0.0.1,::1");
  EXPECT_EQ(readShell(Context::Background(), o).State, "on");

  // zsh reads .zshenv from ZDOTDIR.
  Options z = o;
  z.Shell = "zsh";
  env_["ZDOTDIR"] = home_ / "zdot";
  ScopedEnv zd("ZDOTDIR", home_ / "zdot");
  c = Plan("shell", "apply", z);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->Files.size(), 1u);
  EXPECT_EQ(c->Files[0].File, "~/zdot/.zshenv");
  ASSERT_TRUE(Commit(*c, z));
  EXPECT_EQ(run({"zsh", "-c", "echo $http_proxy"}, {"ZDOTDIR=" + home_ / "zdot"}), addr);

  ASSERT_FALSE(Undo("shell", o).err);
  EXPECT_EQ(get(".bashrc"), "echo banner __ZOREL__ from the rc file\n");
  EXPECT_EQ(get("zdot/.zshenv"), "") << "undo leaves the file it made, empty";
}

TEST_F(Readback, UsersOwnShellProxyIsJudged) {
  ScopedEnv h("HOME", home_.path());
  Options o = opts(17890);
  // A banner that prints the marker first: the last marker counts.
  put(".bashrc", "echo __ZOREL__nonsense\nexport https_proxy=http://localhost:17890\n");
  auto t = readShell(Context::Background(), o);
  EXPECT_EQ(t.State, "on");
  EXPECT_EQ(t.Source, "own");
  put(".bashrc", "export https_proxy=http://localhost:3128\n");
  t = readShell(Context::Background(), o);
  EXPECT_EQ(t.State, "other");
  EXPECT_EQ(t.Value, "http://localhost:3128");
  // git over HTTPS follows the shell while git has no setting of its own.
  auto g = readGitHTTPS(Context::Background(), o, t);
  EXPECT_EQ(g.Source, "follow");
  EXPECT_EQ(g.State, "other");
  run({"git", "config", "--global", "http.proxy", "http://127.0.0.1:17890"});
  g = readGitHTTPS(Context::Background(), o, t);
  EXPECT_EQ(g.Source, "own");
  EXPECT_EQ(g.State, "on");
}

TEST_F(Readback, GitReadsTheDirectBlock) {
  ScopedEnv h("HOME", home_.path());
  Options o = opts(17890);
  run({"git", "config", "--global", "user.name", "Me"});
  std::string before = get(".gitconfig");
  auto c = Plan("git-https", "direct", o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(Commit(*c, o));
  // An empty proxy for the host: git ignores the shell's variables there.
  EXPECT_EQ(run({"git", "config", "--global", "--get-urlmatch", "http.proxy", "https://github.com/x/y"}), "");
  EXPECT_EQ(run({"git", "config", "--global", "user.name"}), "Me");
  ASSERT_FALSE(Undo("git-https", o).err);
  EXPECT_EQ(get(".gitconfig"), before);
}

TEST_F(Readback, SshReadsTheProxyCommand) {
  ScopedEnv h("HOME", home_.path());
  // Something listens on the mixed port, so the block's exec test passes.
  zorel::testing::LocalServer listener;
  Options o = opts(listener.port());
  put(".ssh/config", "Host *\n  ServerAliveInterval 30\n");
  auto c = Plan("git-ssh", "apply", o);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(Commit(*c, o));
  std::string dump = run({"ssh", "-G", "-F", at(".ssh/config"), "github.com"});
  EXPECT_NE(dump.find("proxycommand nc -X 5 -x 127.0.0.1:" + std::to_string(listener.port()) + " %h %p"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("serveraliveinterval 30"), std::string::npos);
  // Another host keeps connecting directly.
  EXPECT_EQ(run({"ssh", "-G", "-F", at(".ssh/config"), "example.org"}).find("proxycommand nc"), std::string::npos);
  EXPECT_EQ(readGitSSH(Context::Background(), o).State, "on");
  ASSERT_FALSE(Undo("git-ssh", o).err);
  EXPECT_EQ(get(".ssh/config"), "Host *\n  ServerAliveInterval 30\n");

  // The user's own proxy command through another SOCKS proxy: "other"; the last line decides.
  put(".ssh/config", "Host github.com\n  ProxyCommand nc -X 5 -x 127.0.0.1:1080 %h %p\n");
  auto t = readGitSSH(Context::Background(), o);
  EXPECT_EQ(t.State, "other");
  EXPECT_EQ(t.Source, "own");
  EXPECT_EQ(t.Value, "nc -X 5 -x 127.0.0.1:1080 %h %p");
}

TEST_F(Readback, PackageManagersReadTheirMirrors) {
  ScopedEnv h("HOME", home_.path());
  Options o = opts();
  // npm from the folder NPM_CONFIG_USERCONFIG names.
  env_["NPM_CONFIG_USERCONFIG"] = home_ / "conf/npmrc";
  ASSERT_TRUE(SetMirror("npm", "https://registry.npmmirror.com/", o));
  EXPECT_EQ(run({"npm", "config", "get", "registry"}, {"NPM_CONFIG_USERCONFIG=" + home_ / "conf/npmrc"}),
            "https://registry.npmmirror.com/");
  EXPECT_EQ(readSource(o, o.sources()[0]).File, "~/conf/npmrc");
  EXPECT_EQ(modeOf(home_ / "conf/npmrc"), 0600);

  // pip from XDG_CONFIG_HOME.
  env_["XDG_CONFIG_HOME"] = home_ / "xdg";
  ASSERT_TRUE(SetMirror("pypi", "https://mirrors.ustc.edu.cn/pypi/simple", o));
  EXPECT_NE(run({"pip3", "config", "list"}, {"XDG_CONFIG_HOME=" + home_ / "xdg", "PIP_CONFIG_FILE="})
                .find("global.index-url='https://mirrors.ustc.edu.cn/pypi/simple'"),
            std::string::npos);

  // Go from the same XDG folder.
  ASSERT_TRUE(SetMirror("golang", "https://goproxy.cn", o));
  EXPECT_EQ(get("xdg/go/env"), "GOPROXY=https://goproxy.cn,direct\n");
  EXPECT_EQ(run({"go", "env", "GOPROXY"}, {"XDG_CONFIG_HOME=" + home_ / "xdg"}), "https://goproxy.cn,direct");

  // Cargo from CARGO_HOME.
  env_["CARGO_HOME"] = home_ / "cargo";
  ASSERT_TRUE(SetMirror("rust", "sparse+https://rsproxy.cn/index/", o));
  std::string cargo = run({"cargo", "-Zunstable-options", "config", "get", "source"},
                          {"CARGO_HOME=" + home_ / "cargo", "RUSTC_BOOTSTRAP=1"});
  EXPECT_NE(cargo.find("source.crates-io.replace-with = \"zorel-mirror\""), std::string::npos) << cargo;
  EXPECT_NE(cargo.find("source.zorel-mirror.registry = \"sparse+https://rsproxy.cn/index/\""), std::string::npos);

  // Back to the official sources: the files Zorel made are gone again.
  for (const char* id : {"npm", "pypi", "golang", "rust"}) ASSERT_TRUE(SetMirror(id, "", o)) << id;
  EXPECT_FALSE(PathExists(home_ / "conf/npmrc"));
  EXPECT_FALSE(PathExists(home_ / "xdg/pip/pip.conf"));
  EXPECT_FALSE(PathExists(home_ / "xdg/go/env"));
  EXPECT_FALSE(PathExists(home_ / "cargo/config.toml"));
  EXPECT_EQ(run({"go", "env", "GOPROXY"}, {"XDG_CONFIG_HOME=" + home_ / "xdg"}), "https://proxy.golang.org,direct");
}

}  // namespace
}  // namespace zorel::devtools
