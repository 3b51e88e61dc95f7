// What an agent is told about gateway mode: the two risk checks that keep it from cutting
// devices off unless the user agreed, and the next steps with who does each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::gateway {

// devices: the snapshot's DeviceView list; view: the GatewayView (JSON as the snapshot has it).
std::optional<Error> gatewayOffRisk(const Json& devices, const Json& view);
std::optional<Error> gatewayManualRisk(const std::vector<std::string>& servers, const std::optional<Error>& probeErr,
                                       const Json& view);
Json gatewayNext(const Json& devices, const Json& view);

}  // namespace zorel::gateway
