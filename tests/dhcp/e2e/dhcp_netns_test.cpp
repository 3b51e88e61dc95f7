// Our DHCP server and probe against real DHCP software, in network namespaces the test makes:
// this process's child gets a namespace of its own (the gateway's side), a veth pair joins it
// to a second namespace (a LAN device's side) where udhcpc, dhclient and dnsmasq run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/context.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "dhcp/probe.h"
#include "dhcp/server.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::dhcp {
namespace {

using testing::InNetns;
using testing::Sh;

// The parse result is dereferenced unchecked, so pass only literals that are valid addresses.
IPv4 A(const char* s) { return *netif::ParseIPv4(s); }

// The DHCP programs live in the system folders, which an ordinary user's PATH leaves out.
std::string Tool(const char* prog) {
  // A program found on PATH wins. The two folders are tried only while path is still empty,
  // /usr/sbin first, and an empty result means the program is nowhere.
  std::string path = LookPath(prog);
  for (const char* dir : {"/usr/sbin", "/sbin"}) {
    std::string in = std::string(dir) + "/" + prog;
    if (path.empty() && ::access(in.c_str(), X_OK) == 0) path = in;
  }
  return path;
}
bool Have(const char* prog) { return !Tool(prog).empty(); }

// The LAN of one test: veth-gw0 here (192.168.77.10/24), veth-cl0 in the device's namespace,
// which a sleeping process holds open.
struct Lan {
  // Stays -1 until the sleeper is started. The destructor tests for that, because kill with pid -1
  // would signal every process it may reach.
  int holder = -1;
  // The constructor cannot return an error, so each test checks that this is empty before it uses
  // the LAN.
  std::string err;

  Lan() {
    if (Sh({"ip", "link", "add", "veth-gw0", "type", "veth", "peer", "name", "veth-cl0"}) != 0) {
      err = "ip link add veth";
      return;
    }
    Sh({"ip", "addr", "add", "192.168.77.10/24", "dev", "veth-gw0"});
    Sh({"ip", "link", "set", "veth-gw0", "up"});
    // unshare replaces itself with sleep, so this pid stays the one whose /proc entry names the
    // new namespace. The 60 seconds also bound how long the sleeper can outlive a test that dies
    // before the destructor runs, and how long a test may take.
    holder = testing::Start({"unshare", "-n", "sleep", "60"});
    std::string self = ReadLink("/proc/self/ns/net");
    // The child may not have left our namespace yet. Until it has, its link equals ours and the
    // move below would leave veth-cl0 on this side. An empty link, from a failed read, counts as
    // not ready too. The wait is at most 200 times 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && (ReadLink(Ns()) == self || ReadLink(Ns()).empty()); i++) ::usleep(10000);
    if (Sh({"ip", "link", "set", "veth-cl0", "netns", std::to_string(holder)}) != 0) {
      err = "ip link set netns";
      return;
    }
    // A new namespace starts with its loopback down. From here on veth-cl0 can only be reached
    // from inside, so both commands go through In.
    In({"ip", "link", "set", "lo", "up"});
    In({"ip", "link", "set", "veth-cl0", "up"});
  }
  ~Lan() {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
  }
  // Valid only while the holder runs, since the path goes through its pid.
  std::string Ns() const { return "/proc/" + std::to_string(holder) + "/ns/net"; }
  static std::string ReadLink(const std::string& p) {
    char buf[256];
    // readlink writes no terminating NUL, so the string is built from the returned length. Two
    // processes share a network namespace exactly when these link texts are equal.
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  std::vector<std::string> Wrap(std::vector<std::string> argv) const {
    // The "--" ends nsenter's own options, so flags such as -i reach the wrapped program.
    std::vector<std::string> out{"nsenter", "--net=" + Ns(), "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }
  int In(std::vector<std::string> argv) const { return Sh(Wrap(std::move(argv))); }
  // Unlike In, this hands back the program's output as well as its status, and the limit keeps a
  // client that never gets a lease from hanging the test.
  Result<RunResult> Run(std::vector<std::string> argv, Duration limit = 15s) const {
    return RunCommand({.argv = Wrap(std::move(argv)), .timeout = limit});
  }
};

// Our server on veth-gw0, serving on a thread until the object goes.
struct Served {
  // Used by the serving thread, so it must outlive t. The destructor joins before any member is
  // destroyed.
  std::unique_ptr<Server> srv;
  Context ctx = Context::WithCancel(Context::Background());
  // Started only once Listen has succeeded. After an earlier failure it is not joinable, and the
  // destructor skips the join.
  std::thread t;
  std::string err;
  explicit Served(const std::string& leases) {
    Config c;
    c.Iface = "veth-gw0";
    c.Self = A("192.168.77.10");
    c.Prefix = *netif::ParsePrefix("192.168.77.0/24");
    c.Router = A("192.168.77.1");
    c.Avoid = {c.Router};
    // Far longer than any test here runs, so a lease found inactive was released and did not
    // merely expire.
    c.LeaseTime = 600s;
    c.Path = leases;
    auto s = Server::New(c);
    if (!s) {
      err = s.error().message();
      return;
    }
    srv = std::move(*s);
    auto fd = srv->Listen();
    if (!fd) {
      err = fd.error().message();
      return;
    }
    // The descriptor is captured by value because the local result is gone when the constructor
    // returns. Serve's own result is dropped, so a failure there shows up as a client that gets no
    // lease.
    t = std::thread([this, fd = *fd] { (void)srv->Serve(ctx, fd); });
  }
  ~Served() {
    // Cancelling has to come before the join, which would otherwise wait for a Serve that was
    // never told to end.
    ctx.Cancel();
    if (t.joinable()) t.join();
  }
};

// A script for the DHCP clients that only writes down what it was told.
std::string Script(const testing::TempDir& d) {
  // One script serves both clients. udhcpc passes the event as $1 and sets ip, router and so on,
  // while dhclient passes no argument and sets reason and the new_ variables, so "$1$reason" holds
  // whichever exists. Lines are appended, so notes of several runs pile up in one file. The
  // address is really set on the interface, which lets a client send its unicast RELEASE from it.
  std::string path = d / "note.sh";
  testing::WriteFile(path,
                     "#!/bin/sh\n"
                     "echo \"$1 reason=$reason ip=$ip router=$router dns=$dns subnet=$subnet"
                     " new_ip=$new_ip_address new_routers=$new_routers new_dns=$new_domain_name_servers\" >> " +
                         d / "notes" +
                         "\n"
                         "case \"$1$reason\" in\n"
                         "  bound|renew) ip addr flush dev \"$interface\"; ip addr add \"$ip/$subnet\" dev \"$interface\" ;;\n"
                         "  BOUND|RENEW|REBOOT) ip addr flush dev \"$interface\";"
                         " ip addr add \"$new_ip_address/$new_subnet_mask\" dev \"$interface\" ;;\n"
                         "  deconfig|RELEASE|EXPIRE|FAIL) ip addr flush dev \"$interface\" ;;\n"
                         "esac\n"
                         "exit 0\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which must be the test body. It therefore cannot go inside the lambdas below, which return a
// string.
#define NEEDS(prog)                                                              \
  if (!Have(prog)) {                                                             \
    if (testing::OnCI()) FAIL() << prog << " is missing (scripts/install-deps.sh)"; \
    GTEST_SKIP() << prog << " is missing";                                       \
  }

TEST(DhcpNetns, UdhcpcTakesALeaseAndReleasesIt) {
  NEEDS("udhcpc");
  NEEDS("nsenter");
  testing::TempDir d;
  // The body runs in a child process, so it reports by its returned text instead of gtest
  // assertions. The empty string means it passed, and anything else arrives here as res.why.
  auto res = InNetns([&]() -> std::string {
    Lan lan;
    if (!lan.err.empty()) return lan.err;
    // Declared after lan, so it is destroyed first: the server stops before the namespace and its
    // interfaces are let go.
    Served s(d / "leases.json");
    if (!s.err.empty()) return s.err;
    std::string script = Script(d);
    // -a: the client checks the offered address with ARP; -R: it releases as it quits.
    int pid = testing::Start(lan.Wrap({Tool("udhcpc"), "-i", "veth-cl0", "-f", "-R", "-a100", "-t", "4", "-T", "1", "-s",
                                       script, "-x", "hostname:living-room-tv"}));
    std::string notes;
    // Waits up to 500 times 10 ms, 5 seconds. The notes file does not exist until the script first
    // runs, hence the empty fallback when reading it.
    for (int i = 0; i < 500 && notes.find("bound") == std::string::npos; i++) {
      ::usleep(10000);
      notes = ReadFile(d / "notes").value_or("");
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (notes.find("bound") == std::string::npos || notes.find("ip=192.168.77.100 ") == std::string::npos ||
        notes.find("router=192.168.77.10 ") == std::string::npos || notes.find("dns=192.168.77.10 ") == std::string::npos)
      return "udhcpc was told: " + notes;
    auto ls = s.srv->Leases();
    // A release keeps the record, so one lease is still listed under the client's hostname and
    // only its activity has ended.
    if (ls.size() != 1 || ls[0].Name != "living-room-tv") return "leases: " + std::to_string(ls.size());
    if (ls[0].Active(std::chrono::system_clock::now())) return "udhcpc -R released nothing";
    // Back again: the same address.
    auto r = lan.Run({Tool("udhcpc"), "-i", "veth-cl0", "-f", "-q", "-n", "-t", "4", "-T", "1", "-s", script});
    // With -q the client exits once it has a lease and with -n it fails if it gets none, so the
    // exit status alone tells whether the second run worked.
    if (!r || !r->Ok()) return "second udhcpc failed";
    notes = ReadFile(d / "notes").value_or("");
    // Both runs wrote to the same file. If the first and the last match are at one position, the
    // address was noted only once, so the second run was given another.
    if (notes.rfind("ip=192.168.77.100 ") == notes.find("ip=192.168.77.100 ")) return "not the same address: " + notes;
    return "";
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

TEST(DhcpNetns, DhclientInitRebootIsRefusedThenLeasesAndReleases) {
  NEEDS("dhclient");
  NEEDS("nsenter");
  testing::TempDir d;
  auto res = InNetns([&]() -> std::string {
    Lan lan;
    if (!lan.err.empty()) return lan.err;
    Served s(d / "leases.json");
    if (!s.err.empty()) return s.err;
    std::string script = Script(d);
    // A lease from another network: the client asks for it first (INIT-REBOOT) and must be
    // told no at once.
    testing::WriteFile(d / "dhclient.leases",
                       "lease {\n  interface \"veth-cl0\";\n  fixed-address 10.9.9.9;\n"
                       "  option subnet-mask 255.255.255.0;\n  renew 4 2099/01/01 00:00:00;\n"
                       "  rebind 4 2099/01/01 00:00:00;\n  expire 4 2099/01/01 00:00:00;\n}\n");
    testing::WriteFile(d / "dhclient.conf", "timeout 12;\nretry 1;\ninitial-interval 1;\n");
    // Shared by both runs, because dhclient -r finds the lease to release and the running client
    // to stop through these same files.
    std::vector<std::string> common = {"-sf", script, "-lf", d / "dhclient.leases", "-pf", d / "dhclient.pid",
                                       "-cf", d / "dhclient.conf"};
    // With -1 the client makes one try and exits with a failure if it gets no lease. With -v it
    // prints the exchange, where the DHCPNAK is looked for below.
    std::vector<std::string> get = {Tool("dhclient"), "-1", "-v"};
    get.insert(get.end(), common.begin(), common.end());
    get.push_back("veth-cl0");
    // The 20 seconds exceed the configured timeout of 12, so the client gives up by itself and its
    // messages can be reported.
    auto r = lan.Run(get, 20s);
    if (!r || !r->Ok()) return "dhclient failed: " + (r ? r->err : r.error().message());
    if (r->err.find("DHCPNAK from 192.168.77.10") == std::string::npos) return "no NAK seen: " + r->err;
    std::string notes = ReadFile(d / "notes").value_or("");
    if (notes.find("new_ip=192.168.77.100 ") == std::string::npos ||
        notes.find("new_routers=192.168.77.10 ") == std::string::npos)
      return "dhclient was told: " + notes;
    std::vector<std::string> rel = {Tool("dhclient"), "-r", "-v"};
    rel.insert(rel.end(), common.begin(), common.end());
    rel.push_back("veth-cl0");
    r = lan.Run(rel, 10s);
    if (!r || !r->Ok()) return "dhclient -r failed";
    // A RELEASE gets no reply, so dhclient can exit before the server has handled it. The lease is
    // polled for up to 50 times 20 ms, 1 second.
    for (int i = 0; i < 50; i++) {
      auto ls = s.srv->Leases();
      if (ls.size() == 1 && !ls[0].Active(std::chrono::system_clock::now())) return "";
      ::usleep(20000);
    }
    return "the release did not end the lease";
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

TEST(DhcpNetns, ProbeFindsDnsmasqButNotUs) {
  NEEDS("dnsmasq");
  NEEDS("nsenter");
  testing::TempDir d;
  auto res = InNetns([&]() -> std::string {
    Lan lan;
    if (!lan.err.empty()) return lan.err;
    // dnsmasq needs an address on its interface to serve from, and this is the one the probe must
    // report.
    lan.In({"ip", "addr", "add", "192.168.77.1/24", "dev", "veth-cl0"});
    Served s(d / "leases.json");
    if (!s.err.empty()) return s.err;
    // Nobody else yet: our own server is left out when named.
    auto p = Probe(Context::Background(), "veth-gw0", A("192.168.77.10"), 600ms);
    if (p.err) return "probe: " + p.err->message();
    if (!p.servers.empty()) return "found " + netif::IPv4String(p.servers[0]) + " alone";
    // The flags keep the system's configuration out, turn DNS off, offer without a ping first, and
    // keep dnsmasq in the foreground so that pid is the process to stop.
    int pid = testing::Start(lan.Wrap({Tool("dnsmasq"), "--no-daemon", "--conf-file=/dev/null", "--port=0", "--user=root", "--no-ping",
                                       "--interface=veth-cl0", "--bind-interfaces", "--dhcp-range=192.168.77.50,192.168.77.60,1h",
                                       "--dhcp-leasefile=" + d / "dnsmasq.leases", "--pid-file=" + d / "dnsmasq.pid"}));
    std::vector<IPv4> found;
    // dnsmasq may not be listening yet, so up to five probes of a second each are made, ending
    // with the first that finds a server.
    for (int i = 0; i < 5 && found.empty(); i++) {
      p = Probe(Context::Background(), "veth-gw0", A("192.168.77.10"), 1s);
      found = p.servers;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Our own server runs all the while, so a count of two would mean it was not left out.
    if (found.size() != 1 || found[0] != A("192.168.77.1")) return "found " + std::to_string(found.size());
    // A context that ends early gives what was found and its error.
    auto ctx = Context::WithTimeout(Context::Background(), 100ms);
    p = Probe(ctx, "veth-gw0", 0, 2s);
    if (!p.err || !p.err->Is("deadline")) return "an ended context gave no error";
    // Nothing creates veth-none. The failure must come back as an error and not look like a LAN
    // without servers.
    auto missing = Probe(Context::Background(), "veth-none", 0, 100ms);
    if (!missing.err) return "a missing interface gave no error";
    return "";
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

// The port is opened with SO_REUSEPORT, beside SO_REUSEADDR: a program already on the port of
// that interface that asked for sharing the same way (a DHCP client on 68, say) does not keep
// the probe or the server off it.
TEST(DhcpNetns, APortHeldForSharingIsOpenedBesideItsHolder) {
  auto res = InNetns([&]() -> std::string {
    std::string bad;
    for (int port : {67, 68}) {
      int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      int one = 1;
      ::setsockopt(held, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
      ::setsockopt(held, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(uint16_t(port));
      // The options are set before this call because Linux decides at bind whether a port may be
      // shared. Both sockets must ask for it and belong to the same user.
      if (::bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return "bind the holder";
      auto fd = listen("lo", port);
      // Failures are collected instead of returned, so port 68 is tried even when 67 fails. The
      // holder stays open until the attempt is over.
      if (!fd) bad += fd.error().message() + "; ";
      else ::close(*fd);
      ::close(held);
    }
    return bad;
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

// Hostile datagrams from the LAN: none is answered, the server stays up, and a proper
// DISCOVER afterwards still gets its offer.
TEST(DhcpNetns, MalformedPacketsGetNoAnswer) {
  NEEDS("nsenter");
  testing::TempDir d;
  auto res = InNetns([&]() -> std::string {
    Lan lan;
    if (!lan.err.empty()) return lan.err;
    Served s("");
    if (!s.err.empty()) return s.err;
    std::string why;
    // setns moves only the calling thread, so the device's side gets a thread of its own while the
    // server's thread stays in the gateway's namespace. The socket is opened after the switch,
    // since a socket belongs to the namespace it was created in.
    std::thread t([&] {
      int ns = ::open(lan.Ns().c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        why = "setns";
        return;
      }
      ::close(ns);
      auto fd = listen("veth-cl0", 68);
      if (!fd) {
        why = fd.error().message();
        return;
      }
      // Marshal supplies a valid header and cookie, the resize cuts off the options and padding it
      // wrote, and opts go in as raw bytes, broken or not. For example, {53, 1, 1, 255} is a
      // proper DISCOVER: option 53, length 1, value 1, end.
      auto frame = [](std::initializer_list<uint8_t> opts) {
        Message m;
        m.Op = 1;
        m.XID = 0x1234;
        m.CHAddr = {0x02, 1, 2, 3, 4, 5};
        Bytes b = m.Marshal();
        b.resize(kHeaderSize);
        b.insert(b.end(), opts);
        return b;
      };
      Bytes noCookie = frame({53, 1, 1, 255});
      // This packet and the next three each differ from a proper DISCOVER in one byte: the cookie,
      // the hardware type, the op code and the relay address. Silence can then only come from that
      // field.
      noCookie[237] = 0;
      Bytes ieee = frame({53, 1, 1, 255});
      ieee[1] = 6;
      Bytes reply = frame({53, 1, 1, 255});
      reply[0] = 2;
      Bytes relayed = frame({53, 1, 1, 255});
      relayed[24] = 10;
      std::vector<std::pair<const char*, Bytes>> bad = {
          {"truncated header", Bytes(100, 1)},
          {"no cookie", noCookie},
          {"not ethernet", ieee},
          {"option past the end", frame({53, 1, 1, 12, 200, 'a', 'b'})},
          {"length byte missing", frame({53, 1, 1, 12})},
          {"overlong type", frame({53, 4, 1, 1, 1, 1, 255})},
          {"a reply", reply},
          {"relayed", relayed},
          {"no type", frame({12, 3, 'a', 'b', 'c', 255})},
          {"empty", {}},
      };
      auto send = [&](const Bytes& b) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(67);
        // Broadcast, as from a device that has no address yet; veth-cl0 is given none in this
        // test.
        sa.sin_addr.s_addr = htonl(0xffffffffu);
        ::sendto(*fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      };
      auto answered = [&](int ms) {
        pollfd p{*fd, POLLIN, 0};
        // A timeout and a poll error both count as no answer.
        if (::poll(&p, 1, ms) <= 0) return false;
        uint8_t buf[1500];
        return ::recv(*fd, buf, sizeof buf, 0) > 0;
      };
      for (const auto& [name, b] : bad) {
        send(b);
        if (answered(150)) {
          why = std::string("answered: ") + name;
          break;
        }
      }
      if (why.empty()) {
        // This also proves the path: without an answer here, the silence above could just mean
        // that nothing reached the server.
        send(frame({53, 1, 1, 255}));
        if (!answered(2000)) why = "no offer for a proper DISCOVER after the bad ones";
      }
      ::close(*fd);
    });
    // why is written by the thread without a lock, so it may be read only after this join.
    t.join();
    return why;
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

}  // namespace
}  // namespace zorel::dhcp
