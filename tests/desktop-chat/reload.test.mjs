// Engine reload in the real desktop window (direct runtime): the agent writes
// a skill while its reply keeps streaming; the banner names the skill, the
// engine stays as it is until the session is idle, then restarts once, and
// the chat goes on with the new engine. The workspace's own settings file
// (.opencode/tarnwell.json) written by the agent raises nothing.
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { PLAIN_TEXT, SETTINGS_DONE, SKILL_DONE, workspaceSettingsFile } from '../fake-model/scenarios.mjs';
import { keepScreenshot, lit } from './support/app.mjs';
import { engineClient, waitForRouteSession, waitIdle } from './support/road.mjs';
import { submitPrompt } from './support/extension-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

const BANNER = '技能“review”已更新，重新加载后可用。';

async function engine(app) {
  const answer = await app.invoke('engine_info', {});
  assert.ok(answer.ok, answer.err);
  return answer.ok;
}

desktopSuite('engine reload in the desktop window', { workspace: { runtime: 'direct' } }, (step) => {
  it(
    ...step(
      'shows the banner while the reply streams, reloads once the session is idle, and answers on the new engine',
      async (c) => {
        const { app } = c;
        const before = await engine(app);
        // The page notes when the banner's title first shows.
        await app.run(`
          window.__bannerSeen = false;
          new MutationObserver(() => {
            if (document.body.innerText.includes(arguments[0])) window.__bannerSeen = true;
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
          return true`, [BANNER]);
        // The reply's text after the skill is written waits until the test lets it through, so the
        // banner shows while the session still runs however slowly the page follows.
        await submitPrompt(app, '[scenario:skill name=review delay=300 hold=after-skill] save a review skill');
        const sessionId = await waitForRouteSession(app, { timeoutMs: 180_000 });
        await app.waitFor(() => app.run('return window.__bannerSeen'), { what: 'the reload banner', timeoutMs: 60_000 });
        assert.equal((await c.oc.statusOf(sessionId)) === 'idle', false, 'the banner shows while the reply still streams');
        // From now through the reload, the sidebar keeps the session's row: the page notes the
        // first change that leaves the workspace's group loading rows or without that row.
        const group = `//*[@data-workspace-id=${lit(c.workspace.id)}]`;
        await app.element(`${group}//*[@data-active]`, { timeoutMs: 60_000 });
        await app.run(`
          window.__rowsLost = null;
          window.__rowsWatch = new MutationObserver(() => {
            const group = document.querySelector('[data-workspace-id="' + arguments[0] + '"]');
            if (!group || group.innerText.includes('正在加载线程') || !group.querySelector('[data-active]')) window.__rowsLost ??= group ? group.innerText.slice(0, 300) : 'no group';
          });
          window.__rowsWatch.observe(document.body, { childList: true, subtree: true, characterData: true });
          return true`, [c.workspace.id]);
        const during = await engine(app);
        assert.equal(during.baseUrl, before.baseUrl, 'no reload while the session runs');
        assert.equal(during.pid, before.pid);
        c.world.fakeModel.release('after-skill');
        // The reload follows the idle status at once, so the old engine may be
        // gone before a poll of it sees "idle": the finished reply proves the
        // run ended before the restart.
        const after = await app.waitFor(
          async () => {
            const now = await engine(app);
            return now.running && now.baseUrl && now.baseUrl !== before.baseUrl ? now : null;
          },
          { what: 'the engine restarted after the session became idle', timeoutMs: 120_000 },
        );
        assert.notEqual(after.pid, before.pid);
        await keepScreenshot(app, 'reload-running');
        // The reload ends once the new engine and its companions answer: long on a busy machine.
        await app.waitFor(() => app.run("return !document.body.innerText.includes(arguments[0])", [BANNER]), { what: 'the banner gone', timeoutMs: 120_000 });
        assert.equal(await app.run('window.__rowsWatch.disconnect(); return window.__rowsLost'), null, 'the sidebar lost the session row during the reload');
        await app.element(`${group}//*[@data-active]`);

        c.oc = await engineClient(app, c.workspace.folder);
        await waitIdle(app, c.oc, sessionId);
        const last = (await c.oc.messages(sessionId)).filter((m) => m.info.role === 'assistant').at(-1);
        const text = last.parts.filter((p) => p.type === 'text').map((p) => p.text).join('');
        assert.equal(text, SKILL_DONE, 'the reply finished on the old engine before it restarted');
        // The composer takes the prompt once the new engine has answered its health check.
        await submitPrompt(app, '[scenario:plain] and now?');
        // The new engine's first answer for the folder can take long on a busy machine.
        await app.waitForText(PLAIN_TEXT, { timeoutMs: 180_000 });
        const settled = await engine(app);
        assert.equal(settled.baseUrl, after.baseUrl, 'the engine restarted once');
        assert.equal(settled.pid, after.pid);
      },
      480_000,
    ),
  );

  it(
    ...step(
      'writing .opencode/tarnwell.json raises no banner and no reload',
      async (c) => {
        const { app } = c;
        const before = await engine(app);
        // The previous step's reload toast goes first: only a notice that comes from now on counts.
        await app.waitFor(() => app.run("return !document.body.innerText.includes('引擎已重载。') && !document.body.innerText.includes('重新加载')"), {
          what: 'the previous reload notice gone',
          timeoutMs: 60_000,
        });
        // Any reload notice (every one says 重新加载) or a reload's own toast, seen by the page.
        await app.run(`
          window.__reloadSeen = null;
          window.__reloadWatch?.disconnect();
          window.__reloadWatch = new MutationObserver(() => {
            const text = document.body.innerText;
            if (text.includes('重新加载') || text.includes('引擎已重载。')) window.__reloadSeen ??= text.slice(0, 500);
          });
          window.__reloadWatch.observe(document.body, { childList: true, subtree: true, characterData: true });
          return true`);
        await submitPrompt(app, '[scenario:settings delay=100] save the workspace settings');
        const sessionId = await waitForRouteSession(app, { timeoutMs: 180_000 });
        await app.waitForText(SETTINGS_DONE, { timeoutMs: 180_000 });
        await waitIdle(app, c.oc, sessionId);
        const file = path.join(c.workspace.folder, '.opencode/tarnwell.json');
        assert.equal(fs.readFileSync(file, 'utf8'), workspaceSettingsFile(c.workspace.folder), 'the agent wrote the settings file');
        // A reload would start the moment the session went idle; the next
        // answer comes after that moment, from the same engine.
        await submitPrompt(app, '[scenario:plain] still there?');
        await app.waitFor(
          async () => (await c.oc.messages(sessionId)).filter((m) => m.info.role === 'assistant' && m.parts.some((p) => p.type === 'text' && p.text === PLAIN_TEXT)).length > 0,
          { what: 'the next answer', timeoutMs: 180_000 },
        );
        await waitIdle(app, c.oc, sessionId);
        assert.equal(await app.run('return window.__reloadSeen'), null, 'a reload notice showed');
        const after = await engine(app);
        assert.deepEqual({ baseUrl: after.baseUrl, pid: after.pid }, { baseUrl: before.baseUrl, pid: before.pid }, 'the engine was restarted');
      },
      420_000,
    ),
  );
});
