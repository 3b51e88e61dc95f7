// A small HTTP/1.1 server for the stand-in's REST controller, on a TCP or unix listening
// socket: one thread per connection, keep-alive, Content-Length bodies, and chunked
// streams for the log and traffic feeds.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace standin {

struct Request {
  std::string method;
  std::string target;                          // as sent: path and query
  std::vector<std::string> segments;           // decoded path segments
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool unixSocket = false;
};

// A stream writes one piece at a time; write returns false once the peer is gone.
using StreamFn = std::function<void(const std::function<bool(const std::string&)>& write)>;

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  StreamFn stream;  // set: the body is streamed (chunked) instead
};

using Handler = std::function<void(const Request&, Response&)>;

class HttpServer {
 public:
  // Takes ownership of a listening socket and serves it on a thread of its own.
  HttpServer(int fd, bool unixSocket, Handler h);
  ~HttpServer();
  void Stop();

 private:
  void Accept();
  int fd_;
  bool unix_;
  Handler handler_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

std::string PercentDecode(std::string_view s, bool plusIsSpace);

}  // namespace standin
