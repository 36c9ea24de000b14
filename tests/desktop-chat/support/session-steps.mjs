// Steps of the road over whole sessions: paging and search, the single event
// stream and its reconnection, and a restart of the application.
import assert from 'node:assert/strict';
import { BASH_DONE, PLAIN_TEXT, QUESTION_DONE, TITLE } from '../../fake-model/scenarios.mjs';
import { Keys } from './webdriver.mjs';
import { lit, timelineRowTexts, waitConnected, waitIdle } from './road.mjs';

export const SUBSCRIBED = '[event-stream] subscribed';

// A session of 121 messages made through OpenCode, opened by its route.
export async function pagingAndSearchStep(ctx) {
  const { app, oc } = ctx;
  const session = await oc.request('/session', { method: 'POST', body: {} });
  for (let i = 0; i < 121; i++) {
    await oc.request(`/session/${session.id}/message`, { method: 'POST', body: { noReply: true, parts: [{ type: 'text', text: `filler ${i}` }] } });
  }
  await openRoute(app, `/session/${session.id}`);
  // The timeline mounts only the rows near its view: it counts all of its
  // rows on its list, and a row is looked for where the view is.
  const rows = () => app.run('return Number(document.querySelector("[data-testid=\'chat-timeline-rows\']")?.dataset.entryCount ?? -1)');
  const hasRow = (text) =>
    app.run('return [...document.querySelectorAll("[data-message-id] [data-testid=\'message-text-block\']")].some((block) => block.textContent.trim() === arguments[0])', [text]);
  // Each filler was stored with no reply asked for: the last one reads as not
  // answered, a row of its own below the newest page.
  await app.waitForText('未得到回复');
  await app.waitFor(async () => (await rows()) === 121, { what: 'the newest 120 messages and the not-answered mark showing' });
  await app.wheelUpTo(`//button[normalize-space(.)='加载更早的消息']`);
  // At the top: the earliest message of the page, and not the one before it.
  await app.waitFor(() => hasRow('filler 1'), { what: 'the row of the earliest message of the page' });
  assert.equal(await hasRow('filler 0'), false);
  await app.click('加载更早的消息');
  await app.waitFor(async () => (await rows()) === 122, { what: 'the earlier message loading' });
  await app.waitFor(() => hasRow('filler 0'), { what: 'the row of the earliest message' });

  await app.key(Keys.Control, 'f');
  const search = await app.element(`//input[@aria-label='搜索当前会话']`);
  await search.sendKeys('filler 7');
  // filler 7 and filler 70 to 79
  await app.waitForText('1 / 11');
  await search.sendKeys(Keys.Enter);
  await app.waitForText('2 / 11');
  await search.sendKeys('x');
  await app.waitForText('无匹配');
  await search.sendKeys(Keys.Escape);
  await app.waitFor(async () => !(await app.exists(`//input[@aria-label='搜索当前会话']`)), { what: 'the search closing' });
  ctx.pagedSessionId = session.id;
}

// Navigates inside the interface (its router follows the history).
export async function openRoute(app, route) {
  await app.run("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true", [route]);
  await app.waitFor(async () => (await app.run('return location.pathname')) === route, { what: `the route ${route}` });
}

// Exactly one event stream subscription for the whole chat so far.
export async function oneSubscriptionStep({ app }) {
  assert.equal(app.consoleCount(SUBSCRIBED), 1, `subscriptions: ${app.consoleCount(SUBSCRIBED)}`);
}

// Cuts the application's event stream at the proxy in front of OpenCode and
// holds its next subscription while a whole reply finishes unseen, then lets
// it through: the stream subscribes again, the resync shows the reply, and
// the page was not reloaded.
export async function reconnectStep(ctx) {
  const { app, oc, proxy } = ctx;
  await openRoute(app, `/session/${ctx.chatSessionId}`);
  await app.waitForText(QUESTION_DONE);
  await app.run('window.__sameDocument = true; return true');
  const subscribedBefore = app.consoleCount(SUBSCRIBED);
  const before = await proxy.control.state();
  assert.equal(before.openEvents, 1, `open event streams before the cut: ${before.openEvents}`);

  await proxy.control.cut();
  await app.waitFor(async () => (await proxy.control.state()).heldEvents > 0, {
    what: 'the application asking for the event stream again while it is cut',
  });
  await oc.request(`/session/${ctx.chatSessionId}/prompt_async`, {
    method: 'POST',
    body: { parts: [{ type: 'text', text: '[scenario:plain delay=5] reply in the gap' }] },
  });
  await waitIdle(app, oc, ctx.chatSessionId, 20_000);
  const gap = await proxy.control.state();
  assert.equal(gap.openEvents, 0, 'an event stream stayed open through the cut');
  assert.equal(app.consoleCount(SUBSCRIBED), subscribedBefore, 'the stream subscribed while it was cut');
  assert.equal(await app.run("return document.body.textContent.includes('reply in the gap')"), false, 'the page saw the reply in the gap');

  await proxy.control.release();
  await app.waitFor(() => app.consoleCount(SUBSCRIBED) > subscribedBefore, { what: 'the event stream subscribing again', timeoutMs: 30_000 });
  await app.waitForText('reply in the gap', { timeoutMs: 30_000 });
  // Counted by rows over the whole timeline: the earlier reply may lie off screen, where its row is not mounted.
  const replies = async () => Object.values(await timelineRowTexts(app)).filter((text) => text.includes(PLAIN_TEXT)).length;
  await app.waitFor(async () => (await replies()) === 2, { what: 'the reply of the gap showing', timeoutMs: 30_000 });
  assert.equal(await app.run('return window.__sameDocument === true'), true, 'the page was reloaded');
  const after = await proxy.control.state();
  assert.ok(after.eventRequests > before.eventRequests, 'no new event stream request reached the proxy');
  assert.equal(after.openEvents, 1, `open event streams after the resubscribe: ${after.openEvents}`);
  ctx.gapReply = true;
}

// The application ends and starts again on the same HOME: still signed in,
// the workspace reconnects, and the session opened from the sidebar shows
// its messages.
export async function restartStep(ctx) {
  const { world } = ctx;
  await ctx.app.close();
  ctx.app = await world.launch();
  const { app } = ctx;
  await waitConnected(app, ctx.workspace);
  const item = await app.element(`//button[contains(normalize-space(.), ${lit(TITLE)})]`, { timeoutMs: 30_000 });
  await item.click();
  await app.waitFor(async () => (await app.run('return location.pathname')) === `/session/${ctx.chatSessionId}`, {
    what: 'the session opening',
  });
  await app.waitForText(BASH_DONE, { timeoutMs: 30_000 });
  await app.waitForText(QUESTION_DONE);
  await app.waitForText(PLAIN_TEXT);
  if (ctx.gapReply) await app.waitForText('reply in the gap');
  // The reopened session shows its newest message: the timeline rests at its bottom.
  await app.waitFor(
    () =>
      app.run(`const rows = document.querySelectorAll('[data-message-id]');
        const scroller = rows[rows.length - 1]?.closest('.overflow-y-auto');
        return !!scroller && scroller.scrollHeight > scroller.clientHeight && scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 4;`),
    { what: 'the reopened session resting at its newest message' },
  );
}
