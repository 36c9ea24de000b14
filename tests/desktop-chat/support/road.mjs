// Steps of the chat road through the real window, by the texts, labels and
// test ids the interface shows.
import fs from 'node:fs';
import path from 'node:path';
import { lit } from './app.mjs';
import { sleep } from './processes.mjs';

// Signs in at the stand-in as a browser would, for the application's
// instance; answers the callback link with its one-time grant.
export async function callbackLink(accountUrl, instanceId) {
  const attemptRes = await fetch(`${accountUrl}/auth/desktop/attempt`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ instanceId }),
  });
  const { attemptId } = await attemptRes.json();
  const form = new URLSearchParams({ attempt: attemptId, displayName: '桌面用户', phone: '13900000000', email: '' });
  const html = await (await fetch(`${accountUrl}/signin/desktop`, { method: 'POST', body: form })).text();
  const link = /id="callback-link" href="([^"]+)"/.exec(html)?.[1];
  if (!link) throw new Error('the login page offered no callback link');
  return link.replaceAll('&amp;', '&');
}

// The login screen, then a second launch of corvina with the callback link,
// as the system browser would hand it over.
export async function signIn(world, app) {
  await app.button('Login', { timeoutMs: 30_000 });
  const instanceId = (await app.run("return localStorage.getItem('tarnwell.desktopAuth.instanceId')")) ?? 'desktop-chat';
  const link = await callbackLink(world.accountUrl, instanceId);
  const code = await world.launchAgain([link]);
  if (code !== 0) throw new Error(`the second launch with the callback link ended with ${code}`);
  await app.waitFor(() => app.run("return !!localStorage.getItem('tarnwell.desktopAuth.token')"), {
    what: 'the sign-in token being stored',
  });
  await app.waitForText('工作区', { timeoutMs: 20_000 });
}

// The OpenCode the application started, reached with the engine's own
// credentials (held in memory only, never printed).
export async function engineClient(app, directory) {
  const info = await app.waitFor(
    async () => {
      const answer = await app.invoke('engine_info', {});
      return answer.ok?.running && answer.ok.baseUrl ? answer.ok : null;
    },
    { what: 'the engine reporting a base URL', timeoutMs: 60_000 },
  );
  const headers = {};
  if (info.opencodeUsername && info.opencodePassword) {
    headers.authorization = `Basic ${Buffer.from(`${info.opencodeUsername}:${info.opencodePassword}`).toString('base64')}`;
  }
  const url = (p) => `${info.baseUrl}${p}${p.includes('?') ? '&' : '?'}directory=${encodeURIComponent(directory)}`;
  const request = async (p, { method = 'GET', body, timeoutMs = 30_000 } = {}) => {
    const res = await fetch(url(p), {
      method,
      headers: { ...headers, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    }).catch((err) => {
      if (err.cause) console.error(`OpenCode ${method} ${p}: ${err.message} (${err.cause.code ?? ''} ${err.cause.message ?? err.cause})`);
      throw err;
    });
    if (!res.ok) throw new Error(`OpenCode ${method} ${p} answered ${res.status}`);
    const text = await res.text();
    return text ? JSON.parse(text) : null;
  };
  return {
    baseUrl: info.baseUrl,
    port: Number(new URL(info.baseUrl).port),
    runtime: info.runtime,
    request,
    messages: (sessionId) => request(`/session/${sessionId}/message`),
    permissions: () => request('/permission'),
    questions: () => request('/question'),
    async statusOf(sessionId) {
      const all = await request('/session/status');
      return all?.[sessionId]?.type ?? 'idle';
    },
  };
}

// The workspace made through the core's command, then picked up by the
// interface (a reload reads the new list) and activated by it.
export async function createWorkspace(world, app, { seed } = {}) {
  const folder = world.makeProject();
  seed?.(folder);
  const answer = await app.invoke('workspace_create', { folderPath: folder, name: path.basename(folder), preset: 'minimal' });
  if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
  const config = JSON.parse(fs.readFileSync(path.join(folder, 'opencode.json'), 'utf8'));
  if (config.plugin || config.mcp) throw new Error('the minimal preset seeded plugins or MCP servers');
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  return { folder, id: answer.ok.selectedId };
}

// The sidebar lists the workspace as the selected one without a connection
// notice, and the composer is ready to send (its placeholder asks for a
// connection while there is none). OpenCode's first start in a fresh folder
// can take minutes on a busy machine: with `signal` (the step's own time
// limit) the waits last until it ends the step.
export async function waitConnected(app, workspace, { signal } = {}) {
  const limit = (timeoutMs) => (signal ? { signal } : { timeoutMs });
  await app.element(`//*[@data-workspace-id=${lit(workspace.id)}][@data-selected]`, limit(60_000));
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, limit(90_000));
  if (await app.exists(`//*[@data-workspace-id=${lit(workspace.id)}]//*[contains(., '正在连接工作区')]`)) {
    throw new Error('the sidebar still shows the workspace connecting');
  }
}

export function composer(app) {
  return app.element('//textarea', { timeoutMs: 30_000 });
}

// The route's session id.
export async function routeSessionId(app) {
  const href = await app.run('return location.pathname');
  const match = /^\/session\/([^/]+)$/.exec(href);
  return match ? decodeURIComponent(match[1]) : null;
}

export async function waitForRouteSession(app, { timeoutMs = 30_000 } = {}) {
  return app.waitFor(() => routeSessionId(app), { what: 'the route naming a session', timeoutMs });
}

// The text a message row shows, without the labels of its buttons and
// status lines (a page function, so the page can run it on its own).
const ROW_TEXT = `(row) => {
  const copy = row.cloneNode(true);
  for (const el of copy.querySelectorAll('button, [role="status"], [role="tooltip"], .sr-only, [aria-hidden="true"]')) el.remove();
  return copy.textContent.replace(/\\s+/g, ' ').trim();
}`;

export function rowText(app, messageId) {
  return app.run(
    `const row = document.querySelector('[data-message-id="' + CSS.escape(arguments[0]) + '"]');
     return row ? (${ROW_TEXT})(row) : null;`,
    [messageId],
  );
}

// The text of every row of the timeline by message id, its own rows off
// screen included: the timeline mounts only the rows near its view, so the
// page walks its scroller from the top to the bottom, a half view at a time,
// and ends at the bottom.
export function timelineRowTexts(app) {
  return app.runAsync(`
    const done = arguments[arguments.length - 1];
    const textOf = ${ROW_TEXT};
    const scroller = document.querySelector('[data-testid="chat-message-list"] .overflow-y-auto');
    if (!scroller) return done({});
    const texts = {};
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const take = () => { for (const row of document.querySelectorAll('[data-message-id]')) texts[row.dataset.messageId] = textOf(row); };
    (async () => {
      scroller.scrollTop = 0;
      await frame();
      for (let i = 0; i < 2000; i++) {
        take();
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
        scroller.scrollTop += Math.max(100, scroller.clientHeight / 2);
        await frame();
      }
      done(texts);
    })();`);
}

// From now on the page itself records every text that rows added later show,
// as they change, so how a reply grows is seen however slowly the driver's
// calls come back on a busy machine.
export function recordNewRows(app) {
  return app.run(`
    const textOf = ${ROW_TEXT};
    const known = new Set([...document.querySelectorAll('[data-message-id]')].map((row) => row.dataset.messageId));
    const texts = (window.__rowTexts = {});
    const take = () => {
      for (const row of document.querySelectorAll('[data-message-id]')) {
        const id = row.dataset.messageId;
        if (known.has(id)) continue;
        const list = (texts[id] ??= []);
        const text = textOf(row);
        if (text !== list.at(-1)) list.push(text);
      }
    };
    window.__rowRecorder?.disconnect();
    window.__rowRecorder = new MutationObserver(take);
    window.__rowRecorder.observe(document.body, { childList: true, subtree: true, characterData: true });
    return true;`);
}

// The texts a row recorded by recordNewRows has shown, in order.
export function recordedTexts(app, messageId) {
  return app.run('return (window.__rowTexts || {})[arguments[0]] || []', [messageId]);
}

// The newest assistant message of a session, once OpenCode has one after `afterCount` messages.
export async function newestAssistant(app, oc, sessionId, afterCount = 0) {
  return app.waitFor(
    async () => {
      const list = await oc.messages(sessionId);
      const later = list.slice(afterCount).filter((m) => m.info.role === 'assistant');
      return later.at(-1) ?? null;
    },
    { what: 'an assistant message from OpenCode', timeoutMs: 30_000, stepMs: 50 },
  );
}

export async function waitIdle(app, oc, sessionId, timeoutMs = 60_000) {
  await app.waitFor(async () => (await oc.statusOf(sessionId)) === 'idle', {
    what: 'the session becoming idle in OpenCode',
    timeoutMs,
  });
}

export async function typeInComposer(app, text) {
  const field = await composer(app);
  await field.click();
  await field.sendKeys(text);
  return field;
}

export { lit, sleep };
