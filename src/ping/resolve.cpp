/*
 * Turns a host name into the text of one IPv4 address by running the blocking getaddrinfo on a
 * detached thread while the caller waits. Literals and impossible names are answered before any
 * thread starts. Otherwise the two sides meet in one shared block: the thread fills it under the
 * mutex and wakes the caller, who turns the result code into an address or an error.
 */
#include "ping/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"

namespace zorel::ping {

bool IsIP(const std::string& text) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

Result<std::string> ResolveIPv4(const Context& ctx, const std::string& host, Duration limit) {
  // An IPv6 literal passes here too, so the result is not always an IPv4 address.
  if (IsIP(host)) return host;
  if (host.empty() || host.size() > 253) return std::unexpected(Error("lookup: bad name", 0, kNoSuchName));
  // getaddrinfo cannot be interrupted: it runs on a task of its own, which is left behind
  // when the limit passes and ends by itself with the resolver's own time-outs.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::string addr;
  };
  // Owned by caller and thread together, so the one that finishes last frees it; the caller may
  // return long before getaddrinfo does.
  auto sh = std::make_shared<Shared>();
  std::thread([sh, host] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    std::string addr;
    if (rc == 0) {
      for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        addr = text;
        break;
      }
      ::freeaddrinfo(res);
    }
    std::lock_guard lock(sh->mu);
    sh->done = true;
    sh->rc = rc;
    sh->addr = addr;
    sh->cv.notify_all();
  }).detach();
  auto end = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(sh->mu);
  // done is tested first, so an answer that arrives together with the limit still counts.
  while (!sh->done) {
    if (ctx.Done()) return std::unexpected(ctx.Err().error());
    if (std::chrono::steady_clock::now() >= end)
      return std::unexpected(Error(Sprintf("lookup %s: no answer within %s", host, limit), 0,
                                   Error::kKindDeadline));
    // Nothing signals cv when ctx ends, hence the short slices: cancellation is noticed within
    // about 20 ms.
    sh->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (sh->rc == 0 && !sh->addr.empty()) return sh->addr;
  if (sh->rc == EAI_NONAME || sh->rc == EAI_NODATA || (sh->rc == 0 && sh->addr.empty()))
    return std::unexpected(Error(Sprintf("lookup %s: no such host", host), 0, kNoSuchName));
  return Fail(Sprintf("lookup %s: %s", host, ::gai_strerror(sh->rc)));
}

}  // namespace zorel::ping
