// Benchmark: cold start of the window to its first frame, in one run and on
// one display: a bare WebKitGTK window with a one-line page (the baseline),
// corvina with a fresh profile (the sign-in screen with its Login button, not
// the boot spinner before it), and corvina signed in
// (the workbench: the first frame that shows its layout, and the first that
// shows the working shell). The signed-in profile is prepared by signing in
// once through the stand-in account service. Each start is a new process;
// the first of each kind (which also fills the fresh profile's caches) is not
// counted. Prints figures only.
//
//   node tests/desktop-chat/startup.bench.mjs [runs]     (build corvina and the bench targets first)
//   CORVINA_BENCH_COMPARE=<another corvina> adds that build's starts to every round.
//   CORVINA_BENCH_PHASES=1 prints each start's page timeline (milliseconds from its navigation).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { REPO_ROOT } from '../fake-model/opencode-harness.mjs';
import { corvinaBinary, missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder, signal, sleep } from './support/processes.mjs';
import { signInStep } from './support/steps.mjs';

const RUNS = Number(process.argv[2] ?? 7);
const BARE = path.resolve(REPO_ROOT, process.env.BUILD_DIR ?? 'build', 'bench/corvina_bench_bare_webview');
// The workbench's outermost element; the host's start-up probe waits for it before counting frames.
// Its first frame may be the frame the entry draws while the workbench's code and data arrive;
// READY is the shell itself, which drops that frame's placeholder.
const WORKBENCH = '.workbench-shell';
// The sign-in screen as a person sees it: its Login button (the boot spinner
// before it is not the screen).
const SIGN_IN = '.cv-login-btn';
const READY = '.workbench-shell:not(:has([data-workbench-skeleton]))';

const monotonicUs = () => Number(process.hrtime.bigint() / 1000n);

/**
 * Starts `command` and answers the milliseconds from the spawn to the
 * "first frame at <us>" line it prints (the same clock), or null; the
 * process is ended and waited for before this returns.
 */
async function firstFrame(command, env, root, kind) {
  const t0 = monotonicUs();
  const child = spawn(command, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let text = '';
  const frame = new Promise((resolve) => {
    const read = (chunk) => {
      text += chunk;
      const match = /first frame at (\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    exited.then(() => resolve(null));
  });
  const at = await Promise.race([frame, sleep(60_000).then(() => null)]);
  if (child.exitCode === null) child.kill('SIGTERM');
  await Promise.race([exited, sleep(15_000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  // The engine and the web processes go with the window; a new start must not hand over to a leftover.
  await endWindowProcesses(root);
  if (at === null) console.error(`no first frame from ${path.basename(command)} (${kind}): ${text.split('\n').slice(-5).join(' | ')}`);
  if (at !== null && process.env.CORVINA_BENCH_PHASES) {
    const page = /page timeline: (.*)/.exec(text)?.[1];
    if (page) console.log(`  ${kind} at ${((at - t0) / 1000).toFixed(0)} ms: ${page}`);
  }
  return at === null ? null : (at - t0) / 1000;
}

// The window's processes under `root` (not the display or the account service).
const windowProcesses = (root) => processesUnder(root).filter((pid) => /^(corvina|WebKit|opencode)/i.test(commOf(pid) ?? ''));

async function endWindowProcesses(root) {
  for (const end = Date.now() + 10_000; windowProcesses(root).length && Date.now() < end; ) await sleep(100);
  for (let i = 0; i < 30 && windowProcesses(root).length; i++) {
    for (const pid of windowProcesses(root)) signal(pid, 'SIGKILL');
    await sleep(100);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const load = () => os.loadavg().map((n) => n.toFixed(1)).join(' ');

const skip = missingPrerequisite() ?? (fs.existsSync(BARE) ? null : `no bare web view at ${BARE} (build corvina_bench_bare_webview)`);
if (skip) {
  console.log(`start-up bench skipped: ${skip}`);
  process.exit(0);
}

const world = await startWorld();
// A second profile beside the signed-in one, never signed in: the sign-in screen.
const freshRoot = fs.mkdtempSync(path.join(world.root, 'fresh-'));
for (const sub of ['home', 'data', 'config', 'cache', 'state', 'runtime', 'tmp']) fs.mkdirSync(path.join(freshRoot, sub));
fs.chmodSync(path.join(freshRoot, 'runtime'), 0o700);
const freshEnv = (extra) => {
  const r = (sub) => path.join(freshRoot, sub);
  return world.env({ HOME: r('home'), XDG_DATA_HOME: r('data'), XDG_CONFIG_HOME: r('config'), XDG_CACHE_HOME: r('cache'), XDG_STATE_HOME: r('state'), XDG_RUNTIME_DIR: r('runtime'), TMPDIR: r('tmp'), ...extra });
};

try {
  const app = await world.launch();
  await signInStep({ world, app });
  await app.close();

  const kinds = {
    bare: () => firstFrame(BARE, world.env(), world.root, 'bare'),
    signIn: () => firstFrame(corvinaBinary(), freshEnv({ CORVINA_TRACE_STARTUP: SIGN_IN }), world.root, 'sign-in'),
    workbench: () => firstFrame(corvinaBinary(), world.env({ CORVINA_TRACE_STARTUP: WORKBENCH }), world.root, 'workbench'),
    ready: () => firstFrame(corvinaBinary(), world.env({ CORVINA_TRACE_STARTUP: READY }), world.root, 'workbench ready'),
  };
  // CORVINA_BENCH_COMPARE names another build of corvina (say, main's), timed in the same rounds.
  const other = process.env.CORVINA_BENCH_COMPARE;
  if (other) {
    kinds.otherSignIn = () => firstFrame(other, freshEnv({ CORVINA_TRACE_STARTUP: SIGN_IN }), world.root, 'sign-in, other build');
    kinds.otherWorkbench = () => firstFrame(other, world.env({ CORVINA_TRACE_STARTUP: WORKBENCH }), world.root, 'workbench, other build');
    kinds.otherReady = () => firstFrame(other, world.env({ CORVINA_TRACE_STARTUP: READY }), world.root, 'workbench ready, other build');
  }
  const times = Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]));
  const loadBefore = load();
  for (const run of Object.values(kinds)) await run(); // warm-up, not counted
  for (let i = 0; i < RUNS; i++) {
    for (const [kind, run] of Object.entries(kinds)) {
      const ms = await run();
      if (ms !== null) times[kind].push(ms);
    }
  }
  const bare = median(times.bare);
  const row = (label, values) => console.log(`  ${label.padEnd(44)} median ${median(values).toFixed(0).padStart(5)} ms (min ${Math.min(...values).toFixed(0)}, ${values.length} runs)${label.startsWith('bare') ? '' : `  ${(median(values) / bare).toFixed(2)} × bare`}`);
  console.log(`cold start to the first frame (a new process each; load average before ${loadBefore}, after ${load()})`);
  row('bare WebKitGTK window, one-line page', times.bare);
  row('corvina, sign-in screen: its Login button (fresh profile)', times.signIn);
  row('corvina, signed in: the workbench shown', times.workbench);
  row('corvina, signed in: its working shell', times.ready);
  if (other) {
    console.log(`  other build: ${other}`);
    row('other build, sign-in screen', times.otherSignIn);
    row('other build, signed in: the workbench shown', times.otherWorkbench);
    row('other build, signed in: its working shell', times.otherReady);
  }
  console.log('  goal: each ≤ 1.3 × bare');
} finally {
  await world.stop();
}
