// TLS for the agents' HTTP endpoint: whether it is wanted, the user's own certificate (read
// again whenever its files change) or a self-signed one kept in mcp-tls.pem, and the
// certificate's SHA-256 fingerprint that users compare before the first connection.
//
// The self-signed certificate is a leaf, not a CA: basic constraints CA:FALSE, key usage
// digital signature, extended key usage server authentication only (makeTLSPair says why).
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::mcp {

using Getenv = std::function<std::string(std::string_view)>;

// What the TLS variables ask for.
struct TLSWanted {
  bool wanted = false;
  bool userPair = false;
};
zorel::Result<TLSWanted> mcpTLSWanted(const Getenv& env);

// The TLS the endpoint serves with.
struct TLSChoice {
  std::function<bool(SSL_CTX&)> setup;  // sets up the listener's context (TLS 1.2 at least)
  std::string cert;                     // the served certificate, one PEM block
  std::string fingerprint;
  std::string from;                     // the certificate file's path
  bool selfSigned = false;
  // Whether the certificate served now is made for the DNS name host (lower case).
  std::function<bool(const std::string& host)> names;
  std::shared_ptr<void> keep;           // what the context's callbacks use; keep it while serving
};

// None when TLS is off.
zorel::Result<std::optional<TLSChoice>> mcpHTTPTLS(const std::string& dataDir, const Getenv& env);
zorel::Result<TLSChoice> userTLS(const std::string& certPath, const std::string& keyPath);

// The names for a new self-signed certificate: loopback names, the host name, the listen
// address's host, this machine's addresses, then the listed hosts.
std::vector<std::string> mcpTLSNames(const std::vector<std::string>& listed, const Getenv& env);
// ZOREL_MCP_TLS_HOSTS split at commas, semicolons, full-width commas and white space.
std::vector<std::string> listedHosts(std::string_view value);
// Whether the certificate in PEM holds every listed host that a certificate can hold (an
// IPv6 literal in brackets as its address, an international name as its ASCII form); the rest
// is left out of a new certificate too.
bool certCovers(std::string_view certPEM, const std::vector<std::string>& listed);
// Makes a self-signed certificate and its key at path (one file, mode 0600, replaced whole).
Status makeTLSPair(const std::string& path, const std::vector<std::string>& names);
// SHA-256 over the DER of the first certificate in PEM, as 32 upper-case hex pairs joined by ":".
std::string certFingerprint(std::string_view certPEM);
// The CERTIFICATE blocks of a PEM text, keys and anything else left out.
std::string certBlocks(std::string_view pem);

// The on/off words: "1", "y", "yes", "true", "on" and their opposites, any case; none for
// anything else or blank.
std::optional<bool> envBool(std::string_view v);

}  // namespace zorel::mcp
