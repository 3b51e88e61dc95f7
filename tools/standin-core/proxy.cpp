/*
 * Accepts proxy clients and carries their traffic to the destination. A Listener owns one
 * listening socket and an accept thread, which gives every accepted connection a detached thread
 * running Serve. Serve reads the SOCKS5 or HTTP request, asks the core for a decision, dials,
 * answers in the client's protocol and hands both sockets to Relay until the transfer ends. The
 * Conn record is shared with the core while it is tracked, which is how byte counts become visible
 * and how a connection can be ended from outside. The core must outlive the connection threads, as
 * they hold a plain pointer to it and nothing joins them.
 */
#include "proxy.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core.h"
#include "log.h"
#include "net.h"

namespace standin {
namespace {

// Builds a random id in the form of a version 4 UUID: the literal 4 is the version, and 0x8000
// with 14 random bits keeps the fourth group between 8000 and bfff. The generator is shared by the
// connection threads, hence the lock.
std::string NewID() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mu);
  uint64_t a = rng(), b = rng();
  char buf[40];
  snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
           static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
           static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

// Blocks until exactly n bytes have arrived; false on error or when the peer closes early. With n
// of 0 it returns true without reading, which zero-length SOCKS fields rely on.
bool ReadN(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

std::string Base64Decode(const std::string& in) {
  std::string out;
  // bits counts how many bits beyond a full byte are held, starting at -8 for none. For "TW", T
  // (19) brings it to -2 and W (22) to 4; val is then 19 * 64 + 22 = 1238, and 1238 >> 4 gives 77,
  // "M". Decoding stops at the first character outside the alphabet, so padding ends it.
  int val = 0, bits = -8;
  for (unsigned char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else break;
    val = (val << 6) | d;
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

bool IsIP(const std::string& h) {
  in6_addr a6;
  in_addr a4;
  return ::inet_pton(AF_INET, h.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

// Copies both ways until both sides are done; counts bytes on the connection.
void Relay(Core* core, Conn& c, int client, int remote, const std::string& pending) {
  // pending holds bytes that were read along with the request head, or a rewritten HTTP request;
  // it must reach the remote before anything newly read from the client.
  if (!pending.empty() && WriteAll(remote, pending)) c.upload += static_cast<int64_t>(pending.size());
  bool upOpen = true, downOpen = true;
  char buf[32 << 10];
  while (upOpen || downOpen) {
    // A direction that has ended asks for no events, while the other one carries on.
    pollfd p[2] = {{client, static_cast<short>(upOpen ? POLLIN : 0), 0},
                   {remote, static_cast<short>(downOpen ? POLLIN : 0), 0}};
    // The one-second limit lets an idle connection notice within about a second that clientFd was
    // set negative.
    int r = ::poll(p, 2, 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (c.clientFd.load() < 0) break;  // closed through the controller
    if (upOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      // End of input or a failed write closes this direction only. Shutting down the remote's
      // write side passes the end on, so a client that finishes sending can still receive the
      // whole answer.
      if (n <= 0 || !WriteAll(remote, buf, static_cast<size_t>(n))) {
        upOpen = false;
        ::shutdown(remote, SHUT_WR);
        if (n < 0) break;
      } else {
        c.upload += n;
        core->AddTotals(n, 0);
      }
    }
    if (downOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(remote, buf, sizeof buf, 0);
      if (n <= 0 || !WriteAll(client, buf, static_cast<size_t>(n))) {
        downOpen = false;
        ::shutdown(client, SHUT_WR);
        if (n < 0) break;
      } else {
        c.download += n;
        core->AddTotals(0, n);
      }
    }
  }
}

struct Target {
  std::string host;
  int port = 0;
};

void Serve(Core* core, int fd, const std::string& inbound, const std::string& type, const std::string& fixed) {
  unsigned char first = 0;
  // Peeking leaves the byte in the socket, so both parsers below still read the request from its
  // start. SOCKS5 opens with version byte 5, which no HTTP method begins with.
  if (::recv(fd, &first, 1, MSG_PEEK) != 1) return;
  auto c = std::make_shared<Conn>();
  c->id = NewID();
  c->start = std::chrono::system_clock::now();
  c->inboundName = inbound;
  {
    std::string ip;
    int port = 0;
    PeerOf(fd, &ip, &port);
    c->sourceIP = ip;
    c->sourcePort = std::to_string(port);
    LocalOf(fd, &ip, &port);
    c->inboundIP = ip;
    c->inboundPort = std::to_string(port);
  }
  Target t;
  std::string pending;
  bool socks = first == 5;
  // Types "http" and "socks" each refuse the other protocol by closing without an answer; other
  // types, such as "mixed", take both.
  if (socks && type == "http") return;
  if (!socks && type == "socks") return;
  if (socks) {
    unsigned char hello[2];
    if (!ReadN(fd, hello, 2)) return;
    std::string methods(hello[1], '\0');
    if (!ReadN(fd, methods.data(), methods.size())) return;
    bool auth = core->NeedsAuth(c->sourceIP);
    // Exactly one method is acceptable: 2 (username and password) when this source needs
    // credentials, otherwise 0 (none). If the client did not offer it, the answer is 0xff and the
    // connection ends.
    if (methods.find(auth ? '\x02' : '\0') == std::string::npos) {
      WriteAll(fd, std::string("\x05\xff", 2));
      return;
    }
    // The explicit length matters in these replies: built from the literal alone, the string would
    // stop at the first zero byte.
    WriteAll(fd, std::string(auth ? "\x05\x02" : "\x05\x00", 2));
    if (auth) {  // username and password (RFC 1929)
      unsigned char ver[2];
      if (!ReadN(fd, ver, 2)) return;
      std::string user(ver[1], '\0');
      unsigned char plen;
      if (!ReadN(fd, user.data(), user.size()) || !ReadN(fd, &plen, 1)) return;
      std::string pass(plen, '\0');
      if (!ReadN(fd, pass.data(), pass.size())) return;
      bool ok = core->Authorized(user, pass);
      WriteAll(fd, std::string(ok ? "\x01\x00" : "\x01\x01", 2));
      if (!ok) {
        Logf(Level::kWarning, "[Inbound] socks5 user %s from %s:%s is not authorized", user, c->sourceIP, c->sourcePort);
        return;
      }
    }
    unsigned char req[4];
    if (!ReadN(fd, req, 4)) return;
    if (req[1] != 1) {  // only CONNECT
      WriteAll(fd, std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
      return;
    }
    if (req[3] == 1) {
      unsigned char a[4];
      if (!ReadN(fd, a, 4)) return;
      char s[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, a, s, sizeof s);
      t.host = s;
    } else if (req[3] == 4) {
      unsigned char a[16];
      if (!ReadN(fd, a, 16)) return;
      char s[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, a, s, sizeof s);
      // The address is turned into text so that all three address kinds reach the core as a host
      // string.
      t.host = s;
    } else if (req[3] == 3) {
      unsigned char len;
      if (!ReadN(fd, &len, 1)) return;
      t.host.resize(len);
      if (!ReadN(fd, t.host.data(), len)) return;
    } else {
      return;
    }
    unsigned char pb[2];
    if (!ReadN(fd, pb, 2)) return;
    // The port is in network byte order: bytes 1 and 187 give 1 * 256 + 187 = 443.
    t.port = pb[0] << 8 | pb[1];
    c->type = "Socks5";
  } else {
    std::string head;
    // The head may arrive in several pieces, so it is collected until the blank line. The size
    // limit keeps a client that never sends one from growing the buffer without end.
    for (;;) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
      if (head.find("\r\n\r\n") != std::string::npos) break;
      if (head.size() > (64 << 10)) return;
    }
    size_t end = head.find("\r\n\r\n") + 4;
    // Anything after the blank line is already payload, such as a request body or early tunnel
    // data, and is kept for Relay.
    pending = head.substr(end);
    head.resize(end);
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    // The first and last spaces divide the request line into method, URI and version. With a
    // single space both positions are equal and the request is dropped.
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return;
    std::string method = line.substr(0, sp1), uri = line.substr(sp1 + 1, sp2 - sp1 - 1),
                version = line.substr(sp2 + 1);
    if (core->NeedsAuth(c->sourceIP)) {
      std::string given;
      size_t pos = lineEnd + 2;
      // head ends with two CRLFs, the second being the blank line. Stopping two bytes short of the
      // end skips it, and a request without headers never enters the loop.
      while (pos < head.size() - 2) {
        size_t e = head.find("\r\n", pos);
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        std::string lower = h.substr(0, h.find(':'));
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "proxy-authorization") given = h.substr(h.find(':') + 1);
      }
      while (!given.empty() && given.front() == ' ') given.erase(0, 1);
      std::string creds = given.starts_with("Basic ") ? Base64Decode(given.substr(6)) : "";
      // Only the first colon separates, so "user:a:b" means the password "a:b". Missing or
      // undecodable credentials leave no colon and lead to the 407 answer too.
      auto colon = creds.find(':');
      if (colon == std::string::npos || !core->Authorized(creds.substr(0, colon), creds.substr(colon + 1))) {
        WriteAll(fd, std::string("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
                                 "Connection: close\r\nContent-Length: 0\r\n\r\n"));
        return;
      }
    }
    if (method == "CONNECT") {
      if (!SplitHostPort(uri, &t.host, &t.port)) {
        WriteAll(fd, std::string("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"));
        return;
      }
      c->type = "HTTPS";
    } else {
      if (!uri.starts_with("http://")) {
        WriteAll(fd, std::string("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"));
        return;
      }
      std::string rest = uri.substr(7);
      auto slash = rest.find('/');
      std::string authority = rest.substr(0, slash), path = slash == std::string::npos ? "/" : rest.substr(slash);
      // Without a port the split fails and leaves t untouched; the whole authority is then the
      // host, on port 80. Brackets are removed because the resolver expects a bare IPv6 address.
      if (!SplitHostPort(authority, &t.host, &t.port)) {
        t.host = authority;
        t.port = 80;
        if (t.host.starts_with("[") && t.host.ends_with("]")) t.host = t.host.substr(1, t.host.size() - 2);
      }
      // forward one request with the origin form and without the proxy's own headers
      std::string out = method + " " + path + " " + version + "\r\n";
      size_t pos = lineEnd + 2;
      while (pos < head.size() - 2) {
        size_t e = head.find("\r\n", pos);
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        std::string lower = h;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.starts_with("proxy-") || lower.starts_with("connection:") || lower.starts_with("keep-alive:"))
          continue;
        out += h + "\r\n";
      }
      // Relay copies raw bytes and cannot rewrite a second request, so the origin is told to close
      // after this one.
      out += "Connection: close\r\n\r\n";
      pending = out + pending;
      c->type = "HTTP";
    }
  }
  // A name is recorded as host now, and its destinationIP is filled from the connected socket
  // after the dial.
  if (IsIP(t.host)) c->destinationIP = t.host;
  else c->host = t.host;
  c->destinationPort = std::to_string(t.port);
  Decision d = core->Decide(t.host, t.port, fixed, c->sourceIP);
  c->chains = d.chains;
  c->rule = d.rule;
  c->rulePayload = d.payload;
  // Shows the last chain entry with the first in brackets: chains {"A", "G"} read "G[A]", and a
  // single entry stands alone.
  std::string using_ = d.chains.empty() ? "DIRECT" : d.chains.back() + "[" + d.chains.front() + "]";
  if (d.chains.size() == 1) using_ = d.chains.front();
  std::string from = c->sourceIP + ":" + c->sourcePort, to = t.host + ":" + std::to_string(t.port);
  if (d.rule.empty() || (d.rule == "Match" && d.payload.empty()))
    Logf(Level::kInfo, "[TCP] %s --> %s match %s using %s", from, to, d.rule.empty() ? "Match" : d.rule, using_);
  else
    Logf(Level::kInfo, "[TCP] %s --> %s match %s(%s) using %s", from, to, d.rule, d.payload, using_);
  // Reports a failure in the client's own protocol: a SOCKS5 reply with socksCode as its second
  // byte, or the given HTTP response. Use it only before the success reply has been sent.
  auto fail = [&](int socksCode, const char* http) {
    if (socks) {
      std::string rep("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
      rep[1] = static_cast<char>(socksCode);
      WriteAll(fd, rep);
    } else {
      WriteAll(fd, std::string(http));
    }
  };
  // The result is dropped on purpose with the cast: a node that is not running does not stop the
  // connection here.
  if (d.tailscale) (void)core->TailscaleUp(*d.tailscale);
  if (d.reject) {
    fail(2, "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // A non-empty d.dial replaces the requested host for the dial only; the port and the logged
  // destination stay as requested.
  auto remote = DialTCP(d.dial.empty() ? t.host : d.dial, t.port, 10000);
  if (!remote) {
    // As the real core writes it: the rule's type and payload ("Match/" for the catch-all).
    Logf(Level::kWarning, "[TCP] dial %s (match %s/%s) %s --> %s error: %s", using_, d.rule.empty() ? "Match" : d.rule,
         d.payload, from, to, remote.error().message());
    fail(5, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  {
    std::string ip;
    int port = 0;
    PeerOf(*remote, &ip, &port);
    if (c->destinationIP.empty()) c->destinationIP = ip;
  }
  // Success is announced only after the dial, so a failure could still be reported. Plain HTTP
  // gets nothing here, because the origin's own response is relayed to the client.
  if (socks) {
    WriteAll(fd, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
  } else if (c->type == "HTTPS") {
    WriteAll(fd, std::string("HTTP/1.1 200 Connection established\r\n\r\n"));
  }
  // Both descriptors are set before Track publishes the record. At the end the order is reversed:
  // untracked first, then cleared, then closed, so the record holds no number that the system may
  // already have reused. The client's descriptor is closed by the thread that called Serve.
  c->clientFd = fd;
  c->remoteFd = *remote;
  core->Track(c);
  Relay(core, *c, fd, *remote, pending);
  core->Untrack(c->id);
  c->clientFd = -1;
  c->remoteFd = -1;
  ::close(*remote);
}

}  // namespace

std::string Listener::KeyOf(const std::string& name, const std::string& type, const std::string& host, int port,
                           const std::string& proxy) {
  return name + "|" + type + "|" + host + "|" + std::to_string(port) + "|" + proxy;
}

zorel::Result<std::unique_ptr<Listener>> Listener::Start(Core* core, std::string name, std::string type,
                                                        const std::string& host, int port, std::string proxy) {
  // Binding comes first, so a Listener exists only with a valid socket and its destructor always
  // has one to close.
  auto fd = ListenTCP(host, port);
  if (!fd) return std::unexpected(fd.error());
  std::unique_ptr<Listener> l(new Listener());
  l->core_ = core;
  // The key must be built before the moves below empty name, type and proxy.
  l->key_ = KeyOf(name, type, host, port, proxy);
  l->name_ = std::move(name);
  l->type_ = std::move(type);
  l->proxy_ = std::move(proxy);
  l->fd_ = *fd;
  // Started last, as Accept reads the fields set above. The captured raw pointer stays valid when
  // the unique_ptr is moved, and the destructor joins the thread before the object goes away.
  l->thread_ = std::thread([p = l.get()] { p->Accept(); });
  return l;
}

Listener::~Listener() {
  // The flag is set before shutdown wakes the blocked accept, so the loop sees it and returns.
  // Closing waits for the join; otherwise the thread could call accept on a descriptor number
  // already reused.
  stopped_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void Listener::Accept() {
  while (!stopped_) {
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // An interrupted call or a client that left early is retried at once. Other errors, such as
      // running out of descriptors, may persist, so a short sleep keeps the loop from spinning.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopped_) return;
      ::usleep(10000);
      continue;
    }
    // The names are copied into the thread because a connection may outlive its Listener. The
    // thread owns conn and closes it whichever way Serve returns.
    std::thread([core = core_, conn, name = name_, type = type_, proxy = proxy_] {
      Serve(core, conn, name, type, proxy);
      ::close(conn);
    }).detach();
  }
}

}  // namespace standin
