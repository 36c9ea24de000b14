// A stand-in `opencode` for the chat road: it runs the real OpenCode and puts
// a loopback proxy that the test controls in front of it, so the test can cut
// the event stream on command instead of racing the kernel for sockets.
//
//   node opencode-proxy.mjs --real <opencode> --control <socket> -- <opencode args...>
//
// `serve ... --port P` starts the real OpenCode on a free port and proxies
// 127.0.0.1:P to it; every other command line runs the real OpenCode as is.
// The control socket (HTTP over a Unix socket) answers:
//   GET  /state    { eventRequests, openEvents, heldEvents, cut, delayed, dropped }
//   POST /cut      closes every open `/event` stream and holds new ones
//   POST /release  lets the held `/event` requests through and stops holding
//   GET  /prompts  the bodies of the prompts posted so far, in order (what
//                  OpenCode received, before it reworks any file part)
// With `--rules <file>`, a JSON file the test writes (read afresh for every
// request, so it holds across the engine's restarts) makes OpenCode slow or
// unreliable on purpose:
//   delay:  [{ method, path (a regular expression on the path), ms, until (epoch ms) }]
//           holds a matching request for `ms` before it goes on, until `until`
//   refuse: [{ text, status, message, held }] answers a prompt whose body holds
//           `text` with that status and OpenCode's error shape; it never
//           arrives. While the rule says `held: true` the answer waits.
//   drop:   [{ text }] passes the first prompt whose body holds `text` on to
//           OpenCode, then closes the connection instead of answering
// Everything but `/event` passes otherwise. The proxy ends with the real
// OpenCode, and takes it down when it is itself told to end.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';

const argv = process.argv.slice(2);
const split = argv.indexOf('--');
const own = argv.slice(0, split);
const args = argv.slice(split + 1);
const option = (name) => own[own.indexOf(name) + 1];
const real = option('--real');
const controlPath = option('--control');
const rulesPath = own.includes('--rules') ? option('--rules') : null;
// The texts of the prompts whose answer was dropped once already.
const dropped = new Set();

function rules() {
  if (!rulesPath) return {};
  try {
    return JSON.parse(fs.readFileSync(rulesPath, 'utf8'));
  } catch {
    return {};
  }
}

const portAt = args.indexOf('--port');
if (args[0] !== 'serve' || portAt < 0) {
  const child = spawn(real, args, { stdio: 'inherit' });
  child.on('exit', (code, sig) => process.exit(code ?? (sig ? 128 : 1)));
} else {
  await serveThroughProxy(Number(args[portAt + 1]));
}

async function serveThroughProxy(port) {
  const hostAt = args.indexOf('--hostname');
  const host = hostAt >= 0 ? args[hostAt + 1] : '127.0.0.1';
  const upstreamPort = await freePort(host);
  const realArgs = [...args];
  realArgs[portAt + 1] = String(upstreamPort);
  const child = spawn(real, realArgs, { stdio: 'inherit' });
  const endAll = (code) => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    process.exit(code);
  };
  child.on('exit', (code, sig) => process.exit(code ?? (sig ? 128 : 1)));
  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(sig, () => endAll(143));

  const state = { eventRequests: 0, cut: false, open: new Set(), held: [], prompts: [], delayed: 0 };
  const forward = (req, res, { body = null, drop = false } = {}) => {
    // A connection of its own per request: a kept-alive one that OpenCode
    // closes just as the next request goes out would fail that request.
    const upstream = http.request(
      { host, port: upstreamPort, method: req.method, path: req.url, headers: req.headers, agent: false },
      (up) => {
        if (drop) {
          // OpenCode answered; the caller never hears it
          up.resume();
          res.socket?.destroy();
          return;
        }
        res.writeHead(up.statusCode ?? 502, up.headers);
        res.flushHeaders();
        up.pipe(res);
      },
    );
    upstream.on('error', (err) => {
      if (!res.destroyed) process.stderr.write(`[opencode-proxy] ${req.method} ${req.url}: ${err.message}\n`);
      res.destroy();
    });
    res.on('close', () => upstream.destroy());
    if (body === null) req.pipe(upstream);
    else upstream.end(body);
    return upstream;
  };
  // A prompt is read whole first: what is done with it depends on its text.
  const forwardPrompt = (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const text = body.toString('utf8');
      try {
        state.prompts.push(JSON.parse(text));
      } catch {
        state.prompts.push(null);
      }
      const { refuse = [], drop = [] } = rules();
      const refused = refuse.find((rule) => text.includes(rule.text));
      if (refused) refuseWhenLetGo(req, res, refused);
      else {
        const lost = drop.find((rule) => text.includes(rule.text) && !dropped.has(rule.text));
        if (lost) dropped.add(lost.text);
        forward(req, res, { body, drop: Boolean(lost) });
      }
    });
  };
  const refuseWhenLetGo = (req, res, refused) => {
    const rule = (rules().refuse ?? []).find((r) => r.text === refused.text);
    if (rule?.held && !res.destroyed) {
      setTimeout(() => refuseWhenLetGo(req, res, refused), 100);
      return;
    }
    if (res.destroyed) return;
    // as OpenCode answers the page: readable across origins
    const origin = req.headers.origin;
    res.writeHead(refused.status ?? 400, { 'content-type': 'application/json', ...(origin ? { 'access-control-allow-origin': origin, vary: 'Origin' } : {}) });
    res.end(JSON.stringify({ name: 'BadRequest', data: { message: refused.message ?? 'refused' } }));
  };
  const delayOf = (req) => {
    const path = (req.url ?? '').split('?')[0];
    const rule = (rules().delay ?? []).find((r) => (!r.method || r.method === req.method) && new RegExp(r.path).test(path) && Date.now() < (r.until ?? Infinity));
    return rule?.ms ?? 0;
  };
  const pass = (req, res) => (req.method === 'POST' && isPrompt(req.url) ? forwardPrompt(req, res) : forward(req, res));
  const server = http.createServer((req, res) => {
    if (!isEventStream(req.url)) {
      const ms = delayOf(req);
      if (ms > 0) {
        state.delayed += 1;
        // the request waits here, then goes on as it came (unless the caller gave up)
        req.pause();
        setTimeout(() => (res.destroyed || req.destroyed ? undefined : (req.resume(), pass(req, res))), ms);
        return;
      }
      return pass(req, res);
    }
    state.eventRequests += 1;
    if (state.cut) {
      state.held.push({ req, res });
      return;
    }
    openEvent(req, res);
  });
  const openEvent = (req, res) => {
    state.open.add(res);
    res.on('close', () => state.open.delete(res));
    forward(req, res);
  };
  server.keepAliveTimeout = 0;
  await listen(server, port, host);

  const control = http.createServer((req, res) => {
    const reply = (body) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    const snapshot = () => ({
      eventRequests: state.eventRequests,
      openEvents: state.open.size,
      heldEvents: state.held.length,
      cut: state.cut,
      delayed: state.delayed,
      dropped: dropped.size,
    });
    if (req.method === 'POST' && req.url === '/cut') {
      state.cut = true;
      for (const res of [...state.open]) res.socket?.destroy();
      return reply(snapshot());
    }
    if (req.method === 'POST' && req.url === '/release') {
      state.cut = false;
      for (const { req: held, res: heldRes } of state.held.splice(0)) {
        if (!heldRes.destroyed) openEvent(held, heldRes);
      }
      return reply(snapshot());
    }
    if (req.method === 'GET' && req.url === '/state') return reply(snapshot());
    if (req.method === 'GET' && req.url === '/prompts') return reply(state.prompts);
    res.writeHead(404).end();
  });
  fs.rmSync(controlPath, { force: true });
  await new Promise((resolve, reject) => control.once('error', reject).listen(controlPath, resolve));
}

function isEventStream(url) {
  const path = (url ?? '').split('?')[0];
  return path === '/event' || path === '/global/event';
}

function isPrompt(url) {
  return /^\/session\/[^/]+\/(?:prompt_async|message)$/.test((url ?? '').split('?')[0]);
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => server.once('error', reject).listen(port, host, resolve));
}

function freePort(host) {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, host, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}
