// Developer networks against the stand-in core: a mode switch closes only the connections whose
// way changes, and the connection list that cannot be read closes them all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/devnet.h"
#include "app/operations.h"
#include "app/tailnet.h"
#include "base/files.h"
#include "base/format.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "routes/user_rule.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// A loopback TCP server that holds every connection open and echoes what it reads.
class EchoServer {
 public:
  EchoServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { run(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    for (int c : conns_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : conns_) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) conns_.push_back(c);
      }
      for (size_t i = 1; i < fds.size(); i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[512];
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n > 0) (void)::send(fds[i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> conns_;  // only the server's thread touches it until the end
  std::thread thread_;
};

// A tunnel through the core's mixed port (HTTP CONNECT); -1 when the core refused it.
int Tunnel(int mixed, const std::string& hostPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(mixed));
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  std::string req = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n\r\n";
  (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  if (!head.starts_with("HTTP/1.1 200")) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a word through the tunnel and reads it back.
bool Echoes(int fd, const std::string& word) {
  if (::send(fd, word.data(), word.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(word.size())) return false;
  std::string got;
  char buf[64];
  while (got.size() < word.size()) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return got == word;
}

// Whether the core closed the tunnel (the read ends; 20 s at most).
bool ClosedByCore(int fd) {
  char buf[64];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

class DevNetCore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    mixed_ = *port;
    // Loopback is left to the user's own list here, so that a loopback address can stand
    // for traffic the overlay does not take while "localhost" stands for traffic it does.
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/",)"
                               R"("devNetOffScenarios":["loopback"],"devNetExtra":["localhost"]})",
                               mixed_));
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    auto a = App::newApp(std::move(deps));
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_EQ(app_->core().Status().state, "running");
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }

  // The core's connections to the echo server's port, by host.
  std::map<std::string, std::string> Conns(int port) {
    std::map<std::string, std::string> out;
    (void)app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
      auto snap = c.Connections(ctx);
      if (!snap) return Fail(snap.error());
      for (const auto& x : snap->connections)
        if (x.metadata.destinationPort == std::to_string(port)) out[x.metadata.host] = x.rulePayload;
      return Ok();
    });
    return out;
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app_;
  int mixed_ = 0;
};

TEST_F(DevNetCore, ModeSwitchClosesOnlyTheConnectionsItReroutes) {
  EchoServer echo;
  std::string port = std::to_string(echo.port());
  int kept = Tunnel(mixed_, "localhost:" + port);
  int moved = Tunnel(mixed_, "127.0.0.1:" + port);
  ASSERT_GE(kept, 0);
  ASSERT_GE(moved, 0);
  ASSERT_TRUE(Echoes(kept, "one"));
  ASSERT_TRUE(Echoes(moved, "two"));
  ASSERT_TRUE(testing::Eventually([&] { return Conns(echo.port()).size() == 2; }));
  EXPECT_EQ(Conns(echo.port())["localhost"], "localhost");  // the overlay's own rule took it

  ASSERT_TRUE(app_->services().takeover->setMode("global"));
  EXPECT_EQ(app_->settings().Get().Mode, "global");

  EXPECT_TRUE(ClosedByCore(moved));
  EXPECT_TRUE(Echoes(kept, "still here"));
  // The core drops a closed connection from its list once both its ends are done.
  std::map<std::string, std::string> left;
  EXPECT_TRUE(testing::Eventually([&] {
    left = Conns(echo.port());
    return left.size() == 1;
  }));
  EXPECT_TRUE(left.count("localhost"));
  ::close(kept);
  ::close(moved);
}

TEST_F(DevNetCore, ExplainNamesTheDeveloperNetworkThatTakesAnAddress) {
  struct Case {
    std::string mode, target, route, rule, leavesBy;
  };
  auto ask = [&](const std::string& target) {
    auto r = explain(*app_, target);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : Json::object();
  };
  for (const Case& c : std::vector<Case>{
           {"rule", "10.1.2.3", "direct", "IP-CIDR,10.0.0.0/8,no-resolve", "DIRECT"},
           {"rule", "https://Printer.LAN./setup", "direct", "DOMAIN-SUFFIX,lan", "DIRECT"},
           {"rule", "udp [fe80::1]:5353", "direct", "IP-CIDR6,fe80::/10,no-resolve", "DIRECT"},
           {"global", "db.localhost:5432", "direct", "DOMAIN-SUFFIX,localhost", "DIRECT"},
           {"direct", "192.168.7.7", "direct", "IP-CIDR,192.168.0.0/16,no-resolve", "DIRECT"},
       }) {
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.Mode = c.mode; }));
    Json e = ask(c.target);
    EXPECT_EQ(e.value("route", ""), c.route) << c.target << " " << e.dump();
    EXPECT_EQ(e.value("rule", ""), c.rule) << c.target << " " << e.dump();
    EXPECT_EQ(e.value("leavesBy", ""), c.leavesBy) << c.target << " " << e.dump();
    EXPECT_TRUE(e.value("sure", false)) << e.dump();
    EXPECT_FALSE(e.value("userRule", true)) << e.dump();
    EXPECT_EQ(e.value("note", ""), "A developer network: it never reaches a proxy. See get_dev_network.");
  }

  // Outside every developer network the mode or the rules answer as before.
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.Mode = "global"; }));
  Json e = ask("8.8.8.8");
  EXPECT_EQ(e.value("rule", ""), "mode global") << e.dump();
  EXPECT_FALSE(e.contains("leavesBy")) << e.dump();

  // A rule of the user's own that takes the address decides before the overlay.
  auto rule = routes::ParseRule("", "10.1.0.0/16", "ai");
  ASSERT_TRUE(rule) << rule.error().message();
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    s.Mode = "rule";
    s.Rules.push_back(*rule);
  }));
  e = ask("10.1.2.3");
  EXPECT_EQ(e.value("route", ""), "ai") << e.dump();
  EXPECT_TRUE(e.value("userRule", false)) << e.dump();
  EXPECT_FALSE(e.contains("leavesBy")) << e.dump();
  // ... and with developer networks off, nothing is explained by them.
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.DevOff = true; }));
  e = ask("192.168.7.7");
  EXPECT_FALSE(e.contains("leavesBy")) << e.dump();
}

// The tailnet setting reaches the core only in a build with the built-in tailnet; without it,
// the node's operations answer and change nothing.
TEST_F(DevNetCore, TheTailnetSettingReachesTheCoreOnlyInABuildWithTheTailnet) {
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    s.Tailnet.On = true;
    s.Tailnet.AuthKey = "tskey-auth-k1";
  }));
  std::string config = ReadFile(tmp_ / "data/core/config.yaml").value_or("");
  if (devnet::TailnetBuilt()) {
    EXPECT_NE(config.find("type: tailscale"), std::string::npos) << config;
    return;
  }
  EXPECT_EQ(config.find("type: tailscale"), std::string::npos) << config;
  EXPECT_EQ(config.find("tskey"), std::string::npos) << config;
  TailnetNode* node = app_->services().dev->tailnet();
  ASSERT_NE(node, nullptr);
  node->loginWait = 300ms;
  auto [st, err] = node->login(Context::Background());
  EXPECT_TRUE(err);
  EXPECT_EQ(st.State, "idle");
  EXPECT_TRUE(node->lines().empty());
}

// A system proxy that counts the passes of its failed-write retry: those of the developer-
// network loop's sync, and any made elsewhere.
thread_local bool tInDevSync = false;
class CountingProxy : public SystemProxy {
 public:
  bool wanted(const settings::Settings&) override { return true; }
  void retry(const settings::Settings&) override { (tInDevSync ? bySync : elsewhere)++; }
  void syncBypass(const settings::Settings& s) override {
    tInDevSync = true;
    retry(s);
    tInDevSync = false;
    syncs++;
  }
  std::atomic<int> bySync{0}, elsewhere{0}, syncs{0};
};

// The failed-write retry of the system proxy counts passes (1, 1, 3, 7, 15 and 31 of them
// between tries, giving up after the sixth: about ten minutes). The developer-network loop's
// pass, every 20 s, is its only caller; a second one on the main loop's own 20-s tick ran the
// schedule at twice the speed. Both ticks come once in the first half minute of a start.
TEST(ProxyRetry, OnlyTheDeveloperNetworkPassAdvancesTheSchedule) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container{"ZOREL_CONTAINER", std::nullopt};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json", Sprintf(R"({"language":"en","mixedPort":%d})", *port));
  auto proxy = std::make_shared<CountingProxy>();
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  deps.services.proxy = proxy;
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  auto& app = **a;
  auto started = std::chrono::steady_clock::now();
  app.startHeadless();
  EXPECT_TRUE(testing::Eventually([&] { return proxy->syncs.load() >= 1; }, 60s));
  std::this_thread::sleep_until(std::max(started + 26s, std::chrono::steady_clock::now() + 2s));
  EXPECT_GE(proxy->bySync.load(), 1);
  EXPECT_EQ(proxy->elsewhere.load(), 0) << "a retry pass outside the developer-network loop";
  app.shutdown();
}

TEST(CloseRerouted, ClosesEveryConnectionWhenTheListCannotBeRead) {
  std::mutex mu;
  std::vector<std::string> seen;
  testing::LocalServer srv([&](httplib::Server& s) {
    s.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        seen.push_back(req.method + " " + req.path);
      }
      if (req.method == "GET") {
        res.status = 500;
        res.set_content(R"({"message":"busy"})", "application/json");
      } else {
        res.status = 204;
      }
      return httplib::Server::HandlerResponse::Handled;
    });
  });
  auto c = mihomo::Client::TCP("127.0.0.1:" + std::to_string(srv.port()), "");
  devnet::Overlay ov;
  ov.Rules.push_back({"DOMAIN-SUFFIX,localhost", "DIRECT"});
  closeRerouted(Context::WithTimeout(Context::Background(), 5s), *c, ov);
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /connections", "DELETE /connections"}));
}

}  // namespace
}  // namespace zorel::app
