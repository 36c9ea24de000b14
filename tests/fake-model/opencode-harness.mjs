// Starts the real OpenCode against the fake model: a project configuration
// naming the fake as its only provider, `opencode serve` on a free loopback
// port with fresh random credentials, and HOME plus every XDG folder inside a
// temporary folder so nothing of the real user is read or written. OpenCode
// runs in its own process group; stop() ends that group and the commands
// OpenCode started in groups of their own, then removes the temporary folder.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { endProcessTree, sleep } from './processes.mjs';

export { groupMembers } from './processes.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const WATCHDOG = path.join(HERE, 'watchdog.mjs');
export const REPO_ROOT = path.resolve(HERE, '../..');

// $OPENCODE_BIN, else the build's sidecar, else the platform package's binary; null if none.
export function findOpencodeBin(root = REPO_ROOT) {
  const arch = { x64: 'x64', arm64: 'arm64' }[process.arch] ?? process.arch;
  const pkg = path.join(root, 'tools/opencode/node_modules', `opencode-${process.platform}-${arch}`);
  const candidates = [
    process.env.OPENCODE_BIN,
    path.join(root, 'build/sidecars/opencode'),
    path.join(pkg, 'bin/opencode'),
    path.join(`${pkg}-baseline`, 'bin/opencode'),
  ];
  return candidates.find((c) => c && isExecutable(c)) ?? null;
}

export function fakeProviderConfig(fakeModelUrl) {
  const baseURL = fakeModelUrl.replace(/\/+$/, '').replace(/(\/v1)?$/, '/v1');
  return {
    $schema: 'https://opencode.ai/config.json',
    provider: {
      fake: {
        npm: '@ai-sdk/openai-compatible',
        name: 'Fake',
        options: { baseURL, apiKey: 'x' },
        models: { 'fake-model': { name: 'Fake Model' }, 'fake-model-2': { name: 'Fake Model Two' } },
      },
    },
    model: 'fake/fake-model',
    small_model: 'fake/fake-model',
    enabled_providers: ['fake'],
    permission: { bash: 'ask' },
    autoupdate: false,
    share: 'disabled',
  };
}

// `config` is merged over the fake provider's configuration, `env` over the environment.
export async function startOpencode({ opencodeBin, fakeModelUrl, projectDir, config = {}, env = {}, startTimeoutMs = 60_000 }) {
  if (!opencodeBin) throw new Error('startOpencode needs opencodeBin');
  if (!fakeModelUrl) throw new Error('startOpencode needs fakeModelUrl');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvina-opencode-'));
  const home = path.join(root, 'home');
  const project = projectDir ?? path.join(root, 'project');
  for (const dir of [home, project]) fs.mkdirSync(dir, { recursive: true });
  writeProjectConfig(project, { ...fakeProviderConfig(fakeModelUrl), ...config });

  const username = `corvina-${randomBytes(4).toString('hex')}`;
  const password = randomBytes(24).toString('hex');
  const childEnv = {
    ...inheritedEnv(),
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    OPENCODE_SERVER_USERNAME: username,
    OPENCODE_SERVER_PASSWORD: password,
    OPENCODE_DISABLE_MODELS_FETCH: '1',
    OPENCODE_DISABLE_AUTOUPDATE: '1',
    OPENCODE_DISABLE_LSP_DOWNLOAD: '1',
    OPENCODE_ENABLE_QUESTION_TOOL: '1',
    ...env,
  };

  const auth = `Basic ${Buffer.from(`${username}:${password}`).toString('base64')}`;
  let run;
  // A port found free can be taken before OpenCode binds it; an early exit gets a new port.
  for (let attempt = 1; ; attempt++) {
    run = launch(opencodeBin, project, childEnv, await freePort());
    try {
      await waitForHealth(run.baseUrl, auth, run.exited, startTimeoutMs);
      break;
    } catch (err) {
      const early = run.exitedEarly();
      await run.end();
      if (!early || attempt === 3) {
        fs.rmSync(root, { recursive: true, force: true });
        throw new Error(`${err.message}\nOpenCode output:\n${run.output()}`);
      }
    }
  }

  const { child, baseUrl, output } = run;
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    await run.end();
    fs.rmSync(root, { recursive: true, force: true });
  };

  return {
    baseUrl,
    username,
    password,
    projectDir: project,
    home,
    pid: child.pid,
    output,
    // fetch against OpenCode with its credentials; `path` starts with '/'.
    request: (p, init = {}) =>
      fetch(baseUrl + p, {
        ...init,
        headers: { authorization: auth, ...(init.body ? { 'content-type': 'application/json' } : {}), ...init.headers },
      }),
    stop,
  };
}

// Follows OpenCode's GET /event stream. Resolves once the stream is connected;
// `events` holds every parsed event; waitFor() resolves with the first event
// (already seen or still to come) that satisfies `test`.
export async function subscribeEvents(oc, { connectTimeoutMs = 10_000 } = {}) {
  const abort = new AbortController();
  const events = [];
  const waiters = new Set();
  const connectTimer = setTimeout(() => abort.abort(), connectTimeoutMs);
  const res = await oc.request('/event', { signal: abort.signal }).finally(() => clearTimeout(connectTimer));
  if (!res.ok) throw new Error(`GET /event answered ${res.status}`);
  const pump = (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const bytes of res.body) {
        buffer += decoder.decode(bytes, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = block
            .split('\n')
            .filter((l) => l.startsWith('data:'))
            .map((l) => l.slice(5).trimStart())
            .join('\n');
          if (!data) continue;
          const event = JSON.parse(data);
          events.push(event);
          for (const w of waiters) if (w.test(event)) w.resolve(event);
        }
      }
    } catch {
      // aborted by close()
    }
  })();

  const waitFor = (test, { timeoutMs = 30_000, what = 'event' } = {}) => {
    const seen = events.find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = {
        test,
        resolve: (e) => {
          clearTimeout(timer);
          waiters.delete(waiter);
          resolve(e);
        },
      };
      const timer = setTimeout(() => {
        waiters.delete(waiter);
        const types = [...new Set(events.map((e) => e.type))].join(', ');
        reject(new Error(`No ${what} within ${timeoutMs} ms; event types seen: ${types}`));
      }, timeoutMs);
      waiters.add(waiter);
    });
  };
  await waitFor((e) => e.type === 'server.connected', { timeoutMs: connectTimeoutMs, what: 'server.connected' });
  return {
    events,
    waitFor,
    close: async () => {
      abort.abort();
      await pump;
    },
  };
}

function launch(opencodeBin, project, env, port) {
  const child = spawn(opencodeBin, ['serve', '--hostname', '127.0.0.1', '--port', String(port)], {
    cwd: project,
    env,
    detached: true, // its own process group, which stop() signals as a whole
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let ended = false;
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => resolve({ code: null, signal: null, error }));
  }).then((e) => {
    ended = true;
    return e;
  });
  // Should this process die without stop(), the watchdog ends OpenCode.
  const watchdog = spawn(process.execPath, [WATCHDOG, String(process.pid), String(child.pid)], {
    detached: true,
    stdio: 'ignore',
  });
  watchdog.unref();
  const watchdogExited = new Promise((resolve) => {
    watchdog.once('exit', resolve);
    watchdog.once('error', resolve);
  });
  const end = async () => {
    await endProcessTree(child.pid, { exited });
    watchdog.kill('SIGKILL');
    await Promise.race([watchdogExited, sleep(5000)]);
  };
  return { child, exited, end, exitedEarly: () => ended, baseUrl: `http://127.0.0.1:${port}`, output: tail(child) };
}

function writeProjectConfig(project, config) {
  const file = path.join(project, 'opencode.json');
  let existing = {};
  if (fs.existsSync(file)) existing = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.writeFileSync(file, JSON.stringify({ ...existing, ...config }, null, 2) + '\n');
}

// The parent's environment minus anything that could point OpenCode at the real user's setup.
function inheritedEnv() {
  const out = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('OPENCODE_') || k.startsWith('XDG_')) continue;
    out[k] = v;
  }
  return out;
}

async function waitForHealth(baseUrl, auth, exited, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  let early = null;
  exited.then((e) => (early = e));
  while (Date.now() < deadline) {
    if (early) {
      const why = early.error ? early.error.message : `code ${early.code}, signal ${early.signal}`;
      throw new Error(`OpenCode exited before answering its health (${why})`);
    }
    try {
      const res = await fetch(`${baseUrl}/global/health`, {
        headers: { authorization: auth },
        signal: AbortSignal.timeout(2000),
      });
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`OpenCode did not answer its health within ${timeoutMs} ms`);
}

function tail(child, limit = 20_000) {
  let text = '';
  const keep = (chunk) => {
    text = (text + chunk.toString('utf8')).slice(-limit);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  return () => text;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

