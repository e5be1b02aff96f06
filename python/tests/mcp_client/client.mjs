// Drives the companion's MCP server with the official TypeScript SDK client: connects over
// stdio, lists the tools, calls both of them and prints what it got as one JSON document.
// Usage: node client.mjs <python> <project root>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [python, cwd] = process.argv.slice(2);
const deadline = setTimeout(() => {
  console.error("the MCP exchange did not finish in time");
  process.exit(3);
}, 90_000);

const transport = new StdioClientTransport({
  command: python,
  args: ["-m", "quarnelox_py.mcp_server"],
  cwd,
  env: process.env,
  stderr: "inherit",
});
const client = new Client({ name: "qlx-sdk-test", version: "1.0.0" });
await client.connect(transport);
const listed = await client.listTools();
const run = await client.callTool({ name: "run_tests", arguments: { paths: ["tests"], compat: true } });
const report = await client.callTool({ name: "read_failure_report", arguments: {} });
console.log(JSON.stringify({
  server: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  tools: listed.tools.map((t) => t.name).sort(),
  run,
  report,
}));
await client.close();
clearTimeout(deadline);
