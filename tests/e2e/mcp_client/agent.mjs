// An agent built on the reference MCP SDK: it starts `<zorel> mcp` as its stdio server (the
// data directory comes from ZOREL_DATA_DIR in the environment), serves one subscription on
// loopback, and walks through reading and changing Zorel. Everything it saw is printed as one
// JSON object on standard output for the test to check.
//
//   node agent.mjs /path/to/zorel
import http from "node:http";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const zorel = process.argv[2];
if (!zorel) {
  console.error("usage: node agent.mjs <zorel>");
  process.exit(2);
}

const SUBSCRIPTION = `proxies:
  - {name: one, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}
  - {name: two, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: y}
`;

function serveSubscription() {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      if (req.url.startsWith("/sub/")) {
        res.writeHead(200, { "Content-Type": "text/yaml" });
        res.end(SUBSCRIPTION);
      } else {
        res.writeHead(404);
        res.end("not here");
      }
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// A tool call as the test wants to see it: the structured answer, or the error's text.
async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  if (r.isError) return { error: r.content?.[0]?.text ?? "" };
  return r.structuredContent ?? { text: r.content?.[0]?.text ?? "" };
}

async function main() {
  const server = await serveSubscription();
  const port = server.address().port;
  const out = {};
  const transport = new StdioClientTransport({
    command: zorel,
    args: ["mcp"],
    env: { ...process.env },
    stderr: "inherit",
  });
  const client = new Client({ name: "sdk agent", version: "1.0.0" });
  try {
    await client.connect(transport);
    out.server = client.getServerVersion();
    out.instructions = client.getInstructions() ?? "";
    const listed = await client.listTools();
    out.tools = listed.tools.map((t) => ({ name: t.name, readOnly: t.annotations?.readOnlyHint ?? null }));

    out.status = await call(client, "get_status");
    out.settings = await call(client, "get_settings");

    const url = `http://127.0.0.1:${port}/sub/abcdefgh12345678?token=s3cret`;
    out.added = await call(client, "provider_add", { source: url });
    out.providersAfterAdd = await call(client, "list_providers");
    const id = out.added.provider?.id ?? "";
    out.removed = await call(client, "provider_remove", { id });
    out.providersAfterRemove = await call(client, "list_providers");

    out.changed = await call(client, "update_settings", { changes: { logLevel: "debug" } });
    out.refusedPolicy = await call(client, "update_settings", { changes: { mcpPolicy: "allow" } });
    out.badArgs = await call(client, "provider_remove", { id: "x", extra: 1 });

    // Route groups reshaped by an agent.
    out.groupCreated = await call(client, "create_route_group", { name: "Agents", before: "ai" });
    out.groupMoved = await call(client, "move_route_group", { route: "agents", position: 1 });
    out.groupStrategy = await call(client, "set_route_strategy", { route: "Agents", mode: "auto", regions: ["jp", "JP"] });
    out.groupRefused = await call(client, "delete_route_group", { route: "reject" });
    out.groupDeleted = await call(client, "delete_route_group", { route: "Agents", to: "ai" });
    out.groupsAfter = await call(client, "list_route_groups");

    // Routes, nodes, rules and the monitor, read and changed the way an agent would.
    const again = await call(client, "provider_add", { source: url });
    const pid = again.provider?.id ?? "";
    out.routes = await call(client, "list_routes");
    out.tested = await call(client, "test_route", { route: "ai" });
    out.testedDirect = await call(client, "test_route", { route: "direct" });
    out.selected = await call(client, "select_node", { route: "ai", node: "one" });
    out.selectedAuto = await call(client, "select_node", { route: "AI", node: "auto" });
    out.selectMissing = await call(client, "select_node", { route: "ai", node: "nowhere" });
    out.locked = await call(client, "lock_route", { route: "ai", locked: true });
    out.unlocked = await call(client, "lock_route", { route: "ai", locked: false });
    out.lockDefault = await call(client, "lock_route", { route: "default", locked: true });
    out.ruleAdded = await call(client, "add_rule", { target: "example.org", route: "ai" });
    out.ruleAgain = await call(client, "add_rule", { target: "example.org", route: "ai" });
    out.rules = await call(client, "list_rules");
    out.explained = await call(client, "explain", { target: "www.example.org" });
    out.ruleRemoved = await call(client, "remove_rule", { target: "example.org" });
    out.whitelisted = await call(client, "whitelist_add", { list: "direct", entries: ["example.net"] });
    out.whitelists = await call(client, "get_whitelists");
    out.unwhitelisted = await call(client, "whitelist_remove", { list: "direct", entries: ["example.net"] });
    out.modeGlobal = await call(client, "set_mode", { mode: "global" });
    out.modeSame = await call(client, "set_mode", { mode: "global" });
    out.modeRule = await call(client, "set_mode", { mode: "rule" });
    out.takeoverSame = await call(client, "set_takeover", { enabled: false });
    out.retake = await call(client, "retake_system_proxy");
    out.flushed = await call(client, "flush_dns");
    out.updated = await call(client, "update_providers", { id: pid });
    out.updateMissing = await call(client, "update_providers", { id: "nope" });
    out.connections = await call(client, "list_connections", { limit: 5 });
    out.logs = await call(client, "get_logs", { limit: 5 });
    out.devNetwork = await call(client, "get_dev_network");
  } finally {
    await client.close().catch(() => {});
    server.close();
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}

main().catch((err) => {
  console.error(`agent: ${err?.stack ?? err}`);
  process.exit(1);
});
