// Subscription downloads: one GET with the User-Agent, 30 seconds and 32 MiB at most, and
// the three response headers that describe the subscription.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "provider/store.h"

namespace zorel::provider {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The most body bytes to take; a longer body is an error of kind "toolarge". 0: no cap.
  size_t maxBody = 0;
  // A longer body is cut at maxBody instead: its first maxBody bytes come back, the rest is not read.
  bool cutBody = false;
  // Called with the status code whenever the head of an answer other than an interim (1xx) one
  // has arrived, before its body is read. False closes the answer there: its body is not read,
  // and it comes back with its head alone.
  std::function<bool(int status)> onHead;
  // A fetch that someone else made this device do (a phone on the LAN): the host and port of
  // the address and of every redirect are checked before each connection and answered with the
  // addresses the connection may go to; it goes to one of them (directly, each in turn; through
  // a proxy, the first) and never to another the name might resolve to meanwhile. Unset (the user's own fetches): nothing is checked.
  std::function<Result<std::vector<std::string>>(const std::string& host, int port)> pin;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // "Not Found"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first value of a header (name matched without regard to case), or "".
  std::string Header(std::string_view name) const;
  // "404 Not Found"
  std::string Status() const;
};

// One GET request. Errors never carry the address's path, query or user part.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> Get(const Context& ctx, const HttpRequest& req) = 0;
};

// An HTTP client on libcurl. It follows up to 10 redirects but never one from https to
// http; it ignores the proxy variables of the environment and goes through `proxy` when set.
class CurlClient : public HttpClient {
 public:
  struct Options {
    std::string proxy;            // "http://127.0.0.1:7890"; empty: direct
    bool directFallback = false;  // when the proxy can't be reached, try once directly
  };
  CurlClient() = default;
  explicit CurlClient(Options opt) : opt_(std::move(opt)) {}
  Result<HttpResponse> Get(const Context& ctx, const HttpRequest& req) override;

 private:
  Result<HttpResponse> Once(const Context& ctx, const HttpRequest& req, const std::string& proxy);
  Options opt_;
};

// Whether a redirect may be followed: never from https to anything but https.
Status checkRedirect(std::string_view from, std::string_view to);

inline constexpr size_t kMaxBody = 32u << 20;
inline constexpr Duration kFetchTimeout = 30s;

// Downloads a subscription. The error texts never show the address beyond its host.
Result<Download> fetch(const Context& ctx, HttpClient& client, const std::string& address, std::string_view userAgent);

// Subscription-Userinfo: "upload=1; download=2; total=10; expire=0".
std::optional<Usage> parseUsage(std::string_view value);
// Content-Disposition's file name, decoded; "" when none can be read.
std::string filenameOf(std::string_view value);
std::string cleanFilename(std::string_view name);

}  // namespace zorel::provider
