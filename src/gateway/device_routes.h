// Per-device routes: the settings' gatewayDevices turned into DHCP reservations, entries that
// follow their devices to new addresses, the planned change of one device's route, and the
// one-sentence note on how a device's route takes effect now.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dhcp/server.h"
#include "gateway/devices.h"
#include "gateway/lan.h"
#include "settings/settings.h"

namespace zorel::gateway {

using settings::GatewayDevice;

std::vector<dhcp::Reservation> reservations(const settings::Settings& s);

// Where each hardware address is, and whose each address is.
struct Where {
  std::map<std::string, std::string> macAt;  // MAC → IPv4 text
  std::map<std::string, std::string> ipOf;   // IPv4 text → MAC
};
Where whereDevices(SysTime now, const std::vector<dhcp::Lease>& leases, const Neighbours& neigh);
// The entries moved to where their devices are; the change lines ("mac old → new").
std::pair<std::vector<GatewayDevice>, std::vector<std::string>> followed(const std::vector<GatewayDevice>& entries,
                                                                         const Where& w);

struct deviceChange {
  GatewayDevice found;
  std::optional<GatewayDevice> newEntry;
  std::vector<GatewayDevice> apply(const std::vector<GatewayDevice>& entries) const;
  // routeTitle: the title of a route group by id (empty when none has it).
  std::string describe(const std::function<std::string(const std::string&)>& routeTitle) const;
};

// The views with each entry's route, bypass and away marks, and every view's note.
std::vector<DeviceView> withRoutes(std::vector<DeviceView> views, const settings::Settings& s,
                                   const std::function<std::string(const std::string&)>& routeTitle);

std::string deviceNote(const DeviceView& v, const settings::Settings& s);

// The hardware address standing at an address, when it stands at that one alone.
std::string ownMAC(const std::string& ip, const Neighbours& neigh);

}  // namespace zorel::gateway
