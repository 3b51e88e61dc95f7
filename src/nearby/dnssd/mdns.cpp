/*
 * Announces this device on the local network over multicast DNS and finds others that do the same.
 * The advertiser runs one thread that answers queries on port 5353 with the addresses of the
 * interface they arrived on. Browsing runs a querying thread and its readers for each interface
 * until the time is up. The readers feed one shared Browser, which collects pieces of each device
 * in whatever order they come, tells the queriers what is still lacking and finally joins the
 * pieces into devices.
 */
#include "nearby/dnssd/mdns.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/log.h"
#include "base/strings.h"
#include "nearby/link.h"

namespace zorel::nearby::dnssd {

namespace {

// These two limits bound what Browser keeps, since any host on the network can send it new names.
constexpr size_t kMaxInstances = 64;
constexpr size_t kMaxHosts = 256;

bool Private(uint32_t ip) {
  return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1) || (ip >> 16) == ((192u << 8) | 168);
}

std::string Lower(std::string_view s) { return AsciiLower(s); }

std::string InstanceName(const std::string& id) { return id + "." + std::string(kService); }
std::string HostName(const std::string& id) { return "zorel-" + id + ".local."; }

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualFoldAscii(s.substr(s.size() - suffix.size()), suffix);
}

sockaddr_in Addr(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

// A socket on port 5353 shared with other responders, in the group on each interface.
int GroupSocket(const std::vector<Iface>& ifs) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Address and port reuse let this bind beside another responder that shares the port. Turning
  // IP_MULTICAST_ALL off limits delivery to groups joined on this very socket, and IP_PKTINFO
  // supplies the interface index that Receive reports.
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  int ttl = 255;
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  // Binding to any address lets the socket hear both the group's traffic and queries sent directly
  // to this host.
  sockaddr_in a = Addr(INADDR_ANY, kPort);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // An interface that refuses the join is passed over; the socket is given up only when none
  // accepted.
  int joined = 0;
  for (const auto& i : ifs) {
    ip_mreqn m{};
    m.imr_multiaddr.s_addr = htonl(kGroup);
    m.imr_ifindex = i.index;
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) joined++;
  }
  if (joined == 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendTo(int fd, const std::string& data, uint32_t ip, uint16_t port, int ifindex) {
  // The chosen multicast interface stays set on the socket, so an index of 0 sends through
  // whichever was set before. The outcome of the send is ignored; a lost datagram is not retried
  // here.
  if (ifindex > 0) {
    ip_mreqn m{};
    m.imr_ifindex = ifindex;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m);
  }
  sockaddr_in to = Addr(ip, port);
  (void)::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// One datagram with its sender and the interface it came in on; false when nothing came within
// the wait.
bool Receive(int fd, int waitMs, std::string* data, sockaddr_in* from, int* ifindex) {
  // A true result may come with empty data, after a failed, empty or truncated read, so callers
  // must test both. On false, data still holds the previous datagram.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  // The spare byte lets a datagram of 9001 bytes arrive whole, to be refused by Parse; anything
  // longer is marked truncated and dropped below.
  char buf[kMaxPacket + 1];
  char ctl[256];
  iovec iov{buf, sizeof buf};
  msghdr h{};
  h.msg_name = from;
  h.msg_namelen = sizeof *from;
  h.msg_iov = &iov;
  h.msg_iovlen = 1;
  h.msg_control = ctl;
  h.msg_controllen = sizeof ctl;
  // Poll can report a datagram that is gone by the time it is read, so the read itself must not
  // block.
  ssize_t n = ::recvmsg(fd, &h, MSG_DONTWAIT);
  if (n <= 0 || (h.msg_flags & MSG_TRUNC)) {
    data->clear();
    return true;
  }
  *ifindex = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
      *ifindex = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
  data->assign(buf, static_cast<size_t>(n));
  return true;
}

std::vector<std::string> TxtOf(const Device& d) {
  // The keys must match those FromTXT reads. Each string, key included, has to fit in 255 bytes or
  // Pack refuses the whole message: "name=" leaves 250 for the name.
  return {"id=" + d.ID, "name=" + d.Name, "kind=" + d.Kind, "ver=" + d.Version};
}

}  // namespace

std::string IPText(uint32_t ip) {
  in_addr a{htonl(ip)};
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::vector<Iface> Interfaces() {
  std::vector<Iface> out;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return out;
  // The system lists one entry per address, so entries with the same interface name are gathered
  // into one Iface.
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    unsigned f = i->ifa_flags;
    if (!(f & IFF_UP) || !(f & IFF_MULTICAST) || (f & IFF_LOOPBACK) || (f & IFF_POINTOPOINT)) continue;
    uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (!Private(ip)) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const Iface& x) { return x.name == i->ifa_name; });
    if (it == out.end()) {
      out.push_back({static_cast<int>(::if_nametoindex(i->ifa_name)), i->ifa_name, {}});
      // The push may have moved the vector's storage, so the iterator is taken again.
      it = out.end() - 1;
    }
    it->IPs.push_back(ip);
  }
  ::freeifaddrs(all);
  // if_nametoindex gives 0 when the interface has vanished since it was listed.
  std::erase_if(out, [](const Iface& x) { return x.index <= 0 || x.IPs.empty(); });
  return out;
}

std::optional<Device> FromTXT(const std::vector<std::string>& txt) {
  Device d;
  for (const auto& s : txt) {
    // Splits at the first equals sign, so "name=a=b" gives the value "a=b"; without one the value
    // is empty. Unknown keys are ignored, and a repeated key keeps its last value.
    size_t eq = s.find('=');
    std::string key = s.substr(0, eq);
    std::string val = eq == std::string::npos ? "" : s.substr(eq + 1);
    if (key == "id") d.ID = val;
    else if (key == "name") d.Name = val;
    else if (key == "kind") d.Kind = val;
    else if (key == "ver") d.Version = val;
  }
  // Values are taken as sent, but none that could drive a terminal or a label astray.
  for (const std::string* v : {&d.ID, &d.Name, &d.Kind, &d.Version})
    for (unsigned char c : *v)
      if (c < 0x20 || c == 0x7f) return std::nullopt;
  return d;
}

std::optional<Message> Answer(const Message& q, const std::string& id, const Device& self, int port,
                              const std::vector<uint32_t>& addrs) {
  if (q.flags & 0x8000) return std::nullopt;  // an answer, not a query
  std::string inst = InstanceName(id), host = HostName(id);
  // Every device of the service shares this PTR name, so it goes without the flush bit. The
  // records below belong to one device alone and carry it, telling receivers to replace what they
  // had cached.
  Record ptr{.name = std::string(kService), .type = kPTR, .ttl = 4500, .target = inst};
  Record srv{.name = inst, .type = kSRV, .cls = kClassIN | kFlushBit, .ttl = 120, .target = host,
             .port = static_cast<uint16_t>(port)};
  Record txt{.name = inst, .type = kTXT, .cls = kClassIN | kFlushBit, .ttl = 4500, .txt = TxtOf(self)};
  std::vector<Record> as;
  for (uint32_t ip : addrs) as.push_back({.name = host, .type = kA, .cls = kClassIN | kFlushBit, .ttl = 120, .a = ip});
  Message m;
  m.id = q.id;
  m.flags = 0x8400;
  bool any = false, wantSrv = false, wantTxt = false, wantA = false;
  // A question for the service brings the PTR as the answer and SRV, TXT and A as additional
  // records, sparing the asker more queries. One for the instance's SRV adds just the addresses.
  // Questions about other names add nothing, and if none match there is no reply.
  for (const auto& qu : q.questions) {
    bool anyType = qu.type == kANY;
    if (SameName(qu.name, kService) && (qu.type == kPTR || anyType)) {
      any = wantSrv = wantTxt = wantA = true;
      m.answers.push_back(ptr);
    } else if (SameName(qu.name, inst)) {
      if (qu.type == kSRV || anyType) {
        m.answers.push_back(srv);
        any = wantA = true;
      }
      if (qu.type == kTXT || anyType) {
        m.answers.push_back(txt);
        any = true;
      }
    } else if (SameName(qu.name, host) && (qu.type == kA || anyType)) {
      for (auto& a : as) m.answers.push_back(a);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  // Keeps a record already given as an answer from being repeated in the additional section.
  auto has = [&](uint16_t t) {
    return std::any_of(m.answers.begin(), m.answers.end(), [&](const Record& r) { return r.type == t; });
  };
  if (wantSrv && !has(kSRV)) m.additional.push_back(srv);
  if (wantTxt && !has(kTXT)) m.additional.push_back(txt);
  if (wantA && !has(kA))
    for (auto& a : as) m.additional.push_back(a);
  return m;
}

// ---- the responder ----

struct Advertiser::Running {
  // Set by Stop and polled by the thread between receives.
  std::atomic<bool> stop{false};
  std::thread thread;
  int fd = -1;
};

Status Advertiser::Advertise(int port, const Device& self) {
  // The former responder is fully stopped first, so calling this again replaces the announced port
  // and device.
  Stop();
  auto ifs = Interfaces();
  // Having no usable interface counts as success, but no responder is started. The list is taken
  // once and stays fixed for this run.
  if (ifs.empty()) return Ok();
  if (self.ID.empty()) return Fail("nearby: announce: no device id");
  int fd = GroupSocket(ifs);
  if (fd < 0) return Fail(Error::FromErrno("nearby: announce: udp 5353"));
  auto run = std::make_shared<Running>();
  run->fd = fd;
  std::string id = self.ID;
  // The thread copies what it needs and shares ownership of run, so nothing in it depends on the
  // Advertiser object.
  run->thread = std::thread([run, ifs, self, port, id] {
    auto addrsOf = [&](int index) -> std::vector<uint32_t> {
      for (const auto& i : ifs)
        if (i.index == index) return i.IPs;
      return {};
    };
    // Tell the LAN at once.
    Message hello;
    // The greeting is produced as the reply to an invented service query, so it carries the same
    // records as a real reply.
    hello.questions.push_back({.name = std::string(kService), .type = kPTR});
    for (const auto& i : ifs)
      if (auto m = Answer(hello, id, self, port, i.IPs)) {
        m->id = 0;
        if (auto b = Pack(*m)) SendTo(run->fd, *b, kGroup, kPort, i.index);
      }
    std::string data;
    sockaddr_in from{};
    int ifindex = 0;
    while (!run->stop.load()) {
      // The 200 ms wait bounds how long Stop can be held up by an idle socket.
      if (!Receive(run->fd, 200, &data, &from, &ifindex) || data.empty()) continue;
      auto q = Parse(data);
      if (!q) continue;
      auto addrs = addrsOf(ifindex);
      // A query from an interface outside the list has no addresses to offer and is ignored.
      if (addrs.empty()) continue;
      auto m = Answer(*q, id, self, port, addrs);
      if (!m) continue;
      uint16_t srcPort = ntohs(from.sin_port);
      // A source port other than 5353 marks a simple resolver that listens only for a direct
      // reply, with its own id and questions. Full multicast DNS peers get id 0 and a group reply,
      // unless any question carries the unicast bit.
      bool direct = srcPort != kPort ||
                    std::any_of(q->questions.begin(), q->questions.end(), [](const Question& x) { return x.cls & kUnicastBit; });
      if (srcPort != kPort) {
        m->questions = q->questions;  // a one-shot querier wants its questions back
      } else {
        m->id = 0;
      }
      auto b = Pack(*m);
      if (!b) continue;
      if (direct)
        SendTo(run->fd, *b, ntohl(from.sin_addr.s_addr), srcPort, 0);
      else
        SendTo(run->fd, *b, kGroup, kPort, ifindex);
    }
  });
  std::lock_guard lock(mu_);
  run_ = run;
  return Ok();
}

void Advertiser::Stop() {
  std::shared_ptr<Running> run;
  {
    std::lock_guard lock(mu_);
    // Swapping under the lock gives the run to one caller; a second call finds nothing and
    // returns. Joining happens outside the lock, and the socket is closed only afterwards, so the
    // thread cannot use a closed descriptor.
    run.swap(run_);
  }
  if (!run) return;
  run->stop = true;
  if (run->thread.joinable()) run->thread.join();
  ::close(run->fd);
}

// ---- browsing ----

void Browser::take(const std::vector<Record>& records) {
  // Reader threads for all interfaces call this at once. Pieces are stored separately because an
  // address may arrive before the SRV that names its host.
  std::lock_guard lock(mu_);
  auto instance = [&](const std::string& name) -> Instance* {
    auto it = inst_.find(name);
    if (it != inst_.end()) return &it->second;
    // At the limit new instances are refused, while known ones are still updated.
    if (inst_.size() >= kMaxInstances) return nullptr;
    order_.push_back(name);
    return &inst_[name];
  };
  for (const auto& r : records) {
    // Removes the flush bit, so 0x8001 compares as class 1.
    uint16_t cls = r.cls & 0x7fff;
    if (cls != kClassIN) continue;
    if (r.type == kA) {
      if (!Local(IPText(r.a))) continue;
      std::string owner = Lower(r.name);
      // One address is kept for each host and the latest wins; a full map still accepts updates
      // for known hosts.
      if (addrs_.contains(owner) || addrs_.size() < kMaxHosts) addrs_[owner] = r.a;
    } else if (r.type == kPTR && SameName(r.name, kService)) {
      std::string target = Lower(r.target);
      // A PTR merely creates the entry, which makes missing ask for its SRV and TXT.
      if (EndsWithFold(target, "." + std::string(kService))) instance(target);
    } else if (r.type == kSRV && EndsWithFold(r.name, "." + std::string(kService))) {
      if (auto* i = instance(Lower(r.name))) {
        i->host = r.target;
        i->port = r.port;
      }
    } else if (r.type == kTXT && EndsWithFold(r.name, "." + std::string(kService))) {
      if (auto* i = instance(Lower(r.name))) {
        i->txt = r.txt;
        i->seenTxt = true;
      }
    }
  }
}

std::vector<Question> Browser::missing() {
  std::lock_guard lock(mu_);
  std::vector<Question> out;
  for (const auto& [name, i] : inst_) {
    // The address can be asked for only once the SRV has named the host. Until both SRV and TXT
    // are there, both are requested again.
    if (!i.host.empty() && i.seenTxt) {
      if (!addrs_.contains(Lower(i.host))) out.push_back({.name = i.host, .type = kA, .cls = kClassIN | kUnicastBit});
    } else {
      out.push_back({.name = name, .type = kSRV, .cls = kClassIN | kUnicastBit});
      out.push_back({.name = name, .type = kTXT, .cls = kClassIN | kUnicastBit});
    }
    // Checked after each instance, so 31 questions can still grow to 33, well within the 64 that
    // Parse accepts.
    if (out.size() >= 32) break;
  }
  return out;
}

std::vector<Device> Browser::found() {
  std::lock_guard lock(mu_);
  std::vector<Device> out;
  for (const auto& name : order_) {
    const Instance& i = inst_[name];
    auto addr = addrs_.find(Lower(i.host));
    auto d = FromTXT(i.txt);
    // Leaves out incomplete devices and this one itself.
    if (!d || d->ID.empty() || d->ID == self_ || d->Name.empty() || i.port == 0 || addr == addrs_.end()) continue;
    d->Addr = HostPort(IPText(addr->second), i.port);
    // Two instances with the same ID become one device: the later-seen one replaces the earlier
    // but keeps its place in the list.
    auto same = std::find_if(out.begin(), out.end(), [&](const Device& x) { return x.ID == d->ID; });
    if (same != out.end())
      *same = *d;
    else
      out.push_back(*d);
  }
  return out;
}

std::vector<Device> Browse(const Context& parent, const std::string& selfID, Duration d) {
  auto ifs = Interfaces();
  if (ifs.empty()) return {};
  // Blocks until d has passed or the parent is cancelled, even if devices were found earlier.
  Context ctx = Context::WithTimeout(parent, d);
  Browser b(selfID);
  std::vector<std::thread> tasks;
  for (const auto& i : ifs) {
    tasks.emplace_back([&b, &ctx, i] {
      int q = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (q < 0) return;
      // Port 0 takes a free port, so queries do not come from 5353 and a responder like the one
      // above replies directly to this socket.
      sockaddr_in a = Addr(i.IPs[0], 0);
      if (::bind(q, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(q);
        return;
      }
      ip_mreqn m{};
      m.imr_ifindex = i.index;
      ::setsockopt(q, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m);
      int ttl = 255;
      ::setsockopt(q, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
      int one = 1;
      ::setsockopt(q, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
      int g = GroupSocket({i});  // may fail: then only the direct answers are heard
      auto reader = [&b, &ctx](int fd) {
        std::string data;
        sockaddr_in from{};
        int ifindex = 0;
        while (!ctx.Done()) {
          if (!Receive(fd, 100, &data, &from, &ifindex) || data.empty()) continue;
          auto msg = Parse(data);
          if (!msg) continue;
          // All three sections are merged, since the SRV, TXT and addresses usually come as
          // additional records to a PTR answer.
          std::vector<Record> all = msg->answers;
          all.insert(all.end(), msg->authority.begin(), msg->authority.end());
          all.insert(all.end(), msg->additional.begin(), msg->additional.end());
          b.take(all);
        }
      };
      // The readers start before the first query goes out.
      std::thread r1(reader, q), r2;
      if (g >= 0) r2 = std::thread(reader, g);
      for (int tick = 0; !ctx.Done(); tick++) {
        // The service is asked for in rounds 0, 3, 6 and so on, about every 1.2 s, which makes up
        // for lost datagrams; missing pieces are requested in each round, 400 ms apart.
        if (tick % 3 == 0) {
          Message ptr;
          ptr.questions.push_back({.name = std::string(kService), .type = kPTR, .cls = kClassIN | kUnicastBit});
          if (auto p = Pack(ptr)) SendTo(q, *p, kGroup, kPort, 0);
        }
        Message more;
        more.questions = b.missing();
        if (!more.questions.empty())
          if (auto p = Pack(more)) SendTo(q, *p, kGroup, kPort, 0);
        if (ctx.WaitFor(std::chrono::milliseconds(400))) break;
      }
      // Both readers must have ended before their sockets are closed.
      r1.join();
      if (r2.joinable()) r2.join();
      ::close(q);
      if (g >= 0) ::close(g);
    });
  }
  // The threads hold references to b and ctx, so all must finish before this function returns.
  for (auto& t : tasks) t.join();
  return b.found();
}

}  // namespace zorel::nearby::dnssd
