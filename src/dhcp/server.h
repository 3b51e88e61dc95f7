// Our DHCPv4 server for the LAN in gateway mode: hands every device an address from the upper
// middle of the LAN's range and names this computer as its router and DNS server (the LAN's
// real router for devices left out of the gateway). Leases survive restarts in
// gateway-leases.json. It follows RFC 2131 in the subset it needs: it never answers a relay,
// a reply, a packet it cannot read whole, or a REQUEST from a device it has no record of
// (an INIT-REBOOT for another network gets a NAK).
#pragma once

#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "dhcp/message.h"
#include "netif/ipv4.h"

namespace zorel::dhcp {

struct Config {
  std::string Iface;
  IPv4 Self = 0;
  netif::Prefix Prefix;
  Bytes Own;                 // this computer's hardware address; its requests are ignored
  std::vector<IPv4> Avoid;   // never handed out (the LAN's router)
  IPv4 Router = 0;           // given to devices left out of the gateway
  Duration LeaseTime{};      // 0 or less: 20 minutes
  std::string Path;          // gateway-leases.json; empty keeps leases in memory only
  std::function<bool(IPv4, const std::string& mac)> InUse;
  std::function<void()> Refresh;
  // Called after the leases changed (the file is written with each change, before its answer
  // leaves), on the server's one notice thread; changes that come close together are told
  // once. Never called once the server stops.
  std::function<void()> OnChange;
  // Notices come at most this often (a flood of renewals from the LAN costs one notice per
  // period, not a task per packet); 0 or less: 2 seconds.
  Duration TellEvery{};
};

struct Lease {
  std::string MAC;
  IPv4 IP = 0;
  std::string Name;
  SysTime Expires{};
  SysTime First{};
  SysTime Seen{};
  bool Active(SysTime now) const { return now < Expires; }
};

struct Reservation {
  std::string MAC;
  IPv4 IP = 0;  // 0: none
  bool Bypass = false;
};

struct Reply {
  Message msg;
  IPv4 to = 0;
  uint16_t port = 0;
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> New(Config cfg);
  // Stops the writer, saving what is pending first.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Reserve(const std::vector<Reservation>& list);
  std::vector<Lease> Leases();
  std::pair<IPv4, IPv4> Pool() const;
  // A UDP socket on port 67 of the interface.
  Result<int> Listen();
  // Answers requests until ctx ends (no error) or a read fails; closes fd on the way out.
  Status Serve(const Context& ctx, int fd);

  // One request and its answer, if any (what Serve does per datagram).
  std::optional<Reply> handle(const Message& m);
  // Writes the lease file again as the leases stand.
  void Flush();
  // Saves what is pending and stops the writer: OnChange is never called after this returns.
  // Serve does it when its context ends.
  void Stop();
  // Replaces the clock (tests).
  void setClock(std::function<SysTime()> now) { now_ = std::move(now); }
  // The most leases kept (active and remembered): the pool's size plus room for reservations.
  size_t leaseCap() const;

 private:
  explicit Server(Config cfg) : cfg_(std::move(cfg)) {}
  void changed();      // under mu_: writes the change to the file, and has it told
  void writer();       // the notice thread
  std::string leaseFile() const;  // under mu_
  // Writes the lease file as it stood at change `gen`; an older text never replaces a newer one.
  void write(const std::string& text, uint64_t gen);
  bool usable(IPv4 a, const std::string& mac, SysTime now) const;
  IPv4 reserved(const std::string& mac, SysTime now) const;
  IPv4 pick(const std::string& mac, IPv4 requested, SysTime now) const;
  bool prune(SysTime now);
  void cap(SysTime now);
  bool inUse(IPv4 a, const std::string& mac) const { return cfg_.InUse && cfg_.InUse(a, mac); }
  bool bypass(const std::string& mac) const;
  Reply answer(const Message& req, uint8_t type, IPv4 addr) const;

  struct Offered {
    IPv4 ip = 0;
    SysTime until{};
  };

  Config cfg_;
  std::function<SysTime()> now_ = [] { return std::chrono::system_clock::now(); };
  mutable std::mutex mu_;
  std::map<std::string, Lease> leases_;
  std::map<std::string, Offered> offers_;
  std::map<IPv4, SysTime> declined_;
  std::map<std::string, Reservation> fixed_;
  std::map<IPv4, std::string> kept_;

  // The notices: one thread tells of changes, coalesced.
  std::condition_variable cv_;
  bool dirty_ = false;     // under mu_: changes not yet told
  uint64_t gen_ = 0;       // under mu_: counts the changes
  bool stopping_ = false;  // under mu_
  std::mutex writeMu_;     // one write of the file at a time
  uint64_t written_ = 0;   // under writeMu_: the change the file on disk shows
  std::thread writer_;
};

// Pool bounds for a prefix (first, last).
std::pair<IPv4, IPv4> PoolOf(const netif::Prefix& p);

// A UDP socket on the port of one interface, with SO_REUSEADDR, SO_REUSEPORT and SO_BROADCAST
// set and bound to the device. SO_REUSEPORT lets only sockets of the same user share the port,
// and SO_REUSEADDR alone already lets any socket that sets it bind a UDP port beside ours.
Result<int> listen(const std::string& iface, int port);

// Sends one message to addr:port through fd.
Status sendTo(int fd, const Message& m, IPv4 addr, uint16_t port);

}  // namespace zorel::dhcp
