// Runs of the agents' tools that need only a few operations of the application: the core's
// logs, the providers, the mode and the DNS cache. Each run is made only when its hooks are
// given; plug the result into AgentServerParts::runs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcp/cli_server.h"
#include "mcp/engine.h"
#include "mcp/gate.h"

namespace zorel::mcp {

struct AgentHost {
  // get_logs: the core's log lines, oldest first.
  std::function<std::vector<NumberedLog>()> logs;
  // list_providers and update_providers: the provider views of a fresh snapshot.
  std::function<Json()> providerViews;
  // update_providers: a stored provider by id; one provider's update, or every enabled
  // subscription's, under the call's context (a cancelled call stops its downloads).
  std::function<std::optional<ProviderRef>(const std::string& id)> provider;
  std::function<Status(const Context& ctx, const std::string& id)> updateProvider;
  std::function<Status(const Context& ctx)> updateAll;
  // set_mode: the stored mode, and the controller's mode switch.
  std::function<std::string()> mode;
  std::function<Status(const std::string& mode)> setMode;
  // flush_dns: the core's DNS cache and fake-ip mappings.
  std::function<Status()> flushDNS;
};

// get_logs, list_providers, update_providers, set_mode and flush_dns, each when its hooks are
// given.
std::map<std::string, Tool::RunFn> agentRuns(Gate& gate, const AgentHost& host);

}  // namespace zorel::mcp
