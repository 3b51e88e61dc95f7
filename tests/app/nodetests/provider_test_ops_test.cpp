// Testing one provider's nodes on a route group's site and stopping that test, and the
// provider operations that ask for a file through the window's dialog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>

#include "app/provider_ops.h"
#include "fixture.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// A loopback port that takes connections and never answers them.
class Silent {
 public:
  Silent() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "silent listener";
    port_ = ntohs(a.sin_port);
  }
  ~Silent() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(NodeFixture, ProviderTestMeasuresEveryNodeOnTheGroupsSite) {
  // Each call measures every node of the provider; a single failed delay through the stand-in
  // (it happens under load) only counts once a second one follows, so the test asks again
  // until both nodes show a delay.
  ASSERT_TRUE(testing::Eventually([&] {
    auto ok = testProviderOn(*app_, Context::Background(), provider_, "default");
    EXPECT_TRUE(ok) << ok.error().message();
    EXPECT_FALSE(app_->pendingHas("test-provider:" + provider_));
    auto s = app_->snapshot();
    for (const char* name : {"东京 01", "US Seattle"}) {
      auto* n = Find(s, Node(name));
      if (!n || !n->Tested || n->Delay <= 0) return false;
    }
    return true;
  }, 20s)) << ToJson(app_->snapshot()).dump();

  struct Case {
    std::string provider, route, want;
  };
  const Case refused[] = {
      {provider_, "direct", "No such route"},
      {provider_, "nope", "No such route"},
      {"abcdef", "default", "This source has no nodes to test"},
  };
  for (const auto& c : refused) {
    auto st = testProviderOn(*app_, Context::Background(), c.provider, c.route);
    ASSERT_FALSE(st) << c.route;
    EXPECT_EQ(st.error().message(), c.want);
  }
  // Stopping a provider that runs no test does nothing.
  stopProviderTest(*app_, provider_);

  // A core that is not running stops it before anything is marked.
  app_->core().Close();
  EXPECT_FALSE(testProviderOn(*app_, Context::Background(), provider_, "default"));
  EXPECT_FALSE(app_->pendingHas("test-provider:" + provider_));
}

TEST_F(NodeFixture, AStoppedProviderTestEndsWithoutError) {
  Silent silent;
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.TestURL = silent.URL(); }));
  std::string key = "test-provider:" + provider_;
  auto run = std::async(std::launch::async, [&] { return testProviderOn(*app_, Context::Background(), provider_, "default"); });
  ASSERT_TRUE(testing::Eventually([&] { return app_->pendingHas(key); }, 20s));
  // A second test of the same provider while one runs is refused.
  EXPECT_FALSE(testProviderOn(*app_, Context::Background(), provider_, "default"));
  stopProviderTest(*app_, provider_);
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  auto st = run.get();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_FALSE(app_->pendingHas(key));
}

// A window whose file dialog answers with a set path and counts what it was asked.
class DialogFrontend : public Frontend {
 public:
  Result<std::string> openFile(const std::string& title, const std::string& filterName,
                               const std::vector<std::string>& extensions) override {
    std::lock_guard lock(mu);
    asked.push_back(title);
    filter = filterName;
    exts = extensions;
    return answer;
  }
  std::mutex mu;
  std::string answer;
  std::vector<std::string> asked;
  std::string filter;
  std::vector<std::string> exts;
};

class DialogFixture : public NodeFixture {
 protected:
  std::shared_ptr<Frontend> MakeFrontend() override {
    fe_ = std::make_shared<DialogFrontend>();
    return fe_;
  }
  std::shared_ptr<DialogFrontend> fe_;
};

TEST_F(DialogFixture, FileDialogOperations) {
  // Cancelled: nothing added, no error, no busy key.
  auto none = addProviderFile(*app_, Context::Background());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(app_->providers().List().size(), 1u);
  ASSERT_EQ(fe_->asked.size(), 1u);
  EXPECT_EQ(fe_->asked[0], "Add Provider");
  EXPECT_EQ(fe_->filter, "Clash config or node list");
  EXPECT_EQ(fe_->exts, (std::vector<std::string>{"yaml", "yml", "txt", "conf"}));
  EXPECT_FALSE(app_->pendingHas("add"));

  // A chosen file is added and its view returned.
  testing::WriteFile(tmp_ / "more.yaml", "proxies:\n  - {name: \"Osaka 02\", type: socks5, server: 127.0.0.1, port: 3}\n");
  fe_->answer = tmp_ / "more.yaml";
  auto added = addProviderFile(*app_, Context::Background());
  ASSERT_TRUE(added) << added.error().message();
  ASSERT_TRUE(added->has_value());
  EXPECT_EQ((*added)->Kind, "file");
  EXPECT_EQ(app_->providers().List().size(), 2u);

  // Named: the dialog says whose file it asks for, and the provider takes that name.
  auto st = addProviderFileAs(*app_, Context::Background(), "Office");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(fe_->asked.back(), "Choose the file of Office");
  bool named = false;
  for (const auto& p : app_->providers().List()) named = named || p.Name == "Office";
  EXPECT_TRUE(named);
  fe_->answer.clear();
  EXPECT_TRUE(addProviderFileAs(*app_, Context::Background(), "Nothing"));
  EXPECT_EQ(app_->providers().List().size(), 3u);

  // A file provider with a stored path is read again without a dialog.
  size_t asked = fe_->asked.size();
  st = reloadProvider(*app_, Context::Background(), provider_);
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(fe_->asked.size(), asked);
  st = reloadProvider(*app_, Context::Background(), "abcdef");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "No such Provider: abcdef");
}

}  // namespace
}  // namespace zorel::app
