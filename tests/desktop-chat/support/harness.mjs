// One desktop chat test's world: a fresh folder for HOME, the XDG folders and
// TMPDIR; a virtual display; the fake model server; the account service
// stand-in on the port the interface was built with; and, per launch,
// WebKitWebDriver on a free port whose session starts the real `corvina`.
// stop() ends every process whose HOME lies in the folder (the application,
// OpenCode, the orchestrator and its companions, the driver, the display and
// the stand-in), waits for them, and removes the folder; a detached watchdog
// does the same should the test process die first.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeModel } from '../../fake-model/server.mjs';
import { fakeProviderConfig, findOpencodeBin, freePort, isExecutable, REPO_ROOT } from '../../fake-model/opencode-harness.mjs';
import { App } from './app.mjs';
import { startXvfb } from './display.mjs';
import { proxyControl } from './proxy-control.mjs';
import { endProcessesUnder, sleep } from './processes.mjs';
import { WebDriver } from './webdriver.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));

export function corvinaBinary() {
  return process.env.CORVINA_BIN ?? path.resolve(REPO_ROOT, process.env.BUILD_DIR ?? 'build', 'corvina');
}

// What keeps the road from running here, or null.
export function missingPrerequisite() {
  if (process.platform !== 'linux') return 'the desktop build runs on Linux only';
  if (!isExecutable(corvinaBinary())) return `no corvina binary at ${corvinaBinary()} (build first)`;
  for (const tool of ['/usr/bin/WebKitWebDriver', '/usr/bin/Xvfb']) if (!isExecutable(tool)) return `${tool} is missing`;
  if (!findOpencodeBin(REPO_ROOT)) return 'no OpenCode binary in the build';
  if (!accountPort()) return 'app/.env.local names no account service (run ./scripts/setup.sh)';
  return null;
}

// The account service port the interface was built against (setup.sh writes it).
export function accountPort() {
  try {
    const text = fs.readFileSync(path.join(REPO_ROOT, 'app/.env.local'), 'utf8');
    const match = /^VITE_TARNWELL_AUTH_SERVICE_URL=http:\/\/127\.0\.0\.1:(\d+)\s*$/m.exec(text);
    return match ? Number(match[1]) : null;
  } catch {
    return null;
  }
}

// `market`: {skills?, mcpPresets?} the admin console serves in place of its own.
export async function startWorld({ market } = {}, { signal } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvina-chat-'));
  for (const sub of ['home', 'data', 'config', 'cache', 'state', 'runtime', 'tmp']) fs.mkdirSync(path.join(root, sub));
  fs.chmodSync(path.join(root, 'runtime'), 0o700);
  const watchdog = spawn(process.execPath, [path.join(HERE, 'watchdog.mjs'), String(process.pid), root], {
    detached: true,
    stdio: 'ignore',
  });
  watchdog.unref();
  const world = new World(root, watchdog);
  if (market) {
    world.marketFile = path.join(root, 'market.json');
    fs.writeFileSync(world.marketFile, JSON.stringify(market));
  }
  try {
    world.display = process.env.CORVINA_TEST_DISPLAY ?? (await startXvfb(world.env()));
    world.fakeModel = await startFakeModel();
    world.accountUrl = await startAccountService(world, signal);
  } catch (err) {
    await world.stop();
    throw err;
  }
  return world;
}

class World {
  constructor(root, watchdog) {
    this.root = root;
    this.home = path.join(root, 'home');
    this.watchdog = watchdog;
    this.apps = [];
    this.launches = 0;
  }

  // The environment of every process of this world.
  env(extra = {}) {
    const r = (sub) => path.join(this.root, sub);
    return {
      PATH: '/usr/local/bin:/usr/bin:/bin',
      HOME: r('home'),
      XDG_DATA_HOME: r('data'),
      XDG_CONFIG_HOME: r('config'),
      XDG_CACHE_HOME: r('cache'),
      XDG_STATE_HOME: r('state'),
      XDG_RUNTIME_DIR: r('runtime'),
      XDG_DATA_DIRS: '/usr/local/share:/usr/share',
      XDG_CONFIG_DIRS: '/etc/xdg',
      TMPDIR: r('tmp'),
      ...(this.display ? { DISPLAY: this.display } : {}),
      LANG: 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      // No session bus: nothing is activated or autolaunched.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${r('no-session-bus')}`,
      CORVINA_CONSOLE: '1',
      OPENCODE_DISABLE_MODELS_FETCH: '1',
      OPENCODE_DISABLE_AUTOUPDATE: '1',
      OPENCODE_DISABLE_LSP_DOWNLOAD: '1',
      OPENCODE_ENABLE_QUESTION_TOOL: '1',
      ...extra,
    };
  }

  // A local workspace folder whose OpenCode answers through the fake model.
  makeProject(name = 'project') {
    const dir = path.join(this.home, name);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'opencode.json'), JSON.stringify(fakeProviderConfig(this.fakeModel.url), null, 2) + '\n');
    fs.writeFileSync(path.join(dir, 'README.md'), '# Chat road\n');
    return dir;
  }

  // An `opencode` for the engine setting "custom": the real one behind a
  // proxy this test controls (see opencode-proxy.mjs). Answers its path and
  // the proxy's control.
  opencodeProxy() {
    const dir = path.join(this.root, 'opencode-proxy');
    fs.mkdirSync(dir, { recursive: true });
    const bin = path.join(dir, 'opencode');
    const socket = path.join(dir, 'control.sock');
    const rulesFile = path.join(dir, 'rules.json');
    const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
    const words = [process.execPath, path.join(HERE, 'opencode-proxy.mjs'), '--real', findOpencodeBin(REPO_ROOT), '--control', socket, '--rules', rulesFile, '--'];
    fs.writeFileSync(bin, `#!/bin/sh\nexec ${words.map(quote).join(' ')} "$@"\n`, { mode: 0o755 });
    // The proxy's rules (see opencode-proxy.mjs), for every engine started through it from now on.
    const rules = (value) => fs.writeFileSync(rulesFile, JSON.stringify(value));
    return { bin, control: proxyControl(socket), rules };
  }

  // Starts WebKitWebDriver and, through its session, corvina.
  async launch({ args = [], env = {} } = {}) {
    this.launches += 1;
    const log = path.join(this.root, `app-${this.launches}.log`);
    const out = fs.openSync(log, 'a');
    const port = await freePort();
    const driverProcess = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
      env: this.env(env),
      stdio: ['ignore', out, out],
      detached: true,
    });
    fs.closeSync(out);
    const driver = new WebDriver(port);
    const app = new App({ world: this, driverProcess, driver, log });
    this.apps.push(app);
    for (const end = Date.now() + 20_000; !(await driver.ready()); await sleep(50)) {
      if (Date.now() > end || driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${app.consoleText()}`);
    }
    app.session = await driver.newSession({
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: corvinaBinary(), args },
        timeouts: { script: 120_000 },
      },
    });
    await app.waitForBridge();
    return app;
  }

  // Runs corvina again with `args` beside the running instance; answers its exit code.
  async launchAgain(args) {
    const child = spawn(corvinaBinary(), args, { env: this.env(), stdio: 'ignore' });
    const code = await Promise.race([
      new Promise((resolve) => child.once('exit', (c) => resolve(c ?? 128))),
      sleep(20_000).then(() => null),
    ]);
    if (code === null) child.kill('SIGKILL');
    return code;
  }

  async stop() {
    for (const app of this.apps.splice(0)) await app.close().catch(() => {});
    await this.fakeModel?.close().catch(() => {});
    const left = await endProcessesUnder(this.root);
    this.watchdog.kill('SIGKILL');
    if (!process.env.CORVINA_KEEP_TEST_FILES) fs.rmSync(this.root, { recursive: true, force: true });
    if (left.length) throw new Error(`processes that would not end: ${left.join(', ')}`);
  }
}

// The stand-in on the port the interface was built with. Several test files
// may run at once on one machine: whichever stand-in listens there serves
// them all. Each wait lasts as long as its event takes on a busy machine,
// until `signal` (the caller's own time limit) ends it.
async function startAccountService(world, signal) {
  const port = accountPort();
  const url = `http://127.0.0.1:${port}`;
  for (;;) {
    signal?.throwIfAborted();
    // Someone listens already: it answers once the machine gets to it.
    if ((await connects(port)) && (await answersHealth(url, signal))) return url;
    const started = await spawnAccountService(world, port, signal);
    if (started.listening) return url;
    // Another copy's stand-in took the port between our look and our start:
    // look again and use it.
    if (!started.portTaken) {
      throw new Error(`the account service stand-in exited (${started.code ?? started.signal}) before listening on :${port}: ${started.output.trim()}`);
    }
  }
}

// Starts the stand-in and waits for it to say it listens on both its ports,
// or to exit. Answers { listening } or { portTaken, code, signal, output }.
function spawnAccountService(world, port, signal) {
  const state = path.join(world.root, 'account-state.json');
  const args = [path.join(REPO_ROOT, 'companions/account-service/server.mjs'), '--port', String(port), '--admin-port', String(port + 1), '--state', state];
  if (world.marketFile) args.push('--market', world.marketFile);
  const child = spawn(process.execPath, args, { env: world.env(), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      finish();
      child.kill('SIGKILL');
      reject(signal.reason ?? new Error('aborted'));
    };
    const finish = () => {
      signal?.removeEventListener('abort', onAbort);
      child.stdout.removeAllListeners('data');
      // Keep reading so that a chatty stand-in never blocks on a full pipe.
      child.stdout.resume();
      child.stderr.resume();
      child.stdout.unref?.();
      child.stderr.unref?.();
      child.unref();
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    const onText = (chunk) => {
      output += chunk;
      if (output.includes('account-service listening on') && output.includes('admin-console listening on')) {
        finish();
        resolve({ listening: true });
      }
    };
    child.stdout.setEncoding('utf8').on('data', onText);
    child.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
    child.once('error', (err) => {
      finish();
      reject(err);
    });
    child.once('close', (code, sig) => {
      finish();
      resolve({ listening: false, portTaken: output.includes('EADDRINUSE'), code, signal: sig, output });
    });
  });
}

// Whether something accepts connections on the port.
function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// Asks the listener on `url` for its health, as long as it takes to answer.
// False when the connection fails (it went away), so the caller looks again.
async function answersHealth(url, signal) {
  try {
    return (await fetch(`${url}/health`, { signal })).ok;
  } catch (err) {
    signal?.throwIfAborted();
    return false;
  }
}
