// Benchmark: switching workspaces in the real window, against OpenCode's own
// cold start in the same folder. Two local workspaces; each round clicks a
// session of the other workspace and times, from the click: the engine start
// returning to the page, the page's health answers, its first session list,
// the composer taking input, and the engine answering for the new folder (the
// bench's own request, sent once the composer takes input). Beside every
// switch, in the same round, `opencode serve` (the same program, the same
// environment and configuration) is started by hand in the folder switched
// to and timed to its health answer and to its first answer for the folder.
// Prints figures only.
//
//   node tests/desktop-chat/switch.bench.mjs [rounds]     (build corvina first)
//   CORVINA_BENCH_PRESET=starter seeds the workspaces as a new user's (with the MCP server started through npx).
//   CORVINA_BENCH_RUNTIME=direct switches in the direct runtime; CORVINA_BIN=<another corvina> times that build.
// The page's moments come from its performance marks (corvina:switch:<name>).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { findOpencodeBin, REPO_ROOT } from '../fake-model/opencode-harness.mjs';
import { corvinaBinary, missingPrerequisite, startWorld } from './support/harness.mjs';
import { sleep } from './support/processes.mjs';
import { engineClient, lit, waitConnected } from './support/road.mjs';
import { signInStep } from './support/steps.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const PRESET = process.env.CORVINA_BENCH_PRESET ?? 'minimal';
const LIVE_FIELD = `//textarea[@aria-label="消息"][not(@disabled)][@placeholder='给 Corvina 发送消息']`;

const load = () => os.loadavg().map((n) => n.toFixed(1)).join(' ');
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

// `opencode serve` started by hand in `folder`: milliseconds to its health
// answer and to its first answer for the folder (which loads the folder's
// configuration and starts its MCP servers).
async function byHand(world, folder) {
  const port = await freePort();
  const t0 = Date.now();
  const child = spawn(findOpencodeBin(REPO_ROOT), ['serve', '--hostname', '127.0.0.1', '--port', String(port)], {
    cwd: folder,
    env: world.env(),
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let gone = false;
  exited.then(() => (gone = true));
  const base = `http://127.0.0.1:${port}`;
  const health = await firstOk(`${base}/global/health`, { stop: () => gone });
  // Once healthy, one request for the folder, answered once the folder is loaded.
  let ready = NaN;
  if (Number.isFinite(health)) {
    const res = await fetch(`${base}/agent?directory=${encodeURIComponent(folder)}`, { signal: AbortSignal.timeout(120_000) }).catch(() => null);
    if (res?.ok) {
      await res.arrayBuffer();
      ready = Date.now();
    }
  }
  child.kill('SIGTERM');
  await Promise.race([exited, sleep(10_000)]);
  if (!gone) child.kill('SIGKILL');
  await Promise.race([exited, sleep(5_000)]);
  return { health: health - t0, ready: ready - t0 };
}

// Records, in the page, when the click lands (Date.now()); the page marks
// the moments of its activation ("corvina:switch:<name>").
const RECORDER = `
  const w = window;
  w.__switchBench = { click: null };
  if (!w.__switchBenchListening) {
    w.__switchBenchListening = true;
    document.addEventListener('click', () => { if (w.__switchBench.click === null) w.__switchBench.click = Date.now(); }, true);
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

async function main() {
  const world = await startWorld();
  try {
    const app = await world.launch();
    await signInStep({ world, app });
    if (process.env.CORVINA_BENCH_RUNTIME === 'direct') await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");

    const spaces = {};
    for (const name of ['alpha', 'beta']) {
      const folder = world.makeProject(name);
      const answer = await app.invoke('workspace_create', { folderPath: folder, name, preset: PRESET });
      if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
      spaces[name] = { name, folder, id: answer.ok.workspaces.find((w) => w.path === folder).id };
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
    const loadBefore = load();
    // One switch there and back first (not counted): the first start of each folder fills caches.
    const order = ['alpha', 'beta'];
    for (let i = -2; i < ROUNDS; i++) {
      const to = spaces[order[(i + 2) % 2]];
      await shown(to);
      await app.run(RECORDER);
      const button = await app.element(sessionButton(to));
      await button.click();
      const field = await app.element(LIVE_FIELD, { timeoutMs: 120_000, stepMs: 20 });
      // The composer of the clicked workspace, after its engine start returned.
      let lastWait = null;
      const page = await app
        .waitFor(
          async () => {
            const rec = await app.run(
              `const r = window.__switchBench; const f = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;
               const selected = !!document.evaluate(arguments[1], document, null, 9, null).singleNodeValue;
               const started = performance.getEntriesByName('corvina:switch:engine-started').some((m) => performance.timeOrigin + m.startTime >= r.click);
               if (f && selected && started && r.enabled == null) r.enabled = Date.now();
               return r.enabled != null ? r : { waiting: { field: !!f, selected, started, click: r.click } };`,
              [LIVE_FIELD, `//*[@data-workspace-id=${lit(to.id)}][@data-selected]`],
            );
            if (rec.waiting) lastWait = rec.waiting;
            return rec.waiting ? null : rec;
          },
          { what: 'the composer of the clicked workspace', timeoutMs: 120_000, stepMs: 20 },
        )
        .catch((err) => {
          throw new Error(`${err.message}\nlast seen: ${JSON.stringify(lastWait)}`);
        });
      const oc = await engineClient(app, to.folder);
      const asked = Date.now();
      await oc.request('/agent', { timeoutMs: 120_000 });
      const ready = Date.now();
      const marks = await app.run(MARKS);
      const at = (t) => (t == null ? NaN : t - page.click);
      const hand = await byHand(world, to.folder);
      const row = {
        round: i,
        to: to.name,
        activate: at(marks.activate),
        startCalled: at(marks['engine-start']),
        startReturned: at(marks['engine-started']),
        healthOk: at(marks.healthy),
        activated: at(marks.activated),
        sessionList: at(marks.sessions),
        enabled: at(page.enabled),
        asked: at(asked),
        ready: at(ready),
        handHealth: hand.health,
        handReady: hand.ready,
        load: os.loadavg()[0],
      };
      const f = (n) => (Number.isFinite(n) ? `${n.toFixed(0)}` : '-');
      console.log(
        `${i < 0 ? 'warm-up' : `round ${i + 1}`} → ${to.name}: click 0, activation ${f(row.activate)}, engine_start called ${f(row.startCalled)}, returned ${f(row.startReturned)}, ` +
          `page health ok ${f(row.healthOk)}, activated ${f(row.activated)}, ${Number.isFinite(row.sessionList) ? `last session restored ${f(row.sessionList)}, ` : ''}composer enabled ${f(row.enabled)}, ` +
          `engine answers ${f(row.ready)} (asked at ${f(row.asked)}) ms | by hand: health ${f(row.handHealth)}, answers ${f(row.handReady)} ms | load ${row.load.toFixed(1)}`,
      );
      if (i >= 0) rows.push(row);
    }
    const med = (key) => median(rows.map((r) => r[key]));
    const hand = med('handReady');
    const ratio = (v) => `${(v / hand).toFixed(2)} × by hand`;
    console.log(`\nworkspace switch, ${rows.length} interleaved rounds, preset ${PRESET}, ${corvinaBinary()} (load average before ${loadBefore}, after ${load()})`);
    console.log(`  engine_start called       median ${med('startCalled').toFixed(0).padStart(6)} ms`);
    console.log(`  engine_start returned     median ${med('startReturned').toFixed(0).padStart(6)} ms`);
    console.log(`  page health answered      median ${med('healthOk').toFixed(0).padStart(6)} ms`);
    console.log(`  activation done           median ${med('activated').toFixed(0).padStart(6)} ms`);
    // Set only when the switch restores the workspace's last session (a click on a session goes straight to it).
    if (Number.isFinite(med('sessionList'))) console.log(`  last session restored     median ${med('sessionList').toFixed(0).padStart(6)} ms`);
    console.log(`  composer enabled          median ${med('enabled').toFixed(0).padStart(6)} ms  ${ratio(med('enabled'))}`);
    console.log(`  engine answers the folder median ${med('ready').toFixed(0).padStart(6)} ms  ${ratio(med('ready'))}`);
    console.log(`  opencode serve by hand: health median ${med('handHealth').toFixed(0)} ms, answers the folder median ${hand.toFixed(0)} ms`);
    console.log('  goal: composer enabled ≤ 1.3 × by hand');
  } finally {
    await world.stop();
  }
}

const skip = missingPrerequisite();
if (skip) console.log(`switch bench skipped: ${skip}`);
else await main();
