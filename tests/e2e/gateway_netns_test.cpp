// Gateway mode of `zorel daemon`, run as root in network namespaces the test makes. This test
// process moves to a namespace of its own (the gateway's); a bridge there joins a LAN device's
// namespace (udhcpc) and the router's namespace, which also holds a web server on an address
// beyond the router. The stand-in core makes a real TUN device; dnsmasq answers DNS on the
// gateway's LAN address in place of the core's DNS listener, which the stand-in leaves out.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/time.h"
#include "testing/daemon.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;

bool Ok(std::vector<std::string> argv) {
  auto r = RunCommand({.argv = std::move(argv), .timeout = 10s});
  return r && r->Ok();
}

// A namespace held open by a sleeping process; commands run in it through nsenter.
struct Ns {
  int pid = -1;
  Ns() {
    pid = testing::Start({"unshare", "-n", "sleep", "120"});
    std::string self = Link("/proc/self/ns/net");
    for (int i = 0; i < 200 && (Link(Path()).empty() || Link(Path()) == self); i++) ::usleep(10000);
  }
  ~Ns() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  static std::string Link(const std::string& p) {
    char buf[256];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  std::string Path() const { return "/proc/" + std::to_string(pid) + "/ns/net"; }
  std::vector<std::string> Wrap(std::vector<std::string> argv) const {
    std::vector<std::string> out{"nsenter", "--net=" + Path(), "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }
  bool In(std::vector<std::string> argv) const { return Ok(Wrap(std::move(argv))); }
};

// A device's end of the LAN joined to the bridge here.
bool Plug(const Ns& ns, const std::string& here, const std::string& there) {
  return Ok({"ip", "link", "add", here, "type", "veth", "peer", "name", there}) &&
         Ok({"ip", "link", "set", here, "master", "vethbr0"}) && Ok({"ip", "link", "set", here, "up"}) &&
         Ok({"ip", "link", "set", there, "netns", std::to_string(ns.pid)}) && ns.In({"ip", "link", "set", "lo", "up"}) &&
         ns.In({"ip", "link", "set", there, "up"});
}

std::string Forwarding() { return ReadFile("/proc/sys/net/ipv4/ip_forward").value_or("?"); }

Json J(const std::string& s) {
  auto j = ParseJson(s);
  return j ? *j : Json();
}

TEST(GatewayNetns, DeviceGetsAnAddressItsRouteAndForwardingIsPutBack) {
  std::vector<std::string> missing;
  for (const char* p : {"ip", "nsenter", "unshare", "udhcpc", "dnsmasq", "curl", "python3"})
    if (LookPath(p).empty()) missing.push_back(p);
  if (::geteuid() != 0 || !PathExists("/dev/net/tun") || !missing.empty()) {
    std::string why = "needs root, /dev/net/tun and " + Join(missing, ", ");
    if (testing::OnCI()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  ASSERT_TRUE(Ok({"ip", "link", "set", "lo", "up"}));
  // The LAN: a bridge here with the gateway's address; the router's namespace and the device's.
  ASSERT_TRUE(Ok({"ip", "link", "add", "vethbr0", "type", "bridge"}));
  ASSERT_TRUE(Ok({"ip", "addr", "add", "192.168.88.10/24", "dev", "vethbr0"}));
  ASSERT_TRUE(Ok({"ip", "link", "set", "vethbr0", "up"}));
  Ns router, device;
  ASSERT_TRUE(Plug(router, "veth-gr0", "veth-r0"));
  ASSERT_TRUE(Plug(device, "veth-gd0", "veth-d0"));
  ASSERT_TRUE(router.In({"ip", "addr", "add", "192.168.88.1/24", "dev", "veth-r0"}));
  ASSERT_TRUE(router.In({"ip", "addr", "add", "10.99.0.2/32", "dev", "lo"}));
  ASSERT_TRUE(Ok({"ip", "route", "add", "default", "via", "192.168.88.1", "dev", "vethbr0"}));
  ASSERT_EQ(Forwarding(), "0\n");

  testing::TempDir tmp;
  int web = testing::Start(router.Wrap({"python3", "-m", "http.server", "--bind", "10.99.0.2", "8099", "--directory", tmp.path()}));
  int dns = testing::Start({"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--user=root", "--no-resolv", "--no-hosts",
                            "--listen-address=192.168.88.10", "--bind-interfaces", "--address=/#/10.99.0.2",
                            "--pid-file=" + tmp / "dns.pid"});
  struct Kill {
    std::vector<int> pids;
    ~Kill() {
      for (int p : pids) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    }
  } kill{{web, dns}};

  std::string data = tmp / "data";
  int port = testing::FreePort();
  // The server beyond the router has a private address, which the developer networks would keep
  // direct ahead of the device's own route: they are off here.
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(port) +
                                                  ", \"tun\": true, \"paused\": false, \"allowLan\": true,"
                                                  " \"tunDevice\": \"zorel-t1\", \"devNetOff\": true}");
  Daemon d(data, {"STANDIN_TUN=device"});
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();

  // On: forwarding comes on and the view reaches "on".
  // The first probe may run before dnsmasq answers on a loaded machine: the command then
  // reports the error state, and asking again reads the state afresh.
  RunResult r;
  ASSERT_TRUE(Eventually([&] { return (r = d.Cmd({"gateway", "on"})).exitCode == 0; }, 20s)) << r.out << r.err << d.Tail();
  EXPECT_EQ(Forwarding(), "1\n");
  auto before = J(ReadFile(data + "/gateway-before.json").value_or(""));
  EXPECT_EQ(before.value("forwarding", true), false);
  ASSERT_TRUE(Eventually(
      [&] {
        auto s = J(d.Cmd({"status", "--json"}).out);
        return s["takeover"]["gateway"].value("status", "") == "on";
      },
      15s))
      << d.Cmd({"status", "--json"}).out << d.Tail();

  // Automatic handing-out: the LAN is checked for other DHCP servers first (a few seconds).
  ASSERT_TRUE(Eventually([&] { return (r = d.Cmd({"gateway", "auto"})).exitCode == 0; }, 30s)) << r.out << r.err << d.Tail();
  EXPECT_TRUE(d.WaitLog("gateway: handing out addresses on vethbr0 (192.168.88.0/24)", 5s)) << d.Tail();

  // The device asks for an address and is told this computer as its router and DNS.
  std::string script = tmp / "dhcp.sh";
  testing::WriteFile(script,
                     "#!/bin/sh\n"
                     "case \"$1\" in\n"
                     "  bound|renew) ip addr flush dev \"$interface\"; ip addr add \"$ip/$subnet\" dev \"$interface\";"
                     " ip route replace default via \"$router\" ;;\n"
                     "  deconfig) ip addr flush dev \"$interface\" ;;\n"
                     "esac\n"
                     // Noted only once the address and route are in place: the test reads the
                     // note as "the device is configured".
                     "echo \"$1 ip=$ip router=$router dns=$dns\" >> " + tmp / "notes" + "\n"
                     "exit 0\n");
  ::chmod(script.c_str(), 0755);
  int client = testing::Start(device.Wrap({"udhcpc", "-i", "veth-d0", "-f", "-R", "-t", "5", "-T", "1", "-s", script,
                                           "-x", "hostname:tv"}));
  kill.pids.push_back(client);
  ASSERT_TRUE(Eventually([&] { return ReadFile(tmp / "notes").value_or("").find("bound") != std::string::npos; }, 10s))
      << ReadFile(tmp / "notes").value_or("") << d.Tail();
  std::string notes = ReadFile(tmp / "notes").value_or("");
  EXPECT_NE(notes.find("ip=192.168.88.100 router=192.168.88.10 dns=192.168.88.10"), std::string::npos) << notes;

  // Its traffic is forwarded through this computer to the server beyond the router.
  EXPECT_TRUE(device.In({"curl", "-sf", "-m", "10", "-o", "/dev/null", "http://10.99.0.2:8099/"}));

  // A route of its own: its address gets a rule of its own in the core's configuration, and
  // what it sends through the core matches that rule.
  r = d.Cmd({"gateway", "device", "192.168.88.100", "default"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto coreLog = [&] {
    std::string all;
    for (const auto& e : {"core.log", "mihomo/core.log", "core/core.log", "run/core.log"})
      if (auto t = ReadFile(data + "/" + e)) all += *t;
    return all;
  };
  EXPECT_TRUE(Eventually(
      [&] {
        return device.In({"curl", "-sf", "-m", "3", "-o", "/dev/null", "-x", "http://192.168.88.10:" + std::to_string(port),
                          "http://10.99.0.2:8099/"}) &&
               coreLog().find("10.99.0.2:8099 match SrcIPCIDR(192.168.88.100/32)") != std::string::npos;
      },
      10s))
      << coreLog() << d.Tail();

  // The device is listed, with its name from its lease.
  EXPECT_TRUE(Eventually(
      [&] {
        auto list = J(d.Cmd({"gateway", "devices", "--json"}).out);
        for (const auto& x : list.value("devices", Json::array()))
          if (x.value("ip", "") == "192.168.88.100" && x.value("name", "") == "tv" && x.value("via", "") == "auto" &&
              x.value("route", "") == "default")
            return true;
        return false;
      },
      10s))
      << d.Cmd({"gateway", "devices", "--json"}).out;

  // The device leaves politely: its release ends the lease at once (the record stays).
  ::kill(client, SIGTERM);
  ::waitpid(client, nullptr, 0);
  kill.pids.pop_back();
  EXPECT_TRUE(Eventually(
      [&] {
        auto ls = J(ReadFile(data + "/gateway-leases.json").value_or("[]"));
        if (!ls.is_array() || ls.size() != 1) return false;
        auto exp = ParseRFC3339(ls[0].value("expires", ""));
        return exp && *exp <= std::chrono::system_clock::now();
      },
      5s));

  // Off: forwarding goes back to what it was, the record of it goes, and nothing serves DHCP.
  r = d.Cmd({"gateway", "off"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Forwarding(), "0\n");
  EXPECT_FALSE(PathExists(data + "/gateway-before.json"));
  auto s = J(d.Cmd({"status", "--json"}).out);
  EXPECT_EQ(s["takeover"]["gateway"].value("status", ""), "off");
  EXPECT_FALSE(s["takeover"]["gateway"]["auto"].value("wanted", true));
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

}  // namespace
}  // namespace zorel
