// A connection to a server over a socket pair: the server side runs Serve in a thread, the
// test writes lines and reads answers on the other side.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "mcp/engine.h"
#include "mcp/socket.h"

namespace zorel::mcp::testing {

// Reads lines from a socket with a time limit.
class LineClient {
 public:
  explicit LineClient(int fd) : fd_(fd) {}
  void Send(const std::string& line) {
    std::string data = line + "\n";
    const char* p = data.data();
    size_t n = data.size();
    while (n > 0) {
      ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  // The next line, or nullopt at the end of the connection or after the time limit.
  std::optional<std::string> Read(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      if (eof_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char tmp[65536];
      ssize_t r = ::recv(fd_, tmp, sizeof tmp, 0);
      if (r <= 0) {
        eof_ = true;
        continue;
      }
      buf_.append(tmp, static_cast<size_t>(r));
    }
  }
  Json ReadJson(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto line = Read(limit);
    if (!line) return Json();
    return ParseJson(*line).value_or(Json("unparsable: " + *line));
  }
  bool Eof(std::chrono::milliseconds limit = std::chrono::seconds(20)) { return !Read(limit) && eof_; }

 private:
  int fd_;
  std::string buf_;
  bool eof_ = false;
};

class PairConn {
 public:
  explicit PairConn(const Server& srv, Context ctx = Context::Background()) : ctx_(std::move(ctx)) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    server_ = sv[0];
    client_ = sv[1];
    lc_ = LineClient(client_);
    thread_ = std::thread([this, &srv] {
      SocketStream s(server_);
      status_ = srv.Serve(ctx_, s);
      ::close(server_);
      done_ = true;
    });
  }
  ~PairConn() {
    if (client_ >= 0) ::close(client_);
    if (thread_.joinable()) thread_.join();
  }
  LineClient& client() { return lc_; }
  void Send(const std::string& line) { lc_.Send(line); }
  std::optional<std::string> Read(std::chrono::milliseconds l = std::chrono::seconds(20)) { return lc_.Read(l); }
  Json ReadJson() { return lc_.ReadJson(); }
  // Stops sending (the server sees the end of its input) but keeps reading.
  void CloseWrite() { ::shutdown(client_, SHUT_WR); }
  // Leaves entirely.
  void Close() {
    ::close(client_);
    client_ = -1;
  }
  // Waits for Serve to return and gives its result.
  Status Wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }
  int clientFd() const { return client_; }

 private:
  Context ctx_;
  int server_ = -1, client_ = -1;
  LineClient lc_{-1};
  std::thread thread_;
  Status status_;
  bool done_ = false;
};

}  // namespace zorel::mcp::testing
