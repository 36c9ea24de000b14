// Steps of a prompt on its way across the end of its page, and of where the
// keys go after "新建会话" and after the in-thread search, in the real
// window. A prompt sent right before a page reload or a quit must reach
// OpenCode once after it (judged by OpenCode's store); the keys typed after
// "新建会话" or after closing the search must land in the composer, and
// presses of "新建会话" alone must leave no empty thread behind.
import assert from 'node:assert/strict';
import { engineClient, lit, routeSessionId, waitConnected, waitIdle } from './road.mjs';
import { Keys } from './webdriver.mjs';

const FIELD = '//textarea[@aria-label="消息"]';
const PENDING = '//*[@data-testid="pending-send"]';
const READY_FIELD = `//textarea[@placeholder='给 Corvina 发送消息']`;

const fieldValue = (app) => app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');
const composerFocused = (app) => app.run('return document.activeElement === document.querySelector(\'textarea[aria-label="消息"]\')');
const focusedName = (app) => app.run('const el = document.activeElement; return el ? el.tagName + " " + (el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 20) ?? "") : null');

// The text parts of each user message of the session holding `text`, as OpenCode stores them.
async function storedCopies(app, folder, sessionId, text) {
  const oc = await engineClient(app, folder);
  return (await oc.messages(sessionId))
    .filter((m) => m.info.role === 'user')
    .map((m) => m.parts.filter((p) => p.type === 'text').map((p) => p.text))
    .filter((texts) => texts.some((t) => t.includes(text)));
}

async function storedOnce(app, folder, sessionId, text) {
  await app.waitFor(async () => (await storedCopies(app, folder, sessionId, text)).length > 0, { what: `OpenCode storing ${JSON.stringify(text)}`, timeoutMs: 180_000, stepMs: 500 });
  assert.deepEqual(await storedCopies(app, folder, sessionId, text), [[text]], 'OpenCode holds the prompt other than once');
}

const promptsSeen = async (proxy, marker) => (await proxy.control.prompts()).filter((body) => JSON.stringify(body ?? '').includes(marker)).length;
const rootSessions = async (app, folder) => (await (await engineClient(app, folder)).request('/session?roots=true&limit=200')).map((s) => s.id);

// A session of the workspace made through OpenCode and opened from the sidebar.
async function openNewSession(ctx, title) {
  const { app, workspace } = ctx;
  const session = await (await engineClient(app, workspace.folder)).request('/session', { method: 'POST', body: { title } });
  const row = `//*[@data-workspace-id=${lit(workspace.id)}]//button[normalize-space(.)=${lit(title)}]`;
  await app.waitFor(
    async () => {
      if (await app.exists(row)) return true;
      // the sidebar lists a session made outside the window once it reads the list again
      await app.run('location.reload(); return true');
      await app.waitForBridge();
      await waitConnected(app, workspace);
      return app.exists(row);
    },
    { what: `${title} listed in the sidebar`, timeoutMs: 120_000, stepMs: 500 },
  );
  await (await app.element(row)).click();
  await app.waitFor(async () => (await routeSessionId(app)) === session.id, { what: `the route showing ${title}` });
  await app.element(READY_FIELD, { timeoutMs: 180_000 });
  return session.id;
}

// Sends `text` with one Enter while OpenCode holds the requests a send makes
// before its post; answers once the page shows it on its way and nothing of
// it has reached OpenCode.
async function sendHeld(ctx, marker, text) {
  const { app, proxy } = ctx;
  // the session's permissions are set before every post: held, the post waits behind them
  proxy.rules({ delay: [{ method: 'PATCH', path: '^/session/[^/]+$', ms: 15_000, until: Date.now() + 20_000 }] });
  const field = await app.element(FIELD);
  await field.click();
  await field.sendKeys(`${text}${Keys.Enter}`);
  await app.element(`${PENDING}[@data-state='sending']`, { timeoutMs: 30_000, stepMs: 20 });
  assert.equal(await promptsSeen(proxy, marker), 0, 'the prompt was posted before the page ended');
  assert.equal(await fieldValue(app), '');
}

// Once OpenCode holds it and its reply ended, the page shows it in the thread: nothing on its way, nothing given back.
async function settled(app, folder, sessionId) {
  await waitIdle(app, await engineClient(app, folder), sessionId, 120_000);
  await app.waitFor(async () => !(await app.exists(PENDING)), { what: 'no prompt shown as on its way or not sent', timeoutMs: 120_000 });
  assert.equal(await fieldValue(app), '', 'the prompt came back to the composer');
}

export async function reloadRightAfterSendStep(ctx) {
  const { app, workspace } = ctx;
  const sessionId = await openNewSession(ctx, 'kept across a reload');
  const marker = 'sent right before the page reloads';
  const text = `[scenario:plain] ${marker}`;
  await sendHeld(ctx, marker, text);
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  await storedOnce(app, workspace.folder, sessionId, text);
  await app.waitFor(async () => (await routeSessionId(app)) === sessionId, { what: 'the page back on the thread' });
  await settled(app, workspace.folder, sessionId);
  assert.deepEqual(await storedCopies(app, workspace.folder, sessionId, text), [[text]]);
  ctx.proxy.rules({});
}

export async function quitRightAfterSendStep(ctx) {
  const { world, workspace } = ctx;
  const sessionId = await openNewSession(ctx, 'kept across a quit');
  const marker = 'sent right before the application quits';
  const text = `[scenario:plain] ${marker}`;
  await sendHeld(ctx, marker, text);
  // The window closes as a person closes it, and the application starts again on the same data.
  await ctx.app.close();
  ctx.app = await world.launch();
  const { app } = ctx;
  await waitConnected(app, workspace, { signal: AbortSignal.timeout(240_000) });
  await storedOnce(app, workspace.folder, sessionId, text);
  await settled(app, workspace.folder, sessionId).catch(async (error) => {
    // the next start may show another page: the thread holds it once, and nothing waits on the page shown
    if ((await routeSessionId(app)) === sessionId) throw error;
  });
  assert.deepEqual(await storedCopies(app, workspace.folder, sessionId, text), [[text]]);
  ctx.proxy.rules({});
}

// "新建会话" clicked, then Space and Enter pressed as a person does who
// starts typing at once: the keys go into the composer, and one thread is made.
export async function newThreadKeysStep(ctx) {
  const { app, workspace } = ctx;
  await openNewSession(ctx, 'before the new thread');
  const before = await rootSessions(app, workspace.folder);
  await app.click('新建会话');
  await app.waitFor(() => composerFocused(app), { what: `the composer focused after "新建会话" (the focus is on ${await focusedName(app)})` });
  for (const key of [' ', Keys.Enter, ' ', Keys.Enter, ' ', Keys.Enter]) await app.key(key);
  // each press lands in the composer: three spaces, and Enter sends nothing blank
  await app.waitFor(async () => (await fieldValue(app)) === '   ', { what: 'the spaces typed into the composer', timeoutMs: 10_000 });
  // "新建会话" again on the empty new thread
  await app.click('新建会话');
  await app.waitFor(() => composerFocused(app), { what: 'the composer focused again' });
  await app.key(Keys.Control, 'a');
  await app.key(Keys.Backspace);
  const text = '[scenario:plain] first prompt after pressing new thread';
  await (await app.element(FIELD)).sendKeys(`${text}${Keys.Enter}`);
  const sessionId = await app.waitFor(
    async () => {
      const id = await routeSessionId(app);
      return id && !before.includes(id) ? id : null;
    },
    { what: 'the new thread shown', timeoutMs: 180_000 },
  );
  await storedOnce(app, workspace.folder, sessionId, text);
  await settled(app, workspace.folder, sessionId);
  assert.deepEqual((await rootSessions(app, workspace.folder)).filter((id) => !before.includes(id)), [sessionId], 'presses of "新建会话" left other threads');
}

// Ctrl+F opens the thread's search, Esc closes it: what is typed next goes into the composer.
export async function searchCloseFocusStep(ctx) {
  const { app } = ctx;
  await openNewSession(ctx, 'searched in');
  await (await app.element(FIELD)).click();
  await app.key(Keys.Control, 'f');
  await app.waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "搜索当前会话"'), { what: 'the search field focused' });
  await app.key('x');
  await app.key(Keys.Escape);
  await app.waitFor(async () => !(await app.exists('//*[@data-testid="session-search-bar"]')), { what: 'the search closed' });
  for (const key of 'after search') await app.key(key);
  await app.waitFor(async () => (await fieldValue(app)) === 'after search', { what: `the keys typed after closing the search in the composer (the focus is on ${await focusedName(app)})` });
  await app.key(Keys.Control, 'a');
  await app.key(Keys.Backspace);
}
