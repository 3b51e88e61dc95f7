// Developer networks of `zorel daemon` in a network namespace the test makes: a Tailscale-like
// interface with its routes and a fake `tailscale` tool printing a recorded status. The daemon
// names the mesh in get_dev_network, the core's configuration (checked by the
// stand-in's own -t) sends the mesh's addresses to its outbound while other traffic takes the
// route groups, and turning developer networks off removes the overlay.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

// One JSON-RPC exchange at a time on a unix socket, one message a line.
Json Rpc(int fd, int id, const std::string& method, const Json& params) {
  std::string line = Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return Json();
  std::string buf;
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto nl = buf.find('\n'); nl != std::string::npos) return ParseJson(buf.substr(0, nl)).value_or(Json());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return Json();
    buf.append(tmp, static_cast<size_t>(n));
  }
  return Json();
}

// get_dev_network's answer over the command-line socket.
Json DevNetwork(const std::string& data) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (data + "/cli.sock").c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return Json();
  }
  Rpc(fd, 1, "initialize", {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  Json r = Rpc(fd, 2, "tools/call", {{"name", "get_dev_network"}, {"arguments", Json::object()}});
  ::close(fd);
  return r["result"].value("structuredContent", Json());
}

std::string Ip(std::vector<std::string> args) {
  std::string line = "ip";
  for (const auto& a : args) line += " " + a;
  args.insert(args.begin(), "ip");
  return testing::Sh(args) == 0 ? "" : "failed: " + line;
}

#define OR_RETURN(expr)                          \
  do {                                           \
    if (auto e_ = (expr); !e_.empty()) return e_; \
  } while (0)

std::string Link(const std::string& name, const std::string& addr) {
  OR_RETURN(Ip({"link", "add", name, "type", "veth", "peer", "name", "p-" + name}));
  OR_RETURN(Ip({"link", "set", "p-" + name, "up"}));
  OR_RETURN(Ip({"link", "set", name, "up"}));
  return Ip({"addr", "add", addr, "dev", name});
}

// A GET through the proxy port; the status, 0 when it failed.
int Through(int proxy, const std::string& host, int port) {
  httplib::Client c(host, port);
  c.set_proxy("127.0.0.1", proxy);
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  auto r = c.Get("/");
  return r ? r->status : 0;
}

TEST(DevNetNetns, MeshIsNamedKeptOffTheProxyAndRemovedWhenOff) {
  testing::TempDir tmp;
  std::string bin = tmp / "bin";
  testing::WriteFile(bin + "/status.json", testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) +
                                                                  "/tests/devnet/testdata/tailscale-running.json"));
  testing::WriteFile(bin + "/tailscale", "#!/bin/sh\n[ \"$1\" = status ] || exit 2\ncat \"" + bin + "/status.json\"\n");
  ::chmod((bin + "/tailscale").c_str(), 0755);
  std::string data = tmp / "data";
  int port = testing::FreePort();
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}, {"testUrl", "http://127.0.0.1:9/"}}));
  testing::WriteFile(tmp / "nodes.yaml", "proxies:\n  - {name: \"Tokyo 01\", type: socks5, server: 127.0.0.1, port: 1}\n");

  auto r = testing::InNetns([&]() -> std::string {
    OR_RETURN(Link("eth0", "203.0.113.1/24"));
    OR_RETURN(Ip({"route", "add", "default", "via", "203.0.113.254", "dev", "eth0"}));
    OR_RETURN(Link("tailscale0", "100.101.1.2/32"));
    OR_RETURN(Ip({"route", "add", "100.64.0.0/10", "dev", "tailscale0"}));
    // A site on the mesh and one elsewhere, both answering on this machine.
    httplib::Server mesh, other;
    int meshPort = mesh.bind_to_any_port("100.101.1.2");
    int otherPort = other.bind_to_any_port("203.0.113.1");
    mesh.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("mesh", "text/plain"); });
    other.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("other", "text/plain"); });
    std::thread t1([&] { mesh.listen_after_bind(); }), t2([&] { other.listen_after_bind(); });
    struct Stop {
      httplib::Server &a, &b;
      std::thread &x, &y;
      ~Stop() {
        a.stop();
        b.stop();
        x.join();
        y.join();
      }
    } stop{mesh, other, t1, t2};

    std::string path = bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/bin");
    testing::Daemon d(data, {"PATH=" + path});
    if (!d.Ready()) return "not ready: " + d.Tail();
    if (!d.WaitLog("zorel: config applied")) return "no config: " + d.Tail();
    if (d.Cmd({"providers", "add", tmp / "nodes.yaml"}).exitCode != 0) return "provider: " + d.Tail();

    // The command line and the agents name the mesh.
    Json view = DevNetwork(data);
    if (view.value("found", Json::object())["tailscale"].value("iface", "") != "tailscale0")
      return "get_dev_network: " + view.dump();
    bool outbound = false;
    for (const auto& o : view.value("outbounds", Json::array()))
      outbound = outbound || (o.value("name", "") == "Tailscale-net" && o.value("iface", "") == "tailscale0");
    if (!outbound) return "no mesh outbound: " + view.dump();

    // The configuration carries the overlay, and the core's own check takes it.
    std::string config = ReadFile(data + "/core/config.yaml").value_or("");
    for (const char* want : {"IP-CIDR,100.64.0.0/10,Tailscale-net,no-resolve", "DOMAIN-SUFFIX,tailnet-x.ts.net,Tailscale-net",
                             "interface-name: tailscale0", "laptop:"})
      if (config.find(want) == std::string::npos) return std::string("config lacks ") + want + "\n" + config;
    auto check = RunCommand({.argv = {testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-t", "-d",
                                      data + "/core", "-f", data + "/core/config.yaml"},
                             .timeout = 20s,
                             .env = {"SAFE_PATHS=" + data + "/providers:" + data + "/rulesets"}});
    if (!check || !check->Ok()) return "the core's check refused it: " + (check ? check->out + check->err : "");

    // Traffic to the mesh leaves by its outbound; other traffic takes the route groups.
    if (Through(port, "100.101.1.2", meshPort) != 200) return "mesh request failed: " + d.Tail();
    if (Through(port, "203.0.113.1", otherPort) != 200) return "other request failed: " + d.Tail();
    std::string meshLine = "100.101.1.2:" + std::to_string(meshPort) + " match IPCIDR(100.64.0.0/10) using Tailscale-net";
    std::string otherAt = "203.0.113.1:" + std::to_string(otherPort) + " match ";
    std::string log;
    bool seen = testing::Eventually([&] {
      log = ReadFile(data + "/core/core.log").value_or("");
      return log.find(meshLine) != std::string::npos && log.find(otherAt) != std::string::npos;
    });
    if (!seen) return "the core's log does not show the two ways:\n" + log;
    std::string otherLine = log.substr(log.find(otherAt));
    otherLine = otherLine.substr(0, otherLine.find('\n'));
    if (otherLine.find("Tailscale-net") != std::string::npos || otherLine.find("using DIRECT") != std::string::npos)
      return "other traffic went around the proxy: " + otherLine;

    // Asked where a mesh address goes, the command line names the mesh's way around the proxy.
    auto why = d.Cmd({"rules", "test", "100.101.1.2"});
    if (why.exitCode != 0 || why.out.find("100.101.1.2 → direct") == std::string::npos ||
        why.out.find("IP-CIDR,100.64.0.0/10,no-resolve") == std::string::npos)
      return "rules test: " + why.out + why.err;
    Json whyJ = ParseJson(d.Cmd({"rules", "test", "100.101.1.2", "--json"}).out).value_or(Json::object());
    if (whyJ.value("leavesBy", "") != "Tailscale-net") return "rules test --json: " + whyJ.dump();

    // Off: the overlay is gone from the configuration and the view says so.
    auto off = d.Cmd({"settings", "set", "devNetOff", "true"});
    if (off.exitCode != 0) return "settings set: " + off.out + off.err;
    if (!testing::Eventually([&] {
          return ReadFile(data + "/core/config.yaml").value_or("Tailscale-net").find("Tailscale-net") == std::string::npos;
        }))
      return "the overlay stayed: " + ReadFile(data + "/core/config.yaml").value_or("");
    Json offView = DevNetwork(data);
    if (offView.value("on", true) || !offView.value("rules", Json::array()).empty())
      return "the view still has the overlay: " + offView.dump();
    for (const auto& s : offView.value("scenarios", Json::array()))
      if (s.value("on", true)) return "a scenario is on: " + offView.dump();
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel
