// Keys and clicks through X, as a person makes them, on a loaded machine:
// keys typed a moment before a click on another thread stay in the draft
// they were typed into, keys typed a moment before a press on the send
// button all travel with the prompt, and keys typed right after a click on
// another thread all land in that thread's composer. The load runs in a
// session of its own (as another program's would), and the window's input
// comes from the X server (xdotool, through XTEST), not from the driver.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { it } from 'node:test';
import { XDOTOOL, centre, xdo } from './support/bench-io.mjs';
import { engineClient, lit, routeSessionId, waitConnected, waitIdle } from './support/road.mjs';
import { desktopSuite } from './support/suite.mjs';

const FIELD = '//textarea[@aria-label="消息"]';
const READY_FIELD = `//textarea[@placeholder='给 Corvina 发送消息']`;
const SUBMIT = '//button[@aria-label="Submit"]';
const DRAFTS_KEY = 'tarnwell.react.session-drafts.v1';
const LOAD = 30;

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

// A click at a point of the window, through X.
const clickAt = (ctx, at) => ['then', 'mousemove', '--window', ctx.window, at.x, at.y, 'click', 1];
const typeKeys = (text) => ['then', 'type', '--delay', 15, text];
const pause = (seconds) => ['then', 'sleep', seconds];

const rowOf = (ctx, title) => `//*[@data-workspace-id=${lit(ctx.workspace.id)}]//button[normalize-space(.)=${lit(title)}]`;
const fieldValue = (app) => app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');
const fieldFocused = (app) => app.run('return document.activeElement === document.querySelector(\'textarea[aria-label="消息"]\')');
const draftOf = (app, workspaceId, sessionId) =>
  app.run('const all = JSON.parse(localStorage.getItem(arguments[0]) ?? "{}"); return all[arguments[1]]?.text ?? ""', [DRAFTS_KEY, `${workspaceId}:${sessionId}`]);

// The thread shown with its composer ready and focused (clicked through X).
async function openThread(ctx, thread) {
  const { app } = ctx;
  if ((await routeSessionId(app)) !== thread.id) {
    await xdo(ctx.world, ...clickAt(ctx, await centre(app, rowOf(ctx, thread.title))));
    await app.waitFor(async () => (await routeSessionId(app)) === thread.id, { what: `the route showing ${thread.title}` });
  }
  await app.element(READY_FIELD, { timeoutMs: 180_000 });
  if (!(await fieldFocused(app))) await xdo(ctx.world, ...clickAt(ctx, await centre(app, FIELD)));
  await app.waitFor(() => fieldFocused(app), { what: 'the composer focused' });
}

// Every thread's composer emptied again by the user's own keys, so the next
// case starts clean whatever the last one left.
async function clearThreads(ctx) {
  const { app, workspace } = ctx;
  for (const thread of ctx.threads) {
    const shown = (await routeSessionId(app)) === thread.id;
    if (!shown && (await draftOf(app, workspace.id, thread.id)) === '') continue;
    await openThread(ctx, thread);
    if ((await fieldValue(app)) === '') continue;
    await xdo(ctx.world, 'key', 'ctrl+a', 'BackSpace');
    await app.waitFor(async () => (await fieldValue(app)) === '' && (await draftOf(app, workspace.id, thread.id)) === '', {
      what: `the composer of ${thread.title} cleared`,
    });
  }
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
  const { stdout } = await xdo(ctx.world, 'search', '--onlyvisible', '--name', '^Corvina$');
  ctx.window = stdout.trim().split('\n')[0];
  assert.ok(ctx.window, 'the window was not found on the display');
}

// The gap between the last key and the click, 0.1 to 0.3 s as a person's.
const gapOf = (round) => (0.1 + (round % 5) * 0.05).toFixed(2);

// Keys typed into the first thread's composer and, a moment after the last
// one, a click on the second thread: the first keeps every key as its
// draft, the second gets none. Answers what went wrong, or null.
async function keysThenClick(ctx, round) {
  const { app, workspace } = ctx;
  const [first, second] = ctx.threads;
  await clearThreads(ctx);
  await openThread(ctx, first);
  const row = await centre(app, rowOf(ctx, second.title));
  const text = `NOTESDRAFT${round} one two three`;
  await xdo(ctx.world, ...typeKeys(text), ...pause(gapOf(round)), ...clickAt(ctx, row));
  await app.waitFor(async () => (await routeSessionId(app)) === second.id, { what: `the route showing ${second.title}` });
  await app.element(READY_FIELD, { timeoutMs: 180_000 }).catch(() => null);
  // what the keys left behind, once the page has caught up with them
  const settled = async () => ({ draft: await draftOf(app, workspace.id, first.id), shown: await fieldValue(app) });
  let seen = await settled();
  await app
    .waitFor(async () => (seen = await settled()).draft === text && seen.shown === '', { what: 'the draft kept whole', timeoutMs: 5_000 })
    .catch(() => null);
  return seen.draft === text && seen.shown === '' ? null : `draft ${JSON.stringify(seen.draft)}, shown in ${second.title} ${JSON.stringify(seen.shown)}`;
}

// A click on the second thread and, a moment after, keys: every key lands
// in the second thread's composer, the first keeps none.
async function clickThenKeys(ctx, round) {
  const { app, workspace } = ctx;
  const [first, second] = ctx.threads;
  await clearThreads(ctx);
  await openThread(ctx, first);
  const row = await centre(app, rowOf(ctx, second.title));
  const text = `WCTYPED${round} after a click`;
  // the composer keeps its place from one thread to the next
  await xdo(ctx.world, ...clickAt(ctx, row), ...pause(gapOf(round)), ...clickAt(ctx, await centre(app, FIELD)), ...typeKeys(text));
  await app.waitFor(async () => (await routeSessionId(app)) === second.id, { what: `the route showing ${second.title}` });
  const settled = async () => ({ shown: await fieldValue(app), draft: await draftOf(app, workspace.id, first.id) });
  let seen = await settled();
  await app
    .waitFor(async () => (seen = await settled()).shown === text && seen.draft === '', { what: 'the keys in the composer clicked', timeoutMs: 5_000 })
    .catch(() => null);
  if (seen.shown === text && seen.draft === '') return null;
  return `shown in ${second.title} ${JSON.stringify(seen.shown)}, draft of ${first.title} ${JSON.stringify(seen.draft)}`;
}

// Keys typed into the first thread's composer and, 0.3 s after the last
// one, a press on the send button: OpenCode stores the whole text.
async function keysThenSend(ctx, round) {
  const { app, workspace } = ctx;
  const [first] = ctx.threads;
  const oc = await engineClient(app, workspace.folder);
  await clearThreads(ctx);
  await openThread(ctx, first);
  const before = (await oc.messages(first.id)).length;
  const text = `[scenario:plain] SENT${round} by the button END`;
  // the button shows once there is text to send
  await xdo(ctx.world, ...typeKeys('['));
  const submit = await centre(app, SUBMIT);
  await xdo(ctx.world, ...typeKeys(text.slice(1)), ...pause(0.3), ...clickAt(ctx, submit));
  const prompts = async () =>
    (await oc.messages(first.id))
      .slice(before)
      .filter((m) => m.info.role === 'user')
      .map((m) => m.parts.filter((p) => p.type === 'text').map((p) => p.text).join(''));
  const stored = await app.waitFor(async () => {
    const list = await prompts();
    return list.length ? list : null;
  }, { what: `OpenCode storing SENT${round}`, timeoutMs: 180_000 });
  await waitIdle(app, oc, first.id, 180_000);
  // keys the page took after the send stay in the composer
  const left = await fieldValue(app);
  return stored.length === 1 && stored[0] === text && left === '' ? null : `stored ${JSON.stringify(await prompts())}, left in the composer ${JSON.stringify(left)}`;
}

const CASES = [
  ['keeps every key typed 0.1–0.3 s before a click on another thread in the first thread\'s draft', keysThenClick, 20],
  ['puts every key typed right after a click on another thread into that thread\'s composer', clickThenKeys, 10],
  ['sends every key typed 0.3 s before a press on the send button', keysThenSend, 6],
];

desktopSuite(
  'keys and clicks in the order they were made, on a loaded machine',
  { skip: fs.existsSync(XDOTOOL) ? undefined : 'xdotool is not installed (scripts/setup.sh installs it)', workspace: { runtime: 'direct' } },
  (step) => {
    it(...step('lists two threads of the workspace', threadsStep, 240_000));
    for (const [name, road, rounds] of CASES) {
      it(
        ...step(
          name,
          async (c, t) => {
            const stop = startLoad();
            const faults = [];
            try {
              await c.app.waitFor(() => loadNow() >= LOAD, { what: `the machine loaded (load ${LOAD})`, timeoutMs: 180_000, stepMs: 500 });
              for (let round = 1; round <= rounds; round++) {
                const fault = await road(c, round);
                if (fault) faults.push(`case ${round} (load ${loadNow()}): ${fault}`);
              }
            } finally {
              stop();
            }
            t.diagnostic(`${rounds - faults.length} of ${rounds} cases kept every key`);
            assert.deepEqual(faults, [], `keys were lost or landed elsewhere in ${faults.length} of ${rounds} cases`);
          },
          900_000,
        ),
      );
    }
  },
);
