#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "core/process.h"
#include "helpers.h"

namespace zorel::core {
namespace {

using testing::TempDir;

class LogTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager is made but no configuration is applied, so /bin/false is never run as a core.
    auto m = Manager::New("/bin/false", tmp_ / "core");
    ASSERT_TRUE(m);
    m_ = *m;
    m_->OnListenError = [this] { hooks_++; };
    log_ = m_->Dir() + "/core.log";
    testing::WriteFile(log_, "");
    // With 0 a tail also takes lines that were in the file before it was made, which
    // DetectsPortAndTunErrors relies on.
    tail_ = std::make_unique<LogTail>(m_.get(), 0);
  }
  void Append(const std::string& s) {
    // Append mode writes at the current end, so after the file was emptied the next text begins at
    // offset 0. The stream closes on return, which puts the bytes in the file before the next
    // Read.
    std::ofstream f(log_, std::ios::app | std::ios::binary);
    f << s;
  }
  off_t Size() const {
    struct stat st{};
    ::stat(log_.c_str(), &st);
    return st.st_size;
  }

  TempDir tmp_;
  std::shared_ptr<Manager> m_;
  // Holds a raw pointer to the manager, so it is declared after m_ and destroyed before it.
  std::unique_ptr<LogTail> tail_;
  std::string log_;
  int hooks_ = 0;
};

TEST_F(LogTailTest, TakesWholeLinesOnce) {
  // The second line has no newline yet and must be held back; the carriage return of the first is
  // dropped.
  Append("first line\r\nsecond pa");
  tail_->Read();
  EXPECT_EQ(m_->Logs(), (std::vector<std::string>{"first line"}));
  Append("rt\n");
  tail_->Read();
  // Nothing was added since the last read, so this one must not repeat a line.
  tail_->Read();
  EXPECT_EQ(m_->Logs(), (std::vector<std::string>{"first line", "second part"}));
  // emptied from outside: read again from the start
  ASSERT_EQ(::truncate(log_.c_str(), 0), 0);
  // 24 bytes had been read when the file shrank to 0. The tail has to notice this, or the 6 bytes
  // of "after\n" would lie before its old position.
  tail_->Read();
  Append("after\n");
  tail_->Read();
  EXPECT_EQ(m_->Logs().back(), "after");
}

TEST_F(LogTailTest, ReadsAMebibyteATickAndEmptiesTheFileAfterFour) {
  // 1023 characters and the newline make 1 KiB, so 1024 such lines are exactly 1 MiB, one read's
  // worth.
  std::string line(1023, 'x');
  line += "\n";
  std::string chunk;
  for (int i = 0; i < 1024; i++) chunk += line;  // 1 MiB
  for (int i = 0; i < 3; i++) Append(chunk);
  tail_->Read();
  // One read took 1024 lines, of which the ring keeps the last 1000.
  EXPECT_EQ(m_->Logs().size(), 1000u);
  tail_->Read();
  tail_->Read();
  EXPECT_EQ(Size(), 3 << 20);  // not yet past 4 MiB
  Append(chunk);
  Append(chunk);
  // The file now holds 5 MiB and 2 bytes. The fourth read ends at exactly 4 MiB, which is not yet
  // over the limit; the fifth goes past it.
  Append("y\n");
  tail_->Read();  // 4 MiB read: not above it yet
  EXPECT_EQ(Size(), (5 << 20) + 2);
  tail_->Read();  // past 4 MiB: emptied
  EXPECT_EQ(Size(), 0);
  Append("later line\n");
  tail_->Read();
  auto lines = m_->Logs();
  EXPECT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.back(), "later line");
}

// A provider the core could not load: its error line names it and says why, unquoted; only
// level=error lines of a proxy provider count.
TEST_F(LogTailTest, ProvidersTheCoreCouldNotLoad) {
  // The newline is a separate ordinary literal, because a raw string would keep \n as two
  // characters.
  Append(R"(time="x" level=info msg="Start initial provider p-a")" "\n");
  Append(R"(time="x" level=error msg="initial proxy provider p-a error: proxy 2 error: invalid port \"70000\"")" "\n");
  Append(R"(time="x" level=error msg="initial rule provider r-x error: file not found")" "\n");
  Append(R"(time="x" level=warning msg="initial proxy provider p-w error: not an error line")" "\n");
  Append(R"(time="x" level=error msg="initial proxy provider p-b error: file doesn't have any proxy")" "\n");
  tail_->Read();
  EXPECT_EQ(m_->ProviderErrors(), (std::map<std::string, std::string>{
                                      {"p-a", "proxy 2 error: invalid port \"70000\""},
                                      {"p-b", "file doesn't have any proxy"},
                                  }));
  // Each of the two provider errors called the hook once; the other three lines did not.
  EXPECT_EQ(hooks_, 2);
}

TEST_F(LogTailTest, RingKeepsTheLastThousandAndFeedsSubscribers) {
  std::vector<std::string> seen;
  auto end = m_->Subscribe([&](const std::string& l) { seen.push_back(l); });
  std::string text;
  for (int i = 1; i <= 1001; i++) text += "line " + std::to_string(i) + "\n";
  Append(text);
  tail_->Read();
  auto lines = m_->Logs();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(seen.size(), 1001u);
  end();
  Append("more\n");
  tail_->Read();
  EXPECT_EQ(seen.size(), 1001u);
}

// Ending a subscription waits for a call under way on another thread, so that what the
// callback uses may go as soon as it returns.
TEST(LogRing, UnsubscribingWaitsForARunningCall) {
  LogRing ring;
  std::atomic<bool> entered{false}, ending{false}, finished{false};
  auto end = ring.Subscribe([&](const std::string&) {
    entered = true;
    while (!ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Keeps the callback busy after the main thread has moved on to end(), so an end() that did
    // not wait would return with finished still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  std::thread adder([&] { ring.Add("line"); });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Must come before end(): the callback spins until it sees this flag, and an end() that waits
  // for it would otherwise never return.
  ending = true;
  end();
  // Read before the join, which itself waits for the callback and would hide an early return.
  bool doneAtReturn = finished;
  adder.join();
  EXPECT_TRUE(doneAtReturn) << "the subscription ended while its callback still ran";
}

// A callback may end its own subscription, or another one, without waiting for itself; an
// ended subscription gets no further line, not even the rest of the line being handed out.
TEST(LogRing, ACallbackEndsSubscriptionsWithoutWaitingForItself) {
  LogRing ring;
  std::vector<std::string> first, second;
  // Declared ahead of the callbacks, which capture them by reference; both are assigned before the
  // first Add calls anything.
  std::function<void()> endFirst, endSecond;
  endFirst = ring.Subscribe([&](const std::string& l) {
    first.push_back(l);
    // The first subscriber is called first, so this ends the second one before "one" reaches it.
    endSecond();
    endFirst();
  });
  endSecond = ring.Subscribe([&](const std::string& l) { second.push_back(l); });
  ring.Add("one");
  ring.Add("two");
  EXPECT_EQ(first, std::vector<std::string>{"one"});
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(ring.Lines(), (std::vector<std::string>{"one", "two"}));
  endFirst();  // a second end is harmless
}

TEST_F(LogTailTest, DetectsPortAndTunErrors) {
  struct Case {
    std::string line;
    std::string port;  // expected port in the port error, empty: none
  };
  // A port error needs a bind failure, and a named listener counts when its name starts with
  // zorel-port-. Hence other-port and the connection reset give none.
  Case cases[] = {
      {R"(time="t" level=error msg="Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use")",
       "7890"},
      {R"(level=error msg="Start HTTP server error: listen tcp :8080: bind: permission denied")", "8080"},
      {R"(level=error msg="Start SOCKS server error: listen tcp [::]:1080: bind: address already in use")", "1080"},
      {R"(level=error msg="Listener zorel-port-7891 listen err: listen tcp 0.0.0.0:7891: bind: address already in use")",
       "7891"},
      {R"(level=error msg="Listener other-port listen err: listen tcp 0.0.0.0:7892: bind: address already in use")", ""},
      {R"(level=error msg="Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7893: connection reset")", ""},
  };
  for (const auto& c : cases) {
    // The line length keeps the directories of the two cases without a port apart, so each has its
    // own core.log.
    auto m = Manager::New("/bin/false", tmp_ / ("p" + c.port + std::to_string(c.line.size())));
    ASSERT_TRUE(m);
    testing::WriteFile((*m)->Dir() + "/core.log", c.line + "\n");
    LogTail t(m->get(), 0);
    t.Read();
    if (c.port.empty()) {
      EXPECT_EQ((*m)->ListenError(), "") << c.line;
    } else {
      EXPECT_EQ((*m)->ListenError().rfind("Port " + c.port + " is taken by another program", 0), 0u) << c.line;
    }
  }

  Append(R"(level=error msg="Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use")"
         "\n");
  Append(R"(time="x" level=error msg="Start TUN listening error: configure tun interface: operation not permitted")" "\n");
  Append(R"(time="x" level=error msg="Start TUN listening error: configure tun interface: operation not permitted")" "\n");
  tail_->Read();
  EXPECT_EQ(m_->TunError(), "configure tun interface: operation not permitted");
  EXPECT_EQ(hooks_, 2);  // the port error once, the same TUN error once
  // The x delimiter is needed because the text itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  Append(R"x(level=info msg="[TUN] Tun adapter listening at: Meta(198.18.0.1/30)")x" "\n");
  tail_->Read();
  // The adapter line clears the TUN error and counts as the third hook call, while the port error
  // stays.
  EXPECT_EQ(m_->TunError(), "");
  EXPECT_NE(m_->ListenError(), "");
  EXPECT_EQ(hooks_, 3);
}

TEST(CoreMessages, ErrorLinesOrTheLastThreeLines) {
  struct Case {
    std::string output;
    std::string want;
  };
  // Error and fatal lines win and are unescaped. Without any, the last three lines that aren't
  // blank are taken, so "one" is dropped. \q is no valid escape, so that line is kept raw.
  Case cases[] = {
      {"time=\"a\" level=info msg=\"x\"\ntime=\"b\" level=error msg=\"proxy 0: missing type\"\n"
       "level=fatal msg=\"Parse config error: rules[2] [\\\"q\\\"]\\tbad \\u00e9\"\nconfiguration file f test failed\n",
       "proxy 0: missing type\nParse config error: rules[2] [\"q\"]\tbad é"},
      {"one\ntwo\nthree\nfour\n\n", "two\nthree\nfour"},
      {"  \n\t", ""},
      {"level=error msg=\"bad \\q escape\"\nlast\n", "level=error msg=\"bad \\q escape\"\nlast"},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreMessages(c.output), c.want) << c.output;
}

TEST(LiveCore, OnlyLiveProcessesNamedMihomo) {
  TempDir tmp;
  std::string pidFile = tmp / "mihomo.pid";
  struct Case {
    std::string content;
  };
  // The last case is a live process, this test, but it is not named mihomo.
  for (const auto& c : {Case{"garbage"}, Case{"1"}, Case{"0"}, Case{"-5"}, Case{std::to_string(::getpid())}}) {
    testing::WriteFile(pidFile, c.content);
    EXPECT_EQ(LiveCore(pidFile), 0) << c.content;
  }
  EXPECT_EQ(LiveCore(tmp / "missing.pid"), 0);
  testing::WriteFile(tmp / "config.yaml", "mixed-port: 0\n");
  testing::StandinProcess p;
  ASSERT_TRUE(p.Start(tmp.path()));
  // Space around the number is accepted.
  testing::WriteFile(pidFile, " " + std::to_string(p.pid()) + "\n");
  EXPECT_EQ(LiveCore(pidFile), p.pid());
  EXPECT_EQ(Left(tmp.path()), p.pid());
}

}  // namespace
}  // namespace zorel::core
