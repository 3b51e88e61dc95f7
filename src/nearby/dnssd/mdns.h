// Finding nearby devices with multicast DNS service discovery under "_zorel._tcp.local.": the
// LAN interfaces that count, a responder that announces this device, and a browse that asks
// the LAN for a while and returns the devices that answered completely.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "nearby/dnssd/dns.h"
#include "nearby/exchange.h"

namespace zorel::nearby::dnssd {

inline constexpr std::string_view kService = "_zorel._tcp.local.";
inline constexpr uint32_t kGroup = 0xe00000fb;  // 224.0.0.251
inline constexpr uint16_t kPort = 5353;

struct Iface {
  int index = 0;
  std::string name;
  std::vector<uint32_t> IPs;  // private IPv4 addresses, host order; never empty
};

// Up, multicast, neither loopback nor point-to-point, with at least one private IPv4 address.
std::vector<Iface> Interfaces();
std::string IPText(uint32_t ip);

// The device a TXT record describes (id, name, kind, ver), checked like any record from the
// network; none when it lacks an id or a usable name.
std::optional<Device> FromTXT(const std::vector<std::string>& txt);

// The responder: answers the service, instance and host queries for this device on the LAN
// interfaces, and announces itself when it starts.
class Advertiser {
 public:
  Advertiser() = default;
  ~Advertiser() { Stop(); }
  // Replaces the announcement; with no LAN address nothing is announced and no error given.
  Status Advertise(int port, const Device& self);
  void Stop();

 private:
  struct Running;
  std::mutex mu_;
  std::shared_ptr<Running> run_;
};

// The devices that answered within d (or until ctx ends), without this device's own id, each
// with Addr set to ip:port of its exchange server.
std::vector<Device> Browse(const Context& ctx, const std::string& selfID, Duration d);

// The part of Browse that learns from records, open for tests.
class Browser {
 public:
  explicit Browser(std::string self) : self_(std::move(self)) {}
  void take(const std::vector<Record>& records);
  std::vector<Question> missing();
  std::vector<Device> found();

 private:
  struct Instance {
    std::string host;
    int port = 0;
    std::vector<std::string> txt;
    bool seenTxt = false;
  };
  std::string self_;
  std::mutex mu_;
  std::map<std::string, Instance> inst_;
  std::map<std::string, uint32_t> addrs_;
  std::vector<std::string> order_;
};

// A reply to a query for the given device, or none when the query asks nothing of it.
std::optional<Message> Answer(const Message& query, const std::string& id, const Device& self, int port,
                              const std::vector<uint32_t>& addrs);

}  // namespace zorel::nearby::dnssd
