// Gateway mode's slot of the controller and the agents' gateway tools.
#pragma once

#include <memory>
#include <string>

#include "app/services.h"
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

// The gateway slot on a system backend (null: this computer's).
std::shared_ptr<Gateway> makeGateway(App& a, std::shared_ptr<gateway::System> sys = nullptr);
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
