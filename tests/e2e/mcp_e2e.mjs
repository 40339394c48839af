// Starts the real program without a display and drives it through its agent
// server with the MCP TypeScript SDK's Streamable HTTP client: initialize,
// list the 22 tools, build "set n to 0; repeat 3 { change n by 2 }; print n"
// block by block, run it, poll the output until nothing runs, and find the
// console line "6" and n = 6; then the same script as scratchblocks text
// through the stack tools (add, list, get, replace, move, delete).
//
// Usage: node mcp_e2e.mjs <path of the zentro program>
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const program = process.argv[2];
if (!program) {
  console.error("usage: node mcp_e2e.mjs <program>");
  process.exit(2);
}

const START_TIMEOUT_MS = 30000;
const RUN_TIMEOUT_MS = 30000;

function startProgram() {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  env.SDL_VIDEODRIVER = "none"; // the null backend draws the frames
  env.ZENTRO_REDUCE_MOTION = "1";
  env.ZENTRO_MCP_PORT = String(20000 + Math.floor(Math.random() * 40000));
  const child = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const url = new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("no server line within the time-out:\n" + seen)), START_TIMEOUT_MS);
    child.stderr.on("data", (chunk) => {
      seen += chunk.toString();
      const match = seen.match(/servidor MCP em (http:\/\/127\.0\.0\.1:\d+\/mcp)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the program ended (status ${code}) before its server started:\n${seen}`));
    });
  });
  return { child, url };
}

async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${result.content?.[0]?.text}`);
  return result;
}

async function main() {
  const { child, url } = startProgram();
  let client;
  try {
    const endpoint = await url;

    // A page posting from a sandboxed frame is refused.
    const refused = await fetch(endpoint, {
      method: "POST",
      headers: { Origin: "null", "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
    });
    assert.equal(refused.status, 403);

    client = new Client({ name: "zentro-e2e", version: "1.0.0" });
    await client.connect(new StreamableHTTPClientTransport(new URL(endpoint)));
    assert.equal(client.getServerVersion()?.name, "zentro-editor");

    const { tools } = await client.listTools();
    assert.equal(tools.length, 22);
    assert.deepEqual(tools.slice(0, 3).map((t) => t.name), ["get_editor", "list_block_types", "list_stacks"]);

    await call(client, "new_tab", { name: "Agente" });
    const add = async (args) => (await call(client, "add_block", args)).structuredContent.block;
    const set = await add({ type: "Variables.Set", inputs: ["n", 0] });
    const repeat = await add({ type: "Control.Repeat", inputs: { vezes: 3 }, below: set });
    await add({ type: "Variables.Change", inputs: ["n", 2], into: repeat, mouth: 0 });
    const print = await add({ type: "IO.PrintInt", below: repeat });
    await add({ type: "Variables.Get", inputs: ["n"], into: print, input: 0 });

    await call(client, "run", { stack: set });
    const deadline = Date.now() + RUN_TIMEOUT_MS;
    let output;
    do {
      output = (await call(client, "get_output")).structuredContent;
      if (!output.running) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    } while (Date.now() < deadline);
    assert.equal(output.running, false, "the script still runs after the time-out");
    assert.ok(output.console.includes("6\n"), `console: ${JSON.stringify(output.console)}`);
    assert.equal(output.variables.n, "6");
    console.log("[e2e] built and ran the script through the agent server: console has 6, n = 6");

    // The stack tools: the same kind of script as scratchblocks text.
    await call(client, "new_tab", { name: "Texto" });
    const code = "when flag clicked\nset [m v] to (0)\nrepeat (4)\n  change [m v] by (3)\nend\n";
    const added = (await call(client, "add_scratchblocks", { code, x: 60, y: 40 })).structuredContent.stacks;
    assert.equal(added.length, 1);
    assert.equal(added[0].scratchblocks, code);
    const root = added[0].id;
    const listed = (await call(client, "list_stacks")).structuredContent.stacks;
    assert.deepEqual(listed.map((s) => s.id), [root]);
    const got = await call(client, "get_scratchblocks", { stack: root });
    assert.equal(got.content[0].text, code);
    const longer = code + "say [pronto]\n";
    await call(client, "replace_stack", { stack: root, code: longer });
    const replaced = (await call(client, "list_stacks")).structuredContent.stacks;
    assert.equal(replaced.length, 1);
    assert.equal(replaced[0].scratchblocks, longer);
    await call(client, "move_stack", { stack: replaced[0].id, x: 200, y: 300 });
    const moved = (await call(client, "list_stacks")).structuredContent.stacks;
    assert.equal(moved[0].x, 200);
    assert.equal(moved[0].y, 300);
    const broken = await client.callTool({ name: "add_scratchblocks", arguments: { code: "say [x]\nwalk around\n" } });
    assert.equal(broken.isError, true);
    assert.match(broken.content[0].text, /linha 2: bloco desconhecido: walk around/);
    await call(client, "delete_stack", { stack: moved[0].id });
    assert.deepEqual((await call(client, "list_stacks")).structuredContent.stacks, []);
    console.log("[e2e] stacks went in and out as scratchblocks text through the stack tools");
  } finally {
    if (client) await client.close().catch(() => {});
    child.kill("SIGTERM");
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
