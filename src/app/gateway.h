// Gateway mode's slot of the controller and the agents' gateway tools.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services.h"
#include "dhcp/probe.h"
#include "dhcp/server.h"
#include "gateway/lan.h"
#include "gateway/system.h"
#include "mcp/agent_server.h"
#include "mcp/gate.h"

namespace zorel::app {

class App;

// What the gateway view is made of besides the settings: the TUN entry's status word, the
// one-time authorisation and the keep-awake hold, the last sync's error, and the last LAN
// probe (probed false: none ran yet).
struct GatewayFacts {
  std::string tunStatus;
  bool ready = false;
  bool awake = false;
  std::optional<Error> syncErr;
  bool probed = false;
  gateway::Network net;
  bool forwarding = false;
  bool dns = false;
  int devices = 0;
};
// The gateway view the snapshot carries, but for its "auto" member (the slot adds it): the
// switch, the status and its detail, and the probe's facts, the network's ("ip", "iface",
// "router", "wifi", "dhcp", "firewall") at the top level of the object.
Json gatewayView(const settings::Settings& s, const GatewayFacts& g);

// What automatic handing-out of addresses reaches of the system, each replaceable (tests); an
// empty function is this computer's own.
struct AutoReach {
  // Handing out addresses works on this system.
  bool supported = true;
  // Asks the LAN's DHCP servers (dhcp::Probe).
  std::function<dhcp::ProbeResult(const Context&, const std::string& iface, netif::IPv4 own, Duration listenFor)> probe;
  // Opens the server's socket on its interface (Listen of the server).
  std::function<Result<int>(dhcp::Server&)> listen;
  // This computer's address and the LAN prefix (gateway::lanPrefix).
  std::function<std::optional<gateway::LanPrefix>(const gateway::Network&)> lanPrefix;
  // The neighbour table (gateway::ReadNeighbours).
  std::function<std::optional<gateway::Neighbours>()> readNeighbours;
  // Runs when keeping the server in step has read the LAN, before it takes its lock (tests: a
  // change that lands between the two).
  std::function<void()> beforeLock;
};

// The gateway slot on a system backend (null: this computer's).
std::shared_ptr<Gateway> makeGateway(App& a, std::shared_ptr<gateway::System> sys = nullptr, AutoReach reach = {});
// The gateway switch; a switch that fails puts back everything it changed.
Status switchGateway(App& a, bool on);
// The window's gateway switches: the same switch, and the automatic address handing (DHCP)
// of the real slot; refused when another slot is plugged in.
Status setGateway(App& a, bool on);
Status setGatewayAuto(App& a, bool on);
// Asks the LAN who hands out addresses; the answer reaches the gateway view.
Status probeDHCP(App& a);
// Plans and applies a device's own route ("rules", "bypass" or a route group's id).
Status routeDevice(App& a, const std::string& device, const std::string& route);
// get_gateway, check_dhcp, set_gateway, set_gateway_auto, list_devices and set_device_route,
// when the real gateway slot is plugged in.
void addGatewayTools(App& a, mcp::Gate& gate, mcp::AgentServerParts& parts);

}  // namespace zorel::app
