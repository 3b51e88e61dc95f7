// The agents' HTTP endpoint as the application runs it: its address, token and TLS from the
// environment, the published state, the run file mcp-http.json through which `zorel mcp
// token` and `zorel mcp cert` learn how the running instance serves, and those two commands.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mcp/engine.h"
#include "mcp/tls.h"

namespace zorel::mcp {

// The endpoint's published state; none published means the endpoint is off.
struct EndpointState {
  std::string URL;
  std::string Error;
  std::string Fingerprint;
  bool Plain = false;  // serving without TLS on an address other machines can reach
};
std::shared_ptr<const EndpointState> httpState();
void publishHTTPState(std::shared_ptr<const EndpointState> s);

// ZOREL_MCP_HTTP trimmed, ":" put in front of a bare port; empty when off.
std::string mcpHTTPAddr(const Getenv& env);

struct TokenFrom {
  std::string token;
  std::string source;  // the token file's path, or "ZOREL_MCP_TOKEN"
};
zorel::Result<TokenFrom> mcpHTTPToken(const std::string& dataDir, const Getenv& env, bool make);

struct MCPRun {
  std::string Listen;
  bool TLS = false;
  std::string Cert;
  std::string Fingerprint;
};
void writeMCPRun(const std::string& dataDir, const MCPRun& run);
std::optional<MCPRun> readMCPRun(const std::string& dataDir);

// What the endpoint is now, for the mcp command: from the run file of a serving instance,
// else from this process's environment.
struct EndpointNow {
  std::string addr;
  std::optional<TLSChoice> tls;
};
zorel::Result<EndpointNow> mcpEndpointNow(const std::string& dataDir, const Getenv& env);

// The URL an agent uses: an unspecified or missing host becomes localhost, 7900 the port when
// none can be read.
std::string mcpClientURL(const std::string& addr, bool tls);

// The agents' server as the endpoint serves it: every session is marked "remote".
Server mcpHTTPServer(Server agents);

// Runs the endpoint until the context ends (window and daemon mode alike).
void serveMCPHTTP(const Context& ctx, const std::string& dataDir, const Getenv& env, Server agents);

// `zorel mcp token [-q] [--name NAME]` and `zorel mcp cert`.
struct TokenArgs {
  bool quiet = false;
  std::string name = "zorel";
};
zorel::Result<TokenArgs> mcpTokenArgs(const std::vector<std::string>& args);
Status printMCPToken(std::string& out, std::string& err, const std::string& dataDir, const Getenv& env,
                     const TokenArgs& a);
Status printMCPCert(std::string& out, const std::string& dataDir, const Getenv& env);

}  // namespace zorel::mcp
