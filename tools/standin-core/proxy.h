// The stand-in's inbound listeners: mixed (HTTP with CONNECT, and SOCKS5), HTTP only and
// SOCKS5 only, forwarding every connection directly and reporting it to the core.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"

namespace standin {

class Core;

class Listener {
 public:
  // name: the inbound name shown with connections; proxy: a fixed target (empty: the rules).
  static zorel::Result<std::unique_ptr<Listener>> Start(Core* core, std::string name, std::string type,
                                                       const std::string& host, int port, std::string proxy);
  ~Listener();
  // What the listener was started with; a reload keeps a listener whose key is unchanged.
  static std::string KeyOf(const std::string& name, const std::string& type, const std::string& host, int port,
                           const std::string& proxy);
  const std::string& Key() const { return key_; }

 private:
  Listener() = default;
  void Accept();
  Core* core_ = nullptr;
  std::string name_, type_, proxy_, key_;
  int fd_ = -1;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace standin
