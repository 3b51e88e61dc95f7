#include "dhcp/server.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"

namespace zorel::dhcp {
namespace {

constexpr Duration kOfferHold = 60s;
constexpr Duration kDeclineHold = 1h;
constexpr Duration kRemember = 30 * 24h;
constexpr size_t kMaxLeaseFile = 4 << 20;

std::string Dotted(IPv4 a) { return netif::IPv4String(a); }

}  // namespace

std::pair<IPv4, IPv4> PoolOf(const netif::Prefix& p) {
  uint32_t size = p.Bits <= 0 ? 0 : uint32_t(1) << (32 - p.Bits);
  uint32_t n = p.Addr & p.Mask();
  uint32_t first = n + uint32_t(uint64_t(size) * 25 / 64);
  uint32_t tail = std::max<uint32_t>(1, uint32_t(uint64_t(size) * 6 / 256));
  uint32_t last = n + size - tail - 1;
  if (last < first) last = first;
  return {first, last};
}

Result<std::unique_ptr<Server>> Server::New(Config cfg) {
  cfg.Prefix = cfg.Prefix.Masked();
  if (!cfg.Prefix.Valid() || cfg.Self == 0 || !cfg.Prefix.Contains(cfg.Self))
    return Fail("dhcp: this computer's address is not on the LAN to serve");
  if (cfg.Prefix.Bits < 16 || cfg.Prefix.Bits > 30) return Fail("dhcp: a LAN of this size is not served");
  if (cfg.LeaseTime <= Duration::zero()) cfg.LeaseTime = 20min;
  std::unique_ptr<Server> s(new Server(std::move(cfg)));
  if (!s->cfg_.Path.empty()) {
    auto text = ReadRegularFile(s->cfg_.Path, kMaxLeaseFile);
    auto j = text ? ParseJson(*text) : Result<Json>(Json());
    SysTime now = s->now_();
    if (j && j->is_array()) {
      for (const auto& x : *j) {
        if (!x.is_object()) continue;
        Lease l;
        l.MAC = GetString(x, "mac");
        auto ip = netif::ParseIPv4(GetString(x, "ip"));
        auto exp = ParseRFC3339(GetString(x, "expires"));
        if (l.MAC.empty() || l.MAC.size() > 17 || !ip || !exp || !s->cfg_.Prefix.Contains(*ip)) continue;
        l.IP = *ip;
        l.Expires = *exp;
        l.Name = SafeName(GetString(x, "name"));
        if (auto t = ParseRFC3339(GetString(x, "first"))) l.First = *t;
        if (auto t = ParseRFC3339(GetString(x, "seen"))) l.Seen = *t;
        if (now - l.Expires >= kRemember) continue;
        s->leases_[l.MAC] = std::move(l);
      }
    }
    s->cap(now);
  }
  s->writer_ = std::thread([w = s.get()] { w->writer(); });
  return s;
}

size_t Server::leaseCap() const {
  auto [first, last] = PoolOf(cfg_.Prefix);
  return size_t(last - first + 1) + 256;
}

std::pair<IPv4, IPv4> Server::Pool() const { return PoolOf(cfg_.Prefix); }

void Server::Reserve(const std::vector<Reservation>& list) {
  std::lock_guard lock(mu_);
  fixed_.clear();
  kept_.clear();
  for (const auto& r : list) {
    if (!r.MAC.empty()) fixed_[r.MAC] = r;
    if (r.IP != 0) kept_[r.IP] = r.MAC;
  }
}

std::vector<Lease> Server::Leases() {
  std::lock_guard lock(mu_);
  std::vector<Lease> out;
  for (const auto& [_, l] : leases_) out.push_back(l);
  std::stable_sort(out.begin(), out.end(), [](const Lease& a, const Lease& b) { return a.IP < b.IP; });
  return out;
}

bool Server::usable(IPv4 a, const std::string& mac, SysTime now) const {
  const auto& p = cfg_.Prefix;
  if (a == 0 || !p.Contains(a)) return false;
  if (a == p.Addr || a == cfg_.Self || a == p.Broadcast()) return false;
  if (std::find(cfg_.Avoid.begin(), cfg_.Avoid.end(), a) != cfg_.Avoid.end()) return false;
  if (auto it = kept_.find(a); it != kept_.end() && !it->second.empty() && it->second != mac) return false;
  if (auto it = declined_.find(a); it != declined_.end() && now < it->second) {
    auto own = leases_.find(mac);
    if (own == leases_.end() || own->second.IP != a || !own->second.Active(now)) return false;
  }
  for (const auto& [m, l] : leases_)
    if (m != mac && l.IP == a && l.Active(now)) return false;
  for (const auto& [m, o] : offers_)
    if (m != mac && o.ip == a && now < o.until) return false;
  return true;
}

IPv4 Server::reserved(const std::string& mac, SysTime now) const {
  auto it = fixed_.find(mac);
  if (it == fixed_.end() || it->second.IP == 0) return 0;
  IPv4 a = it->second.IP;
  if (!usable(a, mac, now) || inUse(a, mac)) return 0;
  return a;
}

IPv4 Server::pick(const std::string& mac, IPv4 requested, SysTime now) const {
  if (IPv4 r = reserved(mac, now)) return r;
  if (auto it = leases_.find(mac); it != leases_.end() && usable(it->second.IP, mac, now)) return it->second.IP;
  auto [first, last] = Pool();
  // A requested address is given where it may be and no host holds it, in the pool or not.
  if (requested != 0 && usable(requested, mac, now) && !inUse(requested, mac)) return requested;
  for (int scan = 0; scan < 2; scan++) {
    for (uint64_t a = first; a <= last; a++) {
      IPv4 ip = IPv4(a);
      if (auto k = kept_.find(ip); k != kept_.end() && k->second != mac) continue;
      if (scan == 0) {
        bool held = false;
        for (const auto& [m, l] : leases_)
          if (m != mac && l.IP == ip) {
            held = true;
            break;
          }
        if (held) continue;
      }
      if (usable(ip, mac, now) && !inUse(ip, mac)) return ip;
    }
  }
  return 0;
}

bool Server::prune(SysTime now) {
  bool changed = false;
  for (auto it = leases_.begin(); it != leases_.end();) {
    if (now - it->second.Expires >= kRemember) {
      it = leases_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  std::erase_if(offers_, [&](const auto& kv) { return now >= kv.second.until; });
  std::erase_if(declined_, [&](const auto& kv) { return now >= kv.second; });
  return changed;
}

// Keeps the lease map bounded: a LAN that sends requests from ever new hardware addresses
// pushes out the remembered leases that ended first, never an active one.
void Server::cap(SysTime now) {
  size_t max = leaseCap();
  while (leases_.size() > max) {
    auto oldest = leases_.end();
    for (auto it = leases_.begin(); it != leases_.end(); ++it)
      if (!it->second.Active(now) && (oldest == leases_.end() || it->second.Expires < oldest->second.Expires))
        oldest = it;
    if (oldest == leases_.end()) break;
    leases_.erase(oldest);
  }
}

bool Server::bypass(const std::string& mac) const {
  auto it = fixed_.find(mac);
  return it != fixed_.end() && it->second.Bypass;
}

Reply Server::answer(const Message& req, uint8_t type, IPv4 addr) const {
  Reply r;
  Message& m = r.msg;
  m.Op = 2;
  m.XID = req.XID;
  m.Flags = req.Flags;
  m.GIAddr = req.GIAddr;
  m.CHAddr = req.CHAddr;
  m.Opts[kOptMessageType] = {type};
  m.Opts[kOptServerID] = U32(cfg_.Self);
  if (type != kNak) {
    bool inform = req.Type() == kInform;
    m.YIAddr = inform ? 0 : addr;
    if (inform) {
      m.CIAddr = req.CIAddr;
    } else {
      uint64_t secs = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(cfg_.LeaseTime).count());
      m.Opts[kOptLeaseTime] = U32(uint32_t(secs));
      m.Opts[kOptRenewal] = U32(uint32_t(secs / 2));
      m.Opts[kOptRebinding] = U32(uint32_t(secs * 7 / 8));
    }
    m.Opts[kOptSubnetMask] = U32(cfg_.Prefix.Mask());
    IPv4 gw = (bypass(MACText(req.CHAddr)) && cfg_.Router != 0) ? cfg_.Router : cfg_.Self;
    m.Opts[kOptRouter] = U32(gw);
    m.Opts[kOptDNS] = U32(gw);
  }
  if (type != kNak && req.CIAddr != 0 && !req.Broadcast()) {
    r.to = req.CIAddr;
  } else {
    r.to = 0xffffffffu;
  }
  r.port = 68;
  return r;
}

std::optional<Reply> Server::handle(const Message& m) {
  if (m.Op != 1 || m.CHAddr.size() != 6) return std::nullopt;
  if (!cfg_.Own.empty() && m.CHAddr == cfg_.Own) return std::nullopt;
  // A relayed request belongs to another network: this LAN's addresses are no answer to it.
  if (m.GIAddr != 0) return std::nullopt;
  uint8_t type = m.Type();
  if ((type == kDiscover || type == kRequest) && cfg_.Refresh) cfg_.Refresh();

  std::lock_guard lock(mu_);
  std::string mac = MACText(m.CHAddr);
  SysTime now = now_();
  bool changed = prune(now);
  std::optional<Reply> out;

  auto forgetOffer = [&]() -> std::optional<Offered> {
    auto it = offers_.find(mac);
    if (it == offers_.end()) return std::nullopt;
    Offered o = it->second;
    offers_.erase(it);
    return o;
  };

  switch (type) {
    case kDiscover: {
      IPv4 ip = pick(mac, m.AddrOpt(kOptRequestedIP), now);
      if (ip == 0) break;
      offers_[mac] = {ip, now + kOfferHold};
      out = answer(m, kOffer, ip);
      break;
    }
    case kRequest: {
      IPv4 sid = m.AddrOpt(kOptServerID);
      if (m.Opts.count(kOptServerID) && sid != cfg_.Self) {
        forgetOffer();
        break;
      }
      IPv4 ip = m.AddrOpt(kOptRequestedIP);
      bool initReboot = ip != 0 && m.Opts.count(kOptServerID) == 0 && m.CIAddr == 0;
      if (ip == 0) ip = m.CIAddr;
      if (ip == 0 || ip == cfg_.Self) break;
      auto lease = leases_.find(mac);
      auto offer = offers_.find(mac);
      bool pending = offer != offers_.end() && offer->second.ip == ip;
      bool record = lease != leases_.end() || offer != offers_.end() || fixed_.count(mac);
      // A client that rebooted on another network learns at once that its address is wrong.
      if (initReboot && !cfg_.Prefix.Contains(ip)) {
        out = answer(m, kNak, 0);
        break;
      }
      // A device we never offered, leased or reserved anything to is another server's.
      if (!record) break;
      IPv4 res = reserved(mac, now);
      if (res != 0 && res != ip) {
        out = answer(m, kNak, 0);
        break;
      }
      if (!usable(ip, mac, now)) {
        out = answer(m, kNak, 0);
        break;
      }
      bool moving = lease == leases_.end() || lease->second.IP != ip;
      if (moving && !pending && inUse(ip, mac)) {
        out = answer(m, kNak, 0);
        break;
      }
      forgetOffer();
      if (lease == leases_.end()) {
        Lease l;
        l.MAC = mac;
        l.First = now;
        lease = leases_.emplace(mac, std::move(l)).first;
      }
      lease->second.IP = ip;
      lease->second.Expires = now + cfg_.LeaseTime;
      lease->second.Seen = now;
      if (std::string name = m.Hostname(); !name.empty()) lease->second.Name = name;
      changed = true;
      cap(now);
      out = answer(m, kAck, ip);
      break;
    }
    case kDecline:
    case kRelease: {
      auto offered = forgetOffer();
      auto lease = leases_.find(mac);
      if (lease != leases_.end() && lease->second.Active(now)) {
        lease->second.Expires = now;
        changed = true;
      }
      if (type == kDecline) {
        IPv4 d = m.AddrOpt(kOptRequestedIP);
        if (d == 0 && lease != leases_.end()) d = lease->second.IP;
        bool ofLease = lease != leases_.end() && d == lease->second.IP;
        if (d != 0 && (ofLease || (offered && offered->ip == d))) {
          declined_[d] = now + kDeclineHold;
          if (ofLease) {
            leases_.erase(lease);
            changed = true;
          }
        }
      }
      break;
    }
    case kInform:
      if (m.CIAddr != 0) out = answer(m, kAck, 0);
      break;
    default:
      break;
  }
  if (changed) this->changed();
  return out;
}

void Server::changed() {
  // The file follows every change before its answer leaves: a crash loses no lease handed out.
  write(leaseFile(), ++gen_);
  dirty_ = true;
  cv_.notify_all();
}

void Server::writer() {
  Duration every = cfg_.TellEvery > Duration::zero() ? cfg_.TellEvery : Duration(std::chrono::seconds(2));
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return dirty_ || stopping_; });
    if (stopping_) return;
    dirty_ = false;
    lock.unlock();
    if (cfg_.OnChange) cfg_.OnChange();
    lock.lock();
    // changes meanwhile are told with the next period's, so a flood costs one notice a period
    cv_.wait_for(lock, every, [&] { return stopping_; });
  }
}

void Server::write(const std::string& text, uint64_t gen) {
  if (cfg_.Path.empty()) return;
  std::lock_guard w(writeMu_);
  if (gen <= written_) return;
  if (WriteFileAtomic(cfg_.Path, text, {.mode = 0600})) written_ = gen;
}

void Server::Flush() {
  // Every change is written as it is made; this writes the leases as they stand again.
  std::unique_lock lock(mu_);
  uint64_t gen = gen_;
  std::string text = leaseFile();
  lock.unlock();
  write(text, gen);
}

void Server::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    cv_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
  std::unique_lock lock(mu_);
  dirty_ = false;
  uint64_t gen = gen_;
  std::string text = leaseFile();
  lock.unlock();
  write(text, gen);
}

Server::~Server() { Stop(); }

std::string Server::leaseFile() const {
  std::vector<const Lease*> all;
  for (const auto& [_, l] : leases_) all.push_back(&l);
  std::stable_sort(all.begin(), all.end(), [](const Lease* a, const Lease* b) { return a->IP < b->IP; });
  Json a = Json::array();
  for (const Lease* l : all) {
    Json o = Json::object();
    o["mac"] = l->MAC;
    o["ip"] = Dotted(l->IP);
    if (!l->Name.empty()) o["name"] = l->Name;
    o["expires"] = FormatRFC3339Nano(l->Expires);
    o["first"] = FormatRFC3339Nano(l->First);
    o["seen"] = FormatRFC3339Nano(l->Seen);
    a.push_back(std::move(o));
  }
  return DumpJson(a, 2) + "\n";
}

Result<int> listen(const std::string& iface, int port) {
  auto fail = [&](const Error& e) { return Fail(Error(Sprintf("dhcp: port %d on %s: %s", port, iface, e.message()), e.sys())); };
  if (iface.empty() || iface.size() >= IFNAMSIZ) return fail(Error("no such network interface"));
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(Error::FromErrno("socket"));
  int one = 1;
  auto opt = [&](int level, int name, const void* v, socklen_t n, const char* what) -> Status {
    if (::setsockopt(fd, level, name, v, n) != 0) return Fail(Error::FromErrno(what));
    return Ok();
  };
  Status st = opt(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one, "setsockopt SO_REUSEADDR");
  if (st) st = opt(SOL_SOCKET, SO_REUSEPORT, &one, sizeof one, "setsockopt SO_REUSEPORT");
  if (st) st = opt(SOL_SOCKET, SO_BROADCAST, &one, sizeof one, "setsockopt SO_BROADCAST");
  if (st) st = opt(SOL_SOCKET, SO_BINDTODEVICE, iface.c_str(), socklen_t(iface.size()), "setsockopt SO_BINDTODEVICE");
  if (st) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) st = Fail(Error::FromErrno("bind"));
  }
  if (!st) {
    ::close(fd);
    return fail(st.error());
  }
  return fd;
}

Status sendTo(int fd, const Message& m, IPv4 addr, uint16_t port) {
  Bytes b = m.Marshal();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  if (::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
    return Fail(Error::FromErrno("sendto"));
  return Ok();
}

Result<int> Server::Listen() {
  if (::if_nametoindex(cfg_.Iface.c_str()) == 0) return Fail(Error::FromErrno("route ip+net: no such network interface"));
  return listen(cfg_.Iface, 67);
}

Status Server::Serve(const Context& ctx, int fd) {
  uint8_t buf[1500];
  Status out = Ok();
  while (!ctx.Done()) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 200);
    if (n < 0) {
      if (errno == EINTR) continue;
      out = Fail(Error::FromErrno("poll"));
      break;
    }
    if (n == 0) continue;
    ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      out = Fail(Error::FromErrno("read"));
      break;
    }
    auto m = Parse(std::span<const uint8_t>(buf, size_t(got)));
    if (!m) continue;
    auto r = handle(*m);
    if (r) (void)sendTo(fd, r->msg, r->to, r->port);
  }
  ::close(fd);
  Stop();
  if (ctx.Done()) return Ok();
  return out;
}

}  // namespace zorel::dhcp
