// Benchmark: switching workspaces in the real window and asking at once,
// against OpenCode started by hand in the same folder with the same prompt.
// Two local workspaces, both groups open in the sidebar; each round clicks a
// session of the other workspace, types the prompt as soon as the page shows
// that session and its field takes keys, presses Enter once, and times, from
// the click, the moment the reply's first token shows in the window (read in
// the page from the rendered timeline: a new assistant row showing the
// reply's first word). Beside every switch, in the same round, `opencode
// serve` (the same program, the same environment and configuration) is
// started by hand in the folder switched to: a new session, the same prompt
// posted the moment it answers its health check, timed to the first token of
// the reply on its event stream (before the switch in every other round). The page's own moments (engine start,
// health, end of the activation) are printed beside them.
// Prints figures and the machine's load only; it never fails on timing.
//
// The kernel shares the CPU between sessions, so both sides stand alike: the
// window runs in the session WebKitWebDriver starts it in, OpenCode by hand in
// a session of its own, and CORVINA_BENCH_LOAD=<n> busy loops in a third one
// (a load started from the bench's shell would slow only what shares it).
// The window is watched from inside its page (its observer stamps each moment
// and one waiting script hands it over), never by polling over WebDriver,
// which would spend the window's share on the watching.
// Which side goes first turns round by round, and a side starts only once the
// processes of the one before (OpenCode by hand, the engine the switch left)
// have ended. The 1-min load is printed per round.
//
//   node tests/desktop-chat/switch.bench.mjs [rounds]     (build corvina first)
//   CORVINA_BENCH_PRESET=starter seeds the workspaces as a new user's (with the MCP server started through npx).
//   CORVINA_BENCH_RUNTIME=direct switches in the direct runtime; CORVINA_BIN=<another corvina> times that build.
//   CORVINA_BENCH_LOGS=<folder> keeps OpenCode's and the window's logs.
//   CORVINA_SCREENSHOTS=<folder> keeps the window as each round's first token shows.
//   CORVINA_BENCH_LOAD=<n> runs n busy loops (in a session of their own) beside the rounds.
// The page's moments come from its performance marks (corvina:switch:<name>).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';

import { findOpencodeBin, REPO_ROOT } from '../fake-model/opencode-harness.mjs';
import { PLAIN_TEXT, pieces } from '../fake-model/scenarios.mjs';
import { corvinaBinary, missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder, sleep } from './support/processes.mjs';
import { engineClient, lit, waitConnected } from './support/road.mjs';
import { keepScreenshot } from './support/app.mjs';
import { keepBenchLogs } from './support/bench-io.mjs';
import { signInStep } from './support/steps.mjs';
import { Element, ELEMENT, Keys } from './support/webdriver.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const PRESET = process.env.CORVINA_BENCH_PRESET ?? 'minimal';
// The field of the composer taking keys, whatever its placeholder says (during
// a switch it takes them and says it waits for the engine).
const OPEN_FIELD = `//textarea[@aria-label="消息"][not(@disabled)]`;
const PROMPT = '[scenario:plain] say something about the folder';
// The reply's first token as the fake model streams it ("The ").
const FIRST_TOKEN = pieces(PLAIN_TEXT)[0].trim();

const load = () => os.loadavg().map((n) => n.toFixed(1)).join(' ');
// The placeholders of a composer that is not ready yet (a switch, the engine awaited).
const NOT_READY = ['正在切换工作区…', '正在等待工作区引擎响应…'];

// `n` busy loops in a session of their own, ended with `stop()`.
function busyLoad(n) {
  if (!n) return { stop: async () => {} };
  const child = spawn('sh', ['-c', `for i in $(seq ${n}); do (while :; do :; done) & done; wait`], { detached: true, stdio: 'ignore' });
  return {
    stop: async () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    },
  };
}

// Waits (bounded) until no process of the world is left from the round
// before: one OpenCode (the engine the window now uses) and at most one of
// each companion.
async function roundEnded(world) {
  const counts = () => {
    const seen = {};
    for (const pid of processesUnder(world.root)) {
      const comm = commOf(pid);
      const kind = /opencode/.test(comm) ? 'opencode' : /^tarnwell|^relaywick/.test(comm) ? comm : null;
      if (kind) seen[kind] = (seen[kind] ?? 0) + 1;
    }
    return seen;
  };
  for (const end = Date.now() + 60_000; Date.now() < end; await sleep(100)) {
    if (Object.values(counts()).every((n) => n <= 1)) return;
  }
  console.log(`  (processes of the round before still running: ${JSON.stringify(counts())})`);
}
const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The time (Date.now()) of the first ok answer from `url`, or NaN. OpenCode
// accepts connections a while before it answers and never answers a request
// that arrived then: a new request leaves every `stepMs` while earlier ones
// are still out, so the first answer is seen within about `stepMs`.
function firstOk(url, { stepMs = 25, timeoutMs = 120_000, stop } = {}) {
  return new Promise((resolve) => {
    const end = Date.now() + timeoutMs;
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      clearInterval(timer);
      resolve(value);
    };
    const probe = async () => {
      if (Date.now() > end || stop?.()) return finish(NaN);
      try {
        const res = await fetch(url, { signal: AbortSignal.timeout(3_000) });
        await res.arrayBuffer();
        if (res.ok) finish(Date.now());
      } catch {
        // not answering yet
      }
    };
    const timer = setInterval(probe, stepMs);
    void probe();
  });
}

// Resolves with the time (Date.now()) of the first text token of an
// assistant reply in `sessionId` read from OpenCode's event stream at `url`;
// `opened` settles once the stream is open.
function firstReplyToken(url, sessionId, { timeoutMs = 180_000 } = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  let markOpen;
  const opened = new Promise((resolve) => (markOpen = resolve));
  const token = (async () => {
    const assistant = new Set();
    try {
      const res = await fetch(url, { signal: abort.signal, headers: { accept: 'text/event-stream' } });
      markOpen(res.ok);
      if (!res.ok || !res.body) return NaN;
      const decoder = new TextDecoder();
      let buffer = '';
      for await (const chunk of res.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, end).trim();
          buffer = buffer.slice(end + 1);
          if (!line.startsWith('data:')) continue;
          let event;
          try {
            event = JSON.parse(line.slice(5));
          } catch {
            continue;
          }
          const p = event?.properties ?? {};
          if (event.type === 'message.updated' && p.info?.role === 'assistant' && p.info.sessionID === sessionId) assistant.add(p.info.id);
          const delta = event.type === 'message.part.delta' && p.sessionID === sessionId && p.field === 'text' && String(p.delta ?? '').trim();
          const part = event.type === 'message.part.updated' && p.part?.type === 'text' && assistant.has(p.part.messageID) && String(p.part.text ?? '').trim();
          if (delta || part) return Date.now();
        }
      }
      return NaN;
    } catch {
      markOpen(false);
      return NaN;
    } finally {
      clearTimeout(timer);
      abort.abort();
    }
  })();
  return { opened, token };
}

// `opencode serve` started by hand in `folder`, asked `prompt` in a new
// session the moment it answers: milliseconds from the start to its health
// answer and to the first token of the reply.
async function byHand(world, folder, prompt) {
  const port = await freePort();
  const t0 = Date.now();
  // In a session of its own, as a terminal would start it.
  const child = spawn(findOpencodeBin(REPO_ROOT), ['serve', '--hostname', '127.0.0.1', '--port', String(port)], {
    cwd: folder,
    env: world.env(),
    stdio: 'ignore',
    detached: true,
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let gone = false;
  exited.then(() => (gone = true));
  const base = `http://127.0.0.1:${port}`;
  const q = `directory=${encodeURIComponent(folder)}`;
  const post = async (p, body) => {
    const res = await fetch(`${base}${p}?${q}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(120_000),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${p} answered ${res.status}`);
    return text ? JSON.parse(text) : null;
  };
  let health = NaN;
  let first = NaN;
  let stored = NaN;
  let made = NaN;
  try {
    health = await firstOk(`${base}/global/health`, { stop: () => gone });
    if (Number.isFinite(health)) {
      const session = await post('/session', {});
      const stream = firstReplyToken(`${base}/event?${q}`, session.id);
      await stream.opened;
      await post(`/session/${session.id}/prompt_async`, { parts: [{ type: 'text', text: prompt }] });
      first = await stream.token;
      const res = await fetch(`${base}/session/${session.id}/message?${q}`, { signal: AbortSignal.timeout(30_000) });
      const messages = res.ok ? await res.json() : [];
      stored = messages.find((m) => m.info.role === 'user')?.info.time?.created ?? NaN;
      made = messages.find((m) => m.info.role === 'assistant')?.parts.find((part) => part.type === 'text')?.time?.start ?? NaN;
    }
  } catch (err) {
    console.log(`  by hand: ${err.message}`);
  }
  const end = (sig) => {
    try {
      process.kill(-child.pid, sig);
    } catch {
      // already gone
    }
  };
  end('SIGTERM');
  await Promise.race([exited, sleep(10_000)]);
  if (!gone) end('SIGKILL');
  await Promise.race([exited, sleep(5_000)]);
  return { health: health - t0, promptStored: stored - t0, tokenMade: made - t0, firstToken: first - t0 };
}

// Records, in the page, when the click lands, when Enter goes down in the
// composer and when a reply's first token first shows: an assistant row not
// among `known` whose text (without its buttons and status lines) holds the
// first word of the reply. All Date.now() times.
const RECORDER = `
  const w = window;
  const [known, token, notReady, target] = arguments;
  const r = (w.__switchBench = { click: null, enter: null, token: null, ready: null, toasts: [] });
  const old = new Set(known);
  const textOf = (row) => {
    const copy = row.cloneNode(true);
    for (const el of copy.querySelectorAll('button, [role="status"], [role="tooltip"], .sr-only, [aria-hidden="true"]')) el.remove();
    return copy.textContent.replace(/\\s+/g, ' ').trim();
  };
  const look = () => {
    // The composer ready: the clicked session on screen, the switch begun,
    // and its field taking keys without saying it waits.
    if (r.click !== null && r.ready === null && location.pathname === target) {
      const begun = performance.getEntriesByName('corvina:switch:activate').some((m) => performance.timeOrigin + m.startTime >= r.click);
      const f = document.querySelector('textarea[aria-label="消息"]');
      if (begun && f && !f.disabled && !notReady.includes(f.placeholder)) r.ready = Date.now();
    }
    // What the page says after the Enter (toasts do not stay).
    if (r.enter !== null) {
      for (const t of document.querySelectorAll('[data-sonner-toast]')) {
        const text = t.textContent.trim();
        if (text && !r.toasts.includes(text)) r.toasts.push(text);
      }
    }
    if (r.token !== null || r.enter === null) return;
    for (const row of document.querySelectorAll('[data-role="assistant"][data-message-id]')) {
      if (old.has(row.dataset.messageId)) continue;
      if (textOf(row).includes(token)) {
        r.token = Date.now();
        r.tokenRow = row.dataset.messageId;
        return;
      }
    }
  };
  w.__switchBenchObserver?.disconnect();
  w.__switchBenchObserver = new MutationObserver(look);
  w.__switchBenchObserver.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['placeholder', 'disabled'] });
  if (!w.__switchBenchListening) {
    w.__switchBenchListening = true;
    document.addEventListener('click', () => { if (w.__switchBench.click === null) w.__switchBench.click = Date.now(); }, true);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target instanceof HTMLTextAreaElement && w.__switchBench.enter === null) {
        w.__switchBench.enter = Date.now();
        w.__switchBench.placeholder = e.target.placeholder;
      }
    }, true);
  }
  return true;`;

// The page's marks since the click, by name (the first of each), as Date.now() times.
const MARKS = `
  const r = window.__switchBench;
  const since = r.click - performance.timeOrigin;
  const marks = {};
  for (const m of performance.getEntriesByType('mark')) {
    if (!m.name.startsWith('corvina:switch:') || m.startTime < since) continue;
    const name = m.name.slice('corvina:switch:'.length);
    if (!(name in marks)) marks[name] = performance.timeOrigin + m.startTime;
  }
  return marks;`;

// The bench watches the window from inside its page: the page's observer
// stamps each moment, and a waiting script (one WebDriver call, answered when
// the moment has come) hands it over. Polling over WebDriver would run the
// driver, the core and the page's JavaScript many times a second in the
// window's session, taking from the switch the share of the processor that a
// person watching the screen does not take (OpenCode by hand is watched from
// the bench's own session).
// (The page's policy allows no eval: the probe is written into the script.)
const waitInPage = (probe) => `
  const done = arguments[arguments.length - 1];
  const [args, boundMs] = [arguments[0], arguments[1]];
  const look = (args) => { ${probe} };
  let settled = false;
  const finish = (value) => {
    if (settled) return;
    settled = true;
    observer.disconnect();
    clearInterval(timer);
    clearTimeout(bound);
    done(value);
  };
  const check = () => {
    try {
      const value = look(args);
      if (value) finish(value);
    } catch (e) {
      finish({ failed: String(e && e.message || e) });
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  // what no mutation tells (the address) is looked at now and then
  const timer = setInterval(check, 100);
  const bound = setTimeout(() => finish(null), boundMs);
  check();`;
// Answers what `probe` (a function body of `args`, run in the page) first
// answers truthy, waiting up to `timeoutMs` in calls bounded below the
// driver's script timeout.
async function inPage(app, probe, args, timeoutMs, what) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
    const value = await app.runAsync(waitInPage(probe), [args, Math.min(20_000, Math.max(1, end - Date.now()))]);
    if (value?.failed) throw new Error(`${what}: ${value.failed}`);
    if (value) return value;
  }
  throw new Error(`${what} did not happen within ${timeoutMs} ms`);
}
// The clicked session (address args[0]) on screen and its field taking keys.
const FIELD_TAKING_KEYS = `
  if (location.pathname !== args[0]) return null;
  return document.evaluate(${JSON.stringify(OPEN_FIELD)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;`;
// The recorder's stamps once the composer counts as ready (or the token showed).
const READY_OR_TOKEN = `
  const r = window.__switchBench;
  return r && (r.ready !== null || r.token !== null) ? r : null;`;
// The recorder's stamps once the reply's first token has shown.
const TOKEN_SHOWN = `
  const r = window.__switchBench;
  return r && r.token !== null ? r : null;`;

async function main() {
  const world = await startWorld();
  const busy = busyLoad(Number(process.env.CORVINA_BENCH_LOAD ?? 0));
  try {
    const app = await world.launch();
    await signInStep({ world, app });
    if (process.env.CORVINA_BENCH_RUNTIME === 'direct') await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");

    const spaces = {};
    for (const name of ['alpha', 'beta']) {
      const folder = world.makeProject(name);
      const answer = await app.invoke('workspace_create', { folderPath: folder, name, preset: PRESET });
      if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
      spaces[name] = { name, folder, id: answer.ok.workspaces.find((w) => w.path === folder).id, known: [] };
    }
    await app.run('location.reload(); return true');
    await app.waitForBridge();
    await waitConnected(app, spaces.beta);
    for (const name of ['alpha', 'beta']) {
      const oc = await engineClient(app, spaces[name].folder);
      const session = await oc.request('/session', { method: 'POST', body: { title: `${name} session` } });
      spaces[name].session = { id: session.id, title: `${name} session` };
    }
    await app.run('location.reload(); return true');
    await app.waitForBridge();
    await waitConnected(app, spaces.beta);

    const header = (space) => `//*[@data-workspace-id=${lit(space.id)}]/div[1]/button[1]`;
    const sessionButton = (space) => `//*[@data-workspace-id=${lit(space.id)}]//button[normalize-space(.)=${lit(space.session.title)}]`;
    const shown = async (space) =>
      app.waitFor(
        async () => {
          const button = await app.element(header(space));
          if ((await button.attribute('aria-expanded')) !== 'true') await button.click();
          return (await app.session.findAll('xpath', sessionButton(space))).length > 0;
        },
        { what: `${space.session.title} listed`, timeoutMs: 60_000, stepMs: 250 },
      );

    const rows = [];
    const lost = [];
    const loadBefore = load();
    // One switch there and back first (not counted): the first start of each folder fills caches.
    const order = ['alpha', 'beta'];
    for (let i = -2; i < ROUNDS; i++) {
      const to = spaces[order[(i + 2) % 2]];
      const from = spaces[order[(i + 3) % 2]];
      // The machine's load drifts: by hand goes first in every other round.
      const handFirst = i % 2 === 0;
      const loadAtStart = os.loadavg()[0];
      await roundEnded(world);
      const handBefore = handFirst ? await byHand(world, to.folder, PROMPT) : null;
      await roundEnded(world);
      // Both groups open, as a person who works in both keeps them.
      await shown(from);
      await shown(to);
      await app.run(RECORDER, [to.known, FIRST_TOKEN, NOT_READY, `/session/${encodeURIComponent(to.session.id)}`]);
      // The sidebar may draw the button anew between finding and clicking it:
      // a click refused as stale did not land, and the button is found again.
      for (let attempt = 1; ; attempt++) {
        try {
          await (await app.element(sessionButton(to))).click();
          break;
        } catch (err) {
          if (err?.code !== 'stale element reference' || attempt >= 5) throw err;
        }
      }
      // The clicked session on screen and its field taking keys: typed at once, one Enter.
      // The page may draw the composer anew as the switch goes on: a field
      // refused as stale took no key, and is found again.
      let field;
      for (let attempt = 1; ; attempt++) {
        const found = await inPage(app, FIELD_TAKING_KEYS, [`/session/${encodeURIComponent(to.session.id)}`], 120_000, 'the clicked session taking keys');
        field = new Element(app.session, found[ELEMENT]);
        try {
          await field.click();
          await field.sendKeys(PROMPT);
          break;
        } catch (err) {
          if (err?.code !== 'stale element reference' || attempt >= 5) throw err;
        }
      }
      const typed = await app.run("return document.querySelector('textarea[aria-label=\"消息\"]')?.value");
      if (typed !== PROMPT) throw new Error(`the composer holds ${JSON.stringify(typed)} instead of the prompt`);
      await field.sendKeys(Keys.Enter);
      // CORVINA_SCREENSHOTS=<folder>: the window as the composer counts as ready
      // (taken only then: a screenshot runs the window's session too).
      const round = i < 0 ? 'warm-up' : `round-${i + 1}`;
      if (process.env.CORVINA_SCREENSHOTS) {
        const seen = await inPage(app, READY_OR_TOKEN, [], 180_000, 'the composer ready').catch(() => null);
        if (seen && seen.token === null) await keepScreenshot(app, `switch-${round}-${to.name}-composer-ready`);
      }
      const page = await inPage(app, TOKEN_SHOWN, [], 180_000, "the reply's first token in the window").catch(() => null);
      if (!page) {
        // No reply showed: what the window and OpenCode hold is printed, the
        // round counts as lost, and the composer is emptied for the next one.
        const seen = await app.run(
          `return { composer: document.querySelector('textarea[aria-label="消息"]')?.value ?? null,
                    toasts: window.__switchBench.toasts,
                    rows: [...document.querySelectorAll('[data-role="assistant"][data-message-id]')].map((r) => r.dataset.messageId),
                    enter: window.__switchBench.enter !== null,
                    placeholder: window.__switchBench.placeholder ?? null };`,
        );
        const oc = await engineClient(app, to.folder);
        const messages = await oc.request(`/session/${to.session.id}/message`);
        const fresh = messages.filter((m) => !to.known.includes(m.info.id));
        const count = (role) => fresh.filter((m) => m.info.role === role).length;
        console.log(
          `${i < 0 ? 'warm-up' : `round ${i + 1}`} → ${to.name}: no reply shown within 180 s; OpenCode holds ${count('user')} new user and ${count('assistant')} new assistant message(s); ` +
            `composer ${JSON.stringify(seen.composer)}; toasts after the Enter ${JSON.stringify(seen.toasts)}; Enter seen ${seen.enter} (placeholder then ${JSON.stringify(seen.placeholder)}); ` +
            `assistant rows shown ${JSON.stringify(seen.rows)}, new in OpenCode ${JSON.stringify(fresh.filter((m) => m.info.role === 'assistant').map((m) => m.info.id))}`,
        );
        if (i >= 0) lost.push(i + 1);
        to.known = messages.map((m) => m.info.id);
        await app.run(
          `const f = document.querySelector('textarea[aria-label="消息"]');
           if (f && f.value) { Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(f, ''); f.dispatchEvent(new Event('input', { bubbles: true })); }
           return true;`,
        );
        continue;
      }
      // CORVINA_SCREENSHOTS=<folder>: the window as the reply's first token shows.
      await keepScreenshot(app, `switch-${round}-${to.name}-first-token`);
      const marks = await app.run(MARKS);
      const loadNow = os.loadavg()[0];
      // The reply runs to its end before anything else asks the engine.
      await app.waitFor(
        async () => app.run(
          `const row = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"]');
           return !!row && row.textContent.replace(/\\s+/g, ' ').includes(arguments[1]);`,
          [page.tokenRow, PLAIN_TEXT.slice(-20)],
        ),
        { what: 'the reply ending in the window', timeoutMs: 120_000, stepMs: 100 },
      );
      const oc = await engineClient(app, to.folder);
      const messages = await oc.request(`/session/${to.session.id}/message`);
      // OpenCode's own times (the same machine's clock): the prompt stored,
      // the reply's first text begun; and when the page had its first delta.
      const fresh = messages.filter((m) => !to.known.includes(m.info.id));
      const asked = fresh.find((m) => m.info.role === 'user');
      const reply = fresh.find((m) => m.info.id === page.tokenRow);
      const replyText = reply?.parts.find((part) => part.type === 'text');
      const arrived = await app.run(
        `const first = (window.__tarnwellStreamPriorityRecords || []).filter((r) => r.messageID === arguments[0]).map((r) => r.arrivalAt);
         return first.length ? performance.timeOrigin + Math.min(...first) : null;`,
        [page.tokenRow],
      );
      to.known = messages.map((m) => m.info.id);
      const at = (t) => (t == null ? NaN : t - page.click);
      if (!handBefore) await roundEnded(world);
      const hand = handBefore ?? (await byHand(world, to.folder, PROMPT));
      const row = {
        round: i,
        to: to.name,
        activate: at(marks.activate),
        startCalled: at(marks['engine-start']),
        startReturned: at(marks['engine-started']),
        healthOk: at(marks.healthy),
        activated: at(marks.activated),
        enter: at(page.enter),
        ready: at(page.ready),
        promptStored: at(asked?.info.time?.created),
        tokenMade: at(replyText?.time?.start),
        tokenArrived: at(arrived),
        token: at(page.token),
        handHealth: hand.health,
        handStored: hand.promptStored,
        handMade: hand.tokenMade,
        handToken: hand.firstToken,
        load: loadNow,
        loadAtStart,
      };
      const f = (n) => (Number.isFinite(n) ? `${n.toFixed(0)}` : '-');
      console.log(
        `${i < 0 ? 'warm-up' : `round ${i + 1}`} → ${to.name}: click 0 (${new Date(page.click).toISOString().slice(11, 23)}), engine_start called ${f(row.startCalled)}, returned ${f(row.startReturned)}, ` +
          `health ok ${f(row.healthOk)}, activated ${f(row.activated)}, composer ready ${f(row.ready)}, Enter ${f(row.enter)}, prompt stored by OpenCode ${f(row.promptStored)}, ` +
          `its first token made ${f(row.tokenMade)}, at the page ${f(row.tokenArrived)}, shown ${f(row.token)} ms | ` +
          `by hand: health ${f(row.handHealth)}, prompt stored ${f(row.handStored)}, first token made ${f(row.handMade)}, received ${f(row.handToken)} ms | token ${(row.token / row.handToken).toFixed(2)}×, ready ${(row.ready / row.handHealth).toFixed(2)}× | ${handFirst ? 'by hand first' : 'window first'} | load ${row.loadAtStart.toFixed(1)} → ${row.load.toFixed(1)}`,
      );
      if (i >= 0) rows.push(row);
    }
    const med = (key) => median(rows.map((r) => r[key]));
    const hand = med('handToken');
    const ratios = rows.map((r) => r.token / r.handToken).filter(Number.isFinite);
    const readyRatios = rows.map((r) => r.ready / r.handHealth).filter(Number.isFinite);
    const pad = (n) => n.toFixed(0).padStart(6);
    console.log(`\nworkspace switch and first prompt, ${rows.length} interleaved rounds, preset ${PRESET}, runtime ${process.env.CORVINA_BENCH_RUNTIME ?? 'orchestrator'}, ${corvinaBinary()}`);
    console.log(`  load average (1, 5, 15 min) before ${loadBefore}, after ${load()}; 1-min load per round (start → first token) ${rows.map((r) => `${r.loadAtStart.toFixed(1)}→${r.load.toFixed(1)}`).join(' ')}`);
    console.log(`  engine_start returned     median ${pad(med('startReturned'))} ms`);
    console.log(`  health answered           median ${pad(med('healthOk'))} ms`);
    console.log(`  activation done           median ${pad(med('activated'))} ms`);
    console.log(`  composer ready            median ${pad(med('ready'))} ms  ${(med('ready') / med('handHealth')).toFixed(2)} × by hand's health (medians)`);
    console.log(`  Enter pressed             median ${pad(med('enter'))} ms`);
    console.log(`  prompt stored by OpenCode median ${pad(med('promptStored'))} ms`);
    console.log(`  first token made          median ${pad(med('tokenMade'))} ms`);
    console.log(`  first token at the page   median ${pad(med('tokenArrived'))} ms`);
    console.log(`  first reply token shown   median ${pad(med('token'))} ms  ${(med('token') / hand).toFixed(2)} × by hand (medians)`);
    console.log(`  per round, window / by hand: first token ${ratios.map((r) => r.toFixed(2)).join(' ')} (median ${median(ratios).toFixed(2)}); composer ready / health ${readyRatios.map((r) => r.toFixed(2)).join(' ')} (median ${median(readyRatios).toFixed(2)})`);
    console.log(
      `  opencode serve by hand: health median ${med('handHealth').toFixed(0)} ms, prompt stored median ${med('handStored').toFixed(0)} ms, ` +
        `first token made median ${med('handMade').toFixed(0)} ms, received median ${hand.toFixed(0)} ms`,
    );
    if (lost.length) console.log(`  rounds whose prompt got no reply on the screen: ${lost.join(', ')}`);
    console.log('  goal: first reply token ≤ 1.2 × by hand, composer ready ≤ 1.0 × by hand\'s health');
  } finally {
    // CORVINA_BENCH_LOGS=<folder> keeps OpenCode's and the window's logs of the run.
    keepBenchLogs(world);
    await busy.stop();
    await world.stop();
  }
}

const skip = missingPrerequisite();
if (skip) console.log(`switch bench skipped: ${skip}`);
else await main();
