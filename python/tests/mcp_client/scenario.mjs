// Drives the companion's MCP server with the official TypeScript SDK client through one
// scenario around a run_tests call, and prints what it saw as one JSON document.
// Usage: node scenario.mjs <server command> <project root> <scenario> [<marker file>]
//   run     call run_tests and print its result
//   ping    call run_tests; once <marker file> exists (the test is running), ping; print the
//           order in which the ping and the call were answered
//   cancel  call run_tests; once <marker file> exists (holding the test's process id), cancel
//           the call, see whether the test process ends, then ping
//   stop    call run_tests; once <marker file> exists (holding the test's process id), send
//           SIGTERM to the server process that the transport started, then see, with the
//           connection still open on our side, whether the test process ends and the server's
//           output closes
import { existsSync, readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [command, cwd, scenario, marker] = process.argv.slice(2);
const deadline = setTimeout(() => {
  console.error("the MCP exchange did not finish in time");
  process.exit(3);
}, 90_000);

async function markerAppears() {
  while (!existsSync(marker)) await sleep(20);
}

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

async function ends(pid) {
  const until = Date.now() + 30_000; // a bound that only catches a process left behind
  while (running(pid) && Date.now() < until) await sleep(20);
  return !running(pid);
}

const transport = new StdioClientTransport({ command, cwd, env: process.env, stderr: "inherit" });
const client = new Client({ name: "qlx-sdk-scenario", version: "1.0.0" });
const errors = [];
client.onerror = (error) => errors.push(String(error));
await client.connect(transport);
const seen = { errors };
if (scenario === "run") {
  seen.run = await client.callTool({ name: "run_tests", arguments: {} });
} else if (scenario === "ping") {
  const order = [];
  const run = client.callTool({ name: "run_tests", arguments: {} }).then(() => order.push("run"));
  await markerAppears();
  await client.ping();
  order.push("ping");
  await run;
  seen.order = order;
} else if (scenario === "cancel") {
  const abort = new AbortController();
  const run = client.callTool({ name: "run_tests", arguments: {} }, undefined,
    { signal: abort.signal });
  await markerAppears();
  const pid = Number(readFileSync(marker, "utf8"));
  abort.abort("no longer needed");
  seen.cancelled = await run.then(() => "answered", (error) => String(error));
  seen.testEnded = await ends(pid);
  await sleep(500); // a reply for the cancelled call would arrive by now and be an error
  await client.ping();
  seen.pinged = true;
} else if (scenario === "stop") {
  const run = client.callTool({ name: "run_tests", arguments: {} });
  await markerAppears();
  const pid = Number(readFileSync(marker, "utf8"));
  const closed = new Promise((resolve) => { client.onclose = () => resolve(true); });
  process.kill(transport.pid, "SIGTERM");
  seen.testEnded = await ends(pid);
  // Timers that do not keep the script alive once it is done.
  const after = (ms, value) => sleep(ms, value, { ref: false });
  seen.closed = await Promise.race([closed, after(30_000, false)]);
  seen.call = await Promise.race([run.then(() => "answered", (error) => String(error)),
    after(1_000, "no end")]);
}
console.log(JSON.stringify(seen));
await client.close();
clearTimeout(deadline);
