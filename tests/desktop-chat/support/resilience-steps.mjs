// Steps of the road when typing outruns the engine or the engine dies:
// prompts typed and sent quickly into a new session, OpenCode killed while a
// reply streams, and OpenCode killed before the model said a word.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { PLAIN_TEXT } from '../../fake-model/scenarios.mjs';
import { Keys } from './webdriver.mjs';
import { composer, engineClient, newestAssistant, rowText, sleep, typeInComposer, waitForRouteSession } from './road.mjs';
import { openRoute, SUBSCRIBED } from './session-steps.mjs';

const userTexts = (messages) =>
  messages.filter((m) => m.info.role === 'user').map((m) => m.parts.filter((p) => p.type === 'text' && !p.synthetic).map((p) => p.text).join(''));

// Twenty prompts typed and sent with Enter into a new session, 0.15 s apart,
// while the first send is still making the session: every one reaches
// OpenCode whole and in order, and the composer ends empty.
export async function quickPromptsStep(ctx) {
  const { app, oc } = ctx;
  const earlier = new Set((await oc.request('/session')).map((session) => session.id));
  // Without a remembered last session the page stays on the new-session page.
  await app.run("localStorage.removeItem('tarnwell.workspace-last-session.v1'); return true");
  await openRoute(app, '/session');
  await app.element(`//*[@data-testid='session-empty-page']//textarea`, { timeoutMs: 30_000 });
  const prompts = Array.from({ length: 20 }, (_, i) => `prompt number ${i + 1}`);
  // Clicked once, then typed on as a user types: the keys go wherever the
  // focus is, also while the page moves to the session the first send made.
  await (await composer(app)).click();
  for (const prompt of prompts) {
    await app.session.keyActions([...(prompt + Keys.Enter)].flatMap((key) => [{ down: key }, { up: key }]));
    await sleep(150);
  }
  const sessionId = await waitForRouteSession(app);
  assert.ok(!earlier.has(sessionId), `the prompts went to an existing session ${sessionId}`);
  let seen = [];
  const stored = await app
    .waitFor(
      async () => {
        seen = userTexts(await oc.messages(sessionId));
        return seen.length >= prompts.length ? seen : null;
      },
      { what: 'twenty prompts stored in OpenCode', timeoutMs: 120_000 },
    )
    .catch((error) => {
      throw new Error(`${error.message}\nstored so far: ${JSON.stringify(seen)}`);
    });
  assert.deepEqual(stored, prompts);
  assert.equal(await app.run("return document.querySelector('textarea[aria-label=\"消息\"]').value"), '');
  ctx.quickSessionId = sessionId;
}

function killWithChildren(pid) {
  let children = [];
  try {
    children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    // no children
  }
  for (const child of children) killWithChildren(child);
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // gone already
  }
}

// Kills OpenCode and waits for the core to start it again; answers the new engine's information.
async function killEngine(app, first) {
  killWithChildren(first.pid);
  return app.waitFor(
    async () => {
      const info = (await app.invoke('engine_info', {})).ok;
      return info?.running && info.baseUrl && info.pid && info.pid !== first.pid ? info : null;
    },
    { what: 'the core starting OpenCode again', timeoutMs: 90_000 },
  );
}

const NOT_ANSWERED = `//*[@data-testid='chat-not-answered-notice']`;
const STOP = `//button[@aria-label='Stop']`;
const RUN_LINE = `//*[@role='status'][contains(., '回复中') or contains(., '发送中')]`;

// OpenCode killed with SIGKILL after it asked the model and before the model
// said a word: its store keeps the reply without text and without an end for
// good. The chat marks the prompt as not answered (no Stop, no "发送中"), and
// one press of "重新发送" sends it again; OpenCode holds it twice, the second
// time answered.
export async function unansweredAfterKillStep(ctx) {
  const { app, world } = ctx;
  const sessionId = ctx.chatSessionId ?? ctx.quickSessionId;
  await openRoute(app, `/session/${sessionId}`);
  const first = (await app.invoke('engine_info', {})).ok;
  assert.ok(first?.pid, 'the engine reports no process');
  const before = (await ctx.oc.messages(sessionId)).length;
  const asked = world.fakeModel.requests.length;
  const prompt = '[scenario:plain hold=unanswered] a prompt whose engine ends before the answer';
  const field = await typeInComposer(app, prompt);
  await field.sendKeys(Keys.Enter);
  const reply = await newestAssistant(app, ctx.oc, sessionId, before);
  // the model holds the request: nothing of the answer exists anywhere yet
  await app.waitFor(() => world.fakeModel.requests.slice(asked).some((r) => r.kind === 'chat' && JSON.stringify(r.body?.messages ?? []).includes('whose engine ends')), {
    what: 'OpenCode asking the model',
    timeoutMs: 60_000,
  });
  await killEngine(app, first);
  ctx.oc = await engineClient(app, ctx.workspace.folder);
  const lost = (await ctx.oc.messages(sessionId)).find((m) => m.info.id === reply.info.id);
  assert.equal(lost?.info.time?.completed, undefined, 'OpenCode ended the reply itself');
  assert.ok(!lost.parts.some((p) => p.type === 'text' && p.text?.trim()), 'the reply holds text');

  await app.waitFor(() => app.exists(NOT_ANSWERED), { what: 'the prompt marked as not answered', timeoutMs: 60_000 });
  assert.equal(await app.exists(STOP), false, 'Stop is offered for a run OpenCode does not have');
  assert.equal(await app.exists(RUN_LINE), false, 'the prompt reads as on its way');
  assert.match(await app.run(`return document.evaluate(${JSON.stringify(NOT_ANSWERED)}, document, null, 9, null).singleNodeValue?.textContent ?? ''`), /未得到回复/);

  world.fakeModel.release('unanswered');
  const count = (await ctx.oc.messages(sessionId)).length;
  await (await app.element(`${NOT_ANSWERED}//button[normalize-space(.)='重新发送']`)).click();
  const answer = await newestAssistant(app, ctx.oc, sessionId, count);
  await app.waitFor(async () => (await rowText(app, answer.info.id)) === PLAIN_TEXT, { what: 'the answer to the prompt sent again', timeoutMs: 90_000 });
  const texts = userTexts(await ctx.oc.messages(sessionId)).filter((text) => text === prompt);
  assert.deepEqual(texts, [prompt, prompt], 'OpenCode holds the prompt other than once more');
  await app.waitFor(async () => !(await app.exists(NOT_ANSWERED)), { what: 'the notice leaving once the prompt is answered' });
}

// OpenCode killed with SIGKILL while a reply streams: the core starts it
// again (a new process, in the orchestrator runtime on a new address with new
// credentials); the page finds it, subscribes again and takes prompts without
// a reload, shows the reply cut short as stopped, and the next prompt is answered.
export async function engineKilledStep(ctx) {
  const { app } = ctx;
  const sessionId = ctx.chatSessionId ?? ctx.quickSessionId;
  await openRoute(app, `/session/${sessionId}`);
  await app.run('window.__sameDocument = true; return true');
  const first = (await app.invoke('engine_info', {})).ok;
  assert.ok(first?.pid, 'the engine reports no process');
  const before = (await ctx.oc.messages(sessionId)).length;
  const subscribedBefore = app.consoleCount(SUBSCRIBED);

  const field = await typeInComposer(app, '[scenario:plain delay=400] a story cut short');
  await field.sendKeys(Keys.Enter);
  const reply = await newestAssistant(app, ctx.oc, sessionId, before);
  await app.waitFor(async () => ((await rowText(app, reply.info.id)) ?? '').length > 0, { what: 'the reply streaming' });
  const killedAt = Date.now();
  killWithChildren(first.pid);

  const next = await app.waitFor(
    async () => {
      const info = (await app.invoke('engine_info', {})).ok;
      return info?.running && info.baseUrl && info.pid && info.pid !== first.pid ? info : null;
    },
    { what: 'the core starting OpenCode again', timeoutMs: 90_000 },
  );
  ctx.oc = await engineClient(app, ctx.workspace.folder);
  await ctx.oc.request('/session/status');
  const healthyAt = Date.now();
  await app.waitFor(() => app.consoleCount(SUBSCRIBED) > subscribedBefore, { what: 'the event stream subscribing to the new engine', timeoutMs: 30_000 });
  await app.waitFor(
    async () =>
      app.run(
        "const f = document.querySelector('textarea[aria-label=\"消息\"]'); return Boolean(f && !f.disabled && f.placeholder === '给 Corvina 发送消息') && Boolean(document.querySelector('button[aria-label=\"Submit\"]'))",
      ),
    { what: 'the composer ready again', timeoutMs: 30_000 },
  );
  const readyAt = Date.now();
  // OpenCode keeps the reply it lost unfinished for good, and stores a text
  // part's words only once the part ends: in its store the reply holds
  // nothing, so the chat marks the prompt as not answered, with no run line
  // left under it.
  await app.waitFor(() => app.exists(NOT_ANSWERED), { what: 'the prompt marked as not answered', timeoutMs: 30_000 });
  assert.equal(await app.exists(`//*[@role='status'][contains(., '回复中') or contains(., '发送中')]`), false, 'a run line stayed under the lost reply');
  console.log(`engine back ${Math.round((healthyAt - killedAt) / 100) / 10} s after the kill, composer ready ${Math.round((readyAt - healthyAt) / 100) / 10} s later (runtime ${next.runtime})`);

  const after = (await ctx.oc.messages(sessionId)).length;
  await typeInComposer(app, '[scenario:plain] after the crash' + Keys.Enter);
  const answer = await newestAssistant(app, ctx.oc, sessionId, after);
  await app.waitFor(async () => (await rowText(app, answer.info.id)) === PLAIN_TEXT, { what: 'the answer after the crash showing', timeoutMs: 60_000 });
  assert.equal(await app.run('return window.__sameDocument === true'), true, 'the page was reloaded');
}
