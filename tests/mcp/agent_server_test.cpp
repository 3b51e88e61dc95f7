/*
 * Builds the agents' server from parts with stub runs and checks what it offers: the tools and
 * their order, titles, hints and schemas, and the instructions. No tool is run here; a part counts
 * as present when it has a run function. Full() fills in all the parts, and other tests pass a few
 * to see that the tool list and the instructions shrink to match. The last test puts the command
 * line's server on top of the full one.
 */
#include "mcp/agent_server.h"

#include <gtest/gtest.h>

#include <cctype>

#include "mcp/cli_server.h"

namespace zorel::mcp {
namespace {

// The answer is of no interest; what matters is that the function isn't empty, since a tool with
// an empty one isn't registered.
Tool::RunFn OkRun() {
  return [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> { return ToolValue(std::string("ok")); };
}

Tool Named(const std::string& name) {
  Tool t;
  t.Name = name;
  t.Description = name;
  t.Run = OkRun();
  return t;
}

// Gives the forty tools: 23 fixed ones with runs, 1 for device routes, 5 for the gateway, 2 for
// Providers and 9 for route groups. A tool added to one of these lists changes the count and the
// order checked below.
AgentServerParts Full() {
  AgentServerParts p;
  p.version = "2.0";
  // These ids also turn up in the description of select_node's route argument, in this order.
  p.routeIds = {"ai", "media", "default"};
  for (const auto& n : agentToolNames()) p.runs[n] = OkRun();
  p.deviceRouteTool = Named("set_device_route");
  for (const char* n : {"get_gateway", "check_dhcp", "set_gateway", "set_gateway_auto", "list_devices"})
    p.gatewayTools.push_back(Named(n));
  for (const char* n : {"provider_add", "provider_remove"}) p.providerTools.push_back(Named(n));
  for (const char* n : {"list_route_groups", "create_route_group", "rename_route_group", "delete_route_group",
                        "restore_route_group", "move_route_group", "set_route_strategy", "set_route_sites",
                        "set_routing_source"})
    p.routeGroupTools.push_back(Named(n));
  return p;
}

TEST(AgentServer, TheFortyToolsInOrder) {
  Server s = mcpServer(Full());
  EXPECT_EQ(s.Name, "zorel");
  EXPECT_EQ(s.Title, "Zorel");
  EXPECT_EQ(s.Version, "2.0");
  // Stops the test on a wrong count, because the loops below index up to 39.
  ASSERT_EQ(s.Tools.size(), 40u);
  const char* order[] = {"get_status", "get_settings", "list_routes", "list_rules", "explain", "get_dev_network",
                         "list_connections", "list_providers", "get_logs", "get_whitelists", "test_route", "set_mode",
                         "set_takeover", "retake_system_proxy", "select_node", "lock_route", "add_rule",
                         "remove_rule", "whitelist_add", "whitelist_remove", "update_settings", "update_providers",
                         "flush_dns", "set_device_route", "get_gateway", "check_dhcp", "set_gateway",
                         "set_gateway_auto", "list_devices", "provider_add", "provider_remove", "list_route_groups",
                         "create_route_group", "rename_route_group", "delete_route_group", "restore_route_group",
                         "move_route_group", "set_route_strategy", "set_route_sites", "set_routing_source"};
  for (size_t i = 0; i < 40; i++) EXPECT_EQ(s.Tools[i].Name, order[i]) << i;
  // Every fixed tool has a title; the hints follow the table.
  for (size_t i = 0; i < 23; i++) EXPECT_FALSE(s.Tools[i].Title.empty()) << s.Tools[i].Name;
  // Returns a copy of the tool. s.find gives a null pointer for a name it doesn't know, so ask
  // here just for names in the list above.
  auto find = [&](const std::string& n) { return *s.find(n); };
  EXPECT_TRUE(find("get_status").ReadOnly);
  EXPECT_FALSE(find("test_route").ReadOnly);
  EXPECT_TRUE(find("set_takeover").Destructive);
  EXPECT_TRUE(find("update_settings").Destructive);
  EXPECT_FALSE(find("set_mode").Destructive);
  // Schemas: none for the plain readers, an empty closed one for two tools.
  for (const char* n : {"get_status", "get_settings", "list_routes", "list_rules", "list_providers", "get_whitelists",
                        "flush_dns"})
    EXPECT_FALSE(find(n).Input.has_value()) << n;
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(find("get_dev_network").Input->dump(), R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(find("set_mode").Input->dump(),
            R"({"type":"object","properties":{"mode":{"type":"string","enum":["rule","global","direct"],)"
            R"("description":"The mode."}},"additionalProperties":false,"required":["mode"]})");
  // The copy from find lives until the end of the statement, which is long enough to index into
  // its schema here; a reference kept to it would dangle.
  EXPECT_EQ((*find("add_rule").Input)["properties"]["kind"]["enum"],
            Json::array({"suffix", "domain", "keyword", "ip", "geo", "geoip", "port", "app"}));
  EXPECT_EQ((*find("select_node").Input)["properties"]["route"]["description"],
            "A route's id (ai, media, default when Zorel started; list_routes has them now), or its name.");
}

TEST(AgentServer, Instructions) {
  Server s = mcpServer(Full());
  EXPECT_EQ(s.Instructions, agentInstructions());
  // Starts at 1 because blank lines separate paragraphs: five separators make six. The search goes
  // on at p + 2, just past the one found.
  size_t paragraphs = 1;
  for (size_t p = s.Instructions.find("\n\n"); p != std::string::npos; p = s.Instructions.find("\n\n", p + 2))
    paragraphs++;
  EXPECT_EQ(paragraphs, 6u);
  EXPECT_TRUE(s.Instructions.starts_with("Zorel is the user's client for the mihomo proxy core"));
  EXPECT_TRUE(s.Instructions.ends_with("a call changes only the machine of the server it is made on."));
}

// The instructions name only tools the server has: every snake_case word in them is one.
TEST(AgentServer, InstructionsNameOnlyRegisteredTools) {
  AgentServerParts p;
  p.version = "1";
  // Four tools out of the forty, so a sentence that still named one of the others would be caught
  // below.
  for (const char* n : {"get_status", "get_settings", "set_mode", "add_rule"}) p.runs[n] = OkRun();
  Server s = mcpServer(p);
  const std::string& text = s.Instructions;
  // Cuts the text into runs of lowercase letters and underscores. The header has no increment,
  // since each path moves i itself. In "Read freely: get_status", the R is skipped, "ead" and
  // "freely" have no underscore and pass unchecked, and "get_status" is looked up.
  for (size_t i = 0; i < text.size();) {
    // The cast is needed because islower is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    if (!std::islower(static_cast<unsigned char>(text[i]))) {
      i++;
      continue;
    }
    size_t j = i;
    while (j < text.size() && (std::islower(static_cast<unsigned char>(text[j])) || text[j] == '_')) j++;
    std::string word = text.substr(i, j - i);
    if (word.find('_') != std::string::npos) {
      EXPECT_NE(s.find(word), nullptr) << word;
    }
    // j is past i here, as text[i] was a lowercase letter, so the loop moves forward.
    i = j;
  }
  // The sentences are put together from the tools present, so both lists have to read well when
  // cut to these four.
  EXPECT_NE(text.find("Read freely: get_status first, then get_settings."), std::string::npos) << text;
  EXPECT_NE(text.find("Changes (set_mode, add_rule) follow the user's policy"), std::string::npos) << text;
  EXPECT_EQ(text.find("get_gateway"), std::string::npos);
}

TEST(AgentServer, ToolsWithoutRunsAreLeftOut) {
  AgentServerParts p;
  p.version = "1";
  p.runs["get_status"] = OkRun();
  p.runs["flush_dns"] = OkRun();
  // A name with an empty function counts the same as a name that isn't there.
  p.runs["set_mode"] = nullptr;
  Tool noRun;
  noRun.Name = "provider_add";
  // The same rule for a tool handed over whole: without a Run it is dropped.
  p.providerTools.push_back(noRun);
  Server s = mcpServer(p);
  ASSERT_EQ(s.Tools.size(), 2u);
  EXPECT_EQ(s.Tools[0].Name, "get_status");
  EXPECT_EQ(s.Tools[1].Name, "flush_dns");
}

TEST(AgentServer, TheCommandLineAddsItsSevenAfterTheForty) {
  class Host : public GateHost {
   public:
    std::string mcpPolicy() override { return "ask"; }
    void relocateAfterChange() override {}
  } gh;
  Gate gate(gh);
  // Each hook the seven tools need is set, because a tool whose hooks are missing is left out and
  // the count would fall short of 47.
  CliHost host;
  host.providers = [] { return std::vector<ProviderRef>{}; };
  host.setProviderEnabled = [](const std::string&, bool) { return zorel::Ok(); };
  host.providerViews = [] { return Json::array(); };
  host.listNodes = [](const Context&, const std::string&, bool) -> zorel::Result<Json> { return Json::object(); };
  host.logsAfter = [](int64_t) { return std::vector<NumberedLog>{}; };
  host.exportConfig = [](const std::string&, const std::string&) -> zorel::Result<int64_t> { return 0; };
  host.importConfig = [](const std::string&, const std::string&) -> zorel::Result<int64_t> { return 0; };
  host.undoImport = []() -> zorel::Result<int64_t> { return 0; };
  host.quit = [] {};
  host.headless = [] { return true; };
  host.coreHealth = [] { return CoreHealth{}; };
  host.mixedPort = [] { return 7899; };
  Server cli = cliServer(mcpServer(Full()), gate, host);
  ASSERT_EQ(cli.Tools.size(), 47u);
  // Index 39 is the last of the forty, so the command line's own tools start at 40.
  EXPECT_EQ(cli.Tools[39].Name, "set_routing_source");
  const char* tail[] = {"provider_enable", "list_nodes", "tail_logs", "config_export", "config_import", "stop", "health"};
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(cli.Tools[40 + i].Name, tail[i]);
  EXPECT_TRUE(cli.Instructions.empty());
}

}  // namespace
}  // namespace zorel::mcp
