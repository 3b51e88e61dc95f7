// The command line's server on cli.sock: the agents' server renamed, with the activity marked
// as watched when connections or logs are read, the command line's own tools, and a role
// given to each connection at initialize (the user, an agent, or unattended).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "mcp/engine.h"
#include "mcp/gate.h"

namespace zorel::mcp {

// A provider as the finders see it.
struct ProviderRef {
  std::string id;
  std::string name;
};

// One log line of the core with its sequence number and level; `line` is the view answered.
struct NumberedLog {
  int64_t seq = 0;
  std::string level;
  Json line;
};

// The core's state as health reads it.
struct CoreHealth {
  std::string state;    // "stopped", "starting", "running", "error"
  std::string version;  // the core's version
  std::string error;    // the core's last error, if any
};

// What the command line's tools need of the application. Each tool is offered only when
// the hooks it needs are given.
struct CliHost {
  // Whether this runs in a container (default: ZOREL_CONTAINER, see inContainer()).
  std::function<bool()> inContainer;
  // watched: note that someone watches the activity now and wake the monitor (never blocks).
  std::function<void()> watched;

  // provider_enable
  std::function<std::vector<ProviderRef>()> providers;
  std::function<Status(const std::string& id, bool enabled)> setProviderEnabled;
  std::function<Json()> providerViews;  // the provider views of a fresh snapshot

  // list_nodes: the whole answer for a route (empty means "default") and whether to test.
  std::function<zorel::Result<Json>(const Context& ctx, const std::string& route, bool test)> listNodes;

  // tail_logs: the core's log lines numbered after `after`, oldest first.
  std::function<std::vector<NumberedLog>(int64_t after)> logsAfter;

  // config_export: writes the bundle (sealed when the password is not empty); the number of
  // providers written.
  std::function<zorel::Result<int64_t>(const std::string& path, const std::string& password)> exportConfig;
  // config_import: imports over what is there; the number of providers now.
  std::function<zorel::Result<int64_t>(const std::string& path, const std::string& password)> importConfig;
  // config_import with undo: puts back what the last import replaced; the number of providers.
  std::function<zorel::Result<int64_t>()> undoImport;
  // Whether an import error means a missing or wrong password.
  std::function<bool(const Error&)> isPassword;
  // The data directory (where the last import leaves "before-import.zorel").
  std::string dataDir;

  // stop. quit is called 200 ms after the answer, from a thread of its own, so it must be
  // safe to call from there at any time: also when the controller has begun to go (it then
  // does nothing).
  std::function<void()> quit;
  std::function<bool()> headless;

  // health
  std::function<CoreHealth()> coreHealth;
  std::function<int()> mixedPort;
};

// ZOREL_CONTAINER holds a non-blank value that does not read as false.
bool inContainer();

// The role hook: "agent" not empty sets nothing; otherwise, in a container without
// "terminal" true, "unattended"; else "local".
std::function<void(Session&, const Json&)> roleHook(std::function<bool()> inContainer);

// Passes for the user's own session with an absolute path; refuses everyone else.
Status userOnly(const Session* sess, const std::string& path);

// By exact id, else by name without regard to case when exactly one provider has it.
zorel::Result<ProviderRef> findProvider(const std::vector<ProviderRef>& all, const std::string& query);

// The health line: whether all is well and one line that says so.
std::pair<bool, std::string> healthText(int port, bool answered, const CoreHealth& core);

// The command line's own tools, in their order, each only when its hooks are given:
// provider_enable, list_nodes, tail_logs, config_export, config_import, stop.
std::vector<Tool> cliTools(Gate& gate, const CliHost& host);
// The health tool (needs coreHealth and mixedPort).
std::optional<Tool> healthTool(const CliHost& host);

// The command-line server made from the agents' server.
Server cliServer(Server agents, Gate& gate, const CliHost& host);

// An object with its members in sorted order (tool answers are written that way).
Json SortedKeys(Json obj);

}  // namespace zorel::mcp
