// The agents' HTTP endpoint as the application runs it: its start and failures, the run file,
// and what `zorel mcp token` learns from a serving instance's run file.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "base/files.h"
#include "i18n/i18n.h"
#include "mcp/endpoint.h"
#include "mcp/http.h"
#include "mcp/tls.h"
#include "testing/raw_http.h"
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

// One initialize over a fresh TLS connection to the loopback port, with the Host header given:
// the certificate the server showed (PEM) and the whole answer.
struct TLSAnswer {
  std::string cert;
  std::string response;
};
TLSAnswer InitOverTLS(int port, const std::string& host) {
  TLSAnswer out;
  int fd = zorel::testing::Connect(port);
  if (fd < 0) return out;
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL_CTX* sctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(sctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) == 1) {
    if (X509* x = SSL_get1_peer_certificate(ssl)) {
      BIO* b = BIO_new(BIO_s_mem());
      PEM_write_bio_X509(b, x);
      char* p = nullptr;
      long n = BIO_get_mem_data(b, &p);
      out.cert.assign(p, n);
      BIO_free(b);
      X509_free(x);
    }
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
    std::string req = "POST /mcp HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                      "\r\nAuthorization: Bearer " + kToken +
                      "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    SSL_write(ssl, req.data(), static_cast<int>(req.size()));
    char buf[4096];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) out.response.append(buf, n);
  }
  SSL_free(ssl);
  SSL_CTX_free(sctx);
  ::close(fd);
  return out;
}

// With the user's own certificate, an agent reaches the endpoint by the certificate's name (no
// listed host, not this machine's name), and each handshake serves the file as it is now: a
// replaced certificate at once, with its names; a half-written one leaves the last good one.
TEST_F(Endpoint, TheUsersCertificateNamesAndReplacementWhileServing) {
  TempDir certs;
  const std::string pem = dir_ / "user.pem";
  ASSERT_TRUE(makeTLSPair(pem, {"mcp.example.com"}));
  std::string first = ReadFile(pem).value_or("");
  Context ctx = Context::WithCancel(Context::Background());
  std::thread serving([&] {
    serveMCPHTTP(ctx, dir_.path(),
                 Env({{"ZOREL_MCP_HTTP", "127.0.0.1:0"},
                      {"ZOREL_MCP_TOKEN", kToken},
                      {"ZOREL_MCP_TLS_CERT", pem},
                      {"ZOREL_MCP_TLS_KEY", pem}}),
                 Agents());
  });
  std::optional<MCPRun> r;
  for (int i = 0; i < 1000 && !(r = readMCPRun(dir_.path())); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(r);
  int port = std::stoi(r->Listen.substr(r->Listen.rfind(':') + 1));

  auto a = InitOverTLS(port, "mcp.example.com");
  EXPECT_EQ(certFingerprint(a.cert), certFingerprint(first));
  EXPECT_EQ(zorel::testing::Status(a.response), 200) << a.response;
  auto foreign = InitOverTLS(port, "attacker.example");
  EXPECT_EQ(zorel::testing::Status(foreign.response), 403) << foreign.response;

  // Replaced whole (a new file renamed over it): the next handshake has the new one.
  ASSERT_TRUE(makeTLSPair(certs / "next.pem", {"mcp2.example.com"}));
  std::string second = ReadFile(certs / "next.pem").value_or("");
  ASSERT_EQ(::rename((certs / "next.pem").c_str(), pem.c_str()), 0);
  auto b = InitOverTLS(port, "mcp2.example.com");
  EXPECT_EQ(certFingerprint(b.cert), certFingerprint(second));
  EXPECT_NE(certFingerprint(b.cert), certFingerprint(first));
  EXPECT_EQ(zorel::testing::Status(b.response), 200) << b.response;
  auto old = InitOverTLS(port, "mcp.example.com");
  EXPECT_EQ(zorel::testing::Status(old.response), 403) << "a name only the replaced certificate had";

  // Caught half written: the last good pair is served still.
  ASSERT_TRUE(makeTLSPair(certs / "third.pem", {"mcp3.example.com"}));
  std::string third = ReadFile(certs / "third.pem").value_or("");
  zorel::testing::WriteFile(pem, third.substr(0, third.size() / 2));
  auto c = InitOverTLS(port, "mcp2.example.com");
  EXPECT_EQ(certFingerprint(c.cert), certFingerprint(second));
  EXPECT_EQ(zorel::testing::Status(c.response), 200) << c.response;

  ctx.Cancel();
  serving.join();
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
