// Records of the LAN devices that use this computer as their gateway, kept in
// gateway-devices.json: address, hardware address, name, how each came (our lease or set up
// by hand), when it was last seen and its recent comings and goings.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "dhcp/server.h"
#include "gateway/lan.h"

namespace zorel::gateway {

struct DeviceEvent {
  SysTime At{};
  std::string Kind;  // "on" or "off"
  std::string Note;  // "first" on a record's first "on"
};

struct deviceRec {
  std::string IP;
  std::string MAC;
  std::string Name;
  std::string Via;  // "auto" or "manual"
  SysTime Seen{};
  bool Online = false;
  std::vector<DeviceEvent> Events;  // newest first, at most 30
};

// What a connection of the monitor adds to a device's view.
struct ConnFact {
  std::string Source;
  bool Active = false;
  int64_t Down = 0;
  int64_t Up = 0;
};

struct DeviceView {
  std::string IP, MAC, Name, Via;
  bool Online = false;
  int Conns = 0;
  int64_t Down = 0, Up = 0;
  SysTime Seen{};
  std::vector<DeviceEvent> Events;
  std::string Route, RouteName;
  bool Bypass = false, Away = false;
  std::string Note;
};
Json ToJson(const DeviceView& v);

class devices {
 public:
  static constexpr size_t kMaxRecords = 1024;
  explicit devices(std::string path) : path_(std::move(path)) {}
  void update(SysTime now, const std::vector<std::string>& sources, const Neighbours& neigh,
              const std::vector<dhcp::Lease>& leases);
  std::vector<DeviceView> view(const std::vector<ConnFact>& conns);

 private:
  void load();
  void save(SysTime now);
  std::string path_;
  std::mutex mu_;
  std::map<std::string, deviceRec> byIP_;
  bool loaded_ = false, dirty_ = false;
  SysTime saved_{};
};

int compareIP(const std::string& a, const std::string& b);

}  // namespace zorel::gateway
