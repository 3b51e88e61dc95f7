// The stand-in's REST controller server, on a TCP address or a unix socket, served by
// cpp-httplib: keep-alive, Content-Length bodies, and chunked streams for the log and
// traffic feeds. Every connection has a thread of its own, so that long streams never
// hold back other requests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace httplib {
class Server;
}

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

// A stream writes one piece at a time; write returns false once the peer is gone. An empty
// piece writes nothing and only asks whether the peer is still there.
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
  // Serves host:port (an empty host: every IPv4 address). Errors read like
  // "listen tcp 127.0.0.1:9090: bind: address already in use".
  static zorel::Result<std::unique_ptr<HttpServer>> TCP(const std::string& host, int port, Handler h);
  // Serves a unix socket at path (an old file there is removed first; the socket is 0600).
  static zorel::Result<std::unique_ptr<HttpServer>> Unix(const std::string& path, Handler h);
  ~HttpServer();
  void Stop();

 private:
  HttpServer(bool unixSocket, Handler h);
  void serve(const Handler& h, bool unixSocket);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

std::string PercentDecode(std::string_view s, bool plusIsSpace);

}  // namespace standin
