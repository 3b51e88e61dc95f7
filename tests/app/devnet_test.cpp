// The developer-network view's own words: the warnings with the TUN device taken out, and the
// terminal lines that point a shell at the mixed port and back.
#include "app/devnet.h"

#include <gtest/gtest.h>

#include <optional>

#include "i18n/i18n.h"
#include "settings/settings.h"
#include "testing/testing.h"

namespace zorel::app {
namespace devnet_test {
namespace {

// The expected texts are written out in full, so a changed word, a lost name or a different join
// in the product's own strings fails the test.
const std::string kFellBack =
    "The core refused the networks that were detected, so only the built-in scenarios are in use";
std::string ExitNodeWarning(const std::string& node) {
  return "Tailscale is using the exit node " + node +
         ". It and TUN both take the default route, so turn one of them off";
}
// The argument is the whole list already joined, as in "tun0, wg0": several foreign tunnels make
// one warning, not one each.
std::string OtherProxyWarning(const std::string& on) {
  return "Another proxy holds the default route on " + on +
         ". Traffic reaches it first, out of reach of these settings";
}

// Each row is compared as a whole vector, so the number of warnings, their order and their wording
// are checked together. A row without a want expects silence.
TEST(DevWarnings, InTheirOrderWithZorelsOwnTunDeviceLeftOut) {
  i18n::Set("en");
  struct Case {
    std::string name;
    // The two TUN flags differ: tun is the stored setting and tunOn says the device is up. The
    // exit-node warning follows the setting alone (the "nyc-1" row warns with tunOn false), while
    // leaving out Zorel's own tunnel depends on tunOn.
    bool devOff = false, fellBack = false, tun = false, tunOn = false;
    // An empty tunDevice means the core chose the name, so the first tunnel counts as Zorel's:
    // tun0, utun3, wg0 leaves "utun3, wg0". With a name set only that name is dropped, so zorel0
    // missing from tun0, wg0 leaves both.
    std::string tunDevice, exitNode;
    std::vector<std::string> tunnels;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {.name = "nothing to say"},
      {.name = "the core refused the detections", .fellBack = true, .want = {kFellBack}},
      {.name = "an exit node while TUN is set", .tun = true, .exitNode = "nyc-1", .want = {ExitNodeWarning("nyc-1")}},
      {.name = "an exit node without TUN", .exitNode = "nyc-1"},
      {.name = "one tunnel, TUN on with the core's own device name: it is Zorel's",
       .tun = true, .tunOn = true, .tunnels = {"tun0"}},
      {.name = "the same tunnel with TUN off", .tunnels = {"tun0"}, .want = {OtherProxyWarning("tun0")}},
      {.name = "TUN on with its device named: only the other one",
       .tun = true, .tunOn = true, .tunDevice = "zorel0", .tunnels = {"wg0", "zorel0"},
       .want = {OtherProxyWarning("wg0")}},
      {.name = "TUN on, the device named but not up: every tunnel is another proxy",
       .tun = true, .tunOn = true, .tunDevice = "zorel0", .tunnels = {"tun0", "wg0"},
       .want = {OtherProxyWarning("tun0, wg0")}},
      {.name = "TUN on with the core's name: the first is Zorel's, the rest are named",
       .tun = true, .tunOn = true, .tunnels = {"tun0", "utun3", "wg0"}, .want = {OtherProxyWarning("utun3, wg0")}},
      {.name = "all three, in order",
       .fellBack = true, .tun = true, .exitNode = "ams", .tunnels = {"wg1"},
       .want = {kFellBack, ExitNodeWarning("ams"), OtherProxyWarning("wg1")}},
      {.name = "developer networks off say nothing",
       .devOff = true, .fellBack = true, .tun = true, .exitNode = "ams", .tunnels = {"wg1"}},
  };
  for (const Case& c : cases) {
    settings::Settings s = settings::Defaults();
    s.DevOff = c.devOff;
    s.Tun = c.tun;
    s.TunDevice = c.tunDevice;
    devnet::Env env;
    env.Tailscale.ExitNode = c.exitNode;
    env.DefaultTunnels = c.tunnels;
    // The fallback and the running TUN are passed as arguments because neither the settings nor
    // the detected environment carries them.
    EXPECT_EQ(devWarnings(s, env, c.fellBack, c.tunOn), c.want) << c.name;
  }
  // Made in the language of the moment.
  i18n::Set("zh");
  settings::Settings s = settings::Defaults();
  devnet::Env env;
  env.DefaultTunnels = {"wg0"};
  // With tunOn false no tunnel is taken as Zorel's, so wg0 is reported, after the fallback warning
  // as in English.
  EXPECT_EQ(devWarnings(s, env, true, false),
            (std::vector<std::string>{"内核没有接受探测到的网络，现在只用内置的场景",
                                      "wg0 上有别的代理接管了默认路由，流量会先经过它，这里的设置管不到"}));
  // The language outlives this test, so it goes back to English for whatever runs next in the
  // process.
  i18n::Set("en");
}

TEST(TerminalLines, FishOrPosixByTheShellWithTheDefaultNoProxyList) {
  const std::string posix =
      "export http_proxy=http://127.0.0.1:7890 https_proxy=http://127.0.0.1:7890 HTTP_PROXY=http://127.0.0.1:7890 "
      "HTTPS_PROXY=http://127.0.0.1:7890 no_proxy=\"localhost,127.0.0.1,::1\" NO_PROXY=\"localhost,127.0.0.1,::1\"";
  const std::string fish =
      "set -gx http_proxy http://127.0.0.1:7890; set -gx https_proxy http://127.0.0.1:7890; "
      "set -gx HTTP_PROXY http://127.0.0.1:7890; set -gx HTTPS_PROXY http://127.0.0.1:7890; "
      "set -gx no_proxy \"localhost,127.0.0.1,::1\"; set -gx NO_PROXY \"localhost,127.0.0.1,::1\"";
  // all_proxy and ALL_PROXY are cleared although the export lines don't set them; one left from
  // elsewhere would keep the shell on a proxy.
  const std::string posixUnset = "unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY";
  const std::string fishUnset =
      "set -e http_proxy; set -e https_proxy; set -e HTTP_PROXY; set -e HTTPS_PROXY; set -e all_proxy; "
      "set -e ALL_PROXY; set -e no_proxy; set -e NO_PROXY";
  struct Case {
    // nullopt leaves SHELL unset and "" sets it empty; both must fall back to posix.
    std::optional<std::string> shell;
    std::string kind;
  };
  // The whole last part of the path decides. "/opt/fish/bin/fishy" has fish as a folder and as the
  // start of its name, and is still posix.
  for (const Case& c : std::vector<Case>{{"/usr/bin/fish", "fish"},
                                         {"fish", "fish"},
                                         {"/bin/bash", "posix"},
                                         {"/usr/bin/zsh", "posix"},
                                         {"/opt/fish/bin/fishy", "posix"},
                                         {std::nullopt, "posix"},
                                         {"", "posix"}}) {
    testing::ScopedEnv shell("SHELL", c.shell);
    std::string name = c.shell.value_or("(unset)");
    EXPECT_EQ(shellKind(), c.kind) << name;
    settings::Settings s = settings::Defaults();
    // The port is fixed here so that the expected lines don't depend on the default setting.
    s.MixedPort = 7890;
    // An overlay without no-proxy entries, and developer networks off: the three defaults.
    for (bool off : {false, true}) {
      s.DevOff = off;
      // exportsFor is given no shell, so its choice of syntax comes from SHELL, set at the top of
      // the loop.
      EXPECT_EQ(exportsFor(s, devnet::Overlay{}), c.kind == "fish" ? fish : posix) << name << " off=" << off;
    }
    EXPECT_EQ(unsetLine(shellKind()), c.kind == "fish" ? fishUnset : posixUnset) << name;
  }
  // The overlay's own list replaces the defaults, in its order.
  testing::ScopedEnv shell("SHELL", "/bin/sh");
  settings::Settings s = settings::Defaults();
  s.MixedPort = 7891;
  devnet::Overlay ov;
  ov.NoProxy = {"localhost", ".corp.example", "10.0.0.0/8"};
  EXPECT_EQ(exportsFor(s, ov),
            "export http_proxy=http://127.0.0.1:7891 https_proxy=http://127.0.0.1:7891 HTTP_PROXY=http://127.0.0.1:7891 "
            "HTTPS_PROXY=http://127.0.0.1:7891 no_proxy=\"localhost,.corp.example,10.0.0.0/8\" "
            "NO_PROXY=\"localhost,.corp.example,10.0.0.0/8\"");
  // Here the kind is an argument: the answer is in fish syntax although SHELL is /bin/sh at this
  // point.
  EXPECT_EQ(exportLine("fish", 1080, {"a", "b"}),
            "set -gx http_proxy http://127.0.0.1:1080; set -gx https_proxy http://127.0.0.1:1080; "
            "set -gx HTTP_PROXY http://127.0.0.1:1080; set -gx HTTPS_PROXY http://127.0.0.1:1080; "
            "set -gx no_proxy \"a,b\"; set -gx NO_PROXY \"a,b\"");
}

}  // namespace
}  // namespace devnet_test
}  // namespace zorel::app
