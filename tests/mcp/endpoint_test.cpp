// The agents' HTTP endpoint as the application runs it: its start and failures, the run file,
// and what `zorel mcp token` learns from a serving instance's run file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "base/files.h"
#include "i18n/i18n.h"
#include "mcp/endpoint.h"
#include "mcp/http.h"
#include "mcp/tls.h"
#include "testing/testing.h"

namespace zorel::mcp {
namespace endpoint_test {

using zorel::testing::TempDir;

Getenv Env(std::map<std::string, std::string> m) {
  return [m = std::move(m)](std::string_view k) {
    auto it = m.find(std::string(k));
    return it == m.end() ? std::string() : it->second;
  };
}

const std::string kToken = "0123456789abcdef-token";

Server Agents() {
  Server s;
  s.Name = "zorel";
  s.Version = "1";
  return s;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The published state is the process's: each case starts without one and leaves none.
class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    publishHTTPState(nullptr);
  }
  void TearDown() override { publishHTTPState(nullptr); }
  TempDir dir_;
};

TEST_F(Endpoint, FailuresLeaveAStateRecordAndNoRunFile) {
  const std::string run = dir_ / "mcp-http.json";
  // Unset: a run file left by a crash goes before anything else, and nothing is published.
  zorel::testing::WriteFile(run, "{\"listen\": \"[::]:7900\"}\n");
  serveMCPHTTP(Context::Background(), dir_.path(), Env({}), Agents());
  EXPECT_FALSE(Exists(run));
  EXPECT_EQ(httpState(), nullptr);

  auto taken = ListenHTTP("127.0.0.1:0");
  ASSERT_TRUE(taken) << taken.error().message();
  const std::string busy = (*taken)->Addr();
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string url;
    std::string error;  // the whole text, or its start when it ends in "*"
  };
  const Case cases[] = {
      {"a port in use", {{"ZOREL_MCP_HTTP", busy}, {"ZOREL_MCP_TOKEN", kToken}}, "http://" + busy + "/mcp",
       "listen tcp " + busy + "*"},
      {"a short token", {{"ZOREL_MCP_HTTP", "127.0.0.1:0"}, {"ZOREL_MCP_TOKEN", "0123456789abcde"}},
       "http://127.0.0.1:0/mcp", "not serving: ZOREL_MCP_TOKEN is shorter than 16 characters"},
      {"a short token with TLS asked for", {{"ZOREL_MCP_HTTP", "7443"}, {"ZOREL_MCP_TOKEN", "short"}, {"ZOREL_MCP_TLS", "on"}},
       "https://:7443/mcp", "not serving: ZOREL_MCP_TOKEN is shorter than 16 characters"},
      {"TLS variables that contradict", {{"ZOREL_MCP_HTTP", "127.0.0.1:0"}, {"ZOREL_MCP_TOKEN", kToken},
                                         {"ZOREL_MCP_TLS", "off"}, {"ZOREL_MCP_TLS_CERT", dir_ / "c.pem"}},
       "http://127.0.0.1:0/mcp", "not serving: *"},
  };
  for (const Case& c : cases) {
    publishHTTPState(nullptr);
    zorel::testing::WriteFile(run, "{\"listen\": \"[::]:7900\"}\n");
    serveMCPHTTP(Context::Background(), dir_.path(), Env(c.env), Agents());
    EXPECT_FALSE(Exists(run)) << c.what;
    auto st = httpState();
    ASSERT_NE(st, nullptr) << c.what;
    EXPECT_EQ(st->URL, c.url) << c.what;
    if (c.error.ends_with("*")) {
      EXPECT_TRUE(st->Error.starts_with(c.error.substr(0, c.error.size() - 1))) << c.what << ": " << st->Error;
    } else {
      EXPECT_EQ(st->Error, c.error) << c.what;
    }
    EXPECT_FALSE(st->Error.starts_with("mcp http:")) << c.what << ": " << st->Error;
    EXPECT_TRUE(st->Fingerprint.empty()) << c.what;
  }
  // The engine's own texts carry no "mcp http:" of their own: the endpoint's log line adds it once.
  auto bad = ListenHTTP("127.0.0.1:0", [](SSL_CTX&) { return false; });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "the TLS setup failed");
}

TEST_F(Endpoint, TheRunFileExistsWhileItServes) {
  const std::string run = dir_ / "mcp-http.json";
  Context ctx = Context::WithCancel(Context::Background());
  std::thread serving([&] {
    serveMCPHTTP(ctx, dir_.path(), Env({{"ZOREL_MCP_HTTP", "127.0.0.1:0"}, {"ZOREL_MCP_TOKEN", kToken}}), Agents());
  });
  std::optional<MCPRun> r;
  for (int i = 0; i < 1000 && !(r = readMCPRun(dir_.path())); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(r);
  auto st = httpState();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->URL, "http://" + r->Listen + "/mcp");
  EXPECT_TRUE(st->Error.empty());
  EXPECT_FALSE(r->TLS);
  EXPECT_TRUE(r->Cert.empty());
  EXPECT_NE(r->Listen, "127.0.0.1:0") << "the listener's actual address";
  // What the mcp command finds now is the serving instance's address, not its own shell's.
  auto now = mcpEndpointNow(dir_.path(), Env({{"ZOREL_MCP_HTTP", "9999"}}));
  ASSERT_TRUE(now) << now.error().message();
  EXPECT_EQ(now->addr, r->Listen);
  EXPECT_FALSE(now->tls);
  ctx.Cancel();
  serving.join();
  EXPECT_FALSE(Exists(run));
  ASSERT_NE(httpState(), nullptr);
  EXPECT_TRUE(httpState()->Error.empty()) << "a stop asked for is no failure";
}

TEST_F(Endpoint, NowFromARunFileWithTLS) {
  // The self-signed certificate, as the instance made it.
  auto self = mcpHTTPTLS(dir_.path(), Env({{"ZOREL_MCP_TLS", "on"}}));
  ASSERT_TRUE(self && self->has_value()) << (self ? "" : self.error().message());
  const std::string selfPath = dir_ / "mcp-tls.pem";
  writeMCPRun(dir_.path(), {"127.0.0.1:7443", true, selfPath, "a fingerprint from an earlier certificate"});
  auto now = mcpEndpointNow(dir_.path(), Env({}));
  ASSERT_TRUE(now) << now.error().message();
  EXPECT_EQ(now->addr, "127.0.0.1:7443");
  ASSERT_TRUE(now->tls);
  EXPECT_TRUE(now->tls->selfSigned);
  EXPECT_EQ(now->tls->from, selfPath);
  EXPECT_EQ(now->tls->fingerprint, (*self)->fingerprint) << "read from the file, not the run file";
  EXPECT_EQ(now->tls->cert.find("PRIVATE KEY"), std::string::npos);

  std::string out, err;
  ASSERT_TRUE(printMCPToken(out, err, dir_.path(), Env({}), TokenArgs{}));
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("https://127.0.0.1:7443/mcp"), std::string::npos) << out;
  EXPECT_NE(out.find("TLS: self-signed certificate " + selfPath + "\n  SHA-256 " + (*self)->fingerprint), std::string::npos)
      << out;

  // A user's file: its whole chain and no key; the fingerprint is the first certificate's.
  TempDir other;
  ASSERT_TRUE(makeTLSPair(other / "a.pem", {"a.example"}));
  ASSERT_TRUE(makeTLSPair(other / "b.pem", {"b.example"}));
  std::string a = ReadFile(other / "a.pem").value_or(""), b = ReadFile(other / "b.pem").value_or("");
  const std::string chain = other / "chain.pem";
  zorel::testing::WriteFile(chain, certBlocks(a) + certBlocks(b) + a.substr(a.find("-----BEGIN PRIVATE KEY-----")));
  writeMCPRun(dir_.path(), {"[fd00::1]:7900", true, chain, ""});
  now = mcpEndpointNow(dir_.path(), Env({}));
  ASSERT_TRUE(now) << now.error().message();
  ASSERT_TRUE(now->tls);
  EXPECT_FALSE(now->tls->selfSigned);
  EXPECT_EQ(now->tls->cert, certBlocks(a) + certBlocks(b));
  EXPECT_EQ(now->tls->fingerprint, certFingerprint(certBlocks(a)));
  out.clear();
  ASSERT_TRUE(printMCPCert(out, dir_.path(), Env({})));
  EXPECT_EQ(out, certBlocks(a) + certBlocks(b));
}

TEST_F(Endpoint, ACertificateTheCommandCannotReadIsAFailure) {
  ASSERT_TRUE(Token(dir_ / "mcp-token"));
  const std::string keyOnly = dir_ / "key.pem";
  ASSERT_TRUE(makeTLSPair(dir_ / "pair.pem", {"localhost"}));
  std::string pair = ReadFile(dir_ / "pair.pem").value_or("");
  zorel::testing::WriteFile(keyOnly, pair.substr(pair.find("-----BEGIN PRIVATE KEY-----")));
  struct Case {
    std::string cert;
    std::string error;  // its start
  };
  const Case cases[] = {
      {keyOnly, keyOnly + " holds no certificate"},
      {dir_ / "gone.pem", ""},  // the file system's own words
      {"relative/cert.pem", ""},
  };
  for (const Case& c : cases) {
    writeMCPRun(dir_.path(), {"127.0.0.1:7443", true, c.cert, ""});
    auto now = mcpEndpointNow(dir_.path(), Env({}));
    ASSERT_FALSE(now) << c.cert;
    if (!c.error.empty()) {
      EXPECT_EQ(now.error().message(), c.error);
    }
    // The command says why and fails, without the off notice of an instance not serving, and
    // prints no token with a URL the instance does not serve.
    std::string out, err;
    auto st = printMCPToken(out, err, dir_.path(), Env({}), TokenArgs{});
    ASSERT_FALSE(st) << c.cert;
    EXPECT_EQ(st.error().message(), now.error().message());
    EXPECT_EQ(err, "") << c.cert;
    EXPECT_EQ(out, "") << c.cert;
    out.clear();
    auto cert = printMCPCert(out, dir_.path(), Env({}));
    ASSERT_FALSE(cert);
    EXPECT_EQ(cert.error().message(), now.error().message());
  }
}

}  // namespace endpoint_test
}  // namespace zorel::mcp
