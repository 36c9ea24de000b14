// Benchmark: cold start of the window until its screen is drawn, timed on
// the screen itself: a bare WebKitGTK window with a one-line page (the
// baseline), corvina with a fresh profile (the sign-in screen), and corvina
// signed in (its working shell). The signed-in profile is prepared by signing
// in once through the stand-in account service. Each start is a new process
// in a session of its own (the kernel shares the CPU per session), watched
// by a screen-grab loop in another: "drawn" is the first grab of the picture
// the screen settles on once the page has stamped what it waits for (the
// Login button; the shell without its placeholder), and the stamp is printed
// beside it. Rounds interleave the three kinds in alternating order; the
// first round (which also fills the fresh profile's caches) is not counted.
// Prints figures only.
//
//   node tests/desktop-chat/startup.bench.mjs [rounds]   (build corvina and the bench targets first)
//   CORVINA_BENCH_LOAD=N adds N busy loops, in a session of their own, for the whole run.
//   CORVINA_BENCH_COMPARE=<another corvina> adds that build's starts to every round.
//   CORVINA_BENCH_KINDS=signIn,shell,otherSignIn,otherShell times only those kinds (and the bare window).
//   CORVINA_BENCH_PHASES=1 prints each start's page timeline (milliseconds from its navigation) and
//   the processes it had running when the page stamped.
//   CORVINA_BENCH_SHOTS=<folder> keeps, for every counted start, the pictures the times were read
//   from: <round>-<kind>-appeared.png, -before-drawn.png (the last picture before the final one)
//   and -drawn.png.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

import { REPO_ROOT } from '../fake-model/opencode-harness.mjs';
import { corvinaBinary, missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder, signal, sleep } from './support/processes.mjs';
import { signInStep } from './support/steps.mjs';

const ROUNDS = Number(process.argv[2] ?? 7);
const BUILD = path.resolve(REPO_ROOT, process.env.BUILD_DIR ?? 'build');
const BARE = path.join(BUILD, 'bench/corvina_bench_bare_webview');
const WATCH = path.join(BUILD, 'bench/corvina_bench_screen_watch');
// The sign-in screen as a person sees it: its Login button (the boot spinner
// before it is not the screen).
const SIGN_IN = '.cv-login-btn';
// The working shell: the workbench without the placeholder its entry draws
// while the workbench's code and data arrive.
const READY = '.workbench-shell:not(:has([data-workbench-skeleton]))';

const monotonicUs = () => Number(process.hrtime.bigint() / 1000n);

// Lines of a child's output, one at a time.
function lines(stream) {
  const queue = [];
  let wake = null;
  readline.createInterface({ input: stream }).on('line', (line) => {
    queue.push(line);
    wake?.();
  });
  return async (limitMs) => {
    const end = Date.now() + limitMs;
    while (!queue.length && Date.now() < end) await new Promise((r) => { wake = r; setTimeout(r, 200); });
    return queue.shift() ?? null;
  };
}

/**
 * Starts `command` in a session of its own, with the screen watched from
 * another, and answers { drawnMs, stampMs, appearedMs } (milliseconds from
 * the spawn; null fields when missing). Both processes, and every window
 * process under `root`, have ended before this returns.
 */
async function timeStart([command, ...args], env, root, kind, pictures) {
  const watchArgs = ['1180', '820', '1500', '90000', ...(pictures ? [pictures] : [])];
  const watch = spawn(WATCH, watchArgs, { env, stdio: ['pipe', 'pipe', 'inherit'], detached: true });
  const watchEnded = new Promise((resolve) => watch.once('exit', resolve));
  const watchLine = lines(watch.stdout);
  if ((await watchLine(30_000)) !== 'ready') throw new Error('the screen watch did not start');
  const t0 = monotonicUs();
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let text = '';
  const stamp = new Promise((resolve) => {
    const read = (chunk) => {
      text += chunk;
      const match = /first frame at (\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    exited.then(() => resolve(null));
  });
  const at = await Promise.race([stamp, sleep(90_000).then(() => null)]);
  watch.stdin.end('stamp\n');
  // What shared the start's session and CPU by the time the page stamped.
  const running = process.env.CORVINA_BENCH_PHASES ? windowProcesses(root).map(commOf).filter((c) => c !== 'corvina_bench_s') : [];
  const screen = JSON.parse((await watchLine(120_000)) ?? 'null');
  for (const pid of [child.pid, watch.pid]) signal(-pid, 'SIGTERM');
  await Promise.race([exited, sleep(15_000)]);
  if (child.exitCode === null && child.signalCode === null) signal(-child.pid, 'SIGKILL');
  await Promise.race([watchEnded, sleep(5_000)]);
  // The engine, the companions and the web processes go with the window: the
  // next start neither hands over to a leftover nor shares the CPU with one.
  await endWindowProcesses(root);
  if (pictures) keepPictures(pictures);
  if (at === null) console.error(`no stamp from ${path.basename(command)} (${kind}): ${text.split('\n').slice(-5).join(' | ')}`);
  if (screen && !screen.settled) console.error(`the screen never settled for ${kind}`);
  if (at !== null && process.env.CORVINA_BENCH_PHASES) {
    const page = /page timeline: (.*)/.exec(text)?.[1];
    if (page) console.log(`  ${kind} stamped at ${((at - t0) / 1000).toFixed(0)} ms: ${page}; running then: ${running.join(' ')}`);
  }
  const ms = (us) => (us ? (us - t0) / 1000 : null);
  const drawn = at !== null && screen?.settled ? ms(screen.drawn) : null;
  return { drawnMs: drawn, stampMs: at === null ? null : ms(at), appearedMs: ms(screen?.appeared), gapMs: screen ? screen.gapUs / 1000 : null };
}

// The processes under `root` that a start left: every one but the world's own
// (the display, the account service, ...), noted before the first start.
let worldProcesses = new Set();
const windowProcesses = (root) => processesUnder(root).filter((pid) => !worldProcesses.has(pid));

async function endWindowProcesses(root) {
  for (const end = Date.now() + 10_000; windowProcesses(root).length && Date.now() < end; ) await sleep(100);
  const left = windowProcesses(root);
  if (left.length) console.error(`ending what the start left: ${left.map((pid) => `${pid} ${commOf(pid)}`).join(', ')}`);
  for (const pid of left) signal(pid, 'SIGTERM');
  for (const end = Date.now() + 3_000; windowProcesses(root).length && Date.now() < end; ) await sleep(100);
  for (let i = 0; i < 30 && windowProcesses(root).length; i++) {
    for (const pid of windowProcesses(root)) signal(pid, 'SIGKILL');
    await sleep(100);
  }
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A binary PPM (as the watch writes it) as an RGB PNG.
function pngOfPpm(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error('not a binary PPM');
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = ppm.subarray(header[0].length);
  const rows = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++) pixels.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// The watch's pictures, as PNG files beside its PPM ones (which go).
function keepPictures(prefix) {
  for (const which of ['appeared', 'before-drawn', 'drawn']) {
    const ppm = `${prefix}-${which}.ppm`;
    if (!fs.existsSync(ppm)) continue;
    fs.writeFileSync(`${prefix}-${which}.png`, pngOfPpm(fs.readFileSync(ppm)));
    fs.rmSync(ppm);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const load = () => os.loadavg()[0].toFixed(1);

const skip =
  missingPrerequisite() ??
  [BARE, WATCH].map((p) => (fs.existsSync(p) ? null : `no ${path.basename(p)} at ${p} (build the bench targets)`)).find(Boolean) ??
  null;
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

// The extra load: busy loops in one session of their own, so they weigh on
// both sides alike.
function startLoad(n) {
  if (!n) return null;
  const loops = Array.from({ length: n }, () => 'while :; do :; done &').join(' ');
  return spawn('/bin/sh', ['-c', `${loops} wait`], { stdio: 'ignore', detached: true });
}

let loadProcess = null;
try {
  worldProcesses = new Set(processesUnder(world.root));
  const app = await world.launch();
  await signInStep({ world, app });
  await app.close();
  await endWindowProcesses(world.root);

  const shots = process.env.CORVINA_BENCH_SHOTS ? path.resolve(process.env.CORVINA_BENCH_SHOTS) : null;
  if (shots) fs.mkdirSync(shots, { recursive: true });
  // The pictures of a counted start (`round` from 1; none for the warm-up).
  const pictures = (round, kind) => (shots && round ? path.join(shots, `${round}-${kind}`) : null);
  const kinds = {
    bare: (r) => timeStart([BARE, '--stay'], world.env(), world.root, 'bare', pictures(r, 'bare')),
    signIn: (r) => timeStart([corvinaBinary()], freshEnv({ CORVINA_TRACE_STARTUP: SIGN_IN }), world.root, 'sign-in', pictures(r, 'sign-in')),
    shell: (r) => timeStart([corvinaBinary()], world.env({ CORVINA_TRACE_STARTUP: READY }), world.root, 'working shell', pictures(r, 'shell')),
  };
  // CORVINA_BENCH_COMPARE names another build of corvina (say, main's), timed in the same rounds.
  const other = process.env.CORVINA_BENCH_COMPARE;
  if (other) {
    kinds.otherSignIn = (r) => timeStart([other], freshEnv({ CORVINA_TRACE_STARTUP: SIGN_IN }), world.root, 'sign-in, other build', pictures(r, 'other-sign-in'));
    kinds.otherShell = (r) => timeStart([other], world.env({ CORVINA_TRACE_STARTUP: READY }), world.root, 'working shell, other build', pictures(r, 'other-shell'));
  }
  const only = process.env.CORVINA_BENCH_KINDS?.split(',');
  if (only) for (const kind of Object.keys(kinds)) if (kind !== 'bare' && !only.includes(kind)) delete kinds[kind];
  loadProcess = startLoad(Number(process.env.CORVINA_BENCH_LOAD ?? 0));
  const rounds = [];
  const names = Object.keys(kinds);
  for (const kind of names) await kinds[kind](); // warm-up, not counted
  console.log('cold start until drawn, ms from the spawn: drawn on the screen (the page\'s stamp, the window\'s first pixels)');
  for (let i = 0; i < ROUNDS; i++) {
    // Alternating order: no kind always follows the same other one.
    const order = i % 2 === 0 ? names : [...names].reverse();
    const round = { load: load() };
    for (const kind of order) {
      round[kind] = await kinds[kind](i + 1);
      round[kind].load = load();
    }
    rounds.push(round);
    const cell = (t) => (t.drawnMs === null ? 'n/a' : `${t.drawnMs.toFixed(0)} (${t.stampMs?.toFixed(0) ?? '-'}, ${t.appearedMs?.toFixed(0) ?? '-'}; load ${t.load})`);
    console.log(`  round ${i + 1} (load ${round.load}, ${order.join(' → ')}): ${names.map((k) => `${k} ${cell(round[k])}`).join('; ')}`);
  }
  const drawn = (kind) => rounds.map((r) => r[kind].drawnMs).filter((v) => v !== null);
  const ratios = (kind) => rounds.filter((r) => r[kind].drawnMs !== null && r.bare.drawnMs !== null).map((r) => r[kind].drawnMs / r.bare.drawnMs);
  const bare = median(drawn('bare'));
  const row = (label, kind) => {
    const values = drawn(kind);
    const pair = kind === 'bare' ? '' : `  ${(median(values) / bare).toFixed(2)} × bare (median of the rounds' ratios ${median(ratios(kind)).toFixed(2)})`;
    console.log(`  ${label.padEnd(46)} median ${median(values).toFixed(0).padStart(5)} ms (min ${Math.min(...values).toFixed(0)}, ${values.length} rounds)${pair}`);
  };
  console.log(`cold start until drawn (load per round ${rounds.map((r) => r.load).join(' ')}; extra busy loops: ${process.env.CORVINA_BENCH_LOAD ?? 0})`);
  row('bare WebKitGTK window, one-line page', 'bare');
  const rowIf = (label, kind) => kinds[kind] && row(label, kind);
  rowIf('corvina, sign-in screen (fresh profile)', 'signIn');
  rowIf('corvina, signed in: its working shell', 'shell');
  if (other) console.log(`  other build: ${other}`);
  rowIf('other build, sign-in screen', 'otherSignIn');
  rowIf('other build, signed in: its working shell', 'otherShell');
  const late = (kind) => median(rounds.filter((r) => r[kind].drawnMs !== null && r[kind].stampMs !== null).map((r) => r[kind].drawnMs - r[kind].stampMs));
  console.log(`  drawn minus the page's stamp (median ms): ${names.map((k) => `${k} ${late(k).toFixed(0)}`).join(', ')}`);
  console.log('  goal: sign-in and working shell each ≤ 1.3 × bare');
} finally {
  if (loadProcess) signal(-loadProcess.pid, 'SIGKILL');
  await world.stop();
}
