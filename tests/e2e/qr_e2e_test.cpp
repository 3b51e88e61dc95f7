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

// A file given to `providers add` is read as nodes, as the agents' provider_add reads it: a
// picture, even one holding a node link's QR code, is refused and adds nothing; the same link
// in a text file is added. (Pictures are read in the window, through its scan menu.)
TEST(QRE2E, ProvidersAddTakesNodeFilesNotPictures) {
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
  testing::WriteFile(tmp / "nodes.txt", link + "\n");

  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  auto refused = d.Cmd({"providers", "add", tmp / "code.png"});
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE((refused.out + refused.err).find("No nodes found"), std::string::npos) << refused.out << refused.err;
  auto none = d.Cmd({"providers", "--json"});
  ASSERT_EQ(none.exitCode, 0);
  EXPECT_EQ(ParseJson(none.out).value_or(Json::object())["providers"].size(), 0u) << none.out;

  auto added = d.Cmd({"providers", "add", tmp / "nodes.txt"});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err << d.Tail();
  EXPECT_NE(added.out.find("Added nodes"), std::string::npos) << added.out;  // named after the file
  bool seen = testing::Eventually([&] {
    auto nodes = testing::CoreNodes(data);
    return std::find(nodes.begin(), nodes.end(), "QR Node") != nodes.end();
  });
  EXPECT_TRUE(seen) << d.Tail();
}

}  // namespace
}  // namespace zorel
