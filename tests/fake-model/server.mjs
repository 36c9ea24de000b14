#!/usr/bin/env node
// A loopback model server speaking the OpenAI-compatible chat API with
// scripted answers, so the real OpenCode can run prompts offline.
//
// Routes: POST /v1/chat/completions (streamed or not), GET /v1/models, and
// GET /fake/requests (what was received, for drivers running this as a
// program). The scenario comes from a marker in the last user message:
// `[scenario:NAME key=value key="a value" ...]`; without one the answer is plain text.
// Title requests (OpenCode's small model naming a session) get a short title.
// Every request is recorded in `requests`, in arrival order. `hold=NAME` holds
// a reply's text (not its tool calls) until the driver calls release(NAME);
// with `holdAfter=N` the first N pieces of the text are sent before it holds.
import http from 'node:http';
import { pathToFileURL } from 'node:url';
import { DEFAULT_SCENARIO, TITLE, pieces, scenarios as builtIn } from './scenarios.mjs';

const MODEL = 'fake-model';
// The models offered; a request names one in `model`, kept in its record.
export const FAKE_MODELS = [MODEL, 'fake-model-2'];
const MARKER = /\[scenario:([\w-]+)((?:\s+[\w-]+=(?:"[^"]*"|[^\s\]"]+))*)\s*\]/g;
const OPTION = /([\w-]+)=(?:"([^"]*)"|([^\s\]"]+))/g;

export async function startFakeModel({ port = 0, scenarios = {}, chunkDelayMs = 15 } = {}) {
  const table = { ...builtIn, ...scenarios };
  const requests = [];
  const attempts = new Map();
  const sockets = new Set();
  // Held replies by name: each waits for its gate to open.
  const gates = new Map();
  const gate = (name) => {
    if (!gates.has(name)) {
      let open;
      const opened = new Promise((resolve) => (open = resolve));
      gates.set(name, { opened, open });
    }
    return gates.get(name);
  };
  const server = http.createServer((req, res) => {
    readBody(req)
      .then((raw) => route(req, res, raw))
      .catch((err) => {
        if (!res.headersSent) sendJson(res, 500, { error: { message: String(err?.message ?? err) } });
        else res.destroy();
      });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  async function route(req, res, raw) {
    const path = new URL(req.url, 'http://fake').pathname;
    if (req.method === 'GET' && path === '/fake/requests') return sendJson(res, 200, requests);
    let body = null;
    if (raw.length) {
      try {
        body = JSON.parse(raw);
      } catch {
        return sendJson(res, 400, { error: { message: 'Body is not JSON.' } });
      }
    }
    const record = { method: req.method, path, headers: req.headers, body, at: Date.now() };
    requests.push(record);
    if (req.method === 'GET' && path === '/v1/models') {
      return sendJson(res, 200, { object: 'list', data: FAKE_MODELS.map((id) => ({ id, object: 'model', created: 0, owned_by: 'fake' })) });
    }
    if (req.method === 'POST' && path === '/v1/chat/completions') {
      if (!body || !Array.isArray(body.messages)) {
        return sendJson(res, 400, { error: { message: 'messages is required.' } });
      }
      const { kind, scenario, reply } = answer(body, table, attempts);
      Object.assign(record, { kind, scenario, model: body.model ?? null });
      return respond(res, body, reply, reply.delayMs ?? chunkDelayMs, reply.hold === undefined ? null : gate(reply.hold).opened);
    }
    return sendJson(res, 404, { error: { message: `No route for ${req.method} ${path}.` } });
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actual = server.address().port;
  return {
    url: `http://127.0.0.1:${actual}/v1`,
    port: actual,
    requests,
    /** Lets the replies held under `name` (and any held under it later) stream. */
    release: (name) => gate(name).open(),
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

// Chooses what to say: a title, a scenario's reply, or a note about an unknown scenario.
// `attempts` counts identical conversations, so a scenario can fail only the first tries.
export function answer(body, table = builtIn, attempts = new Map()) {
  const messages = body.messages;
  if (isTitleRequest(messages)) return { kind: 'title', scenario: null, reply: { text: [TITLE] } };
  const lastUser = findLastIndex(messages, (m) => m.role === 'user');
  const { name, options } = parseMarker(textOf(messages[lastUser]));
  const scenario = table[name];
  if (!scenario) {
    const known = Object.keys(table).join(', ');
    return { kind: 'chat', scenario: name, reply: { text: pieces(`Unknown scenario "${name}". Known: ${known}.`) } };
  }
  const key = JSON.stringify(messages);
  attempts.set(key, (attempts.get(key) ?? 0) + 1);
  const ctx = {
    attempt: attempts.get(key),
    messages,
    tools: (body.tools ?? []).map((t) => t.function?.name).filter(Boolean),
    options,
    projectDir: workingDirectory(messages),
    toolResults: toolResults(messages.slice(lastUser + 1)),
  };
  const reply = scenario(ctx);
  if (options.delay !== undefined && reply.delayMs === undefined) reply.delayMs = Number(options.delay);
  if (options.hold !== undefined && !reply.toolCalls?.length && !reply.status) {
    reply.hold = options.hold;
    if (options.holdAfter !== undefined) reply.holdAfter = Number(options.holdAfter);
  }
  return { kind: 'chat', scenario: name, reply };
}

export function parseMarker(text) {
  let name = DEFAULT_SCENARIO;
  let options = {};
  for (const m of text.matchAll(MARKER)) {
    name = m[1];
    options = Object.fromEntries([...m[2].matchAll(OPTION)].map((o) => [o[1], o[2] ?? o[3]]));
  }
  return { name, options };
}

function isTitleRequest(messages) {
  const system = messages.filter((m) => m.role === 'system').map(textOf).join('\n');
  return /title generator/i.test(system) || messages.some((m) => m.role === 'user' && /^Generate a title/i.test(textOf(m)));
}

function textOf(message) {
  if (!message) return '';
  if (typeof message.content === 'string') return message.content;
  if (Array.isArray(message.content)) {
    return message.content.map((p) => (typeof p === 'string' ? p : (p.text ?? ''))).join('');
  }
  return '';
}

function workingDirectory(messages) {
  for (const m of messages) {
    if (m.role !== 'system') continue;
    const found = /Working directory: (.+)/.exec(textOf(m));
    if (found) return found[1].trim();
  }
  return null;
}

// Results of tool calls made since the last user message, with the tool's name.
function toolResults(messages) {
  const names = new Map();
  const results = [];
  for (const m of messages) {
    for (const call of m.tool_calls ?? []) names.set(call.id, call.function?.name);
    if (m.role === 'tool') results.push({ id: m.tool_call_id, name: names.get(m.tool_call_id), content: textOf(m) });
  }
  return results;
}

function findLastIndex(items, test) {
  for (let i = items.length - 1; i >= 0; i--) if (test(items[i])) return i;
  return -1;
}

async function respond(res, body, reply, delayMs, held = null) {
  if (reply.status) return sendJson(res, reply.status, { error: reply.error ?? { message: 'Scripted failure.' } });
  const id = `chatcmpl-fake-${Math.random().toString(36).slice(2, 10)}`;
  const calls = (reply.toolCalls ?? []).map((c, i) => ({ ...c, id: `call_fake_${id.slice(-8)}_${i}` }));
  const finish = calls.length ? 'tool_calls' : 'stop';
  const usage = usageOf(body, reply);
  if (!body.stream) return sendJson(res, 200, completion(id, reply, calls, finish, usage));

  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', connection: 'keep-alive' });
  const send = (delta, extra = {}) =>
    res.write(`data: ${JSON.stringify(chunk(id, { index: 0, delta, finish_reason: null, ...extra.choice }, extra.top))}\n\n`);
  const pause = () => (delayMs > 0 ? new Promise((r) => setTimeout(r, delayMs)) : Promise.resolve());
  let sent = 0;

  send({ role: 'assistant', content: '' });
  const holdAfter = reply.holdAfter ?? 0;
  if (held && holdAfter === 0) {
    await held;
    if (res.destroyed) return;
  }
  for (const piece of reply.reasoning ?? []) {
    await pause();
    send({ reasoning_content: piece });
  }
  for (const piece of reply.text ?? []) {
    if (reply.cutAfter !== undefined && sent >= reply.cutAfter) break;
    await pause();
    if (res.destroyed) return;
    send({ content: piece });
    sent++;
    if (held && sent === holdAfter) {
      await held;
      if (res.destroyed) return;
    }
  }
  if (reply.cutAfter !== undefined) {
    await pause();
    await new Promise((resolve) => res.write('', resolve)); // let what was sent reach the client
    res.socket?.destroy();
    return;
  }
  for (const [index, call] of calls.entries()) {
    await pause();
    send({ tool_calls: [{ index, id: call.id, type: 'function', function: { name: call.name, arguments: '' } }] });
    for (const part of pieces(JSON.stringify(call.args), 4)) {
      send({ tool_calls: [{ index, function: { arguments: part } }] });
    }
  }
  await pause();
  send({}, { choice: { finish_reason: finish }, top: { usage } });
  res.end('data: [DONE]\n\n');
}

function chunk(id, choice, extra = {}) {
  return { id, object: 'chat.completion.chunk', created: Math.floor(Date.now() / 1000), model: MODEL, choices: [choice], ...extra };
}

function completion(id, reply, calls, finish, usage) {
  const message = { role: 'assistant', content: (reply.text ?? []).join('') || null };
  if (reply.reasoning) message.reasoning_content = reply.reasoning.join('');
  if (calls.length) {
    message.tool_calls = calls.map((c) => ({
      id: c.id,
      type: 'function',
      function: { name: c.name, arguments: JSON.stringify(c.args) },
    }));
  }
  return {
    id,
    object: 'chat.completion',
    created: Math.floor(Date.now() / 1000),
    model: MODEL,
    choices: [{ index: 0, message, finish_reason: finish }],
    usage,
  };
}

function usageOf(body, reply) {
  const prompt = Math.ceil(JSON.stringify(body.messages).length / 4);
  const out = [...(reply.reasoning ?? []), ...(reply.text ?? [])].join('').length + JSON.stringify(reply.toolCalls ?? []).length;
  const completionTokens = Math.max(1, Math.ceil(out / 4));
  return { prompt_tokens: prompt, completion_tokens: completionTokens, total_tokens: prompt + completionTokens };
}

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port') out.port = Number(argv[++i]);
    else if (argv[i] === '--delay') out.chunkDelayMs = Number(argv[++i]);
    else throw new Error(`Unknown argument ${argv[i]}. Usage: server.mjs [--port P] [--delay MS]`);
  }
  return out;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const fake = await startFakeModel(parseArgs(process.argv.slice(2)));
  process.stdout.write(`fake model listening on ${fake.url}\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
