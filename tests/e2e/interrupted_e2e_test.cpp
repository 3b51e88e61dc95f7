// The daemon killed or raced at awkward moments: its core ends with it, an add retried after
// a lost answer makes no second provider, and a mode change at start is what the core keeps.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>

#include "base/files.h"
#include "base/json.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace interrupted_e2e_test {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;

// Whether a process exists and has not ended (a zombie counts as ended).
bool Alive(int pid) {
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

std::string FreshData(const testing::TempDir& tmp) {
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     "{\"language\": \"en\", \"mixedPort\": " + std::to_string(testing::FreePort()) + "}");
  return data;
}

int CorePid(const std::string& data) {
  auto r = ReadFile(data + "/core/mihomo.pid");
  if (!r) return 0;
  try {
    return std::stoi(*r);
  } catch (...) {
    return 0;
  }
}

int ProviderCount(const std::string& data) {
  auto text = ReadFile(data + "/providers/index.json");
  if (!text) return 0;
  auto j = ParseJson(*text);
  return j && j->is_array() ? static_cast<int>(j->size()) : -1;
}

// The mode the core itself is in, asked over its controller socket; empty when it does not answer.
std::string CoreMode(const std::string& data) {
  httplib::Client c(data + "/core/mihomo.sock");
  c.set_address_family(AF_UNIX);
  c.set_connection_timeout(2);
  auto r = c.Get("/configs");
  if (!r || r->status != 200) return "";
  auto j = ParseJson(r->body);
  return j ? GetString(*j, "mode") : "";
}

// Whether the core sends what no rule takes through its global group: in global mode, or in
// rule mode under rules that end in the global group (as with developer networks' own rules).
bool CoreGoesGlobal(const std::string& data) {
  std::string mode = CoreMode(data);
  if (mode == "global") return true;
  if (mode != "rule") return false;
  std::string config = ReadFile(data + "/core/config.yaml").value_or("");
  auto last = config.rfind("- MATCH,");
  return last != std::string::npos && config.compare(last, 14, "- MATCH,GLOBAL") == 0;
}

std::string SettingsMode(const std::string& data) {
  auto text = ReadFile(data + "/settings.json");
  if (!text) return "";
  auto j = ParseJson(*text);
  return j ? GetString(*j, "mode") : "";
}

TEST(Interrupted, KilledDaemonTakesItsCoreAlong) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  int core = CorePid(data);
  ASSERT_GT(core, 1);
  ASSERT_TRUE(Alive(core));
  d.Signal(SIGKILL);
  ASSERT_EQ(d.Wait(10s), 128 + SIGKILL);
  EXPECT_TRUE(Eventually([&] { return !Alive(core); }, 20s)) << "the core " << core << " outlived its daemon";
}

// An add whose answer was lost to a kill is stored all the same; adding the source again makes
// a provider of its own, as any add does.
TEST(Interrupted, AddWhoseAnswerWasLostIsKeptAndARetryAddsAgain) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  testing::LocalServer web([](httplib::Server& s) {
    s.Get("/links.txt", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("trojan://p@192.0.2.1:443#JP\ntrojan://p@192.0.2.2:443#US\n", "text/plain");
    });
  });
  std::string link = web.URL("/links.txt") + "?token=abc123";
  {
    Daemon d(data);
    ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
    auto add = d.Cmd({"providers", "add", link});
    ASSERT_EQ(add.exitCode, 0) << add.out << add.err << d.Tail();
    // The program ends without a word, as if killed before its answer left.
    d.Signal(SIGKILL);
    ASSERT_EQ(d.Wait(10s), 128 + SIGKILL);
  }
  ASSERT_EQ(ProviderCount(data), 1);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  // The same link again, pasted with blanks around it: a second provider.
  auto retry = d.Cmd({"providers", "add", "  " + link + "\n"});
  EXPECT_EQ(retry.exitCode, 0) << retry.out << retry.err << d.Tail();
  EXPECT_EQ((retry.out + retry.err).find("abc123"), std::string::npos) << "the link's token reached the answer";
  EXPECT_EQ(ProviderCount(data), 2);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

// A mode switch asked for while the first configuration is still being applied is the mode
// the core ends in, as settings.json says.
TEST(Interrupted, ModeChangedAtStartIsTheCoresMode) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.Answers()) << d.Tail();
  auto mode = d.Cmd({"mode", "global"});
  ASSERT_EQ(mode.exitCode, 0) << mode.out << mode.err << d.Tail();
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  EXPECT_EQ(SettingsMode(data), "global");
  EXPECT_TRUE(Eventually([&] { return CoreGoesGlobal(data); }, 20s)) << CoreMode(data) << "\n" << d.Tail();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

}  // namespace
}  // namespace interrupted_e2e_test
}  // namespace zorel
