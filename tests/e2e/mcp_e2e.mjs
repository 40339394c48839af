// Starts the real program without a display and drives it through its agent
// server with the MCP TypeScript SDK's Streamable HTTP client: initialize,
// list the 22 tools, build "set n to 0; repeat 3 { change n by 2 }; print n"
// block by block, run it, poll the output until nothing runs, and find the
// console line "6" and n = 6; then the same script as scratchblocks text
// through the stack tools (add, list, get, replace, move, delete). Then the
// protocol as the SDK meets it: its ping in a session that negotiated
// 2025-11-25 and in requests of the per-request era of 2026-07-28 (whose
// results keep "resultType"), a table of bad arguments per tool refused with
// their messages, stale ids refused, and the transport's answers to an unknown
// version header, a posted response, another JSON-RPC version and a body over
// 4 MiB (a 413 with a JSON-RPC error the client reads, not a reset).
//
// Usage: node mcp_e2e.mjs <path of the zentro program>
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { ResultSchema } from "@modelcontextprotocol/sdk/types.js";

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
    let report;
    do {
      report = await call(client, "get_output");
      output = report.structuredContent;
      if (!output.running) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    } while (Date.now() < deadline);
    assert.equal(output.running, false, "the script still runs after the time-out");
    // The console travels once, in the text; the structured content gives its length.
    const printed = report.content[0].text;
    assert.ok(printed.includes("\n6\n"), `report: ${JSON.stringify(printed)}`);
    assert.equal(output.console, undefined);
    assert.ok(output.console_bytes > 0);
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

    // A retried delete is refused: ids never come back.
    const again = await client.callTool({ name: "delete_stack", arguments: { stack: moved[0].id } });
    assert.equal(again.isError, true);
    assert.match(again.content[0].text, new RegExp(`^Bloco ${moved[0].id} nao existe na aba`));
    const fresh = await add({ type: "Variables.Set", inputs: ["k", 1] });
    assert.ok(fresh > moved[0].id, `a new block took an old id: ${fresh}`);

    await protocolChecks(client, endpoint, fresh);
    console.log("[e2e] ping in both eras, bad arguments refused, the transport's answers as the protocol asks");
  } finally {
    if (client) await client.close().catch(() => {});
    child.kill("SIGTERM");
  }
}

// The SDK's own ping in this session (2025-11-25), then the same through a
// second SDK client whose requests are of the per-request era of 2026-07-28.
async function protocolChecks(client, endpoint, setId) {
  assert.deepEqual(await client.ping(), { _meta: { "io.modelcontextprotocol/serverInfo": { name: "zentro-editor", version: client.getServerVersion().version } } });

  const perRequest = new Client({ name: "zentro-e2e-2026", version: "1.0.0" });
  const eraFetch = async (url, init) => {
    if (!init || init.method !== "POST" || typeof init.body !== "string") return fetch(url, init);
    const message = JSON.parse(init.body);
    if (message.method === undefined || message.method === "initialize" || message.id === undefined) return fetch(url, init);
    message.params = message.params ?? {};
    message.params._meta = {
      ...(message.params._meta ?? {}),
      "io.modelcontextprotocol/protocolVersion": "2026-07-28",
      "io.modelcontextprotocol/clientCapabilities": {},
    };
    const headers = new Headers(init.headers);
    headers.set("MCP-Protocol-Version", "2026-07-28");
    headers.set("Mcp-Method", message.method);
    if (message.method === "tools/call") headers.set("Mcp-Name", message.params.name);
    return fetch(url, { ...init, headers, body: JSON.stringify(message) });
  };
  await perRequest.connect(new StreamableHTTPClientTransport(new URL(endpoint), { fetch: eraFetch }));
  try {
    const pong = await perRequest.request({ method: "ping" }, ResultSchema);
    assert.equal(pong.resultType, "complete");
    assert.equal(pong._meta["io.modelcontextprotocol/serverInfo"].name, "zentro-editor");
    const listed = await perRequest.request({ method: "tools/list" }, ResultSchema);
    assert.equal(listed.resultType, "complete");
    assert.equal(listed.tools.length, 22);
    const output = await perRequest.callTool({ name: "get_output", arguments: {} });
    assert.equal(output.isError, false);
    assert.equal(output.resultType, "complete");
  } finally {
    await perRequest.close().catch(() => {});
  }

  // A table of bad arguments per tool: each refused with its message, nothing done.
  const before = (await call(client, "list_stacks")).content[0].text;
  const rows = [
    ["add_block", { type: "Variables.Set", below: true }, /"below" deve ser numero inteiro, nao booleano/],
    ["add_block", { type: "Variables.Set", below: setId, into: setId }, /Use below ou into, nao os dois/],
    ["add_block", { type: "Variables.Set", cor: 1 }, /Argumento desconhecido "cor"/],
    ["move_block", { block: String(setId) }, /"block" deve ser numero inteiro, nao texto/],
    ["move_block", { block: setId + 0.5 }, /nao numero com fracao/],
    ["delete_block", { block: 99999999 }, /^Bloco 99999999 nao existe na aba/],
    ["set_inputs", { block: setId, inputs: { nome: "z", nada: 1 } }, /Campo desconhecido/],
    ["list_block_types", { category: 3 }, /"category" deve ser texto/],
    ["select_tab", { tab: 0.5 }, /"tab" deve ser texto ou numero inteiro/],
    ["run", { stack: false }, /"stack" deve ser numero inteiro/],
    ["stop", { agora: true }, /Argumento desconhecido "agora" \(aceitos: nenhum\)/],
    ["save_project", { path: "/tmp/zentro\u0000e2e.json" }, /caractere nulo/],
    ["ui_action", { name: "Executar", action: "explodir" }, /"action" deve ser um de: activate, menu, edit, drop/],
    ["ui_type", { text: "abc" }, /Nada na interface recebe texto agora/],
  ];
  for (const [name, args, message] of rows) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, `${name} ${JSON.stringify(args)} was accepted`);
    assert.match(result.content[0].text, message, `${name} ${JSON.stringify(args)}`);
  }
  assert.equal((await call(client, "list_stacks")).content[0].text, before);
  // Arguments that are not an object: an invalid-params error.
  await assert.rejects(client.request({ method: "tools/call", params: { name: "delete_block", arguments: [1] } }, ResultSchema),
                       (error) => error.code === -32602);

  // The transport, as the protocol asks.
  const post = (body, headers = {}) =>
    fetch(endpoint, { method: "POST", headers: { "Content-Type": "application/json", ...headers }, body });
  const ping = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
  assert.equal((await post(ping, { "MCP-Protocol-Version": "2099-01-01" })).status, 400);
  const answered = await post(JSON.stringify({ jsonrpc: "2.0", id: 7, result: {} }));
  assert.equal(answered.status, 202);
  assert.equal(await answered.text(), "");
  assert.equal((await post(JSON.stringify({ jsonrpc: "1.0", id: 1, method: "ping" }))).status, 400);
  const big = await post(JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping", params: { pad: "x".repeat(5 * 1024 * 1024) } }));
  assert.equal(big.status, 413);
  const refusal = await big.json();
  assert.equal(refusal.error.code, -32600);
  assert.match(refusal.error.message, /4 MiB/);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
