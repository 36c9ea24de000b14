// Steps of the workbench road through the real window: two workspaces whose
// sessions the user switches between and sends to at once, a rich answer's
// computed styles (with screenshots in both themes), a multi-line message and
// a failed reply. OpenCode itself is asked where every message went.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PLAIN_TEXT, RICH_MARKDOWN } from '../../fake-model/scenarios.mjs';
import { engineClient, lit, rowText, routeSessionId, waitConnected, waitIdle } from './road.mjs';
import { Keys } from './webdriver.mjs';

const FIELD = '//textarea[@aria-label="消息"]';
const LIVE_FIELD = `${FIELD}[not(@disabled)]`;

// Where the screenshots of the rich answer go (kept after the run).
export function screenshotDir() {
  const dir = process.env.CORVINA_SCREENSHOT_DIR ?? path.join(os.tmpdir(), 'corvina-desktop-chat-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Two local workspaces on the fake model, made through the core's command and
// picked up by the interface; the last one made is the selected one.
export async function twoWorkspacesStep(ctx) {
  const { world, app } = ctx;
  ctx.spaces = {};
  for (const name of ['alpha', 'beta']) {
    const folder = world.makeProject(name);
    const answer = await app.invoke('workspace_create', { folderPath: folder, name, preset: 'minimal' });
    if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
    const list = answer.ok.workspaces;
    ctx.spaces[name] = { folder, id: list.find((w) => w.path === folder).id };
  }
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  await waitConnected(app, ctx.spaces.beta);
  // Two sessions a workspace, each with a title to find it by in the sidebar.
  for (const name of ['alpha', 'beta']) {
    const oc = await engineClient(app, ctx.spaces[name].folder);
    for (const n of [1, 2]) {
      const title = `${name} session ${n}`;
      const session = await oc.request('/session', { method: 'POST', body: { title } });
      ctx.spaces[name][`s${n}`] = { id: session.id, title };
    }
  }
  // One reply before the road: OpenCode fetches the provider's package on its
  // first prompt, which a restarted engine then finds in the shared cache.
  const warm = await engineClient(app, ctx.spaces.beta.folder);
  await warm.request(`/session/${ctx.spaces.beta.s2.id}/prompt_async`, { method: 'POST', body: { parts: [{ type: 'text', text: '[scenario:plain] warm up' }] } });
  await app.waitFor(
    async () => (await warm.messages(ctx.spaces.beta.s2.id)).some((m) => m.info.role === 'assistant' && m.info.time?.completed),
    { what: 'the warm-up reply', timeoutMs: 150_000, stepMs: 500 },
  );
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  await waitConnected(app, ctx.spaces.beta);
  for (const name of ['alpha', 'beta']) await sessionShown(app, ctx.spaces[name]);
}

function sessionButton(space, which = 's1') {
  return `//*[@data-workspace-id=${lit(space.id)}]//button[normalize-space(.)=${lit(space[which].title)}]`;
}

// The workspace's group opened (a group other than the selected one starts
// closed) and its session listed.
export async function sessionShown(app, space, which = 's1') {
  const header = `//*[@data-workspace-id=${lit(space.id)}]/div[1]/button[1]`;
  await app.waitFor(
    async () => {
      const button = await app.element(header);
      if ((await button.attribute('aria-expanded')) !== 'true') await button.click();
      return (await app.session.findAll('xpath', sessionButton(space, which))).length > 0;
    },
    { what: `${space[which].title} listed in the sidebar`, timeoutMs: 30_000, stepMs: 250 },
  );
  return app.element(sessionButton(space, which));
}

// The texts of a session's user messages, as OpenCode stored them.
export async function userTexts(app, space, sessionId) {
  const oc = await engineClient(app, space.folder);
  const messages = await oc.messages(sessionId);
  return messages.filter((m) => m.info.role === 'user').map((m) => m.parts.filter((p) => p.type === 'text').map((p) => p.text).join(''));
}

// Notes, at every change of the page, the endless animations running in it
// (a transition or an entrance ends by itself; each is noted by
// its name and how many times a second it changes what is drawn: the steps of
// a stepped timing function in each keyframe interval over its duration,
// Infinity for a smooth one).
const ANIMATION_RECORDER = `
  const w = window;
  const seen = (w.__animationsSeen = {});
  const look = () => {
    for (const a of document.getAnimations()) {
      if (a.playState !== 'running' || !(a.effect?.target instanceof Element) || a.effect.getComputedTiming().iterations !== Infinity) continue;
      const style = getComputedStyle(a.effect.target);
      const steps = /^steps\\((\\d+)/.exec(style.animationTimingFunction);
      const seconds = parseFloat(style.animationDuration);
      const name = (a.animationName || 'script') + ' on ' + a.effect.target.tagName.toLowerCase() + '.' + (a.effect.target.getAttribute('class') || '').split(' ').filter((c) => c.startsWith('animate')).join('.');
      // The timing function steps each interval between two keyframes.
      const intervals = Math.max(1, a.effect.getKeyframes().length - 1);
      seen[name] = steps ? (intervals * Number(steps[1])) / seconds : Infinity;
    }
  };
  w.__animationObserver?.disconnect();
  w.__animationObserver = new MutationObserver(look);
  w.__animationObserver.observe(document.body, { childList: true, subtree: true, attributes: true });
  look();
  return true;`;

// While the user waits nothing on the page changes more than a few times a
// second: in a window that paints in software, every change is a repaint.
const MOST_CHANGES_A_SECOND = 4;

async function assertCalmWhileWaiting(app) {
  const seen = await app.run('window.__animationObserver?.disconnect(); return window.__animationsSeen');
  assert.ok(Object.keys(seen).length > 0, 'no animation ran while the switch was awaited');
  const restless = Object.entries(seen).filter(([, perSecond]) => perSecond > MOST_CHANGES_A_SECOND);
  assert.deepEqual(restless, [], `animations changing more than ${MOST_CHANGES_A_SECOND} times a second while the user waited`);
}

// Clicks a session of `to` while a session of the other workspace is shown,
// and sends the moment the composer takes input. Whatever the screen showed
// then must be the clicked session, and OpenCode must hold the text there;
// what moved on the page meanwhile moved a few steps a second at most.
async function switchAndSend(ctx, from, to, text) {
  const { app } = ctx;
  await (await sessionShown(app, from)).click();
  await app.waitFor(async () => (await routeSessionId(app)) === from.s1.id, { what: `the route showing ${from.s1.title}` });
  await app.element(LIVE_FIELD, { timeoutMs: 60_000 });
  await app.waitFor(async () => (await app.run('return document.querySelector("[data-testid=session-title]")?.textContent')) === from.s1.title, {
    what: `the header naming ${from.s1.title}`,
  });

  const target = await sessionShown(app, to);
  await app.run(ANIMATION_RECORDER);
  await target.click();
  const field = await app.element(LIVE_FIELD, { timeoutMs: 60_000, stepMs: 20 });
  await field.click();
  await field.sendKeys(text);
  const shown = await app.run(
    'return { path: location.pathname, title: document.querySelector("[data-testid=session-title]")?.textContent ?? null, busy: document.querySelector("[data-testid=session-composer]")?.getAttribute("aria-busy") }',
  );
  await field.sendKeys(Keys.Enter);
  assert.equal(decodeURIComponent(shown.path), `/session/${to.s1.id}`, `the composer took input while ${shown.path} was shown, not the clicked session`);
  // The header names the clicked session, or says it is still syncing it; never another one.
  const others = [from.s1, from.s2, to.s2].map((s) => s.title);
  assert.ok(!others.includes(shown.title), `the header named ${shown.title} when the text was sent`);
  assert.ok([to.s1.title, '正在同步对话', '会话'].includes(shown.title), `the header read ${shown.title} when the text was sent`);

  await app.waitFor(async () => (await userTexts(app, to, to.s1.id)).includes(text), { what: `OpenCode storing the text in ${to.s1.title}`, timeoutMs: 90_000 });
  await assertCalmWhileWaiting(app);
  for (const space of [from, to]) {
    for (const which of ['s1', 's2']) {
      if (space === to && which === 's1') continue;
      assert.ok(!(await userTexts(app, space, space[which].id)).includes(text), `the text also landed in ${space[which].title}`);
    }
  }
  await waitIdle(app, await engineClient(app, to.folder), to.s1.id);
  // Nothing of the other workspace shows: its badges come from its own agents and the model is the session's.
  await app.waitFor(async () => (await routeSessionId(app)) === to.s1.id, { what: 'the route staying on the clicked session' });
}

export async function switchAcrossWorkspacesStep(ctx) {
  const { alpha, beta } = ctx.spaces;
  await switchAndSend(ctx, beta, alpha, '[scenario:plain] sent to alpha right after the switch');
  await switchAndSend(ctx, alpha, beta, '[scenario:plain] sent to beta right after the switch');
}

// A new thread right after a switch: a session of the other workspace is
// clicked, then "新建会话", and the first prompt goes with one Enter, the
// moment the field takes keys. OpenCode must hold it once, in a session of
// that workspace, and its reply must show.
export async function newThreadAfterSwitchStep(ctx) {
  const { app } = ctx;
  const { alpha, beta } = ctx.spaces;
  for (const [from, to] of [[alpha, beta], [beta, alpha]]) {
    await (await sessionShown(app, from)).click();
    await app.waitFor(async () => (await routeSessionId(app)) === from.s1.id, { what: `the route showing ${from.s1.title}` });
    await (await sessionShown(app, to)).click();
    await app.click('新建会话', { timeoutMs: 120_000 });
    // The new thread is made in the workspace switched to, once its engine answers.
    const sessionId = await app.waitFor(
      async () => {
        const id = await routeSessionId(app);
        return id && ![to.s1.id, to.s2.id, from.s1.id, from.s2.id].includes(id) ? id : null;
      },
      { what: 'the new thread opened', timeoutMs: 180_000 },
    );
    const text = `[scenario:plain] first prompt in a new thread of ${to === alpha ? 'alpha' : 'beta'}`;
    const field = await app.element(FIELD, { timeoutMs: 60_000, stepMs: 20 });
    await field.click();
    await field.sendKeys(text);
    await field.sendKeys(Keys.Enter);
    await app.waitFor(async () => (await userTexts(app, to, sessionId)).includes(text), { what: 'OpenCode storing the first prompt', timeoutMs: 180_000 });
    await waitIdle(app, await engineClient(app, to.folder), sessionId);
    assert.deepEqual(await userTexts(app, to, sessionId), [text], 'the prompt was stored more or less than once');
    await app.waitForText(PLAIN_TEXT, { timeoutMs: 120_000 });
    assert.equal(await app.run("return document.querySelector('textarea')?.value"), '', 'the prompt came back to the composer');
  }
}

// Keeps the page's last clicks and route changes (with where each change
// came from) in window.__moves, for the message of a switch that ended
// elsewhere than where the click went; and in window.__lostRows each time a
// workspace's group stopped listing a thread it listed when this began (no
// thread is deleted during the switches, so none may leave the sidebar, not
// even for a moment: a row moving under the pointer takes the click).
function recordMoves(app) {
  return app.run(`
    const moves = (window.__moves = []);
    const lost = (window.__lostRows = []);
    const note = (line) => { moves.push(Math.round(performance.now()) + ' ' + line); if (moves.length > 60) moves.shift(); };
    document.addEventListener('click', (event) => note('click ' + ((event.target.closest('button') ?? event.target).textContent ?? '').trim().slice(0, 60)), true);
    for (const name of ['pushState', 'replaceState']) {
      const original = history[name].bind(history);
      history[name] = (state, title, url) => {
        note(name + ' ' + url + ' from ' + (new Error().stack ?? '').split('\\n').slice(1, 8).join(' < '));
        return original(state, title, url);
      };
    }
    const rowsOf = () => new Map([...document.querySelectorAll('[data-workspace-id]')].map((group) => [
      group.getAttribute('data-workspace-id'),
      [...group.querySelectorAll(':scope > div:not(:first-child) button')].map((b) => b.textContent.trim()).filter((text) => text && !['新建会话', '展示更多', '收起'].includes(text)),
    ]));
    const first = rowsOf();
    new MutationObserver(() => {
      for (const [id, rows] of rowsOf()) {
        const gone = (first.get(id) ?? []).filter((title) => !rows.includes(title));
        if (gone.length && lost.length < 5) lost.push(Math.round(performance.now()) + ' ' + id + ' lacks ' + gone.join(', ') + ' (lists ' + rows.join(', ') + ')');
      }
    }).observe(document.body, { childList: true, subtree: true });
    return [...first.values()].map((rows) => rows.length);`);
}

// Fifty switches between the two workspaces while a reply streams. Every
// switch ends the requests of the workspace left (its event stream, reads
// still waiting for their heads) while replies of other calls are on their
// way; the window's JavaScriptCore crashed in such runs. A reply is kept
// streaming in the second workspace: when one has ended, the next is asked
// for before the next switch. The engine is started again for the workspace
// switched to, which may cut a reply short, so OpenCode is asked afresh each
// time. Afterwards the window lives (the same page answers, without a reload,
// and so does a command) and a reply asked for in the window then streams to
// its end, whole in OpenCode and on the screen.
export async function switchWhileStreamingStep(ctx) {
  const { app } = ctx;
  const { alpha, beta } = ctx.spaces;
  const switches = 50;
  await (await sessionShown(app, beta)).click();
  await app.waitFor(async () => (await routeSessionId(app)) === beta.s1.id, { what: `the route showing ${beta.s1.title}` });
  // The step may begin with a switch to beta: its session is read once beta's
  // composer takes input, from whichever engine runs then.
  await app.element(LIVE_FIELD, { timeoutMs: 120_000 });
  const before = (
    await app.waitFor(async () => (await engineClient(app, beta.folder)).messages(beta.s1.id), { what: 'the session read from OpenCode', timeoutMs: 120_000 })
  ).length;
  const prompt = (n) => `[scenario:plain delay=300] story ${n} told while the workspaces switch`;
  // The session's messages after `before`, from whichever engine runs now
  // (OpenCode also drops a connection now and then while a reply streams).
  const later = () =>
    app.waitFor(async () => (await (await engineClient(app, beta.folder)).messages(beta.s1.id)).slice(before), {
      what: 'the session read from OpenCode',
      timeoutMs: 120_000,
    });
  const replies = async () => (await later()).filter((m) => m.info.role === 'assistant');
  const begun = (n) =>
    app.waitFor(
      async () => {
        const list = await replies();
        return list.length >= n ? list : null;
      },
      { what: `reply ${n} beginning`, timeoutMs: 120_000 },
    );
  const field = await app.element(LIVE_FIELD, { timeoutMs: 60_000 });
  await field.click();
  await field.sendKeys(`${prompt(1)}${Keys.Enter}`);
  const [first] = await begun(1);
  // A page reload or a crashed web process would lose this mark.
  await app.run('window.__switchMark = 1; return true');
  const listed = await recordMoves(app);
  assert.ok(listed.length === 2 && listed.every((count) => count >= 3), `the groups listed ${JSON.stringify(listed)} threads when the switches began`);
  // The window knows the reply runs (the composer offers Stop): a switch away
  // ends that engine, and must stop the reply first, so that OpenCode records
  // where it ended instead of keeping it unfinished for good.
  await app.element(`//button[@data-state='stop']`, { timeoutMs: 60_000 });

  // The engine of the workspace shown once the switch to it has ended. Right
  // after a click the engine reported may still be the one that ends, and a
  // prompt posted there ends with it.
  const settledEngine = async (shown) => {
    await app.waitFor(
      async () => {
        const info = (await app.invoke('engine_info', {})).ok;
        return Boolean(info?.running && info.baseUrl && info.projectDir === shown.folder);
      },
      { what: `the engine of ${shown.s1.title}'s workspace running`, timeoutMs: 120_000 },
    );
    return engineClient(app, beta.folder);
  };
  let shown = beta;
  let asked = 1;
  for (let i = 0; i < switches; i++) {
    // Ended, or cut short by the engine's restart (OpenCode then shows the session idle).
    const streaming = await app.waitFor(
      async () => ((await (await settledEngine(shown)).statusOf(beta.s1.id)) === 'idle' ? 'idle' : 'busy'),
      { what: 'the session status from OpenCode', timeoutMs: 120_000 },
    );
    if (streaming === 'idle') {
      asked += 1;
      const body = { parts: [{ type: 'text', text: prompt(asked) }] };
      await app.waitFor(
        async () => ((await (await settledEngine(shown)).request(`/session/${beta.s1.id}/prompt_async`, { method: 'POST', body })), true),
        { what: `prompt ${asked} posted`, timeoutMs: 120_000 },
      );
      await begun(asked);
    }
    const to = i % 2 === 0 ? alpha : beta;
    shown = to;
    await (await sessionShown(app, to)).click();
    await app.waitFor(async () => (await routeSessionId(app)) === to.s1.id, { what: `switch ${i + 1}: the route showing ${to.s1.title}` }).catch(async (error) => {
      error.message += `\nclicks and moves of the page, oldest first:\n${((await app.run('return window.__moves ?? []')) ?? []).join('\n')}`;
      error.message += `\nthreads that left the sidebar: ${JSON.stringify(await app.run('return window.__lostRows ?? []'))}`;
      throw error;
    });
    // The workspace switched to is ready when its composer takes input; a
    // session of the other one clicked before that is not opened.
    await app.element(LIVE_FIELD, { timeoutMs: 120_000 });
    if (i === 0) {
      const ended = await app.waitFor(async () => (await replies()).find((m) => m.info.id === first.info.id && m.info.time?.completed) ?? null, {
        what: 'the reply streaming at the first switch recorded as ended',
        timeoutMs: 60_000,
      });
      assert.ok(!ended.info.error || ended.info.error.name === 'MessageAbortedError', `the first reply ended with ${JSON.stringify(ended.info.error)}`);
    }
    if ((i + 1) % 10 === 0) console.log(`switch ${i + 1} done, reply ${asked} asked for`);
  }
  console.log(`${switches} switches while ${asked} replies streamed in turn`);

  assert.equal(await app.run('return window.__switchMark ?? null'), 1, 'the page was loaded again during the switches');
  assert.deepEqual(await app.run('return window.__lostRows'), [], 'a thread left the sidebar during the switches');
  const info = await app.invoke('app_build_info');
  assert.ok(info.ok, `a command after the switches failed: ${info.err}`);
  // The last switch showed the second workspace's session again: a reply
  // asked for there now streams whole.
  // The engine is asked for afresh each time, as in the loop: right after a
  // switch the address reported may still be the one of the engine that ends.
  await app.waitFor(async () => (await (await engineClient(app, beta.folder)).statusOf(beta.s1.id)) === 'idle', {
    what: 'the session becoming idle in OpenCode',
    timeoutMs: 120_000,
  });
  const count = (await later()).length;
  const live = await app.element(LIVE_FIELD, { timeoutMs: 120_000 });
  await live.click();
  await live.sendKeys(`[scenario:plain] the story after the switches${Keys.Enter}`);
  const last = await app.waitFor(
    async () => (await later()).slice(count).find((m) => m.info.role === 'assistant' && m.info.time?.completed) ?? null,
    { what: 'the reply after the switches', timeoutMs: 120_000 },
  );
  assert.equal(last.info.error, undefined, `the reply after the switches ended with ${JSON.stringify(last.info.error)}`);
  assert.equal(last.parts.filter((p) => p.type === 'text').map((p) => p.text).join(''), PLAIN_TEXT);
  await app.waitFor(async () => ((await rowText(app, last.info.id)) ?? '').includes(PLAIN_TEXT), { what: 'the reply drawn whole', timeoutMs: 60_000 });
}

// The styles of the rich answer, read from the window: heading sizes, list
// markers, and the code block, table and diagram at the column's width, the
// diagram's buttons clear of its label.
export function readRichAnswer(app, messageId) {
  return app.run(
    `const row = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"]');
     if (!row) return null;
     const block = row.querySelector('[data-testid="message-text-block"]');
     const px = (el, prop) => el ? parseFloat(getComputedStyle(el)[prop]) : null;
     const rect = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; };
     const p = block.querySelector('p');
     const h1 = block.querySelector('h1');
     const h2 = block.querySelector('h2');
     const ul = block.querySelector('ul');
     const ol = block.querySelector('ol');
     const quote = block.querySelector('blockquote');
     const code = block.querySelector('[data-testid="code-block"]');
     const table = block.querySelector('table');
     const tableWrap = block.querySelector('[data-streamdown="table-wrapper"]');
     const mermaid = block.querySelector('[data-streamdown="mermaid-block"]');
     // The diagram itself, not a button's icon: the largest drawing in the block.
     const svg = mermaid ? [...mermaid.querySelectorAll('svg')].sort((a, b) => b.getBoundingClientRect().width - a.getBoundingClientRect().width)[0] ?? null : null;
     let overlap = null;
     if (mermaid) {
       const boxes = [...mermaid.querySelectorAll('button')].map(rect);
       const labels = [...mermaid.querySelectorAll('span, p, div')].filter((el) => el.children.length === 0 && /mermaid/i.test(el.textContent)).map(rect);
       overlap = boxes.some((b) => labels.some((l) => b.left < l.right && l.left < b.right && b.top < l.bottom && l.top < b.bottom));
     }
     return {
       column: rect(block),
       body: px(p, 'fontSize'),
       h1: px(h1, 'fontSize'), h1Weight: h1 ? getComputedStyle(h1).fontWeight : null,
       h2: px(h2, 'fontSize'),
       ul: ul ? getComputedStyle(ul).listStyleType : null,
       ol: ol ? getComputedStyle(ol).listStyleType : null,
       quoteBorder: px(quote, 'borderLeftWidth'), quoteText: quote ? quote.textContent.trim() : null,
       code: rect(code), table: rect(table), tableWrap: rect(tableWrap),
       // Colours among the code's tokens: more than one once the highlighter (a worker) answered.
       codeColours: code ? new Set([...code.querySelectorAll('code span span')].map((s) => getComputedStyle(s).color)).size : 0,
       mermaid: rect(mermaid), svg: rect(svg), overlap,
       dark: document.documentElement.classList.contains('dark'),
       background: getComputedStyle(document.body).backgroundColor,
     };`,
    [messageId],
  );
}

async function assistantReply(app, oc, sessionId, afterCount) {
  return app.waitFor(
    async () => {
      const list = await oc.messages(sessionId);
      return list.slice(afterCount).find((m) => m.info.role === 'assistant' && m.info.time?.completed) ?? null;
    },
    { what: 'a finished reply from OpenCode', timeoutMs: 60_000 },
  );
}

// The composer of the second workspace's first session, clicked: with the
// session's OpenCode client and how many messages the session held before.
async function composeInBeta(ctx) {
  const { app } = ctx;
  const { beta } = ctx.spaces;
  const oc = await engineClient(app, beta.folder);
  const before = (await oc.messages(beta.s1.id)).length;
  const field = await app.element(LIVE_FIELD, { timeoutMs: 30_000 });
  await field.click();
  return { app, beta, oc, before, field };
}

export async function richAnswerStep(ctx) {
  const { app, beta, oc, before, field } = await composeInBeta(ctx);
  await field.sendKeys(`[scenario:rich] write the release checklist${Keys.Enter}`);
  const reply = await assistantReply(app, oc, beta.s1.id, before);
  await waitIdle(app, oc, beta.s1.id);
  await app.waitFor(async () => ((await rowText(app, reply.info.id)) ?? '').includes('Done.'), { what: 'the rich answer drawn to its end' });
  const read = () => readRichAnswer(app, reply.info.id);
  const styles = await app.waitFor(async () => {
    const s = await read();
    return s && s.svg && s.svg.width > 100 && s.codeColours > 1 ? s : null;
  }, { what: 'the diagram drawn and the code highlighted', timeoutMs: 60_000 });
  console.log(`rich answer styles: ${JSON.stringify(styles)}`);
  const dir = screenshotDir();
  ctx.screenshots = [];
  // The diagram's own style sheet (its colours), without the drawing's id.
  const diagramStyle = () =>
    app.run(
      `const svg = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"] [data-streamdown="mermaid-block"] svg[id^="mermaid"]');
       return svg ? [...svg.querySelectorAll('style')].map((s) => s.textContent).join('').replaceAll(svg.id, '') : null;`,
      [reply.info.id],
    );
  const drawnStyle = {};
  for (const theme of ['light', 'dark']) {
    await app.run(`localStorage.setItem('tarnwell.themePref', arguments[0]); location.reload(); return true`, [theme]);
    await app.waitForBridge();
    await app.waitFor(async () => {
      const s = await read();
      return s && s.dark === (theme === 'dark') && s.svg && s.svg.width > 100 && s.codeColours > 1;
    }, { what: `the rich answer in the ${theme} theme, its code highlighted`, timeoutMs: 60_000 });
    drawnStyle[theme] = await app.waitFor(diagramStyle, { what: `the diagram's style in the ${theme} theme` });
    // The top of the answer, then its diagram, each in view (the list may
    // still be laying out after the reload, so each is placed until it stays).
    for (const [part, selector, block] of [
      ['top', '', 'start'],
      ['diagram', '[data-streamdown="mermaid-block"]', 'center'],
    ]) {
      // Placed where asked and still there one poll later (the list sticks
      // to its bottom while rows settle, which can pull it back).
      let last = null;
      await app.waitFor(
        async () => {
          const at = await app.run(
            `const row = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"]');
             const el = row && (arguments[1] ? row.querySelector(arguments[1]) : row);
             const list = document.querySelector('[data-testid="chat-message-list"]');
             if (!el || !list) return null;
             const box = () => el.getBoundingClientRect();
             const view = list.getBoundingClientRect();
             const placed = () => arguments[2] === 'start' ? Math.abs(box().top - view.top) < 40 : box().top >= view.top && box().bottom <= view.bottom;
             if (!placed()) el.scrollIntoView({ block: arguments[2] });
             return placed() ? Math.round(box().top) : null;`,
            [reply.info.id, selector, block],
          );
          const settled = at !== null && at === last;
          last = at;
          return settled;
        },
        { what: `the rich answer's ${part} in view`, stepMs: 300 },
      );
      await app.runAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      const file = path.join(dir, `rich-answer-${theme}-${part}.png`);
      fs.writeFileSync(file, await app.session.screenshotPng());
      ctx.screenshots.push(file);
    }
  }
  // A switch back to light through the account menu, without a reload, draws
  // the diagram again as a fresh light page draws it.
  assert.notEqual(drawnStyle.light, drawnStyle.dark, 'the diagram looks the same in both themes');
  await app.click('账户菜单');
  await (await app.element(`//*[@role='menuitemradio'][normalize-space(.)='浅色']`)).click();
  await app.key(Keys.Escape);
  await app.waitFor(async () => (await diagramStyle()) === drawnStyle.light, { what: 'the diagram drawn again in the light theme', timeoutMs: 30_000 });
  return { styles, markdown: RICH_MARKDOWN };
}

// A message typed over several lines keeps them live and after a reload.
export async function multiLineStep(ctx) {
  const { app, beta, oc, before, field } = await composeInBeta(ctx);
  const lines = ['[scenario:plain] first line', 'second line', 'third line'];
  for (const [i, line] of lines.entries()) {
    await field.sendKeys(line);
    if (i < lines.length - 1) await app.key(Keys.Shift, Keys.Enter);
  }
  await field.sendKeys(Keys.Enter);
  const user = await app.waitFor(
    async () => (await oc.messages(beta.s1.id)).slice(before).find((m) => m.info.role === 'user') ?? null,
    { what: 'the multi-line message stored' },
  );
  const stored = user.parts.filter((p) => p.type === 'text').map((p) => p.text).join('');
  assert.equal(stored, lines.join('\n'));
  const shownLines = () =>
    app.run(
      `const row = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"] [data-testid="message-text-block"]');
       return row ? row.innerText.split('\\n').map((l) => l.trim()).filter(Boolean) : null;`,
      [user.info.id],
    );
  const breaks = () => app.run(`return document.querySelectorAll('[data-message-id="' + CSS.escape(arguments[0]) + '"] [data-testid="message-text-block"] br').length`, [user.info.id]);
  const live = await app.waitFor(async () => {
    const got = await shownLines();
    return got && got.length >= lines.length && (await breaks()) >= lines.length - 1 ? got : null;
  }, { what: 'the multi-line message drawn' });
  assert.deepEqual(live, lines);
  await waitIdle(app, oc, beta.s1.id);
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  const reloaded = await app.waitFor(async () => {
    const got = await shownLines();
    // Past the plain fallback: the markdown renderer has drawn the row, its breaks as <br>.
    const drawn = await breaks();
    return drawn >= lines.length - 1 && got ? got : null;
  }, { what: 'the multi-line message after the reload', timeoutMs: 60_000 });
  assert.deepEqual(reloaded, lines);
}

// A reply the model fails shows its error in the chat, in the reply's place.
export async function failedReplyStep(ctx) {
  const { app, beta, oc, before, field } = await composeInBeta(ctx);
  await field.sendKeys(`[scenario:error status=400] this one fails${Keys.Enter}`);
  const reply = await assistantReply(app, oc, beta.s1.id, before);
  assert.equal(reply.info.error?.name, 'APIError');
  const notice = await app.element(`//*[@data-testid='chat-error-notice'][contains(., 'The fake model failed on purpose.')]`, { timeoutMs: 30_000 });
  assert.match(await notice.text(), /回复失败/);
  assert.equal((await app.session.findAll('xpath', `//*[@data-testid='chat-error-notice']`)).length, 1, 'the failure showed more than once');
  // In the reply's place: after the prompt that failed.
  const order = await app.run(
    `const notice = document.querySelector('[data-testid="chat-error-notice"]');
     const rows = [...document.querySelectorAll('[data-message-id]')];
     const prompt = rows.filter((r) => r.textContent.includes('this one fails')).at(-1);
     return prompt ? !!(prompt.compareDocumentPosition(notice) & Node.DOCUMENT_POSITION_FOLLOWING) : null;`,
  );
  assert.equal(order, true, 'the error notice is not after the failed prompt');
}
