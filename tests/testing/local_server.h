// An HTTP server on 127.0.0.1 with a thread of its own, for the length of a test. Tests that
// include this link httplib themselves.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace zorel::testing {

class LocalServer {
 public:
  // routes adds the handlers before the server starts; handlers may also be added later
  // through srv(), before the first request that needs them.
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes = {}) {
    if (routes) routes(srv_);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    stopping_ = true;
    srv_.stop();
    thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& srv() { return srv_; }
  int port() const { return port_; }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // For handlers that must hold the response back until the test ends.
  bool stopping() const { return stopping_; }
  void WaitForStop(std::chrono::seconds most) const {
    auto until = std::chrono::steady_clock::now() + most;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace zorel::testing
