// The command handlers and the client's views of the tools' answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "cli/cli.h"

namespace zorel::cli {

// ---- views (members an answer lacks read as empty) ----

struct entry {
  bool Wanted = false;
  std::string Status;
  std::string Detail;
  static entry From(const Json& j);
};

struct gatewayAuto {
  bool Wanted = false;
  std::string Status;
  std::string Detail;
  std::vector<std::string> Servers;
  std::string Pool;
  int64_t Leases = 0;
};

struct gatewayView {
  bool Wanted = false;
  std::string Status;
  std::string Detail;
  std::string IP;
  std::string Router;
  gatewayAuto Auto;
  static gatewayView From(const Json& j);
};

struct takeover {
  bool On = false;
  entry System;
  entry Tun;
  int64_t Port = 0;
  bool Lan = false;
  std::string LanAddr;
  gatewayView Gateway;
  static takeover From(const Json& j);
};

struct route {
  std::string ID, Name, Summary;
  bool Direct = false, Reject = false, Auto = false;
  std::string Node, NodeLabel;
  int64_t UserRules = 0;
  bool Locked = false, Refused = false, Unheld = false;
  static route From(const Json& j);
};

struct issueView {
  std::string Text, Short, Detail;
};

struct status {
  std::string State;
  std::optional<issueView> Issue;
  struct {
    std::string State, Version, Error;
  } Core;
  std::string Mode;
  takeover Takeover;
  std::vector<route> Routes;
  int64_t Nodes = 0, Providers = 0, Active = 0;
  struct {
    int64_t DownBps = 0, UpBps = 0, TodayDown = 0, TodayUp = 0;
  } Traffic;
  std::string Version;
  bool Headless = false;
  static status From(const Json& j);
};

struct usageView {
  int64_t Upload = 0, Download = 0, Total = 0, Expire = 0;
};

struct providerView {
  std::string ID, Name, Kind, Source;
  bool Enabled = false;
  SysTime UpdatedAt{};
  std::string Error;
  int64_t Nodes = 0;
  bool AutoUpdate = false;
  int64_t AutoUpdateMinutes = 0;
  std::optional<usageView> Usage;
  bool NamesUnresolved = false;
  static providerView From(const Json& j);
};

struct conn {
  std::string ID, App, Host, IP;
  int64_t Port = 0;
  std::string Route, Node;
  int64_t Down = 0, Up = 0;
  SysTime Start{};
  std::string Status, Error, RouteName, RuleName, Rule, Payload;
  static conn From(const Json& j);
  std::string routeText() const;
  std::string ruleText() const;
};

std::vector<std::string> connHeads();
std::vector<cell> connCells(const conn& c);
// One log line as it came from tail_logs.
void printLog(const Ctx& c, const Json& line);

struct gatewayDevice {
  std::string IP, MAC, Name, Via;
  bool Online = false;
  std::string Route, RouteName;
  bool Bypass = false, Away = false;
  int64_t Conns = 0, Down = 0, Up = 0;
  SysTime Seen{};
  static gatewayDevice From(const Json& j);
  // "name (ip)", the name, the IP or the MAC, whichever are known.
  std::string label() const;
};

struct Painted;
// The text and colour of a device's own route.
Painted deviceRoute(const gatewayDevice& d);
// The router and DNS lines of a device set up by hand.
void gatewayFill(const Ctx& c, const gatewayView& g);

struct settingsView {
  std::vector<std::pair<std::string, std::string>> Settings;  // key, raw JSON
  std::vector<std::string> Editable;
  std::vector<std::pair<std::string, std::vector<std::string>>> Choices;
  static settingsView From(const Json& j);
  const std::string* value(std::string_view key) const;
  const std::vector<std::string>* choices(std::string_view key) const;
};

// ---- shared helpers ----

// The path made absolute against the working folder, "." and ".." resolved.
Result<std::string> absPath(const std::string& p);
// A JSON string's content; any other JSON text unchanged.
std::string plain(std::string_view raw);
std::vector<providerView> providersOf(const Json& answer, std::string_view key);

// The text and colour of a route's node.
std::pair<std::string, std::string> nodeText(const route& r);
std::string gatewayStep(const gatewayView& g);
std::string barSpeeds(const status& s);
std::vector<std::string> barTooltip(const status& s);
std::string barLine(bool ok, std::string_view format, const status& s);
std::vector<std::pair<std::string, std::string>> statusFacts(const Ctx& c, const status& s);
std::string policyMeans(std::string_view policy);
std::string namesHint(std::string_view name);

// ---- handlers ----

Status runStatus(Ctx& c);
Status runHealth(Ctx& c);
Status runBar(Ctx& c);

Status runSettingsList(Ctx& c);
Status runSettingsGet(Ctx& c);
Status runSettingsSet(Ctx& c);
Error noSetting(std::string_view key, const settingsView& v);
// Sends the typed text for one setting: the raw JSON first (or the quoted text first for a
// setting that holds a string), the other encoding after a "bad value" refusal.
Result<std::string> sendSetting(Ctx& c, std::string_view key, std::string_view text, std::string_view present,
                                bool confirmed);
Status confirmPolicy(Ctx& c, std::string_view current, std::string_view next);
Result<std::string> askLine(std::string_view prompt);
Error errNoTerminal();
bool IsNoTerminal(const Error& e);

void providerTable(Ctx& c, const std::vector<providerView>& list);
Status runProviders(Ctx& c);
Status runProviderAdd(Ctx& c);
Result<std::string> providerID(Ctx& c, std::string_view idOrName);
Status runProviderUpdate(Ctx& c);
Status runProviderRemove(Ctx& c);
Status runProviderEnable(Ctx& c, bool on);

Status runTun(Ctx& c);
Status runGateway(Ctx& c);
Status runGatewaySwitch(Ctx& c, bool on);
Status runDNSFlush(Ctx& c);
Status runStop(Ctx& c);
Status runVersion(Ctx& c);
Status runMode(Ctx& c);
Status runTakeover(Ctx& c, bool on);
// The handler of a local command: the function under its name in Env's Local table.
Status runLocal(Ctx& c);

Status runConfigExport(Ctx& c);
Status runConfigImport(Ctx& c);
Result<std::string> askPassword(Ctx& c, std::string_view prompt);
// Reads one password from a terminal without echo; the prompt goes to outFd.
Result<std::string> readPassword(int in, int outFd, std::string_view prompt);

// The words that may follow each command path (" route show"; "" for the top level).
std::map<std::string, std::vector<std::string>> completions(const Command& root);
Status runCompletion(Ctx& c);

Status runRules(Ctx& c);
Status runRuleAdd(Ctx& c);
Status runRuleRemove(Ctx& c);
Status runRuleTest(Ctx& c);
Status runConns(Ctx& c);
Status runLogs(Ctx& c);
// Route groups.
struct groupView;
std::string strategyName(std::string_view mode);
std::string joined(const std::vector<std::string>& list);
std::string scopeText(const groupView& g);
std::pair<std::string, std::string> strategyText(const groupView& g);
Result<std::vector<std::string>> listArg(std::string_view value);
Result<int> placeArgs(Ctx& c, Json& args);
void printGroup(Ctx& c, const groupView& g);
Status runRouteShow(Ctx& c);
Status runRouteNew(Ctx& c);
Status runRouteRename(Ctx& c);
Status runRouteRemove(Ctx& c);
Status runRouteRestore(Ctx& c);
Status runRouteMove(Ctx& c);
Status runRouteStrategy(Ctx& c);
Status runRouteOrder(Ctx& c);
Status runRouteScope(Ctx& c);
Status runRouteDirect(Ctx& c);
Status runRouteFollow(Ctx& c);
Status runRouteSites(Ctx& c);
Status runRouting(Ctx& c);

Status runRoutes(Ctx& c);
Status runRouteUse(Ctx& c);
std::function<Status(Ctx&)> runRouteLock(bool locked);
Status runNodes(Ctx& c);

}  // namespace zorel::cli
