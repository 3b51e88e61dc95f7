// The agents' server: its name, the instructions that tell an agent how to use Zorel, and
// the ordered tool table with every tool's texts, hints and input schema. The application
// gives the run of each tool; a tool whose run is not given is left out of the table, so an
// agent never sees a tool that can't work.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcp/engine.h"

namespace zorel::mcp {

// The names of the 23 fixed tools of the agents' table, in their order (set_device_route,
// the 24th, comes from the gateway's part).
const std::vector<std::string>& agentToolNames();

// The table entry of one fixed tool (texts, hints, schema; no run). routeIds fill the
// description of the shared route property. nullopt for a name not in the table.
std::optional<Tool> agentTool(const std::string& name, const std::vector<std::string>& routeIds);

// The shared schema of a "route" property.
Json routeSchema(const std::vector<std::string>& routeIds);

struct AgentServerParts {
  std::string version;                  // the application's version
  std::vector<std::string> routeIds;    // the route groups' ids when the server is built
  std::map<std::string, Tool::RunFn> runs;  // the run of each fixed tool, by name
  std::optional<Tool> deviceRouteTool;  // set_device_route
  std::vector<Tool> gatewayTools;       // get_gateway, check_dhcp, set_gateway, set_gateway_auto, list_devices
  std::vector<Tool> providerTools;      // provider_add, provider_remove
  std::vector<Tool> routeGroupTools;    // the nine route-group tools
};

// mcpServer: "zorel", "Zorel", the instructions, and the tools in the table's order: the
// fixed ones with their runs and set_device_route, then the gateway tools, the provider tools
// and the route-group tools.
Server mcpServer(const AgentServerParts& parts);

// The instructions (all six paragraphs).
std::string agentInstructions();

}  // namespace zorel::mcp
