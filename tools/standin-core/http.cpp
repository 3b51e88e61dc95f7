#include "http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/http_status.h"
#include "base/strings.h"
#include "net.h"

namespace standin {

std::string PercentDecode(std::string_view s, bool plusIsSpace) {
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

bool PeerGone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Reads until the buffer holds the end of the headers; false when the peer is gone.
bool ReadHead(int fd, std::string& buf, size_t* headEnd) {
  for (;;) {
    auto p = buf.find("\r\n\r\n");
    if (p != std::string::npos) {
      *headEnd = p + 4;
      return true;
    }
    if (buf.size() > (64 << 10)) return false;
    char tmp[8192];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
}

}  // namespace

HttpServer::HttpServer(int fd, bool unixSocket, Handler h) : fd_(fd), unix_(unixSocket), handler_(std::move(h)) {
  thread_ = std::thread([this] { Accept(); });
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  if (stopped_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void HttpServer::Accept() {
  while (!stopped_) {
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopped_) return;
      ::usleep(10000);
      continue;
    }
    // the handler and flags outlive the server in practice (the process owns them)
    Handler h = handler_;
    bool isUnix = unix_;
    std::thread([conn, h, isUnix] {
      std::string buf;
      for (;;) {
        size_t headEnd = 0;
        if (!ReadHead(conn, buf, &headEnd)) break;
        std::string head = buf.substr(0, headEnd - 4);
        buf.erase(0, headEnd);
        Request req;
        req.unixSocket = isUnix;
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) break;
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
          size_t e = head.find("\r\n", pos);
          if (e == std::string::npos) e = head.size();
          std::string line = head.substr(pos, e - pos);
          auto colon = line.find(':');
          if (colon != std::string::npos) req.headers[zorel::AsciiLower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
          pos = e + 2;
        }
        size_t length = 0;
        if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
          if (it->second.empty() || it->second.size() > 9 ||
              it->second.find_first_not_of("0123456789") != std::string::npos)
            break;
          length = std::stoul(it->second);
        }
        if (length > (16 << 20)) break;
        while (buf.size() < length) {
          char tmp[8192];
          ssize_t n = ::recv(conn, tmp, sizeof tmp, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          buf.append(tmp, static_cast<size_t>(n));
        }
        if (buf.size() < length) break;
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        std::string path = req.target, query;
        if (auto q = path.find('?'); q != std::string::npos) {
          query = path.substr(q + 1);
          path = path.substr(0, q);
        }
        size_t i = 0;
        while (i < path.size()) {
          size_t j = path.find('/', i);
          if (j == std::string::npos) j = path.size();
          if (j > i) req.segments.push_back(PercentDecode(std::string_view(path).substr(i, j - i), false));
          i = j + 1;
        }
        i = 0;
        while (i < query.size()) {
          size_t j = query.find('&', i);
          if (j == std::string::npos) j = query.size();
          std::string kv = query.substr(i, j - i);
          auto eq = kv.find('=');
          if (!kv.empty())
            req.query[PercentDecode(kv.substr(0, eq), true)] =
                eq == std::string::npos ? "" : PercentDecode(kv.substr(eq + 1), true);
          i = j + 1;
        }
        Response res;
        try {
          h(req, res);
        } catch (const std::exception& e) {
          res = Response{};
          res.status = 500;
          res.body = std::string("{\"message\":\"internal error\"}");
        }
        bool close = zorel::AsciiLower(req.headers["connection"]) == "close";
        std::string reason(zorel::HttpStatusText(res.status));
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + (reason.empty() ? "Unknown" : reason) + "\r\n";
        if (res.stream) {
          out += "Content-Type: " + res.contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n";
          if (!WriteAll(conn, out)) break;
          res.stream([conn](const std::string& piece) {
            if (piece.empty()) return !PeerGone(conn);
            char size[32];
            snprintf(size, sizeof size, "%zx\r\n", piece.size());
            return WriteAll(conn, std::string(size) + piece + "\r\n");
          });
          WriteAll(conn, std::string("0\r\n\r\n"));
          break;
        }
        if (res.status != 204) {
          out += "Content-Type: " + res.contentType + "\r\n";
          out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
        }
        out += close ? "Connection: close\r\n\r\n" : "\r\n";
        if (res.status != 204) out += res.body;
        if (!WriteAll(conn, out) || close) break;
      }
      ::close(conn);
    }).detach();
  }
}

}  // namespace standin
