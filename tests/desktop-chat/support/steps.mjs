// The road's steps, shared by the test files: each takes the road's context
// { world, app, oc, workspace, chatSessionId } and asserts what the user
// would see, checking OpenCode's own state where the screen cannot tell.
import assert from 'node:assert/strict';
import { BASH_DONE, PLAIN_TEXT, QUESTION, QUESTION_DONE } from '../../fake-model/scenarios.mjs';
import { Keys } from './webdriver.mjs';
import {
  composer,
  createWorkspace,
  engineClient,
  lit,
  newestAssistant,
  recordedTexts,
  recordNewRows,
  rowText,
  signIn,
  typeInComposer,
  waitConnected,
  waitForRouteSession,
  waitIdle,
} from './road.mjs';

export async function signInStep({ world, app }) {
  await signIn(world, app);
  assert.ok(await app.run("return !!localStorage.getItem('tarnwell.desktopAuth.token')"));
}

// `proxy`: the engine is the real OpenCode behind the test's proxy, chosen
// as a person would, through the engine setting "custom".
// `signal`: the step's own time limit, which bounds the wait for OpenCode.
export async function workspaceStep(ctx, { runtime, proxy = false, seed, signal }) {
  const { world, app } = ctx;
  if (runtime === 'direct') await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");
  if (proxy) {
    ctx.proxy = world.opencodeProxy();
    await app.run(
      "localStorage.setItem('tarnwell.engineSource', 'custom'); localStorage.setItem('tarnwell.engineCustomBinPath', arguments[0]); return true",
      [ctx.proxy.bin],
    );
  }
  ctx.workspace = await createWorkspace(world, app, { seed });
  await waitConnected(app, ctx.workspace, { signal });
  ctx.oc = await engineClient(app, ctx.workspace.folder);
  const info = (await app.invoke('engine_info', {})).ok;
  assert.equal(info.runtime, runtime);
  assert.match(info.baseUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.equal(info.projectDir, ctx.workspace.folder);
  // The interface stays on the new conversation's empty page.
  await app.waitForText('描述你的目标，我帮你完成');
}

// Sends `text` from the composer with Enter.
export async function send(app, text) {
  const field = await typeInComposer(app, text);
  await field.sendKeys(Keys.Enter);
}

// The reply's row as the page recorded it (recordNewRows before the send):
// it grew through several texts, every one a prefix of the scenario's text,
// and ended exactly as that text.
async function watchReplyGrow(ctx, sessionId, afterCount, expected) {
  const { app, oc } = ctx;
  const reply = await newestAssistant(app, oc, sessionId, afterCount);
  const texts = await app.waitFor(
    async () => {
      const list = await recordedTexts(app, reply.info.id);
      return list.at(-1) === expected ? list : null;
    },
    { what: 'the reply row ending as the scripted text', timeoutMs: 60_000 },
  );
  const grown = texts.filter((text) => text);
  for (const text of grown) assert.ok(expected.startsWith(text), `${JSON.stringify(text)} is not how the reply begins`);
  assert.ok(grown.length >= 4, `the reply grew through only ${grown.length - 1} texts before its end: ${JSON.stringify(grown)}`);
  return reply;
}

// The composer places the caret one frame after a pick; a person types after that.
function nextFrames(app) {
  return app.runAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
}

// A new conversation from the empty page with an agent picked through "@".
export async function mentionPromptStep(ctx) {
  const { app, oc } = ctx;
  await typeInComposer(app, '@');
  // OpenCode's first answer for a new folder can take long on a busy machine.
  await app.element(`//*[@role='option'][starts-with(normalize-space(.), '@')]`, { timeoutMs: 90_000 });
  await (await composer(app)).sendKeys(Keys.Enter);
  const token = await app.element(`//*[starts-with(@aria-label, '移除 @')]`);
  const picked = (await token.attribute('aria-label')).slice('移除 '.length);
  await nextFrames(app);
  await recordNewRows(app);
  await (await composer(app)).sendKeys(`[scenario:plain delay=80] tell the story${Keys.Enter}`);
  ctx.chatSessionId = await waitForRouteSession(app);
  await watchReplyGrow(ctx, ctx.chatSessionId, 0, PLAIN_TEXT);
  await waitIdle(app, oc, ctx.chatSessionId);
  const [user] = await oc.messages(ctx.chatSessionId);
  const sent = user.parts.filter((p) => p.type === 'text').map((p) => p.text).join(' ');
  assert.ok(sent.includes(picked), `the sent text ${JSON.stringify(sent)} does not name ${picked}`);
}

// A conversation started with a slash command picked from the "/" picker.
export async function slashPromptStep(ctx) {
  const { app, oc } = ctx;
  await typeInComposer(app, '/ini');
  await app.element(`//*[@role='option'][starts-with(normalize-space(.), '/init')]`, { timeoutMs: 90_000 });
  await (await composer(app)).sendKeys(Keys.Enter);
  await app.element(`//*[@data-testid='session-command-token']`);
  await nextFrames(app);
  await recordNewRows(app);
  await (await composer(app)).sendKeys(`[scenario:plain delay=80] go${Keys.Enter}`);
  ctx.chatSessionId = await waitForRouteSession(app);
  await watchReplyGrow(ctx, ctx.chatSessionId, 0, PLAIN_TEXT);
  await waitIdle(app, oc, ctx.chatSessionId);
  await app.element(`//*[@data-testid='message-slash-command'][contains(., 'init')]`);
}

export async function permissionStep(ctx) {
  const { app, oc, world } = ctx;
  const before = (await oc.messages(ctx.chatSessionId)).length;
  const bashRequests = () => world.fakeModel.requests.filter((r) => r.scenario === 'bash').length;
  // The first press comes the moment the card appears (from inside the page,
  // so a loaded machine cannot delay it past the arming time).
  await app.run(`
    window.__earlyPress = null;
    const press = () => {
      const button = [...document.querySelectorAll('.session-inline-card--permission button')].find((b) => b.textContent.trim() === '允许一次');
      if (!button) return false;
      const card = button.closest('.session-inline-card--permission');
      window.__earlyPress = { at: performance.now(), disabled: button.disabled, hint: card.textContent.includes('稍等片刻后可操作。') };
      button.click();
      return true;
    };
    const observer = new MutationObserver(() => press() && observer.disconnect());
    observer.observe(document.body, { childList: true, subtree: true });
    return true;`);
  await send(app, '[scenario:bash] run the greeting');
  await app.waitForText('需要授权', { timeoutMs: 30_000 });
  const asked = await app.waitFor(async () => (await oc.permissions()).find((p) => p.sessionID === ctx.chatSessionId), {
    what: 'OpenCode holding the permission request',
  });
  assert.equal(asked.permission, 'bash');
  const early = await app.waitFor(() => app.run('return window.__earlyPress'), { what: 'the early press' });
  assert.deepEqual({ disabled: early.disabled, hint: early.hint }, { disabled: true, hint: true }, 'the card took input before it was armed');
  await app.waitForText('请选择授权范围。');
  const armedAfter = await app.run('return performance.now() - window.__earlyPress.at');
  assert.ok(armedAfter >= 350, `the card armed ${Math.round(armedAfter)} ms after it showed`);
  assert.equal((await oc.permissions()).filter((p) => p.id === asked.id).length, 1, 'the early press answered the request');
  await pressInCard(app, '.session-inline-card--permission', '允许一次');
  await app.waitFor(async () => (await oc.permissions()).length === 0, { what: 'the permission list emptying' });
  await waitIdle(app, oc, ctx.chatSessionId);
  await app.waitForText(BASH_DONE);
  const later = (await oc.messages(ctx.chatSessionId)).slice(before);
  const tools = later.flatMap((m) => m.parts).filter((p) => p.type === 'tool' && p.tool === 'bash');
  assert.equal(tools.length, 1);
  assert.equal(tools[0].state.status, 'completed');
  assert.match(tools[0].state.output, /fake-model-bash/);
  assert.equal(bashRequests(), 2, 'the model was asked once for the call and once after its result');
  await app.element(`//*[@data-testid='message-step-group']//*[@data-testid='message-step-chunk']`);
  assert.equal(await app.exists(`//*[@data-sonner-toast][@data-type='error']`), false, 'an error toast showed');
  assert.equal(await app.exists(`//*[contains(@class,'session-inline-card--permission')]`), false);
}

// Presses a card's enabled button from inside the page: a pointer click at
// coordinates taken a moment earlier can miss while the timeline still moves
// on a busy machine.
function pressInCard(app, cardSelector, label) {
  return app.waitFor(
    () =>
      app.run(
        `const card = document.querySelector(arguments[0]);
         const button = card && [...card.querySelectorAll('button')].find((b) => b.textContent.replace(/\\s+/g, ' ').trim().startsWith(arguments[1]));
         if (!button || button.disabled) return false;
         button.click();
         return true;`,
        [cardSelector, label],
      ),
    { what: `the enabled button ${label} pressed` },
  );
}

export async function questionStep(ctx) {
  const { app, oc } = ctx;
  await send(app, '[scenario:question] pick a colour');
  const card = `//*[@data-testid='session-question-card']`;
  await app.element(card, { timeoutMs: 30_000 });
  await app.element(`${card}[contains(., ${lit(QUESTION.question)})]`);
  await app.element(`${card}[contains(., '请选择一个操作继续。')]`);
  const blue = QUESTION.options[0].label;
  await pressInCard(app, "[data-testid='session-question-card']", blue);
  // The choice enables the submit button once the card has taken it.
  if (await app.exists(`${card}//button[normalize-space(.)='提交']`)) await pressInCard(app, "[data-testid='session-question-card']", '提交');
  await app.waitFor(async () => (await oc.questions()).length === 0, { what: 'the question list emptying' });
  await waitIdle(app, oc, ctx.chatSessionId);
  await app.waitForText(QUESTION_DONE);
  const parts = (await oc.messages(ctx.chatSessionId)).flatMap((m) => m.parts);
  const question = parts.filter((p) => p.type === 'tool' && p.tool === 'question').at(-1);
  assert.match(question.state.output, new RegExp(`"${QUESTION.question.replace(/[?]/g, '\\?')}"="${blue}"`));
}

export async function stopStep(ctx) {
  const { app, oc } = ctx;
  const before = (await oc.messages(ctx.chatSessionId)).length;
  await send(app, '[scenario:plain delay=400] a slow story');
  const reply = await newestAssistant(app, oc, ctx.chatSessionId, before);
  await app.waitFor(async () => ((await rowText(app, reply.info.id)) ?? '').length > 0, { what: 'the slow reply starting' });
  await app.click('Stop');
  await waitIdle(app, oc, ctx.chatSessionId, 15_000);
  await app.button('Submit', { timeoutMs: 15_000 });
  const stopped = (await oc.messages(ctx.chatSessionId)).find((m) => m.info.id === reply.info.id);
  const text = stopped.parts.filter((p) => p.type === 'text').map((p) => p.text).join('');
  assert.ok(text.length < PLAIN_TEXT.length, 'the reply ran to its end despite Stop');
  assert.equal(stopped.info.error?.name, 'MessageAbortedError');
}
