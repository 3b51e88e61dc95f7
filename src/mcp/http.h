// The agents' server over HTTP at /mcp: one JSON-RPC message a POST with its answer in the
// response (no event streams), sessions named by the Mcp-Session-Id header, and a bearer
// token on every request. Also the token file.
//
// Beyond the bearer check, a request is refused when it could have been sent by a web page:
// its Host must be an address, a loopback name, this machine's name or a name the user listed
// (DNS rebinding), and a present Origin must name that same host. Repeated failed tokens from
// one address make each further failure's answer come later (up to a few seconds) and end its
// connection; nobody is locked out, so a right token is always served at once.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "mcp/engine.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace zorel::mcp {

inline constexpr size_t kMinToken = 16;
inline constexpr size_t kMaxSessions = 64;
inline constexpr Duration kSessionIdle = std::chrono::hours(1);

// The token in the file (at least kMinToken characters), made once when there is none: 32
// random bytes as unpadded URL-safe base64, in a private file created without following links.
zorel::Result<std::string> Token(const std::string& path);
// The token in the file without making one. A file that others may read is refused.
zorel::Result<std::string> ReadToken(const std::string& path);

struct HTTPOptions {
  // Names a Host header may carry besides addresses, loopback names and the machine's name.
  std::vector<std::string> hosts;
  // Also allowed: a name the served certificate is made for now (given the host in lower
  // case, without port or final dot), so an agent that reaches the endpoint by the name on the
  // user's own certificate is served.
  std::function<bool(const std::string& host)> certNames;
  // The clock for session ages (tests).
  std::function<SysTime()> now;
};

class HTTPHandler {
 public:
  HTTPHandler(std::shared_ptr<const Server> srv, const std::string& token, HTTPOptions opt = {});
  ~HTTPHandler();
  HTTPHandler(const HTTPHandler&) = delete;
  HTTPHandler& operator=(const HTTPHandler&) = delete;

  // Admit then ServeAdmitted.
  void ServeHTTP(const httplib::Request& req, httplib::Response& res);
  // The host, origin and token checks, before a body is read: false when res holds the refusal.
  bool Admit(const httplib::Request& req, httplib::Response& res);
  void ServeAdmitted(const httplib::Request& req, httplib::Response& res);
  // How long the next failed token's answer from addr is held back.
  Duration FailureDelay(const std::string& addr);
  // Ends the handler and every session (their running requests are cancelled).
  void Close();
  size_t Sessions();

 private:
  struct HTTPSession;
  void post(const httplib::Request& req, httplib::Response& res);
  void expireLocked();
  zorel::Result<std::string> add(const std::shared_ptr<HTTPSession>& s);
  bool hostAllowed(const std::string& host) const;
  // Failed-token bookkeeping by remote address; failed gives how long to hold the answer.
  Duration failed(const std::string& addr);
  void succeeded(const std::string& addr);

  std::shared_ptr<const Server> srv_;
  unsigned char hash_[32];
  HTTPOptions opt_;
  Context ctx_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<HTTPSession>> sessions_;
  uint64_t uses_ = 0;
  struct Failures {
    int count = 0;
    SteadyTime last{};
  };
  std::mutex failMu_;
  std::map<std::string, Failures> failures_;
};

// A bound HTTP or HTTPS listener, served by AcceptHTTP.
class HTTPListener {
 public:
  ~HTTPListener();
  // The address as the system gives it ("[::]:7900", "127.0.0.1:7900").
  const std::string& Addr() const { return addr_; }

 private:
  friend zorel::Result<std::unique_ptr<HTTPListener>> ListenHTTP(const std::string& addr,
                                                           std::function<bool(SSL_CTX&)> tls);
  friend Status AcceptHTTP(const Context& ctx, HTTPListener& l, std::shared_ptr<const Server> srv,
                           const std::string& token, HTTPOptions opt);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string addr_;
};

// Listens on "host:port" (an empty host: every address, both IP versions). With tls given,
// the listener speaks TLS with the context the function sets up (false: refused).
zorel::Result<std::unique_ptr<HTTPListener>> ListenHTTP(const std::string& addr, std::function<bool(SSL_CTX&)> tls = {});

// Serves /mcp on the listener until the context ends, then ends the sessions and shuts the
// server down: requests in flight get up to 2 seconds, then their connections are closed and
// AcceptHTTP returns; the server lives on, apart from the listener, until they have returned.
Status AcceptHTTP(const Context& ctx, HTTPListener& l, std::shared_ptr<const Server> srv, const std::string& token,
                  HTTPOptions opt = {});

// Whether a Host header value (with or without port) names an address, a loopback name or
// one of the given names (compared without regard to case).
bool hostNameAllowed(const std::string& host, const std::vector<std::string>& names,
                     const std::function<bool(const std::string& host)>& certNames = {});

}  // namespace zorel::mcp
