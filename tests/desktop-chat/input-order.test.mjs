// Keys and clicks through X, as a person makes them, on a loaded machine:
// keys typed right before a click on another thread stay in the draft they
// were typed into, and keys typed right after a click into the composer all
// land there. The load runs in a session of its own (as another program's
// would), and the window's input comes from the X server (xdotool), not from
// the driver.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { it } from 'node:test';
import { promisify } from 'node:util';
import { engineClient, lit, routeSessionId, waitConnected } from './support/road.mjs';
import { desktopSuite } from './support/suite.mjs';

const run = promisify(execFile);
const XDOTOOL = '/usr/bin/xdotool';
const FIELD = '//textarea[@aria-label="消息"]';
const READY_FIELD = `//textarea[@placeholder='给 Corvina 发送消息']`;
const DRAFTS_KEY = 'tarnwell.react.session-drafts.v1';

// Busy loops, four a CPU, in a session of their own; answers how to end them.
function startLoad() {
  const loops = os.cpus().length * 4;
  const child = spawn('/bin/sh', ['-c', `for i in $(seq ${loops}); do (while :; do :; done) & done; wait`], { detached: true, stdio: 'ignore' });
  child.unref();
  return () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
}

const loadNow = () => Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

// xdotool on the world's display, one command line of actions.
const xdo = (ctx, ...args) => run(XDOTOOL, args.map(String), { env: ctx.world.env() });

// The centre of the element in the window, in the window's pixels.
async function centre(app, xpath) {
  await app.element(xpath, { timeoutMs: 60_000 });
  return app.run(
    `const el = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     const box = el.getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    [xpath],
  );
}

const rowOf = (ctx, title) => `//*[@data-workspace-id=${lit(ctx.workspace.id)}]//button[normalize-space(.)=${lit(title)}]`;
const fieldValue = (app) => app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');
const draftOf = (app, workspaceId, sessionId) =>
  app.run('const all = JSON.parse(localStorage.getItem(arguments[0]) ?? "{}"); return all[arguments[1]]?.text ?? null', [DRAFTS_KEY, `${workspaceId}:${sessionId}`]);

async function openThread(ctx, thread) {
  const { app } = ctx;
  await (await app.element(rowOf(ctx, thread.title))).click();
  await app.waitFor(async () => (await routeSessionId(app)) === thread.id, { what: `the route showing ${thread.title}` });
  await app.element(READY_FIELD, { timeoutMs: 180_000 });
}

// Two threads of the workspace, listed in the sidebar, and the window's X id.
async function threadsStep(ctx) {
  const { app, workspace } = ctx;
  const oc = await engineClient(app, workspace.folder);
  ctx.threads = [];
  for (const title of ['typed in first', 'clicked second']) ctx.threads.push({ title, ...(await oc.request('/session', { method: 'POST', body: { title } })) });
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  await waitConnected(app, workspace);
  for (const thread of ctx.threads) await app.element(rowOf(ctx, thread.title), { timeoutMs: 60_000 });
  const { stdout } = await xdo(ctx, 'search', '--onlyvisible', '--name', '^Corvina$');
  ctx.window = stdout.trim().split('\n')[0];
  assert.ok(ctx.window, 'the window was not found on the display');
}

// A click at the element's centre, through X.
const clickAt = (ctx, at) => ['mousemove', '--window', ctx.window, at.x, at.y, 'click', 1];

// Keys typed into one thread's composer, then at once a click on the other
// thread: the first thread keeps every key as its draft, the other gets none.
async function keysThenClick(ctx, round) {
  const { app, workspace } = ctx;
  const [first, second] = ctx.threads;
  await openThread(ctx, first);
  const field = await centre(app, FIELD);
  const row = await centre(app, rowOf(ctx, second.title));
  const text = `DRAFT${round} one two three`;
  await xdo(ctx, ...clickAt(ctx, field), 'type', '--delay', 15, text);
  await xdo(ctx, ...clickAt(ctx, row));
  await app.waitFor(async () => (await routeSessionId(app)) === second.id, { what: `the route showing ${second.title}` });
  await app.element(READY_FIELD, { timeoutMs: 180_000 }).catch(() => null);
  await app.waitFor(async () => (await draftOf(app, workspace.id, first.id)) === text, {
    what: `the draft of ${first.title} holding ${JSON.stringify(text)} (it holds ${JSON.stringify(await draftOf(app, workspace.id, first.id))}, the composer shown ${JSON.stringify(await fieldValue(app))})`,
  });
  assert.equal(await fieldValue(app), '', `keys typed for ${first.title} landed in ${second.title}`);
  // the draft is the user's to clear
  await openThread(ctx, first);
  await (await app.element(FIELD)).click();
  await xdo(ctx, 'key', 'ctrl+a', 'BackSpace');
  await app.waitFor(async () => (await fieldValue(app)) === '', { what: 'the draft cleared' });
}

// A click on the other thread and, as soon as it shows, a click into its
// composer and keys at once: every key lands in that composer.
async function clickThenKeys(ctx, round) {
  const { app } = ctx;
  const [first, second] = ctx.threads;
  await openThread(ctx, first);
  const row = await centre(app, rowOf(ctx, second.title));
  const field = await centre(app, FIELD);
  const text = `WCTYPED${round} after a click`;
  // the page shows the thread clicked, its switch still running, when the user clicks into its composer and types
  await xdo(ctx, ...clickAt(ctx, row));
  await app.waitFor(async () => (await routeSessionId(app)) === second.id, { what: `the route showing ${second.title}`, stepMs: 10 });
  await xdo(ctx, ...clickAt(ctx, field), 'type', '--delay', 15, text);
  await app.waitFor(async () => (await fieldValue(app)) === text, { what: `the composer of ${second.title} holding ${JSON.stringify(text)} (it holds ${JSON.stringify(await fieldValue(app))})` });
  await xdo(ctx, 'key', 'ctrl+a', 'BackSpace');
  await app.waitFor(async () => (await fieldValue(app)) === '', { what: 'the composer cleared' });
}

const ROUNDS = [1, 2, 3];

desktopSuite(
  'keys and clicks in the order they were made, on a loaded machine',
  { skip: fs.existsSync(XDOTOOL) ? undefined : 'xdotool is not installed (scripts/setup.sh installs it)', workspace: { runtime: 'direct' } },
  (step) => {
    it(...step('lists two threads of the workspace', threadsStep, 240_000));
    for (const [name, road] of [
      ['keeps every key typed right before a click on another thread in the first thread\'s draft', keysThenClick],
      ['puts every key typed right after a click into the clicked composer', clickThenKeys],
    ]) {
      it(
        ...step(
          name,
          async (c) => {
            const stop = startLoad();
            try {
              await c.app.waitFor(() => loadNow() >= 30, { what: 'the machine loaded (load 30)', timeoutMs: 120_000, stepMs: 500 });
              for (const round of ROUNDS) await road(c, round);
            } finally {
              stop();
            }
          },
          600_000,
        ),
      );
    }
  },
);
