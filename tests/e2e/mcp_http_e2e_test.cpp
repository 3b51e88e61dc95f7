// The agents' HTTP endpoint of `zorel daemon`: the reference MCP SDK client over its
// streamable-HTTP transport, plain on loopback and with TLS from another network namespace;
// curl for the refusals; openssl for the served certificate.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;


std::string ClientDirInMcpHttpE2e() { return std::string(ZOREL_SOURCE_DIR) + "/tests/e2e/mcp_client"; }

// Node and the SDK, or why the test can't run.
std::string NeedSDK() {
  if (LookPath("node").empty()) return "no node on this machine (scripts/install-deps.sh installs it)";
  if (!PathExists(ClientDirInMcpHttpE2e() + "/node_modules/@modelcontextprotocol/sdk/package.json"))
    return "the MCP SDK is not installed: npm ci in tests/e2e/mcp_client";
  if (LookPath("curl").empty() || LookPath("openssl").empty()) return "curl and openssl are needed";
  return "";
}

#define NEED_SDK()                              \
  do {                                          \
    std::string why = NeedSDK();                \
    if (!why.empty()) {                         \
      if (testing::OnCI()) FAIL() << why;                \
      GTEST_SKIP() << why;                      \
    }                                           \
  } while (0)

std::string Settings(int port) {
  return DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"language", "en"}, {"mcpPolicy", "deny"}});
}

RunResult Exec(std::vector<std::string> argv, std::vector<std::string> env = {}, Duration limit = 90s) {
  auto r = RunCommand({.argv = std::move(argv), .timeout = limit, .dir = ClientDirInMcpHttpE2e(), .env = std::move(env)});
  return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
}

// What the SDK agent saw, checked the same way for every endpoint.
void CheckAgent(const RunResult& run, const std::string& log) {
  ASSERT_EQ(run.exitCode, 0) << run.err << "\ndaemon:\n" << log;
  auto parsed = ParseJson(run.out);
  ASSERT_TRUE(parsed) << run.out;
  const Json& out = *parsed;
  EXPECT_EQ(out["server"]["name"], "zorel");
  EXPECT_EQ(out["session"], true);
  ASSERT_TRUE(out["tools"].is_array());
  EXPECT_GE(out["tools"].size(), 10u);
  for (const auto& name : out["tools"]) {
    const Json& r = out["results"][name.get<std::string>()];
    EXPECT_FALSE(r.contains("thrown")) << name << ": " << r.dump();
  }
  for (const char* read : {"get_status", "get_settings", "list_routes", "list_providers"})
    EXPECT_FALSE(out["results"][read].contains("error")) << read << ": " << out["results"][read].dump();
  EXPECT_EQ(out["results"]["get_status"]["agentPolicy"], "deny");
  // The policy holds over HTTP as on the socket, and files of this machine are not the agent's.
  EXPECT_EQ(out["results"]["flush_dns"]["error"],
            "Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the change, or to "
            "change that setting.");
  EXPECT_EQ(out["remoteFile"]["error"],
            "Over HTTP, a file on the machine Zorel runs on can't be added: give a subscription URL or a node link "
            "(source)");
}

TEST(McpHttpE2E, PlainOnLoopbackWithRefusals) {
  NEED_SDK();
  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json", Settings(testing::FreePort()));
  int port = testing::FreePort();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  Daemon d(data, {"ZOREL_MCP_HTTP=" + addr});
  ASSERT_TRUE(d.WaitLog("mcp http: listening on http://" + addr + "/mcp")) << d.Tail();
  auto tok = d.Cmd({"mcp", "token", "-q"});
  ASSERT_EQ(tok.exitCode, 0) << tok.err;
  std::string token = tok.out.substr(0, tok.out.find('\n'));
  ASSERT_EQ(token.size(), 43u);
  EXPECT_EQ(d.Log().find(token), std::string::npos);  // the token is never logged
  auto run = ReadFile(data + "/mcp-http.json");
  ASSERT_TRUE(run);
  EXPECT_NE(run->find("\"listen\": \"" + addr + "\""), std::string::npos) << *run;

  std::string url = "http://" + addr + "/mcp";
  CheckAgent(Exec({"node", ClientDirInMcpHttpE2e() + "/http_agent.mjs", url, token, "/etc/hostname"}, testing::ZorelEnv(data)),
             d.Log());

  std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  auto curl = [&](std::vector<std::string> extra, const std::string& body) {
    std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                                     "-H", "Content-Type: application/json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("--data-binary");
    argv.push_back(body);
    argv.push_back(url);
    return Exec(argv).out;
  };
  std::string bearer = "Authorization: Bearer " + token;
  EXPECT_EQ(curl({}, init), "401");
  EXPECT_EQ(curl({"-H", "Authorization: Bearer wrong-token-wrong-token"}, init), "401");
  EXPECT_EQ(curl({"-H", bearer, "-H", "Origin: http://evil.example"}, init), "403");
  EXPECT_EQ(curl({"-H", bearer, "-H", "Host: evil.example:" + std::to_string(port)}, init), "403");
  testing::WriteFile(tmp / "big.json", std::string(4194305, ' '));
  EXPECT_EQ(curl({"-H", bearer}, "@" + tmp / "big.json"), "413");
  EXPECT_EQ(curl({"-H", bearer}, init), "200");
  // The plain endpoint on loopback raises no issue.
  auto status = d.Cmd({"status", "--json"});
  EXPECT_EQ(status.out.find("has no TLS"), std::string::npos) << status.out;

  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
  EXPECT_FALSE(PathExists(data + "/mcp-http.json"));
}

// The network namespace of an agent on "another machine", joined to ours by a veth pair.
struct AgentNetns {
  std::string name = "zorel-agent-" + std::to_string(::getpid());
  bool ok = false;
  AgentNetns() {
    auto run = [](std::vector<std::string> argv) {
      auto r = RunCommand({.argv = std::move(argv), .timeout = 10s});
      return r && r->Ok();
    };
    ok = run({"ip", "netns", "add", name}) &&
         run({"ip", "link", "add", "zha0", "type", "veth", "peer", "name", "zhb0", "netns", name}) &&
         run({"ip", "addr", "add", "192.0.2.1/24", "dev", "zha0"}) && run({"ip", "link", "set", "zha0", "up"}) &&
         run({"ip", "netns", "exec", name, "ip", "addr", "add", "192.0.2.2/24", "dev", "zhb0"}) &&
         run({"ip", "netns", "exec", name, "ip", "link", "set", "zhb0", "up"}) &&
         run({"ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"});
  }
  ~AgentNetns() { (void)RunCommand({.argv = {"ip", "netns", "del", name}, .timeout = 10s}); }
};

TEST(McpHttpE2E, AgentInAnotherNamespaceOverTLS) {
  NEED_SDK();
  if (::geteuid() != 0 || LookPath("ip").empty()) {
    if (testing::OnCI()) FAIL() << "needs root and ip";
    GTEST_SKIP() << "needs root and ip";
  }
  // This test process (and the daemon it starts) moves to a network namespace of its own.
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  ASSERT_EQ(RunCommand({.argv = {"ip", "link", "set", "lo", "up"}}).value_or(RunResult{}).exitCode, 0);
  AgentNetns agent;
  ASSERT_TRUE(agent.ok) << "could not make the agent's namespace";

  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json", Settings(testing::FreePort()));
  int port = testing::FreePort();
  Daemon d(data, {"ZOREL_MCP_HTTP=" + std::to_string(port), "ZOREL_MCP_TLS=on"});
  ASSERT_TRUE(d.WaitLog("mcp http: TLS certificate")) << d.Tail();
  auto tok = d.Cmd({"mcp", "token"});
  ASSERT_EQ(tok.exitCode, 0) << tok.err;
  std::string token = tok.out.substr(0, tok.out.find('\n'));
  EXPECT_NE(tok.out.find("https://localhost:" + std::to_string(port) + "/mcp"), std::string::npos) << tok.out;
  auto cert = d.Cmd({"mcp", "cert"});
  ASSERT_EQ(cert.exitCode, 0) << cert.err;
  EXPECT_EQ(cert.out.find("PRIVATE KEY"), std::string::npos);
  testing::WriteFile(tmp / "zorel.pem", cert.out);

  // The certificate served to the other machine is the one printed, with its fingerprint.
  std::string hostPort = "192.0.2.1:" + std::to_string(port);
  auto served = Exec({"ip", "netns", "exec", agent.name, "openssl", "s_client", "-connect", hostPort, "-servername",
                     "192.0.2.1"},
                    {}, 20s);
  auto fp = RunProcess({.argv = {"openssl", "x509", "-noout", "-fingerprint", "-sha256"}, .input = served.out});
  ASSERT_TRUE(fp && fp->Ok()) << served.err;
  std::string printed = tok.out.substr(tok.out.find("SHA-256 ") + 8, 95);
  EXPECT_NE(fp->out.find(printed), std::string::npos) << fp->out << " vs " << printed;
  auto text = RunProcess({.argv = {"openssl", "x509", "-noout", "-text"}, .input = cert.out});
  ASSERT_TRUE(text && text->Ok());
  EXPECT_NE(text->out.find("IP Address:192.0.2.1"), std::string::npos) << text->out;
  EXPECT_NE(text->out.find("CA:FALSE"), std::string::npos);

  std::vector<std::string> env = testing::ZorelEnv(data, {"NODE_EXTRA_CA_CERTS=" + tmp / "zorel.pem"});
  CheckAgent(Exec({"ip", "netns", "exec", agent.name, "node", ClientDirInMcpHttpE2e() + "/http_agent.mjs",
                  "https://" + hostPort + "/mcp", token, "/etc/hostname"},
                 env),
             d.Log());
  // Without trusting the certificate the agent can't connect.
  auto untrusted = Exec({"ip", "netns", "exec", agent.name, "node", ClientDirInMcpHttpE2e() + "/http_agent.mjs",
                        "https://" + hostPort + "/mcp", token},
                       testing::ZorelEnv(data), 30s);
  EXPECT_NE(untrusted.exitCode, 0);

  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

}  // namespace
}  // namespace zorel
