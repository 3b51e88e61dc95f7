// Shared pieces of the provider tests: a subscription server on 127.0.0.1 and a store in
// a temporary folder.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "provider/store.h"
#include "testing/testing.h"

namespace zorel::provider::testhelp {

class LocalServer {
 public:
  LocalServer() {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    stopping_ = true;
    svr_.stop();
    thread_.join();
  }
  httplib::Server& svr() { return svr_; }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // For handlers that must hold the response back until the test ends.
  bool stopping() const { return stopping_; }
  void WaitForStop(std::chrono::seconds most) const {
    auto until = std::chrono::steady_clock::now() + most;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

struct StoreDir {
  testing::TempDir tmp;
  std::string dir = tmp / "providers";
  std::unique_ptr<Store> store;
  StoreDir() {
    auto s = Store::Open(dir);
    if (s) store = std::move(*s);
  }
  Store& operator*() { return *store; }
  Store* operator->() { return store.get(); }
};

inline const char* kTwoLinks =
    "trojan://pw@192.0.2.1:443?sni=a.example#HK%2001\n"
    "vless://uuid@192.0.2.2:8443?type=ws#JP%2002\n";

}  // namespace zorel::provider::testhelp
