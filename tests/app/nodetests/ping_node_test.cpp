// A node's ping: sent by the system's ping program to the node's server, stored and shown at
// once, one result per node.
#include <sys/stat.h>

#include "fixture.h"

namespace zorel::app {
namespace {

class PingNode : public NodeFixture {
 protected:
  void SetUp() override {
    // A ping program of our own first on the search path: it says what it was asked and answers
    // with a time no loopback echo would take.
    testing::WriteFile(bin_ / "ping",
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$*\" >> '" + (bin_ / "asked") + "'\n"
                       "echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=7.2 ms'\n");
    ASSERT_EQ(::chmod((bin_ / "ping").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", bin_.path() + ":" + (path ? path : "/usr/bin:/bin"));
    NodeFixture::SetUp();
  }
  testing::TempDir bin_;
  std::optional<testing::ScopedEnv> path_;
};

TEST_F(PingNode, TheProgramsTimeIsStoredAndShownAtOnce) {
  ASSERT_TRUE(tests_->pingNode(Node("东京 01")));
  auto pings = tests_->pings();
  ASSERT_TRUE(pings->contains(Node("东京 01"))) << "stored when the ping ends, not with a later round";
  EXPECT_EQ(pings->at(Node("东京 01")).ms, 8);
  EXPECT_EQ(testing::ReadFileOrDie(bin_ / "asked"), "-n -c 1 -W 3 127.0.0.1\n") << "TUN off: no interface named";
  auto snap = app_->snapshot();
  const NodeView* shown = Find(snap, Node("东京 01"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Ping, 8) << "the snapshot shows the stored result";

  // A second node: the first's result stays, each node has its own.
  ASSERT_TRUE(tests_->pingNode(Node("US Seattle")));
  auto again = tests_->pings();
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(pings->size(), 1u) << "a stored result map is never changed";

  // A node whose server is unknown is stored as 0 without a ping.
  ASSERT_TRUE(tests_->pingNode(Node("nobody here")));
  EXPECT_EQ(tests_->pings()->at(Node("nobody here")).ms, 0);
  EXPECT_EQ(testing::ReadFileOrDie(bin_ / "asked"), "-n -c 1 -W 3 127.0.0.1\n-n -c 1 -W 3 127.0.0.1\n");
}

}  // namespace
}  // namespace zorel::app
