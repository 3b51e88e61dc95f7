// `zorel providers add <picture>`: the QR codes of a picture file become the provider their
// text describes, with the picture drawn by the independent qrencode.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

TEST(QRE2E, ProvidersAddReadsTheCodesOfAPicture) {
  if (LookPath("qrencode").empty()) {
    if (testing::OnCI()) FAIL() << "qrencode is missing";
    GTEST_SKIP() << "qrencode is missing";
  }
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int port = testing::FreePort();
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}}));
  const std::string link = "socks5://127.0.0.1:1080#QR%20Node";
  auto drawn = RunCommand({.argv = {"qrencode", "-o", tmp / "code.png", "-s", "6", link}, .timeout = 10s});
  ASSERT_TRUE(drawn && drawn->Ok());
  auto blank = RunCommand({.argv = {"qrencode", "-o", tmp / "blank.png", "-s", "1", "-m", "40", "x"}, .timeout = 10s});
  ASSERT_TRUE(blank && blank->Ok());

  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  auto added = d.Cmd({"providers", "add", tmp / "code.png"});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err << d.Tail();
  EXPECT_NE(added.out.find("QR Node"), std::string::npos) << added.out;

  auto list = d.Cmd({"providers", "--json"});
  ASSERT_EQ(list.exitCode, 0);
  Json j = ParseJson(list.out).value_or(Json::object());
  ASSERT_EQ(j["providers"].size(), 1u) << list.out;
  EXPECT_EQ(j["providers"][0].value("kind", ""), "link") << list.out;
  bool seen = testing::Eventually([&] {
    auto nodes = testing::CoreNodes(data);
    return std::find(nodes.begin(), nodes.end(), "QR Node") != nodes.end();
  });
  EXPECT_TRUE(seen) << d.Tail();

  // A picture whose code holds no link is refused and adds nothing.
  auto refused = d.Cmd({"providers", "add", tmp / "blank.png"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("The QR code holds no subscription or node link"), std::string::npos) << refused.err;
  auto list2 = d.Cmd({"providers", "--json"});
  EXPECT_EQ(ParseJson(list2.out).value_or(Json::object())["providers"].size(), 1u);
}

}  // namespace
}  // namespace zorel
