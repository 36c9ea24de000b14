// Benchmark: a page reload with many local workspaces listed. One workspace
// made through the core (with a session) stays selected; the list file the
// application reads is rewritten with it and N - 1 more local folders (fresh
// folders for every measurement, so no earlier OpenCode instance is reused),
// then the page reloads. Printed per N: reload → sidebar complete (N workspace
// rows drawn and the selected workspace's session listed), and the CPU
// seconds of the web process, of OpenCode and of the rest of the
// application's processes (host, orchestrator, companions) in the 30 s after
// the reload, read from /proc/<pid>/stat. The baseline of each round is the
// same 30 s window with the page left alone (no reload), last in the round.
// Rounds interleave the sizes; the load average is printed with every
// figure. Prints figures; asserts nothing about time.
//
//   node tests/desktop-chat/many-workspaces.bench.mjs [rounds=2]   (build corvina first)
//   MANY_WORKSPACES_SIZES=10,100,500   workspaces listed
//   MANY_WORKSPACES_WINDOW_S=30        the CPU window after each reload
//   CORVINA_BENCH_RUNTIME=direct       the direct runtime (default: the orchestrator)
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { fakeProviderConfig } from '../fake-model/opencode-harness.mjs';
import { corvinaBinary, missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder, sleep } from './support/processes.mjs';
import { createWorkspace, engineClient, waitConnected } from './support/road.mjs';
import { signInStep } from './support/steps.mjs';

const ROUNDS = Number(process.argv[2] ?? 2);
const SIZES = (process.env.MANY_WORKSPACES_SIZES ?? '10,100,500').split(',').map(Number).filter(Boolean);
const WINDOW_MS = Number(process.env.MANY_WORKSPACES_WINDOW_S ?? 30) * 1000;
const SESSION_TITLE = 'Many workspaces bench session';
const LIST_FILE = 'com.quorvex.corvina/tarnwell-workspaces.json';

const loadNow = () => os.loadavg().map((n) => n.toFixed(1)).join(' ');
const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const CLOCK_TICKS = 100; // USER_HZ on Linux

// A local workspace's id: the core derives it from the folder's path and
// repairs any other id it reads, so the file carries the one it would make.
const workspaceId = (folder) => `ws_${crypto.createHash('sha256').update(folder).digest('hex').slice(0, 12)}`;

// CPU ticks (user + system) of every live process under the world, by pid,
// with its kind: the web process, OpenCode, or the rest.
function cpuSnapshot(root) {
  const out = new Map();
  for (const pid of processesUnder(root)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Fields after the name start at the state (3rd field): utime is the 14th, stime the 15th.
      const ticks = Number(fields[11]) + Number(fields[12]);
      const comm = commOf(pid);
      const kind = comm === 'WebKitWebProces' ? 'web' : /opencode/i.test(comm) ? 'opencode' : /^(WebKitWebDriver|Xvfb|node)$/.test(comm) ? 'test' : 'rest';
      out.set(pid, { ticks, kind, comm });
    } catch {
      // ended while we looked
    }
  }
  return out;
}

// CPU seconds per kind spent between two snapshots (a process that started
// in between counts whole; one that ended in between is lost, and named).
function cpuBetween(before, after) {
  const sums = { web: 0, opencode: 0, rest: 0, test: 0 };
  for (const [pid, now] of after) {
    const then = before.get(pid);
    sums[now.kind] += (now.ticks - (then && then.comm === now.comm ? then.ticks : 0)) / CLOCK_TICKS;
  }
  const ended = [...before.keys()].filter((pid) => !after.has(pid)).map((pid) => before.get(pid).comm);
  return { ...sums, ended };
}

// The list file with the selected workspace and `extra` more local folders.
function writeList(world, selected, extra, tag) {
  const file = path.join(world.root, 'data', LIST_FILE);
  const list = JSON.parse(fs.readFileSync(file, 'utf8'));
  const template = list.workspaces.find((w) => w.id === selected.id);
  if (!template) throw new Error(`the list file has no workspace ${selected.id}`);
  const config = JSON.stringify(fakeProviderConfig(world.fakeModel.url), null, 2) + '\n';
  const workspaces = [template];
  for (let i = 0; i < extra; i++) {
    const folder = path.join(world.home, 'many', tag, `project-${String(i).padStart(3, '0')}`);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'opencode.json'), config);
    const real = fs.realpathSync(folder);
    workspaces.push({ ...template, id: workspaceId(real), name: path.basename(folder), path: real, createdAt: template.createdAt + i + 1 });
  }
  fs.writeFileSync(file, JSON.stringify({ ...list, selectedWorkspaceId: selected.id, watchedWorkspaceId: selected.id, workspaces }, null, 2));
}

// Whether the sidebar is complete: `count` workspace rows and the selected
// workspace's session listed in its group.
const COMPLETE = `
  const [count, id, title] = arguments;
  if (typeof window.__CORVINA__ !== 'object') return false;
  const rows = document.querySelectorAll('[data-workspace-id]').length;
  const group = document.querySelector('[data-workspace-id="' + id + '"][data-selected]');
  const listed = !!group && [...group.querySelectorAll('button')].some((b) => b.textContent.trim() === title);
  return rows === count && listed ? Date.now() : false;`;

async function measure(world, app, selected, { count, reload }) {
  const before = cpuSnapshot(world.root);
  const t0 = Date.now();
  let sidebarMs = NaN;
  let webToComplete = NaN;
  if (reload) {
    await app.run('location.reload(); return true');
    const done = await app.waitFor(() => app.run(COMPLETE, [count, selected.id, SESSION_TITLE]), {
      what: `the sidebar with ${count} workspaces and the selected one's session`,
      timeoutMs: WINDOW_MS,
      stepMs: 20,
    });
    sidebarMs = done - t0;
    // The web process's CPU up to then: less swayed by other load than the wall time.
    webToComplete = cpuBetween(before, cpuSnapshot(world.root)).web;
  }
  // The window is a measurement span, not a wait for an event.
  await sleep(Math.max(0, t0 + WINDOW_MS - Date.now()));
  const cpu = cpuBetween(before, cpuSnapshot(world.root));
  return { sidebarMs, webToComplete, ...cpu, load: loadNow() };
}

async function main() {
  const world = await startWorld();
  try {
    const app = await world.launch();
    await signInStep({ world, app });
    if (process.env.CORVINA_BENCH_RUNTIME === 'direct') await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");
    const selected = await createWorkspace(world, app);
    await waitConnected(app, selected);
    const oc = await engineClient(app, selected.folder);
    await oc.request('/session', { method: 'POST', body: { title: SESSION_TITLE } });
    // One reload first (not counted): the page, OpenCode and the list settle.
    writeList(world, selected, 0, 'warm-up');
    await measure(world, app, selected, { count: 1, reload: true });

    const rows = [];
    const f = (n, digits = 1) => (Number.isFinite(n) ? n.toFixed(digits) : '-');
    const line = (label, r) =>
      `${label}: ${Number.isFinite(r.sidebarMs) ? `reload → sidebar complete ${f(r.sidebarMs, 0)} ms (web CPU ${f(r.webToComplete, 2)} s), ` : ''}` +
      `CPU s in ${WINDOW_MS / 1000} s: web ${f(r.web, 2)}, OpenCode ${f(r.opencode, 2)}, rest of the app ${f(r.rest, 2)}` +
      `${r.ended.length ? ` (ended meanwhile: ${r.ended.join(', ')})` : ''} | load ${r.load}`;
    const loadBefore = loadNow();
    for (let round = 1; round <= ROUNDS; round++) {
      for (const size of SIZES) {
        writeList(world, selected, size - 1, `r${round}-n${size}`);
        const r = await measure(world, app, selected, { count: size, reload: true });
        rows.push({ round, size, ...r });
        console.log(line(`round ${round}, ${String(size).padStart(3)} workspaces`, r));
      }
      // Last in the round: OpenCode is still busy for a while after its first start.
      const idle = await measure(world, app, selected, { count: 0, reload: false });
      rows.push({ round, size: 'idle', ...idle });
      console.log(line(`round ${round}, no reload (baseline)`, idle));
    }
    console.log(`\nreload with many workspaces, ${ROUNDS} rounds, ${corvinaBinary()}, runtime ${process.env.CORVINA_BENCH_RUNTIME ?? 'orchestrator'} (load average before ${loadBefore}, after ${loadNow()})`);
    console.log('  workspaces   reload → sidebar complete (web CPU s)   CPU s in the window: web   OpenCode   rest of the app   (median over rounds)');
    for (const size of ['idle', ...SIZES]) {
      const of = rows.filter((r) => r.size === size);
      const med = (key) => median(of.map((r) => r[key]));
      const label = size === 'idle' ? 'no reload' : String(size);
      const sidebar = size === 'idle' ? '-' : `${f(med('sidebarMs'), 0)} ms (${f(med('webToComplete'), 2)})`;
      console.log(`  ${label.padStart(10)}   ${sidebar.padStart(34)}   ${f(med('web'), 2).padStart(25)}   ${f(med('opencode'), 2).padStart(8)}   ${f(med('rest'), 2).padStart(15)}`);
    }
    console.log('  goal: sidebar complete ≤ 1000 ms at 500; OpenCode CPU after a reload the same whatever the number listed');
  } finally {
    await world.stop();
  }
}

const skip = missingPrerequisite();
if (skip) console.log(`many-workspaces bench skipped: ${skip}`);
else await main();
