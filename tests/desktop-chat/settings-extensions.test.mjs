// The extensions and skills sections in the real window (direct runtime): a
// custom local MCP server saved in settings is in the workspace's
// configuration, connected after the engine reload and its tool offered to
// the model; a skill written in settings is loaded by the agent after the
// reload its save asks for.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';
const TOOL = 'echo_marker'; // the one tool of support/echo-mcp.mjs
import { engineClient, lit } from './support/road.mjs';
import { engine, input, leaveSettings, openSection, recordToasts, screenshot, skillStep, submitPrompt, waitEngineReloaded, watchText } from './support/extension-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

const ECHO = fileURLToPath(new URL('./support/echo-mcp.mjs', import.meta.url));
const SERVER = 'echo-test';
const SECRET = 'echo-secret-value-7731';
const shots = process.env.CORVINA_SCREENSHOTS ?? path.join(os.tmpdir(), 'corvina-settings-shots');

const card = (name) => `//*[@data-testid='mcp-entry-card'][@aria-label=${lit(name)}]`;

const keepShots = () => {
  fs.mkdirSync(shots, { recursive: true });
};

desktopSuite('MCP and skills settings in the desktop window', { workspace: { runtime: 'direct' }, beforeLaunch: keepShots }, (step) => {
  it(
    ...step(
      'adds a custom local MCP server: kept in the workspace configuration, its secret masked',
      async (c) => {
        const { app } = c;
        await openSection(app, '扩展');
        await app.waitForText('当前工作区还没有匹配的 MCP。', { timeoutMs: 60_000 });
        await app.click('添加工作区 MCP');
        await (await input(app, 'context7')).sendKeys(SERVER);
        await app.click('本地');
        await (await input(app, 'npx -y chrome-devtools-mcp@latest')).sendKeys(`${process.execPath} ${ECHO}`);
        await app.click('添加一行');
        await (await input(app, 'GITHUB_PERSONAL_ACCESS_TOKEN')).sendKeys('ECHO_SECRET');
        const value = await input(app, 'token');
        await value.sendKeys(SECRET);
        assert.equal(await value.attribute('type'), 'password', 'the environment value shows in the clear');
        await screenshot(app, path.join(shots, 'mcp-editor.png'));
        c.before = await engine(app);
        await app.run(`
          window.__requests = [];
          const bridge = window.__CORVINA__;
          const fetch = bridge.fetch;
          bridge.fetch = async (input, init) => {
            const entry = { method: init?.method ?? 'GET', url: String(input).replace(/\\?.*$/, '') };
            window.__requests.push(entry);
            try { const res = await fetch.call(bridge, input, init); entry.status = res.status; return res; }
            catch (e) { entry.error = String(e && e.message); throw e; }
          };
          return true;`);
        const saved = await watchText(app, `已保存 MCP ${SERVER}。`);
        c.toasts = await recordToasts(app);
        await app.click('保存 MCP');
        await saved({ timeoutMs: 60_000 }).catch(async (err) => {
          console.error('requests after the save:', JSON.stringify(await app.run('return window.__requests'), null, 1));
          console.error('page text:', await app.run('return document.body.innerText.slice(-800)'));
          throw err;
        });
        await screenshot(app, path.join(shots, 'mcp-saved.png'));
        const config = JSON.parse(fs.readFileSync(path.join(c.workspace.folder, 'opencode.json'), 'utf8'));
        assert.deepEqual(config.mcp?.[SERVER], { type: 'local', command: [process.execPath, ECHO], environment: { ECHO_SECRET: SECRET } });
        assert.equal(app.consoleText().includes(SECRET), false, 'the secret reached the log');
      },
      240_000,
    ),
  );

  it(
    ...step(
      'after the reload the server is listed as connected and its tool is offered to the model',
      async (c) => {
        const { app, world } = c;
        await waitEngineReloaded(app, c.before);
        await app.element(`${card(SERVER)}//*[@data-status='connected']`, { timeoutMs: 120_000 });
        await screenshot(app, path.join(shots, 'mcp-connected.png'));
        // The save worked: no red toast from the save to the connected server.
        const shown = await c.toasts();
        assert.deepEqual(shown.filter((t) => t.type === 'error'), [], 'an error toast showed after a successful MCP save');
        // One save, one reload, and its notice names the server from the start.
        assert.equal(shown.filter((t) => t.text.includes('引擎已重载。')).length, 1, `reloads reported: ${JSON.stringify(shown)}`);
        const notices = shown.filter((t) => t.text.includes('重新加载'));
        assert.ok(notices.length > 0 && notices.every((t) => t.text.includes(`MCP 服务“${SERVER}”`)), `reload notices: ${JSON.stringify(notices)}`);
        await leaveSettings(app);
        c.oc = await engineClient(app, c.workspace.folder);
        const asked = world.fakeModel.requests.length;
        await submitPrompt(app, '[scenario:plain] which tools are there?');
        // OpenCode's first prompt after a restart loads its providers and the new server again: minutes on a busy machine.
        await app.waitForText(PLAIN_TEXT, { timeoutMs: 240_000 }).catch(async (error) => {
          error.message += `\ntoasts since the save: ${JSON.stringify(await c.toasts())}`;
          throw error;
        });
        const chat = world.fakeModel.requests.slice(asked).find((r) => r.kind === 'chat');
        const tools = (chat?.body?.tools ?? []).map((t) => t.function?.name);
        assert.ok(tools.some((name) => name.endsWith(TOOL) && name.includes('echo')), `the model was offered ${tools.join(', ')}`);
        assert.equal(app.consoleText().includes(SECRET), false, 'the secret reached the log');
      },
      600_000,
    ),
  );

  it(
    ...step(
      'a skill written in settings is loaded by the agent after the reload',
      (c) => skillStep(c, { name: 'greeting-rules', mark: 'Always greet the reader by the word Ahoy.', shots }),
      600_000,
    ),
  );
});
