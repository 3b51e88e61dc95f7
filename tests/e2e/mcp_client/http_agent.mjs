// An agent of the reference MCP SDK that reaches Zorel over its HTTP endpoint (streamable
// HTTP transport, bearer token; for https the certificate is trusted through
// NODE_EXTRA_CA_CERTS). It lists the tools, calls every one of them, and prints what it saw as
// one JSON object.
//
//   node http_agent.mjs <url> <token> [file-to-add]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, file] = process.argv.slice(2);
if (!url || !token) {
  console.error("usage: node http_agent.mjs <url> <token> [file]");
  process.exit(2);
}

async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  const text = r.content?.[0]?.text ?? "";
  if (r.isError) return { error: text };
  return r.structuredContent ?? { text };
}

async function main() {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "http agent", version: "1.0.0" });
  const out = { results: {} };
  try {
    await client.connect(transport);
    out.server = client.getServerVersion();
    out.session = transport.sessionId ? true : false;
    const listed = await client.listTools();
    out.tools = listed.tools.map((t) => t.name);
    // Every tool once: read-only ones answer, changes meet the user's policy.
    for (const t of listed.tools) {
      try {
        out.results[t.name] = await call(client, t.name, {});
      } catch (e) {
        out.results[t.name] = { thrown: String(e) };
      }
    }
    if (file) out.remoteFile = await call(client, "provider_add", { file });
    await transport.terminateSession().catch(() => {});
  } finally {
    await client.close().catch(() => {});
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}

main().catch((e) => {
  console.error(String(e?.stack ?? e));
  process.exit(1);
});
