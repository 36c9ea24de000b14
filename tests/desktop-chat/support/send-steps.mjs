// Steps of the send road through the real window, each acting once as a
// person does and judged by what OpenCode holds afterwards: a prompt whose
// answer is lost on its way back, one typed during a switch, one sent just
// before a switch, the first prompt of a new thread while OpenCode answers
// slowly, and a refused one while the composer holds the next. The proxy in
// front of OpenCode (opencode-proxy.mjs) makes it slow or unreliable on purpose.
import assert from 'node:assert/strict';
import { engineClient, lit, routeSessionId, waitIdle } from './road.mjs';
import { recordToasts } from './extension-steps.mjs';
import { sessionShown } from './workbench-steps.mjs';
import { Keys } from './webdriver.mjs';

const FIELD = '//textarea[@aria-label="消息"]';
const PENDING = '//*[@data-testid="pending-send"]';
const pendingIn = (state) => `${PENDING}[@data-state=${lit(state)}]`;

const fieldValue = (app) => app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');

// The text parts of each user message of the session that holds `text`, as
// OpenCode stores them (asked through whichever engine runs now).
async function storedCopies(app, space, sessionId, text) {
  const oc = await engineClient(app, space.folder);
  const messages = await oc.messages(sessionId);
  return messages
    .filter((m) => m.info.role === 'user')
    .map((m) => m.parts.filter((p) => p.type === 'text').map((p) => p.text))
    .filter((texts) => texts.some((t) => t.includes(text)));
}

async function storedOnce(app, space, sessionId, text) {
  await app.waitFor(async () => (await storedCopies(app, space, sessionId, text)).length > 0, { what: `OpenCode storing ${JSON.stringify(text)}`, timeoutMs: 180_000 });
  assert.deepEqual(await storedCopies(app, space, sessionId, text), [[text]], 'OpenCode holds the prompt other than once, with one text part');
}

// The session shown and its composer taking keys.
async function openSession(app, space, which = 's1') {
  await (await sessionShown(app, space, which)).click();
  await app.waitFor(async () => (await routeSessionId(app)) === space[which].id, { what: `the route showing ${space[which].title}` });
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 180_000 });
}

// Once the page has nothing on its way, nothing came back: the composer is
// empty, no prompt shows as not sent, and no error was shown.
async function nothingHandedBack(app, toasts) {
  await app.waitFor(async () => !(await app.exists(PENDING)), { what: 'the prompt shown in the thread, not as on its way', timeoutMs: 120_000 });
  assert.equal(await fieldValue(app), '', 'the prompt came back to the composer');
  assert.deepEqual((await toasts()).filter((t) => t.type === 'error' || t.type === 'warning'), [], 'an error or warning was shown');
}

async function promptsSeen(proxy, marker) {
  return (await proxy.control.prompts()).filter((body) => JSON.stringify(body ?? '').includes(marker)).length;
}

// OpenCode takes the prompt, but its answer never reaches the page.
export async function lostAnswerStep(ctx) {
  const { app, proxy } = ctx;
  const { beta } = ctx.spaces;
  const marker = 'kept although its answer was lost';
  const text = `[scenario:plain] ${marker}`;
  proxy.rules({ drop: [{ text: marker }] });
  await openSession(app, beta);
  const toasts = await recordToasts(app);
  const field = await app.element(FIELD);
  await field.click();
  await field.sendKeys(`${text}${Keys.Enter}`);
  await storedOnce(app, beta, beta.s1.id, text);
  await waitIdle(app, await engineClient(app, beta.folder), beta.s1.id, 120_000);
  await nothingHandedBack(app, toasts);
  assert.equal((await proxy.control.state()).dropped, 1, "the proxy never dropped the post's answer");
  proxy.rules({});
}

// Typed into the clicked session's composer while the switch to its
// workspace runs ("正在等待工作区引擎响应…"), sent with one Enter.
export async function typedDuringSwitchStep(ctx) {
  const { app, proxy } = ctx;
  const { alpha, beta } = ctx.spaces;
  const text = '[scenario:plain] typed while the workspace switches';
  await openSession(app, beta);
  const toasts = await recordToasts(app);
  // The new engine is ready once it answers its health check: held for a few
  // seconds, the switch lasts while the prompt is typed, however fast the machine.
  proxy.rules({ delay: [{ method: 'GET', path: '^/global/health$', ms: 2_000, until: Date.now() + 8_000 }] });
  await (await sessionShown(app, alpha)).click();
  // The composer of the switch under way (its field says so until text is typed).
  await app.element('//*[@data-testid="session-composer"][@aria-busy="true"]', { timeoutMs: 30_000, stepMs: 20 });
  const field = await app.element(FIELD, { stepMs: 20 });
  await field.click();
  await field.sendKeys(text);
  const during = await app.run('return { path: location.pathname, waiting: !!document.querySelector("[data-testid=composer-engine-waiting]") }');
  await field.sendKeys(Keys.Enter);
  proxy.rules({});
  assert.equal(decodeURIComponent(during.path), `/session/${alpha.s1.id}`);
  assert.ok(during.waiting, 'the switch had ended before the prompt was typed');
  await storedOnce(app, alpha, alpha.s1.id, text);
  for (const [space, which] of [[alpha, 's2'], [beta, 's1'], [beta, 's2']]) {
    assert.deepEqual(await storedCopies(app, space, space[which].id, text), [], `the prompt also landed in ${space[which].title}`);
  }
  await waitIdle(app, await engineClient(app, alpha.folder), alpha.s1.id, 120_000);
  await nothingHandedBack(app, toasts);
}

// Sent in one workspace; the other one's session is clicked the moment the
// post reaches OpenCode, which ends the engine that took it.
export async function switchRightAfterSendStep(ctx) {
  const { app, proxy } = ctx;
  const { alpha, beta } = ctx.spaces;
  const marker = 'sent just before the next switch';
  const text = `[scenario:plain delay=200] ${marker}`;
  await openSession(app, alpha);
  const toasts = await recordToasts(app);
  const field = await app.element(FIELD);
  await field.click();
  await field.sendKeys(`${text}${Keys.Enter}`);
  await app.waitFor(async () => (await promptsSeen(proxy, marker)) > 0, { what: 'the post reaching OpenCode', timeoutMs: 120_000, stepMs: 20 });
  await (await sessionShown(app, beta)).click();
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 180_000 });
  await storedOnce(app, alpha, alpha.s1.id, text);
  await nothingHandedBack(app, toasts);
  // back where it was sent: nothing waits there either
  await openSession(app, alpha);
  await nothingHandedBack(app, toasts);
  assert.deepEqual(await storedCopies(app, alpha, alpha.s1.id, text), [[text]]);
}

const rootSessions = async (app, space) => (await (await engineClient(app, space.folder)).request('/session?roots=true&limit=200')).map((s) => s.id);

// "新建会话" and its first prompt at once, while OpenCode takes longer than
// the page's deadline to answer the requests a send makes before its post.
export async function newThreadSlowStep(ctx) {
  const { app, proxy } = ctx;
  const { beta } = ctx.spaces;
  const marker = 'first prompt of a new thread while OpenCode is slow';
  const text = `[scenario:plain] ${marker}`;
  await openSession(app, beta);
  const before = await rootSessions(app, beta);
  const until = Date.now() + 20_000;
  proxy.rules({
    delay: [
      { method: 'GET', path: '^/(config|provider|config/providers)$', ms: 12_000, until },
      { method: 'PATCH', path: '^/session/[^/]+$', ms: 12_000, until },
    ],
  });
  const toasts = await recordToasts(app);
  await app.click('新建会话');
  // the new-thread page, or already the thread made for it
  await app.waitFor(
    async () => {
      if ((await app.run('return location.pathname')) === '/session') return true;
      const id = await routeSessionId(app);
      return id && !before.includes(id);
    },
    { what: 'the new-thread page' },
  );
  const field = await app.element(FIELD);
  await field.click();
  await field.sendKeys(`${text}${Keys.Enter}`);
  // shown as on its way before anything of it reached OpenCode
  await app.element(pendingIn('sending'), { timeoutMs: 30_000 });
  assert.equal(await promptsSeen(proxy, marker), 0, 'the prompt was posted before the page showed it');
  assert.equal(await fieldValue(app), '');
  const sessionId = await app.waitFor(
    async () => {
      const id = await routeSessionId(app);
      return id && !before.includes(id) ? id : null;
    },
    { what: 'the new thread opened', timeoutMs: 180_000 },
  );
  await storedOnce(app, beta, sessionId, text);
  await waitIdle(app, await engineClient(app, beta.folder), sessionId, 120_000);
  await nothingHandedBack(app, toasts);
  assert.deepEqual((await rootSessions(app, beta)).filter((id) => !before.includes(id)), [sessionId], 'more than one new thread was made');
  assert.ok((await proxy.control.state()).delayed > 0, 'no request of the send was held');
  proxy.rules({});
  ctx.newThread = sessionId;
}

// "新建会话" pressed twice in a row, a prompt sent after each, while OpenCode
// takes seconds to make a session: each prompt goes into the thread of its
// own press, and the page ends on the second one.
export async function twoNewThreadsStep(ctx) {
  const { app, proxy } = ctx;
  const { beta } = ctx.spaces;
  const texts = ['[scenario:plain] first of two new threads', '[scenario:plain] second of two new threads'];
  await openSession(app, beta);
  const before = await rootSessions(app, beta);
  proxy.rules({ delay: [{ method: 'POST', path: '^/session$', ms: 8_000, until: Date.now() + 30_000 }] });
  const toasts = await recordToasts(app);
  for (const text of texts) {
    await app.click('新建会话');
    await app.waitFor(async () => (await app.run('return location.pathname')) === '/session', { what: 'the new-thread page' });
    const field = await app.element(FIELD);
    await field.click();
    await field.sendKeys(`${text}${Keys.Enter}`);
    await app.waitFor(async () => (await fieldValue(app)) === '', { what: 'the prompt leaving the composer' });
  }
  const made = await app.waitFor(
    async () => {
      const fresh = (await rootSessions(app, beta)).filter((id) => !before.includes(id));
      return fresh.length >= 2 ? fresh : null;
    },
    { what: 'the two new threads made', timeoutMs: 180_000 },
  );
  assert.equal(made.length, 2, 'other than two new threads were made');
  const holding = async (text) => {
    for (const id of made) if ((await storedCopies(app, beta, id, text)).length) return id;
    return null;
  };
  const threads = [];
  for (const text of texts) {
    threads.push(await app.waitFor(() => holding(text), { what: `OpenCode storing ${JSON.stringify(text)}`, timeoutMs: 180_000 }));
  }
  assert.notEqual(threads[0], threads[1], 'both prompts went into one thread');
  for (const [index, text] of texts.entries()) await storedOnce(app, beta, threads[index], text);
  await app.waitFor(async () => (await routeSessionId(app)) === threads[1], { what: 'the page on the second new thread', timeoutMs: 60_000 });
  for (const id of threads) await waitIdle(app, await engineClient(app, beta.folder), id, 120_000);
  await nothingHandedBack(app, toasts);
  proxy.rules({});
}

// A prompt OpenCode refuses comes back on its own while the composer holds the next one.
export async function refusedWhileTypingStep(ctx) {
  const { app, proxy } = ctx;
  const { beta } = ctx.spaces;
  const marker = 'refused by the test proxy';
  const refused = `[scenario:plain] ${marker}`;
  const next = 'the next prompt, still being written';
  const refusal = { text: marker, status: 400, message: 'Prompt refused by the test' };
  // the refusal waits until the next prompt is being written
  proxy.rules({ refuse: [{ ...refusal, held: true }] });
  await openSession(app, beta);
  const field = await app.element(FIELD);
  await field.click();
  await field.sendKeys(`${refused}${Keys.Enter}`);
  await field.sendKeys(next);
  await app.waitFor(async () => (await promptsSeen(proxy, marker)) > 0, { what: 'the post reaching the proxy', timeoutMs: 120_000 });
  assert.equal(await fieldValue(app), next);
  proxy.rules({ refuse: [refusal] });
  // the refusal is back once the page shows it somewhere
  await app.waitFor(async () => (await app.exists(pendingIn('unsent'))) || (await fieldValue(app)) !== next, { what: 'the refusal coming back', timeoutMs: 120_000 });
  assert.equal(await fieldValue(app), next, 'the refused prompt was joined to what the composer holds');
  const shown = await app.run('return [...document.querySelectorAll(\'[data-testid="pending-send"]\')].map((item) => [item.dataset.state, item.textContent])');
  assert.deepEqual(shown, [['unsent', `${refused}未发送：Prompt refused by the test放回输入框删除`]], 'the refused prompt is not the one shown as not sent');
  assert.deepEqual(await storedCopies(app, beta, beta.s1.id, marker), []);
  // taken back once the composer is empty
  await field.click();
  await app.key(Keys.Control, 'a');
  await app.key(Keys.Backspace);
  await app.waitFor(async () => (await fieldValue(app)) === '', { what: 'the composer emptied' });
  await app.click('放回输入框');
  await app.waitFor(async () => (await fieldValue(app)) === refused, { what: 'the refused prompt back in the composer' });
  assert.equal(await app.exists(PENDING), false);
  await app.key(Keys.Control, 'a');
  await app.key(Keys.Backspace);
  proxy.rules({});
}
