// WebKitGTK for the bench pages: the engine of the desktop window (the same
// WebKitGTK library, with its own web and network processes), driven through
// WebKitWebDriver. MiniBrowser, WebKitGTK's own shell, hosts the page under a
// private Xvfb display; the page is measured exactly as in Chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const support = (file) => import(path.join(REPO, 'tests/desktop-chat/support', file));
export const MINIBROWSER = process.env.WEBKIT_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DRIVER = '/usr/bin/WebKitWebDriver';
const XVFB = '/usr/bin/Xvfb';

/** Why WebKitGTK cannot run here, or null. */
export function webkitMissing() {
  for (const tool of [DRIVER, XVFB, MINIBROWSER]) {
    try {
      fs.accessSync(tool, fs.constants.X_OK);
    } catch {
      return `${tool} is missing`;
    }
  }
  return null;
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// The desktop window paints in software when the machine has no GPU render
// node (unless CORVINA_HARDWARE_ACCELERATION=always); MiniBrowser is told so
// through WebKit's own switch.
function windowPaintsInSoftware() {
  const setting = process.env.CORVINA_HARDWARE_ACCELERATION ?? '';
  if (setting === 'never') return true;
  if (setting === 'always') return false;
  try {
    return !fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return true;
  }
}

/**
 * WebKit's own switches for the browser under test, from CHAT_BENCH_WEBKIT_ENV
 * ('NAME=value' pairs separated by spaces, e.g. 'WEBKIT_DISABLE_COMPOSITING_MODE=1';
 * 'none' for WebKit's defaults); unset, MiniBrowser paints as the desktop
 * window does. The driver hands its environment to MiniBrowser and its web process.
 */
export function webkitEnv(spec = process.env.CHAT_BENCH_WEBKIT_ENV) {
  if (spec === undefined) return windowPaintsInSoftware() ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {};
  if (spec.trim() === 'none') return {};
  const out = {};
  for (const pair of spec.split(/\s+/).filter(Boolean)) {
    const at = pair.indexOf('=');
    if (at <= 0) throw new Error(`CHAT_BENCH_WEBKIT_ENV: expected NAME=value, got '${pair}'`);
    out[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Ends a process group this module started, and waits for it.
async function end(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {}
  if ((await Promise.race([exited.then(() => true), sleep(5000)])) !== true) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
    await exited;
  }
}

/**
 * Runs `work(browser)` with a WebKitGTK browser: `browser.newPage()` answers a
 * page with goto / evaluate / press / close, the subset the benches use.
 */
export async function withWebKit(work) {
  const { startXvfb } = await support('display.mjs');
  const { WebDriver } = await support('webdriver.mjs');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'chat-bench-webkit-'));
  for (const sub of ['home', 'runtime', 'tmp']) fs.mkdirSync(path.join(root, sub), { mode: 0o700 });
  const env = {
    PATH: '/usr/local/bin:/usr/bin:/bin',
    HOME: path.join(root, 'home'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
    TMPDIR: path.join(root, 'tmp'),
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, 'no-session-bus')}`,
    ...webkitEnv(),
  };
  let display = null;
  let driverProcess = null;
  const xvfbBefore = new Set();
  try {
    env.DISPLAY = process.env.CHAT_BENCH_DISPLAY ?? (await startXvfb(env));
    const port = await freePort();
    driverProcess = spawn(DRIVER, [`--port=${port}`], { env, stdio: 'ignore', detached: true });
    const driver = new WebDriver(port);
    for (const deadline = Date.now() + 20_000; !(await driver.ready()); await sleep(50)) {
      if (Date.now() > deadline || driverProcess.exitCode !== null) throw new Error('WebKitWebDriver did not start');
    }
    const browser = {
      async newPage({ width = 1280, height = 900 } = {}) {
        const session = await driver.newSession({
          alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] }, timeouts: { script: 300_000, pageLoad: 120_000 } },
        });
        await session.call('POST', '/window/rect', { width, height }).catch(() => {});
        return webdriverPage(session);
      },
    };
    return await work(browser);
  } finally {
    await end(driverProcess);
    // Xvfb runs with HOME under `root`: end what this run started there.
    const { endProcessesUnder } = await support('processes.mjs');
    await endProcessesUnder(root).catch(() => {});
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// A page function run in the page: its result (awaited) or its error comes back.
const RUN = `const done = arguments[arguments.length - 1];
  const fn = new Function('return (' + arguments[0] + ')')();
  Promise.resolve().then(() => fn(arguments[1])).then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.stack || error) }));`;

const KEY = { Control: '\uE009', Backspace: '\uE003', Enter: '\uE007', Escape: '\uE00C' };

function webdriverPage(session) {
  return {
    engine: 'webkit',
    async goto(url) {
      await session.call('POST', '/url', { url }, { timeoutMs: 120_000 });
    },
    async evaluate(fn, arg = null) {
      // A long session's first render in the baseline can take minutes on a busy machine.
      const answer = await session.call('POST', '/execute/async', { script: RUN, args: [String(fn), arg] }, { timeoutMs: 900_000 });
      if (answer?.error) throw new Error(answer.error);
      return answer?.value;
    },
    /** `chord` like 'Control+f' or 'a'. */
    async press(chord) {
      const keys = chord.split('+').map((k) => KEY[k] ?? k);
      await session.keyActions([...keys.map((k) => ({ down: k })), ...[...keys].reverse().map((k) => ({ up: k }))]);
    },
    async close() {
      await session.delete().catch(() => {});
    },
  };
}
