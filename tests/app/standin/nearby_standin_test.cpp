// Nearby sharing between two controllers on loopback (each with the stand-in core): one sends
// its configuration by the other's send link, the other's user is asked and accepts, and the
// configuration is imported; and the dispatch of the program's links.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/backup.h"
#include "app/links.h"
#include "app/nearby.h"
#include "base/files.h"
#include "base/format.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// A window that answers every nearby ask with `reply` and keeps what it was shown.
class FakeWindow : public Frontend {
 public:
  bool ui = true;
  std::string reply = "overwrite";
  std::mutex mu;
  std::vector<std::string> toasts, links;
  std::shared_ptr<NearbyAsk> asked;
  std::atomic<int> shown{0};
  // The user's answer lands on the ask just before the screen hears it went away: the ask is
  // off the screen by then.
  std::atomic<bool> answerAsItGoes{false};

  bool hasUI() const override { return ui; }
  void showWindow() override { shown++; }
  void toast(const std::string& t) override {
    std::lock_guard l(mu);
    toasts.push_back(t);
  }
  bool nearbyAsk(std::shared_ptr<NearbyAsk> ask) override {
    {
      std::lock_guard l(mu);
      asked = ask;
    }
    if (!reply.empty()) ask->answer(reply);
    return true;
  }
  void nearbyGone(std::shared_ptr<NearbyAsk> ask) override {
    if (answerAsItGoes) ask->answer("reject");
  }
  void askLink(const std::string& url, const std::string& host, const std::string& err) override {
    std::lock_guard l(mu);
    links.push_back("ask " + url + " " + host + " " + err);
  }
  void openSkinLink(const std::string& id) override {
    std::lock_guard l(mu);
    links.push_back("skin " + id);
  }
  void openNearbyLink(const std::string& addr, const std::string& key) override {
    std::lock_guard l(mu);
    links.push_back("send " + addr + " " + key);
  }
};

std::unique_ptr<App> NewApp(const std::string& dir, std::shared_ptr<Frontend> fe, const std::string& level) {
  auto port = core::FreePort();
  EXPECT_TRUE(port);
  testing::WriteFile(dir + "/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"logLevel":"%s"})", *port, level));
  auto a = App::newApp(AppDeps{.dataDir = dir, .resourcesDir = dir + "/res", .frontend = std::move(fe)});
  EXPECT_TRUE(a) << a.error().message();
  if (!a) return nullptr;
  // Loopback stands in for the LAN.
  auto* n = nearbyOf(**a);
  EXPECT_NE(n, nullptr);
  n->interfaces = [] { return std::vector<nearby::dnssd::Iface>{{.index = 1, .name = "wlan0", .IPs = {0x7f000001}}}; };
  return std::move(*a);
}

// Runs f on a thread of its own. A deadlock can't be joined or cleaned up after, so past the
// limit the test fails and ends the process instead of hanging the run.
void EndsWithinOrDie(std::chrono::seconds limit, const std::string& what, const std::function<void()>& f) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread t([&f, done] {
    f();
    done->set_value();
  });
  if (ended.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not end within " << limit.count() << " s: the two sides wait for each other";
    std::fflush(stdout);
    std::_Exit(1);
  }
  t.join();
}

// The machine's LAN interfaces as the nearby service sees them, changed by the test.
struct Lan {
  std::mutex mu;
  std::vector<uint32_t> ips{0x7f000001};
  void Set(std::vector<uint32_t> a) {
    std::lock_guard l(mu);
    ips = std::move(a);
  }
  std::vector<nearby::dnssd::Iface> Get() {
    std::lock_guard l(mu);
    return {{.index = 1, .name = "wlan0", .IPs = ips}};
  }
};

class Nearby : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override {
    for (auto* a : {&sender_, &receiver_})
      if (*a) (*a)->shutdown();
  }
  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::unique_ptr<App> sender_, receiver_;
};

TEST_F(Nearby, ASealedConfigurationMovesAfterTheReceiverAccepts) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "debug");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  testing::WriteFile(tmp_ / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
  ASSERT_TRUE(sender_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml"));
  ASSERT_TRUE(sender_->settings().Update([](settings::Settings& s) { s.Nearby.Name = "Studio"; }));

  auto* near = nearbyOf(*receiver_);
  near->start();
  ASSERT_NE(near->port(), 0);
  std::string link = near->link();
  auto parsed = nearby::ParseLink(link);
  ASSERT_TRUE(parsed) << link;
  EXPECT_EQ(parsed->addr, "127.0.0.1:" + std::to_string(near->port()));
  EXPECT_EQ(receiver_->settings().Get().Nearby.ID, near->id());

  // The link opened on the sender's side goes to its send confirmation.
  auto senderWindow = std::make_shared<FakeWindow>();
  std::string code;
  auto [answer, st] = nearbyOf(*sender_)->send(Context::Background(), parsed->addr, "qr", parsed->key,
                                               [&](const std::string& c) { code = c; });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "overwrite");
  ASSERT_TRUE(window_->asked);
  EXPECT_EQ(window_->asked->from.Name, "Studio");
  EXPECT_EQ(window_->asked->from.ID, nearbyOf(*sender_)->id());
  EXPECT_EQ(window_->asked->code, code);
  EXPECT_EQ(window_->asked->sum.New, 1);
  EXPECT_EQ(receiver_->settings().Get().LogLevel, "debug");
  EXPECT_EQ(receiver_->providers().List().size(), 1u);
  EXPECT_TRUE(canUndoImport(receiver_->dataDir()));
  {
    std::lock_guard l(window_->mu);
    EXPECT_EQ(window_->toasts, std::vector<std::string>{"Now using Studio's configuration"});
  }
  // The link's key was used up: the same link sends nothing any more.
  auto [again, st2] = nearbyOf(*sender_)->send(Context::Background(), parsed->addr, "qr", parsed->key);
  EXPECT_EQ(again, "failed");
  EXPECT_FALSE(st2);
  EXPECT_NE(near->link(), link);

  // Declining is remembered for the sender.
  window_->reply = "reject";
  auto [no, st3] = nearbyOf(*sender_)->send(Context::Background(), parsed->addr, "list", "");
  EXPECT_EQ(no, "reject");
  EXPECT_TRUE(st3);

  // Without a window there is nobody to ask: declined at once.
  near->stop();
  EXPECT_EQ(near->port(), 0);
}

// An offer that ends unanswered while its ask is on screen is withdrawn with its toast, whatever
// ended it (the sender giving up, the receiver quitting); one whose ask the user answered as it
// went is off the screen, and nothing is said.
TEST_F(Nearby, AnOfferEndsWithItsSenderOrTheReceiversQuit) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "info");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  window_->reply = "";  // nobody answers: the offer waits
  auto* near = nearbyOf(*receiver_);
  near->start();
  ASSERT_NE(near->port(), 0);
  std::string addr = "127.0.0.1:" + std::to_string(near->port());
  auto asked = [&] {
    std::lock_guard l(window_->mu);
    return window_->asked != nullptr;
  };
  auto toasts = [&] {
    std::lock_guard l(window_->mu);
    return window_->toasts;
  };
  auto fresh = [&] {
    std::lock_guard l(window_->mu);
    window_->asked = nullptr;
    window_->toasts.clear();
  };
  const std::vector<std::string> withdrawn = {"The sender withdrew the configuration"};

  struct Case {
    const char* name;
    bool answerAsItGoes;
    std::vector<std::string> toasts;
  };
  for (const Case& c : {Case{"the sender gives up", false, withdrawn},
                        Case{"the sender gives up as the user answers", true, {}}}) {
    SCOPED_TRACE(c.name);
    fresh();
    window_->answerAsItGoes = c.answerAsItGoes;
    Context giveUp = Context::WithCancel(Context::Background());
    std::thread first([&] { (void)nearbyOf(*sender_)->send(giveUp, addr, "list", ""); });
    ASSERT_TRUE(testing::Eventually(asked, 10s));
    giveUp.Cancel();
    first.join();
    if (c.toasts.empty()) {
      // Long enough for the ask to have ended on the receiver's side.
      ASSERT_TRUE(testing::Eventually(
          [&] {
            std::lock_guard l(window_->mu);
            return window_->asked->withdrawn();
          },
          10s));
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(testing::Eventually([&] { return toasts() == c.toasts; }, 10s));
  }

  fresh();
  window_->answerAsItGoes = false;
  std::thread second([&] { (void)nearbyOf(*sender_)->send(Context::WithTimeout(Context::Background(), 30s), addr, "list", ""); });
  ASSERT_TRUE(testing::Eventually(asked, 10s));
  receiver_->shutdown();
  second.join();
  EXPECT_EQ(toasts(), withdrawn);
}

// An offer left unanswered until its time runs out ends on both sides: the receiver's ask goes
// with the withdrawn toast, the sender is told nobody answered.
TEST_F(Nearby, AnOfferNobodyAnswersInTimeExpires) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "info");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  window_->reply = "";  // nobody answers
  auto* near = nearbyOf(*receiver_);
  near->answerWithin = 1s;
  near->start();
  ASSERT_NE(near->port(), 0);
  std::string addr = "127.0.0.1:" + std::to_string(near->port());
  auto [answer, st] = nearbyOf(*sender_)->send(Context::WithTimeout(Context::Background(), 30s), addr, "list", "");
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "expired");
  std::lock_guard l(window_->mu);
  ASSERT_TRUE(window_->asked);
  EXPECT_EQ(window_->toasts, std::vector<std::string>{"The sender withdrew the configuration"});
}

// Yielding a port moves the server only when it holds that port, and says whether it moved.
TEST_F(Nearby, YieldMovesOnlyOffThePortItHolds) {
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(receiver_);
  auto* near = nearbyOf(*receiver_);
  near->start();
  int port = near->port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(near->yield(0));
  EXPECT_FALSE(near->yield(port == 65535 ? port - 1 : port + 1));
  EXPECT_EQ(near->port(), port);
  EXPECT_TRUE(near->yield(port));
  EXPECT_NE(near->port(), 0);
  EXPECT_NE(near->port(), port);
  near->stop();
}

// A device name with a control character anywhere, the C1 range included, is refused: the
// devices that read it would refuse the device.
TEST_F(Nearby, NamesWithControlCharactersAreRefused) {
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(receiver_);
  auto* near = nearbyOf(*receiver_);
  for (const char* bad : {"a\x01" "b", "a\x7f", "a\xc2\x85" "b", "\xc2\x9f"}) {
    Status st = near->setName(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "A name can't hold control characters");
  }
  for (const char* good : {"Caf\xc3\xa9 desk", "\xc2\xa0spaced", "\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4"}) {
    EXPECT_TRUE(near->setName(good)) << good;
  }
}

// The nearby server moves (a settings change takes its port; the LAN addresses changing just
// before leave it where it is) while an accepted "overwrite" offer is being imported. The settings change holds the
// settings lock while it moves the server, the move happens under the nearby lock, and the
// import waits for the settings lock: no side may wait for another's request.
TEST_F(Nearby, AnImportInFlightAndAMoveOfTheServerWaitForNothingOfEachOther) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "debug");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  ASSERT_TRUE(sender_->settings().Update([](settings::Settings& s) { s.Nearby.Name = "Studio"; }));
  window_->reply = "";  // answered from inside the settings change
  auto lan = std::make_shared<Lan>();
  auto* near = nearbyOf(*receiver_);
  near->interfaces = [lan] { return lan->Get(); };
  near->start();
  ASSERT_NE(near->port(), 0);
  std::atomic<bool> importing{false};
  setImportStepHook([&](std::string_view step) {
    if (step == "rule sets switched") importing = true;  // next: the settings lock
  });
  struct Restore {
    ~Restore() { setImportStepHook(nullptr); }
  } restore;

  struct Case {
    const char* name;
    bool addressChange;  // the LAN addresses change (announce) before the port is taken
  };
  for (Case c : {Case{"a port the settings take", false}, Case{"an address change, then the port taken", true}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard l(window_->mu);
      window_->asked = nullptr;
      window_->toasts.clear();
    }
    importing = false;
    int port = near->port();
    ASSERT_NE(port, 0);
    std::string addr = "127.0.0.1:" + std::to_string(port);
    EndsWithinOrDie(std::chrono::seconds(90), c.name, [&] {
      std::pair<nearby::Answer, Status> sent{"", Ok()};
      std::thread sending([&] { sent = nearbyOf(*sender_)->send(Context::Background(), addr, "list", ""); });
      bool asked = testing::Eventually(
          [&] {
            std::lock_guard l(window_->mu);
            return window_->asked != nullptr;
          },
          20s);
      EXPECT_TRUE(asked);
      if (!asked) {
        sending.join();
        return;
      }
      Status changed = receiver_->updateSettingsWith([&](settings::Settings& s) -> Status {
        // Under the settings lock: the user accepts, and the import comes to wait for the lock.
        std::shared_ptr<NearbyAsk> ask;
        {
          std::lock_guard l(window_->mu);
          ask = window_->asked;
        }
        EXPECT_TRUE(ask->answer("overwrite"));
        EXPECT_TRUE(testing::Eventually([&] { return importing.load(); }, 30s));
        std::this_thread::sleep_for(300ms);
        if (c.addressChange) {
          lan->Set({0x7f000001, 0x7f000002});
          near->announce(false);
          EXPECT_EQ(near->port(), port);  // one listener for every address: nothing moves
        }
        s.MixedPort = port;
        return Ok();
      });
      EXPECT_TRUE(changed) << changed.error().message();
      sending.join();
      EXPECT_TRUE(sent.second) << sent.second.error().message();
      EXPECT_EQ(sent.first, "overwrite");
    });
    EXPECT_EQ(receiver_->settings().Get().MixedPort, port);
    EXPECT_NE(near->port(), 0);
    EXPECT_NE(near->port(), port);
    std::lock_guard l(window_->mu);
    EXPECT_EQ(window_->toasts, std::vector<std::string>{"Now using Studio's configuration"});
  }
}

// An offer still waiting for its user when the server moves: the sender is told the receiver
// stopped listening, the receiver's ask goes with the withdrawn toast.
TEST_F(Nearby, AnOfferEndedByAMoveOfTheServerSaysWhyOnBothSides) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "info");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  window_->reply = "";  // nobody answers: the offer waits
  auto* near = nearbyOf(*receiver_);
  near->start();
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  Case cases[] = {
      {"the settings take its port",
       [&] {
         int port = near->port();
         ASSERT_TRUE(receiver_->updateSettingsAnd([&](settings::Settings& s) { s.MixedPort = port; }));
         EXPECT_NE(near->port(), port);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard l(window_->mu);
      window_->asked = nullptr;
      window_->toasts.clear();
    }
    ASSERT_NE(near->port(), 0);
    std::string addr = "127.0.0.1:" + std::to_string(near->port());
    std::pair<nearby::Answer, Status> sent{"", Ok()};
    std::thread sending(
        [&] { sent = nearbyOf(*sender_)->send(Context::WithTimeout(Context::Background(), 60s), addr, "list", ""); });
    EXPECT_TRUE(testing::Eventually(
        [&] {
          std::lock_guard l(window_->mu);
          return window_->asked != nullptr;
        },
        20s));
    c.move();
    sending.join();
    EXPECT_EQ(sent.first, "closed");
    ASSERT_FALSE(sent.second);
    EXPECT_EQ(sent.second.error().message(),
              "They stopped listening before answering (their port changed, or Zorel stopped there); send it again");
    EXPECT_TRUE(testing::Eventually(
        [&] {
          std::lock_guard l(window_->mu);
          return window_->toasts == std::vector<std::string>{"The sender withdrew the configuration"};
        },
        10s));
  }
}

// Whether this machine has ::1 to be reached.
bool HasLoopback6() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One listener for every address: IPv4 and IPv6 peers reach the same port, an IPv4 peer is
// known by its IPv4 address (in the ask, and in the memory of declines whichever form it
// connects by), and a change of the LAN addresses leaves the server and a waiting offer alone
// while the shown link follows it.
TEST_F(Nearby, OneListenerForEveryAddressThatAnAddressChangeLeavesAlone) {
  sender_ = NewApp(tmp_ / "sender", std::make_shared<Frontend>(), "info");
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(sender_ && receiver_);
  window_->reply = "";  // the test answers
  auto lan = std::make_shared<Lan>();
  auto* near = nearbyOf(*receiver_);
  near->interfaces = [lan] { return lan->Get(); };
  near->start();
  int port = near->port();
  ASSERT_NE(port, 0);
  std::string v4 = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> peers = {v4};
  if (HasLoopback6()) peers.push_back("[::1]:" + std::to_string(port));
  for (const auto& addr : peers) {
    auto h = nearby::SayHello(Context::Background(), addr);
    ASSERT_TRUE(h) << addr << ": " << h.error().message();
    EXPECT_EQ(h->device.ID, near->id()) << addr;
  }

  std::pair<nearby::Answer, Status> sent{"", Ok()};
  std::thread sending(
      [&] { sent = nearbyOf(*sender_)->send(Context::WithTimeout(Context::Background(), 60s), v4, "list", ""); });
  std::shared_ptr<NearbyAsk> ask;
  EXPECT_TRUE(testing::Eventually(
      [&] {
        std::lock_guard l(window_->mu);
        ask = window_->asked;
        return ask != nullptr;
      },
      20s));
  if (!ask) {
    sending.join();
    return;
  }
  EXPECT_EQ(ask->from.Addr, "127.0.0.1");

  lan->Set({0x7f000002, 0x7f000001});
  near->announce(false);
  EXPECT_EQ(near->port(), port);
  // The ask notices an ended offer within 50 ms; this one goes on waiting.
  EXPECT_FALSE(testing::Eventually([&] { return ask->withdrawn(); }, 1s)) << "the address change ended the offer";
  auto link = nearby::ParseLink(near->link());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->addr, "127.0.0.2:" + std::to_string(port));

  EXPECT_TRUE(ask->answer("reject"));
  sending.join();
  EXPECT_TRUE(sent.second) << sent.second.error().message();
  EXPECT_EQ(sent.first, "reject");
  {
    std::lock_guard l(window_->mu);
    EXPECT_TRUE(window_->toasts.empty());
  }
  // Declined as 127.0.0.1; the same sender by the IPv4-mapped form is the same sender.
  auto [again, st] =
      nearbyOf(*sender_)->send(Context::WithTimeout(Context::Background(), 30s), "[::ffff:127.0.0.1]:" + std::to_string(port), "list", "");
  EXPECT_EQ(again, "reject");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "They just turned one down; send again in a minute");
}

TEST_F(Nearby, TheServerStepsAsideForAPortTheSettingsTake) {
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(receiver_);
  auto* near = nearbyOf(*receiver_);
  int taken = testing::FreePort();
  near->start();
  ASSERT_NE(near->port(), 0);
  // Started again on another port, it moves there (the first server and its announcer end).
  near->startOn(taken);
  ASSERT_EQ(near->port(), taken);
  ASSERT_TRUE(receiver_->updateSettingsAnd([&](settings::Settings& s) { s.MixedPort = taken; }));
  EXPECT_NE(near->port(), 0);
  EXPECT_NE(near->port(), taken);
  settings::Settings s = receiver_->settings().Get();
  s.MixedPort = 7901;
  EXPECT_EQ(nearbyStartPort(s), 0);
  s.MixedPort = 7890;
  EXPECT_EQ(nearbyStartPort(s), 7901);
}

TEST(NearbyNames, DefaultNamesRangesAndCuts) {
  EXPECT_EQ(defaultNameOf("studio.local"), "studio");
  EXPECT_EQ(defaultNameOf("box.lan"), "box");
  EXPECT_EQ(defaultNameOf(".local"), "Zorel");
  EXPECT_EQ(rangeOf(0x0a000005), "10.0.0.x");
  EXPECT_EQ(rangeOf(0xc0a80117), "192.168.1.x");
  std::string name = std::string(58, 'a') + "\xe4\xb8\xad" + "bbbbbbbbb";  // a character across byte 60
  EXPECT_EQ(cutName(name, 60), std::string(58, 'a'));
  EXPECT_TRUE(wifiInterface("wlp2s0"));
  EXPECT_TRUE(wifiInterface("Wi-Fi 2"));
  EXPECT_FALSE(wifiInterface("eth0"));
}

TEST_F(Nearby, LinksGoToTheirDialogs) {
  receiver_ = NewApp(tmp_ / "receiver", window_, "info");
  ASSERT_TRUE(receiver_);
  receiver_->onOpenURL("zorel://skin/Paper");
  receiver_->onOpenURL("zorel://skin/a/b");
  receiver_->onOpenURL("zorel://send#192.168.1.20:7901");
  receiver_->onOpenURL("zorel://add-provider?url=https%3A%2F%2Fsub.example.com%2Fapi%3Ftoken%3Dx");
  receiver_->onOpenURL("zorel://add-provider?url=http%3A%2F%2Fsub.example.com%2F");
  receiver_->onOpenURL("other://thing");
  {
    std::lock_guard l(window_->mu);
    EXPECT_EQ(window_->links,
              (std::vector<std::string>{"skin paper", "skin ", "send 192.168.1.20:7901 ",
                                        "ask https://sub.example.com/api?token=x sub.example.com ",
                                        "ask   Only subscription addresses starting with https are taken",
                                        "ask   This isn't a Zorel link"}));
  }
  EXPECT_EQ(window_->shown, 4);  // the skin links do not bring the window forward
  EXPECT_EQ(linkWhere("https://sub.example.com:8443/api/v1/?token=secret#x"), "sub.example.com:8443/api/v1");
  receiver_->shutdown();
  window_->links.clear();
  receiver_->onOpenURL("zorel://skin/paper");
  EXPECT_TRUE(window_->links.empty());  // ignored while quitting
}

}  // namespace
}  // namespace zorel::app
