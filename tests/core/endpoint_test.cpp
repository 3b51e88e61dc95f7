#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "helpers.h"

namespace zorel::core {
namespace {

using test::ConfigFor;
using test::ModeOf;
using testing::StandinBin;
using testing::TempDir;

// A core directory whose socket path ("<dir>/mihomo.sock") is exactly n bytes long.
std::string DirWithSocketLength(const TempDir& tmp, size_t n) {
  std::string base = tmp.path() + "/";
  size_t need = n - std::string("/mihomo.sock").size() - base.size();
  return base + std::string(need, 'd');
}

TEST(Endpoint, SocketUpToOneHundredBytesElseTCP) {
  TempDir tmp;
  auto a = Manager::New(StandinBin(), DirWithSocketLength(tmp, 100));
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)->TCPAddr(), "");
  auto f = (*a)->ControllerFields();
  EXPECT_EQ(f["external-controller"], "");
  EXPECT_EQ(f["secret"], "");
  EXPECT_EQ(f["external-controller-unix"], (*a)->Dir() + "/mihomo.sock");
  (*a)->SetExternalController("127.0.0.1:9090", "x");
  EXPECT_EQ((*a)->TCPAddr(), "");
  EXPECT_FALSE(PathExists((*a)->Dir() + "/controller.json"));

  auto b = Manager::New(StandinBin(), DirWithSocketLength(tmp, 101));
  ASSERT_TRUE(b);
  std::string addr = (*b)->TCPAddr();
  ASSERT_EQ(addr.rfind("127.0.0.1:", 0), 0u);
  std::string file = (*b)->Dir() + "/controller.json";
  EXPECT_EQ(ModeOf(file), 0600u);
  auto j = ParseJson(ReadFile(file).value_or(""));
  ASSERT_TRUE(j);
  EXPECT_EQ(GetString(*j, "Addr"), addr);
  std::string secret = GetString(*j, "Secret");
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto f2 = (*b)->ControllerFields();
  EXPECT_EQ(f2["external-controller"], addr);
  EXPECT_EQ(f2["secret"], secret);
  EXPECT_FALSE(f2.contains("external-controller-unix"));

  // the user's controller replaces ours, and ours comes back when it is cleared
  (*b)->SetExternalController("127.0.0.1:9090", "mine");
  EXPECT_EQ((*b)->TCPAddr(), "127.0.0.1:9090");
  EXPECT_EQ((*b)->ControllerFields()["secret"], "mine");
  (*b)->SetExternalController("", "");
  EXPECT_EQ((*b)->TCPAddr(), addr);
  EXPECT_EQ((*b)->ControllerFields()["secret"], secret);

  // a second run reuses the free address and its secret
  auto c = Manager::New(StandinBin(), (*b)->Dir());
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)->TCPAddr(), addr);
  EXPECT_EQ((*c)->ControllerFields()["secret"], secret);
}

TEST(Endpoint, TCPControllerRunsTheCoreAndIsReusedWhileItRuns) {
  TempDir tmp;
  std::string dir = DirWithSocketLength(tmp, 140);
  auto m = Manager::New(StandinBin(), dir);
  ASSERT_TRUE(m);
  std::string addr = (*m)->TCPAddr();
  ASSERT_TRUE((*m)->Apply(ConfigFor(**m, test::Port())));
  EXPECT_EQ((*m)->Status().state, "running");
  int pid = (*m)->Detach();
  ASSERT_GT(pid, 0);
  // the port is held by the live core of mihomo.pid: its endpoint is kept even while the
  // core is too busy to answer (here: stopped), so that it can still be taken over
  ::kill(pid, SIGSTOP);
  auto busy = Manager::New(StandinBin(), dir);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(busy);
  EXPECT_EQ((*busy)->TCPAddr(), addr);
  auto n = Manager::New(StandinBin(), dir);
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)->TCPAddr(), addr);
  ASSERT_TRUE((*n)->TakeOver(pid, ""));
  (*n)->Close();
}

// The core opens its controller only when it starts: a new controller address or secret is
// applied by a restart, and until then the client stays on the endpoint the core has.
TEST(Endpoint, ControllerChangesRestartTheCoreAndTheClientFollows) {
  TempDir tmp;
  auto made = Manager::New(StandinBin(), DirWithSocketLength(tmp, 130));
  ASSERT_TRUE(made);
  auto m = *made;
  std::string ours = m->TCPAddr();
  int mixed = test::Port();
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  int firstPid = m->Status().pid;
  auto ctx = [] { return Context::WithTimeout(Context::Background(), 5s); };

  std::string user = "127.0.0.1:" + std::to_string(test::Port());
  m->SetExternalController(user, "users-secret");
  // not applied yet: the client still reaches the running core where it listens
  auto before = m->Client();
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)->base(), "http://" + ours);
  EXPECT_TRUE((*before)->Version(ctx()));

  // a configuration the core refuses leaves the running core and its client alone
  auto refused = m->Apply(ConfigFor(*m, mixed, "  - DOMAIN,x.test,Missing\n"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(m->Status().pid, firstPid);
  ASSERT_TRUE(m->Client());
  EXPECT_EQ((*m->Client())->base(), "http://" + ours);

  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  EXPECT_NE(m->Status().pid, firstPid);
  auto client = m->Client();
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->base(), "http://" + user);
  auto v = (*client)->Version(ctx());
  EXPECT_TRUE(v) << v.error().message();
  EXPECT_FALSE(mihomo::Client::TCP(user, "wrong")->Version(ctx()));
  EXPECT_FALSE(mihomo::Client::TCP(ours, m->ControllerFields()["secret"])->Version(ctx()));
  ASSERT_TRUE(m->Loaded(ConfigFor(*m, mixed)));

  // the same endpoint again is a plain reload
  int secondPid = m->Status().pid;
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed, "ipv6: true\n")));
  EXPECT_EQ(m->Status().pid, secondPid);

  // a new secret alone restarts it too
  m->SetExternalController(user, "another-secret");
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  EXPECT_NE(m->Status().pid, secondPid);
  EXPECT_TRUE(mihomo::Client::TCP(user, "another-secret")->Version(ctx()));
  EXPECT_FALSE(mihomo::Client::TCP(user, "users-secret")->Version(ctx()));

  m->SetExternalController("", "");
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  client = m->Client();
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->base(), "http://" + ours);
  EXPECT_TRUE((*client)->Version(ctx()));
  m->Close();
}

// With the unix socket, the user's controller sits beside it; the core opens it only when
// it starts, so setting it restarts the core as well.
TEST(Endpoint, UsersControllerBesideTheSocketTakesARestart) {
  TempDir tmp;
  auto made = Manager::New(StandinBin(), tmp / "core");
  ASSERT_TRUE(made);
  auto m = *made;
  int mixed = test::Port();
  auto withUsers = [&](const std::string& addr, const std::string& secret) {
    std::string y = ConfigFor(*m, mixed);
    return addr.empty() ? y : "external-controller: '" + addr + "'\nsecret: '" + secret + "'\n" + y;
  };
  ASSERT_TRUE(m->Apply(withUsers("", "")));
  int firstPid = m->Status().pid;
  std::string user = "127.0.0.1:" + std::to_string(test::Port());
  m->SetExternalController(user, "s");
  ASSERT_TRUE(m->Apply(withUsers(user, "s")));
  EXPECT_NE(m->Status().pid, firstPid);
  EXPECT_TRUE(mihomo::Client::TCP(user, "s")->Version(Context::WithTimeout(Context::Background(), 5s)));
  auto client = m->Client();
  ASSERT_TRUE(client);
  EXPECT_TRUE((*client)->Version(Context::WithTimeout(Context::Background(), 5s)));
  m->Close();
}

TEST(Endpoint, AddressHeldByAnotherProgramGetsNoSecret) {
  TempDir tmp;
  std::string dir = DirWithSocketLength(tmp, 120);
  ASSERT_TRUE(MakeDirs(dir));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::string held = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  testing::WriteFile(dir + "/controller.json", R"({"Addr":")" + held + R"(","Secret":"0123456789abcdef0123456789abcdef"})");
  // even with a live core recorded, a port that core does not hold is not trusted
  testing::WriteFile(tmp / "config.yaml", "mixed-port: 0\n");
  testing::StandinProcess other;
  ASSERT_TRUE(other.Start(tmp.path()));
  testing::WriteFile(dir + "/mihomo.pid", std::to_string(other.pid()));
  testing::Eventually([&] { return LiveCore(dir + "/mihomo.pid") != 0; });

  auto m = Manager::New(StandinBin(), dir);
  ASSERT_TRUE(m);
  EXPECT_NE((*m)->TCPAddr(), held);
  EXPECT_NE((*m)->ControllerFields()["secret"], "0123456789abcdef0123456789abcdef");
  // nobody knocked on the foreign port
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  EXPECT_LT(::accept(fd, nullptr, nullptr), 0);
  ::close(fd);

  // an unreadable or partial controller.json also makes a new endpoint
  for (const char* bad : {"not json", R"({"Addr":"127.0.0.1:1"})", R"({"Addr":"","Secret":"x"})"}) {
    testing::WriteFile(dir + "/controller.json", bad);
    auto k = Manager::New(StandinBin(), dir);
    ASSERT_TRUE(k);
    auto j = ParseJson(ReadFile(dir + "/controller.json").value_or(""));
    ASSERT_TRUE(j) << bad;
    EXPECT_EQ(GetString(*j, "Addr"), (*k)->TCPAddr());
  }
}

// A core started from a file with capabilities runs as us but keeps its descriptors from us:
// the port is taken as its when the core and the listening socket are both this user's, and
// only then. Checked on a made-up /proc, from a child that runs as nobody when the test runs
// as root (root reads any descriptor).
TEST(Endpoint, ListenerOfACoreWhoseDescriptorsAreHiddenIsJudgedByOwner) {
  struct Case {
    std::string name;
    bool coreOurs, socketOurs, fdReadable;
    bool want;
  };
  const Case cases[] = {
      {"hidden descriptors, both ours", true, true, false, true},
      {"hidden descriptors, another user's socket", true, false, false, false},
      {"hidden descriptors, another user's core", false, true, false, false},
      {"readable descriptors without the socket", true, true, true, false},
  };
  const int port = 47999, pid = 4242;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0777);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      std::string self = std::to_string(::getuid()), other = std::to_string(::getuid() + 1);
      std::string proc = tmp / "proc";
      testing::WriteFile(proc + "/net/tcp",
                         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                         "   0: 0100007F:BB7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000 " +
                             (c.socketOurs ? self : other) + "        0 777001 1 0000000000000000 100 0 0 10 0\n");
      testing::WriteFile(proc + "/net/tcp6", "  sl  local_address\n");
      testing::WriteFile(proc + "/" + std::to_string(pid) + "/status",
                         "Name:\tmihomo\nUid:\t" + (c.coreOurs ? self : other) + "\t0\t0\t0\n");
      std::string fd = proc + "/" + std::to_string(pid) + "/fd";
      if (::mkdir(fd.c_str(), 0700) != 0) ::_exit(3);
      if (::symlink("pipe:[12]", (fd + "/0").c_str()) != 0) ::_exit(3);
      if (!c.fdReadable) ::chmod(fd.c_str(), 0);
      ::_exit(ListensOn(pid, port, proc) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod((tmp / ("proc/" + std::to_string(pid) + "/fd")).c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not set up";
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.want);
  }
}

TEST(Endpoint, FreePortAndWildcard) {
  auto p = FreePort();
  ASSERT_TRUE(p);
  EXPECT_GT(*p, 0);
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(*p));
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::close(fd);
  std::string w = WildcardListenAddress();
  EXPECT_TRUE(w == "::" || w == "0.0.0.0") << w;
  EXPECT_EQ(WildcardListenAddress(), w);
}

}  // namespace
}  // namespace zorel::core
