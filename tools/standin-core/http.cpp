#include "http.h"

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "base/format.h"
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

// One thread per connection (the controller's streams stay open for as long as Zorel runs);
// shutdown waits a bounded time for the running ones.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      running_++;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      running_--;
      cv_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(2), [&] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

Request FromHttplib(const httplib::Request& q, bool unixSocket) {
  Request req;
  req.unixSocket = unixSocket;
  req.method = q.method;
  req.target = q.target;
  req.body = q.body;
  for (const auto& [k, v] : q.headers) req.headers[zorel::AsciiLower(k)] = v;
  // the raw target, so that an escaped "/" inside a name stays inside its segment
  std::string path = req.target, query;
  if (auto at = path.find('?'); at != std::string::npos) {
    query = path.substr(at + 1);
    path = path.substr(0, at);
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
  return req;
}

void ToHttplib(Response res, httplib::Response& r) {
  r.status = res.status;
  if (res.stream) {
    auto stream = std::make_shared<StreamFn>(std::move(res.stream));
    r.set_chunked_content_provider(res.contentType, [stream](size_t, httplib::DataSink& sink) {
      (*stream)([&sink](const std::string& piece) {
        if (piece.empty()) return sink.is_writable();
        return sink.write(piece.data(), piece.size());
      });
      sink.done();
      return true;
    });
    return;
  }
  if (res.status == 204) {
    r.body.clear();
    return;
  }
  r.set_content(res.body, res.contentType);
}

}  // namespace

HttpServer::HttpServer(bool, Handler) : server_(std::make_unique<httplib::Server>()) {}

void HttpServer::serve(const Handler& h, bool unixSocket) {
  server_->new_task_queue = [] { return new ThreadPerConnection(); };
  server_->set_keep_alive_max_count(1000);
  // The server library waits for a kept-alive connection's next request by polling it every
  // few milliseconds; kept longer than a burst of requests, the idle connections of a client
  // that polls every few seconds would make the stand-in look busy while it answers nothing.
  server_->set_keep_alive_timeout(1);
  server_->set_payload_max_length(16 << 20);
  auto answer = [h, unixSocket](const httplib::Request& q, httplib::Response& r) {
    Response res;
    try {
      h(FromHttplib(q, unixSocket), res);
    } catch (const std::exception&) {
      res = Response{};
      res.status = 500;
      res.body = "{\"message\":\"internal error\"}";
    }
    ToHttplib(std::move(res), r);
    return httplib::Server::HandlerResponse::Handled;
  };
  // No routes are registered (the library matches routes with the standard regular expressions). A request without
  // a body is answered before routing; the library would wait for the end of the stream
  // for the body of a PUT or POST that names no length. One with a body reaches the error
  // handler as a 404 once the body is read, and is answered there.
  server_->set_pre_routing_handler([answer](const httplib::Request& q, httplib::Response& r) {
    bool bodyMethod = q.method == "POST" || q.method == "PUT" || q.method == "PATCH" || q.method == "DELETE" ||
                      q.method == "PRI";
    if (bodyMethod && (q.has_header("Content-Length") || q.has_header("Transfer-Encoding")))
      return httplib::Server::HandlerResponse::Unhandled;
    return answer(q, r);
  });
  server_->set_error_handler(httplib::Server::HandlerWithResponse(
      [answer](const httplib::Request& q, httplib::Response& r) {
        if (r.status != 404) return httplib::Server::HandlerResponse::Unhandled;  // not read whole
        return answer(q, r);
      }));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

zorel::Result<std::unique_ptr<HttpServer>> HttpServer::TCP(const std::string& host, int port, Handler h) {
  std::unique_ptr<HttpServer> s(new HttpServer(false, h));
  if (!s->server_->bind_to_port(host.empty() ? "0.0.0.0" : host, port)) {
    // the library says only that it failed: the socket helper gives the reason
    auto fd = ListenTCP(host, port);
    if (!fd) return std::unexpected(fd.error());
    ::close(*fd);
    return zorel::Fail(zorel::Sprintf("listen tcp %s:%d: bind failed", host, port));
  }
  s->serve(h, false);
  return s;
}

zorel::Result<std::unique_ptr<HttpServer>> HttpServer::Unix(const std::string& path, Handler h) {
  std::unique_ptr<HttpServer> s(new HttpServer(true, h));
  ::unlink(path.c_str());
  s->server_->set_address_family(AF_UNIX);
  if (!s->server_->bind_to_port(path, 80)) {
    auto fd = ListenUnix(path);
    if (!fd) return std::unexpected(fd.error());
    ::close(*fd);
    ::unlink(path.c_str());
    return zorel::Fail("listen unix " + path + ": bind failed");
  }
  ::chmod(path.c_str(), 0600);
  s->serve(h, true);
  return s;
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace standin
