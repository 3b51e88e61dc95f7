// The HTTP servers' front door. cpp-httplib reads a request's head and body itself, with a
// read time-out that starts again on every byte, without a bound on a header line or a chunked
// body, and on one pool thread a connection. Our servers take the connection before it does:
// one thread waits on every connection until its request head is whole (a size cap and one
// deadline that never moves, TLS hand-shakes included), and only a whole head reaches a
// worker, which hands httplib a stream that counts the body and ends it at its cap or
// deadline. A kept-alive connection goes back to waiting between requests, so idle and slow
// connections hold no worker.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/time.h"

namespace zorel::httpd {

struct Limits {
  size_t maxHead = 16 * 1024;        // request line and headers
  size_t maxBody = 4u << 20;         // the body as sent, chunk framing included
  Duration head = std::chrono::seconds(10);   // a new connection's whole head (and TLS hand-shake)
  Duration idle = std::chrono::seconds(60);   // a kept-alive connection's wait for its next whole head
  Duration body = std::chrono::seconds(30);   // one request's whole body, from the end of its head
  Duration write = std::chrono::seconds(10);  // writing one answer
  size_t workers = 16;               // requests served at once
  size_t connections = 512;          // connections held; beyond, the one waiting longest goes
  size_t requestsPerConnection = 100;
  // What a refusal of the guard's own says: the status (408, 413, 415, 431) gives the content
  // type and body. Empty: plain text.
  std::function<std::pair<std::string, std::string>(int status)> refusal;
};

// Asks the server serving the current request to hold its answer back for d, then close the
// connection, without keeping a worker meanwhile. Outside a guarded request it does nothing.
void SlowDown(Duration d);

// The socket of the connection whose request this thread serves (-1 outside a guarded
// request), for watching whether the client went away while its answer is being made. Only
// to be polled, never read, written or closed.
int CurrentSocket();

// Why the body of the request this thread serves could not be read (a read that failed or
// a connection that ended early, else a chunked body's broken framing), for the answer to
// that request; empty outside a guarded request.
std::string BodyFailure();

// Calls `gone` once when the peer of a socket closes its side, until stopped (by Stop or on
// destruction). The socket is only polled: a further request sent on the connection
// meanwhile is not taken for the peer leaving. With fd -1 it watches nothing.
class PeerWatch {
 public:
  PeerWatch(int fd, std::function<void()> gone);
  ~PeerWatch();
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;
  void Stop();

 private:
  int wake_[2] = {-1, -1};
  std::thread th_;
};

class Guard;

// An HTTP server (TLS when made with a TLS set-up) behind the guard. Routes are set as on
// httplib::Server; the guard's limits take the place of its thread pool, time-outs and payload
// limit. Stop() ends listening, closes waiting connections and waits for requests in flight;
// Shut() does the same without the wait.
class Server : public httplib::SSLServer {
 public:
  explicit Server(Limits limits, std::function<bool(SSL_CTX&)> tls = {});
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool is_valid() const override;
  // As httplib's, with a listen queue that a burst of connections does not overflow (a
  // full queue drops a new client's first packet, and it waits a second to try again).
  bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
  int bind_to_any_port(const std::string& host, int socket_flags = 0);
  int Socket() const { return svr_sock_; }
  bool TLS() const { return tls_; }
  // stop(), also when the accept loop has not begun yet, and the end of every connection and
  // worker. Safe to call from any thread, more than once.
  void Stop();
  // Stop, waiting at most `within` for requests in flight. Past it their connections are
  // closed at once and false is returned: a handler still runs, so this server must not be
  // destroyed before a later Stop() has returned (hand it to a task that calls Stop, then
  // drops it).
  bool Stop(Duration within);
  // The first half of Stop, without waiting: listening ends (the accept loop returns at once
  // and closes the socket), waiting connections close and no new request is served. Requests
  // in flight go on to their answer; a later Stop waits for them.
  void Shut();

 private:
  bool process_and_close_socket(socket_t sock) override;

  bool tls_ = false;
  bool valid_ = true;
  std::atomic<bool> shut_{false};
  std::unique_ptr<Guard> guard_;
};

}  // namespace zorel::httpd
