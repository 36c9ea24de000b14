// Benchmark: long sessions in the real window. Sessions of 1,000 and 5,000
// messages (written into the engine's store with `opencode import`) are opened
// from the sidebar, then a markdown reply streams into them at about 60 deltas
// per second through the real OpenCode and the fake model. The floor is a bare
// page in the same window (the app's document replaced by plain DOM with the
// app's stylesheets and as many elements) growing a text block at the same
// rate with its scroller kept at the bottom. Rounds interleave the app and its
// floor; every figure is printed beside the floor of its round and the load
// average. Prints figures; asserts nothing about time.
//
//   node tests/desktop-chat/long-session.bench.mjs [rounds=3]
//   LONG_SESSION_SIZES=1000,5000   session sizes
//   LONG_SESSION_DELTAS=600        deltas per reply (at 16 ms apart)
//   LONG_SESSION_NO_ANIMATION=1    CSS animations off in the app while it streams
//                                  (tells the spinners' cost apart)
//   LONG_SESSION_PERF=DIR          samples the web process with `perf record`
//                                  while the app streams and while the floor
//                                  runs (DIR/app-SIZE-rROUND.data, floor-…),
//                                  with JavaScript's JIT frames named, and
//                                  prints where each spent its time by library
//   (build `corvina` first: cmake --build build --target corvina)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startFakeModel } from '../fake-model/server.mjs';
import { missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder } from './support/processes.mjs';
import * as road from './support/road.mjs';
import { send } from './support/steps.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const SIZES = (process.env.LONG_SESSION_SIZES ?? '1000,5000').split(',').map(Number).filter(Boolean);
const DELTAS = Number(process.env.LONG_SESSION_DELTAS ?? 600);
const DELAY_MS = 16;
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

// The reply: paragraphs with emphasis and inline code, a list and a fenced
// block, one word (with its trailing space or line break) per chunk.
const REPLY_WORDS = (
  'The queue folds each delta into the cached list and **only the streaming row** renders again. ' +
  'Earlier rows keep their identity, so `memo` skips them. Here is a list:\n\n- one item\n- another item with `code`\n\n' +
  'And a short block:\n\n```ts\nconst next = fold(list, event);\n```\n\nThat is the whole path from the socket to the screen.\n\n'
).match(/\S+\s*/g);
const replyPieces = (count) => Array.from({ length: count }, (_, i) => REPLY_WORDS[i % REPLY_WORDS.length]);

// A message history text of some length and shape, like an assistant's answer.
const historyText = (n) =>
  n % 3 === 0
    ? `Step ${n}: read the file and compare it.\n\n- first point ${n}\n- second point with \`code ${n}\`\n\n\`\`\`js\nconst value${n} = compute(${n});\n\`\`\`\n\nThat settles part ${n}.`
    : `Answer ${n}. The **change** touches the queue and the fold; the rest stays as it was. See \`fold.ts\` line ${n}.`;

// OpenCode's ids sort by time: a fixed-width hex stamp, then random letters.
function idMaker(prefix, start) {
  let n = start;
  const letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  return () => {
    n += 1;
    let tail = '';
    for (let i = 0; i < 14; i++) tail += letters[(n * 7 + i * 13) % letters.length];
    return `${prefix}_${n.toString(16).padStart(12, '0')}${tail}`;
  };
}

// A session of `size` messages built from a real exported one (its first user
// message and assistant reply as templates), under a new id and title.
function longSession(exported, size, stamp) {
  const userTemplate = exported.messages.find((m) => m.info.role === 'user');
  const replyTemplate = exported.messages.find((m) => m.info.role === 'assistant');
  const nextMessage = idMaker('msg', stamp * 4096);
  const nextPart = idMaker('prt', stamp * 4096);
  const sessionId = idMaker('ses', stamp * 4096 + size)();
  const messages = [];
  const t0 = Date.now() - size * 2000;
  for (let i = 0; i < size; i += 2) {
    const created = t0 + i * 1000;
    const userId = nextMessage();
    const user = structuredClone(userTemplate);
    user.info = { ...user.info, id: userId, sessionID: sessionId, time: { created } };
    user.parts = [{ id: nextPart(), sessionID: sessionId, messageID: userId, type: 'text', text: `Question ${i / 2}: what does part ${i / 2} of the queue do?` }];
    messages.push(user);
    if (i + 1 >= size) break;
    const replyId = nextMessage();
    const reply = structuredClone(replyTemplate);
    reply.info = { ...reply.info, id: replyId, sessionID: sessionId, parentID: userId, time: { created: created + 500, completed: created + 900 } };
    reply.parts = [
      { id: nextPart(), sessionID: sessionId, messageID: replyId, type: 'step-start' },
      { id: nextPart(), sessionID: sessionId, messageID: replyId, type: 'text', text: historyText(i / 2), time: { start: created + 600, end: created + 800 } },
      { id: nextPart(), sessionID: sessionId, messageID: replyId, type: 'step-finish', reason: 'stop', cost: 0, tokens: { input: 10, output: 10, reasoning: 0, cache: { read: 0, write: 0 } } },
    ];
    messages.push(reply);
  }
  const now = Date.now();
  const info = { ...exported.info, id: sessionId, title: `Long session ${size}`, time: { created: t0, updated: now + size } };
  delete info.share;
  delete info.revert;
  delete info.summary;
  return { info, messages };
}

// The running OpenCode of the world, for `opencode export` / `import` with its own store.
function engineProcess(root) {
  for (const pid of processesUnder(root)) {
    if (!/opencode/.test(commOf(pid) ?? '')) continue;
    const env = Object.fromEntries(
      fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).map((v) => [v.slice(0, v.indexOf('=')), v.slice(v.indexOf('=') + 1)]),
    );
    return { bin: fs.readlinkSync(`/proc/${pid}/exe`), env };
  }
  throw new Error('no OpenCode process under the world');
}

function opencode(engine, folder, args) {
  const result = spawnSync(engine.bin, args, { cwd: folder, env: engine.env, encoding: 'utf8', maxBuffer: 512 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`opencode ${args[0]} failed (${result.status}): ${result.stderr.slice(-500)}`);
  return result.stdout;
}

// Opens the session by its sidebar entry: milliseconds from the click to the
// first painted frame with timeline rows.
const OPEN_SESSION = `
  const [title, done] = arguments;
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === title);
  if (!button) return done({ error: 'no sidebar entry ' + title });
  const t0 = performance.now();
  button.click();
  const check = () => {
    if (document.querySelectorAll('[data-message-id]').length > 0) {
      const frame = performance.now();
      return requestAnimationFrame(() => setTimeout(() => done({ ms: frame - t0, rows: document.querySelectorAll('[data-message-id]').length })));
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

// Records frame intervals and the times the newest row changed, until stopped.
const FRAME_PROBE = `
  const known = new Set([...document.querySelectorAll('[data-message-id]')].map((row) => row.dataset.messageId));
  const probe = (window.__frameProbe = { frames: [], changes: [], away: 0, errors: 0, running: true });
  let last = -1;
  const tick = (now) => {
    if (last >= 0) probe.frames.push([now, now - last]);
    last = now;
    if (probe.running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  probe.observer = new MutationObserver(() => {
    const rows = document.querySelectorAll('[data-role="assistant"][data-message-id]');
    const row = rows[rows.length - 1];
    if (row && !known.has(row.dataset.messageId)) {
      probe.changes.push(performance.now());
      // The view let go of the bottom: the reply grows out of sight (and costs no painting).
      if (document.querySelector('button[aria-label="滚动到底部"]')) probe.away += 1;
    }
  });
  probe.observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return true;`;

const STOP_PROBE = `
  const probe = window.__frameProbe;
  probe.running = false;
  probe.observer.disconnect();
  const first = probe.changes[0], lastChange = probe.changes[probe.changes.length - 1];
  return { intervals: probe.frames.filter(([t]) => t >= first && t <= lastChange).map(([, d]) => d), span: lastChange - first, changes: probe.changes.length, away: probe.away };`;

// The floor in the same window: the document replaced by plain DOM (the
// app's stylesheets, a scroller with as many elements as the app's page), a
// text block at its bottom growing a word per delta on the same schedule, the
// scroller kept at the bottom by one write per frame.
const FLOOR = `
  const [elements, deltas, delayMs, words, done] = arguments;
  const styles = [...document.querySelectorAll('link[rel="stylesheet"], style')].map((el) => el.outerHTML).join('');
  document.open();
  document.write('<!doctype html><html><head>' + styles + '</head><body><div id="s" style="position:fixed;inset:0;overflow-y:auto"></div></body></html>');
  document.close();
  const scroller = document.getElementById('s');
  const filler = Math.max(0, elements - document.querySelectorAll('*').length - 2);
  for (let i = 0; i < filler; i++) {
    const p = document.createElement(i % 4 ? 'span' : 'p');
    p.className = 'text-sm leading-relaxed';
    p.textContent = 'Answer ' + i + ' of the history. ';
    scroller.appendChild(p);
  }
  const block = document.createElement('div');
  block.className = 'min-w-0 whitespace-pre-wrap break-words text-sm leading-relaxed';
  scroller.appendChild(block);
  const text = document.createTextNode('');
  block.appendChild(text);
  const frames = [];
  let last = -1, sent = 0, running = true;
  const tick = (now) => {
    if (last >= 0) frames.push(now - last);
    last = now;
    scroller.scrollTop = scroller.scrollHeight;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const start = performance.now();
  const step = () => {
    text.appendData(words[sent % words.length]);
    sent += 1;
    if (sent >= deltas) {
      running = false;
      return setTimeout(() => done({ intervals: frames, elements: document.querySelectorAll('*').length }), 100);
    }
    setTimeout(step, Math.max(0, start + sent * delayMs - performance.now()));
  };
  step();`;

// `perf record` of the web process (JavaScript's JIT code named through the
// engine's jitdump files), stopped by `stop()`, which answers the top
// libraries by share of samples.
const PERF_DIR = process.env.LONG_SESSION_PERF ? path.resolve(process.env.LONG_SESSION_PERF) : null;
function webProcess(root) {
  return processesUnder(root).find((pid) => /WebKitWebProces/.test(commOf(pid))) ?? null;
}
function startPerf(root, name) {
  const pid = webProcess(root);
  if (!PERF_DIR || !pid) return null;
  const file = path.join(PERF_DIR, `${name}.data`);
  const child = spawn('perf', ['record', '-q', '-k', '1', '-F', '997', '-g', '-p', String(pid), '-o', file], { stdio: 'ignore' });
  return {
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGINT');
      await exited;
      let data = file;
      const injected = path.join(PERF_DIR, `${name}.jit.data`);
      if (spawnSync('perf', ['inject', '--jit', '-i', file, '-o', injected]).status === 0) data = injected;
      const report = spawnSync('perf', ['report', '-i', data, '--no-children', '--sort', 'dso', '--stdio', '-q', '-g', 'none', '--percent-limit', '2'], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
      return report.stdout.split('\n').filter((line) => line.trim()).slice(0, 10).map((line) => line.trim().replace(/\s+/g, ' '));
    },
  };
}

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))] : NaN;
};
const f1 = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-');

const skip = missingPrerequisite();
if (skip) {
  console.log(`long-session bench skipped: ${skip}`);
  process.exit(0);
}
const world = await startWorld();
try {
  await world.fakeModel.close();
  world.fakeModel = await startFakeModel({ scenarios: { markdown: (ctx) => ({ text: replyPieces(Number(ctx.options.count ?? 100)) }) } });
  if (PERF_DIR) fs.mkdirSync(PERF_DIR, { recursive: true });
  const app = await world.launch(PERF_DIR ? { env: { JSC_useJITDump: '1', JSC_jitDumpDirectory: PERF_DIR } } : {});
  await road.signIn(world, app);
  const workspace = await road.createWorkspace(world, app);
  await road.waitConnected(app, workspace);
  const oc = await road.engineClient(app, workspace.folder);

  // One real turn, exported as the template of the long sessions.
  await send(app, '[scenario:markdown count=20 delay=1] seed');
  const seedId = await road.waitForRouteSession(app);
  await road.waitIdle(app, oc, seedId);
  const engine = engineProcess(world.root);
  const exported = JSON.parse(opencode(engine, workspace.folder, ['export', seedId]));
  const stamp = Math.floor(Date.now() / 1000);
  for (const size of SIZES) {
    const file = path.join(world.root, `long-${size}.json`);
    fs.writeFileSync(file, JSON.stringify(longSession(exported, size, stamp)));
    opencode(engine, workspace.folder, ['import', file]);
  }
  console.log(`sessions of ${SIZES.join(', ')} messages imported; ${ROUNDS} rounds, ${DELTAS} deltas per reply, ${DELAY_MS} ms apart (load ${load()})`);

  const results = [];
  for (let round = 1; round <= ROUNDS; round++) {
    for (const size of SIZES) {
      // A fresh page each time: the sidebar lists the long session, the route opens it.
      await app.run('location.reload(); return true');
      await app.waitForBridge();
      await road.waitConnected(app, workspace);
      const title = `Long session ${size}`;
      await app.waitFor(() => app.run(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === arguments[0])`, [title]), { what: `the sidebar entry ${title}`, timeoutMs: 60_000 });
      const opened = await app.runAsync(OPEN_SESSION, [title]);
      if (opened.error) throw new Error(opened.error);
      const sessionId = await road.waitForRouteSession(app);
      await app.waitFor(() => app.run(`return document.querySelectorAll('[data-message-id]').length > 0`), { what: 'rows of the long session' });
      await road.sleep(1500); // the markdown of the rows in view settles
      const elements = await app.run(`return document.querySelectorAll('*').length`);
      if (process.env.LONG_SESSION_NO_ANIMATION) {
        await app.run(`const s = document.createElement('style'); s.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }'; document.head.appendChild(s); return true;`);
      }
      await app.run(FRAME_PROBE);
      const appPerf = startPerf(world.root, `app-${size}-r${round}`);
      await send(app, `[scenario:markdown count=${DELTAS} delay=${DELAY_MS}] stream round ${round}`);
      await road.sleep(500);
      await road.waitIdle(app, oc, sessionId, 120_000);
      await road.sleep(500);
      const stream = await app.run(STOP_PROBE);
      const appProfile = await appPerf?.stop();
      const errors = (app.consoleText().match(/ResizeObserver loop/g) ?? []).length;
      const floorPerf = startPerf(world.root, `floor-${size}-r${round}`);
      const floor = await app.runAsync(FLOOR, [elements, DELTAS, DELAY_MS, REPLY_WORDS]);
      const floorProfile = await floorPerf?.stop();
      const row = {
        round,
        size,
        load: load(),
        openMs: opened.ms,
        p50: pct(stream.intervals, 50),
        p95: pct(stream.intervals, 95),
        frames: stream.intervals.length,
        span: stream.span,
        floorP50: pct(floor.intervals, 50),
        floorP95: pct(floor.intervals, 95),
        elements,
        floorElements: floor.elements,
        resizeObserverLines: errors,
        away: stream.away,
        changes: stream.changes,
      };
      results.push(row);
      console.log(
        `round ${round}, ${size} messages: route → first frame with rows ${f1(row.openMs)} ms; streaming frame p50/p95 ${f1(row.p50)}/${f1(row.p95)} ms over ${row.frames} frames (${(row.span / 1000).toFixed(1)} s); ` +
          `floor p50/p95 ${f1(row.floorP50)}/${f1(row.floorP95)} ms; p95 ratio ${(row.p95 / row.floorP95).toFixed(2)}×; elements ${elements} (floor ${floor.elements}); ` +
          `changes with the view away from the bottom ${row.away} of ${row.changes}; load ${row.load}`,
      );
      if (appProfile) console.log(`  web process while the app streams:\n    ${appProfile.join('\n    ')}\n  while the floor runs:\n    ${floorProfile.join('\n    ')}`);
    }
  }
  console.log(`\nsummary (median over rounds; load now ${load()})`);
  for (const size of SIZES) {
    const rows = results.filter((r) => r.size === size);
    const med = (key) => pct(rows.map((r) => r[key]), 50);
    const ratios = rows.map((r) => r.p95 / r.floorP95);
    console.log(
      `  ${size} messages: route → first frame with rows ${f1(med('openMs'))} ms (goal ≤ 500); frame p95 ${f1(med('p95'))} ms, floor ${f1(med('floorP95'))} ms, ` +
        `ratio per round ${ratios.map((r) => r.toFixed(2)).join(' / ')} (goal ≤ 1.2×)`,
    );
  }
  const ro = (app.consoleText().match(/ResizeObserver loop completed/g) ?? []).length;
  console.log(`  "ResizeObserver loop completed" lines in the window's console: ${ro}`);
  const other = app.consoleText().split('\n').filter((line) => /error|warn/i.test(line) && !/ResizeObserver loop/.test(line));
  if (other.length) console.log(`  other errors and warnings in the window's console (${other.length}):\n    ${other.slice(0, 8).join('\n    ')}`);
} finally {
  await world.stop();
}
