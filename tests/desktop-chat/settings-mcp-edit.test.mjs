// Settings that change exactly what the user changed, in the real window, on
// a hand-written commented opencode.json (a switched-off server, a server
// whose command path holds a space) and a hand-written tarnwell.json: an
// edit of each server's timeout changes that member only, an entry saved
// untouched writes and reloads nothing, the auto-reload
// switch writes `reload` only, and with the Tarnwell server not answering
// the servers are still listed and a save goes to the file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { lit } from './support/road.mjs';
import { engine, openSection, screenshot, waitEngineReloaded, watchText } from './support/extension-steps.mjs';
import { retype } from './support/settings-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

const ECHO = fileURLToPath(new URL('./support/echo-mcp.mjs', import.meta.url));
const shots = process.env.CORVINA_SCREENSHOTS ?? path.join(os.tmpdir(), 'corvina-settings-shots');
const card = (name) => `//*[@data-testid='mcp-entry-card'][@aria-label=${lit(name)}]`;
const TIMEOUT_FIELD = `//*[@data-testid='mcp-editor']//input[@placeholder='15000']`;

// The servers the user wrote by hand, with comments in and around them.
function handWritten(spacedScript) {
  return `  // MCP servers, written by hand
  "mcp": {
    // switched off on purpose
    "off-srv": {
      "type": "local",
      "command": ["node", "/x/mcp dir/echo-mcp.mjs"],
      "enabled": false,
      "timeout": 5000
    },
    "spaced": {
      "type": "local",
      "command": [${JSON.stringify(process.execPath)}, ${JSON.stringify(spacedScript)}], // a folder with a space
      "timeout": 6000
    }
  }
`;
}

const TARNWELL = `{
  "version": 1,
  "authorizedRoots": [],
  "blueprint": {
    "sessions": [{ "title": "Welcome", "prompt": "Say hello" }]
  }
}`;

const configPath = (c) => path.join(c.workspace.folder, 'opencode.json');
const tarnwellPath = (c) => path.join(c.workspace.folder, '.opencode', 'tarnwell.json');
const read = (file) => fs.readFileSync(file, 'utf8');

// Records every toast that shows from now on (its type and text, once per
// text); toasts already on screen are not taken.
async function recordNewToasts(app) {
  const key = `__new_toasts_${Math.random().toString(36).slice(2)}`;
  await app.run(
    `const key = arguments[0];
     window[key] = [];
     const seen = new WeakMap();
     const note = (record) => {
       for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
         const entry = (toast.getAttribute('data-type') ?? '') + ':' + toast.innerText.trim();
         const shown = seen.get(toast) ?? new Set();
         seen.set(toast, shown);
         if (toast.innerText.trim() === '' || shown.has(entry)) continue;
         shown.add(entry);
         if (record) window[key].push({ type: toast.getAttribute('data-type') ?? '', text: toast.innerText.trim() });
       }
     };
     note(false);
     new MutationObserver(() => note(true)).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-type'] });
     return true;`,
    [key],
  );
  return () => app.run('return window[arguments[0]]', [key]);
}

// One save tells once, in order: what was saved, then the reload it asks
// for under one notice naming the server, then the reload done.
async function assertOneNotice(app, toasts, name) {
  const shown = await app.waitFor(
    async () => {
      const list = await toasts();
      return list.some((t) => t.text === '引擎已重载。') ? list : null;
    },
    { what: 'the reload done', timeoutMs: 180_000 },
  );
  const texts = shown.map((t) => t.text.split('\n')[0]);
  assert.deepEqual(shown.filter((t) => t.type === 'error'), [], `toasts: ${JSON.stringify(shown)}`);
  assert.equal(texts[0], `已保存 MCP ${name}。`, `toasts: ${JSON.stringify(shown)}`);
  assert.deepEqual([...new Set(texts.slice(1, -1))], [`MCP 服务“${name}”已更新，重新加载后重连。`], `toasts: ${JSON.stringify(shown)}`);
  assert.equal(texts.at(-1), '引擎已重载。', `toasts: ${JSON.stringify(shown)}`);
}

// Opens a server in the editor, sets its timeout and saves once; answers the
// toasts shown from the click until the save's own toast.
async function editTimeout(app, name, timeout) {
  await (await app.element(`${card(name)}//button[normalize-space(.)=${lit(`编辑 ${name}`)}]`)).click();
  await retype(app, TIMEOUT_FIELD, String(timeout));
  const saved = await watchText(app, `已保存 MCP ${name}。`);
  const toasts = await recordNewToasts(app);
  await app.click('保存 MCP');
  await saved({ timeoutMs: 90_000 });
  await app.waitFor(async () => !(await app.exists(`//*[@data-testid='mcp-editor']`)), { what: 'the editor closed' });
  return toasts;
}

desktopSuite('settings edits that change only what the user changed', { workspace: { runtime: 'direct' }, beforeLaunch: () => fs.mkdirSync(shots, { recursive: true }) }, (step) => {
  it(
    ...step(
      'a hand-written configuration with a switched-off server and a command path with a space is listed as written',
      async (c) => {
        const { app } = c;
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvina mcp '));
        c.spacedScript = path.join(dir, 'mcp dir', 'echo-mcp.mjs');
        fs.mkdirSync(path.dirname(c.spacedScript));
        fs.copyFileSync(ECHO, c.spacedScript);
        const seeded = read(configPath(c)).trimEnd();
        assert.ok(seeded.endsWith('}'), seeded);
        const before = await engine(app);
        fs.writeFileSync(tarnwellPath(c), TARNWELL);
        fs.writeFileSync(configPath(c), `${seeded.slice(0, -1).trimEnd()},\n${handWritten(c.spacedScript)}}\n`);
        await waitEngineReloaded(app, before);
        await openSection(app, '扩展');
        await app.element(`${card('off-srv')}//*[@data-status='disabled']`, { timeoutMs: 120_000 });
        await app.element(`${card('spaced')}//*[@data-status='connected']`, { timeoutMs: 120_000 });
        // The path with a space is shown as one argument.
        const shown = await app.run(
          `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.innerText ?? ''`,
          [card('spaced')],
        );
        assert.ok(shown.includes(`${process.execPath} '${c.spacedScript}'`), shown);
        // The file as the engine left it after loading it is what the edits start from.
        c.config = read(configPath(c));
        c.tarnwell = read(tarnwellPath(c));
      },
      300_000,
    ),
  );

  it(
    ...step(
      "editing each server's timeout changes that member only; the switched-off server stays off",
      async (c) => {
        const { app } = c;
        let toasts = await editTimeout(app, 'off-srv', 7000);
        let want = c.config.replace('"timeout": 5000', '"timeout": 7000');
        assert.equal(read(configPath(c)), want);
        await assertOneNotice(app, toasts, 'off-srv');
        await app.element(`${card('off-srv')}//*[@data-status='disabled']`, { timeoutMs: 60_000 });
        await screenshot(app, path.join(shots, 'mcp-edit-disabled.png'));

        toasts = await editTimeout(app, 'spaced', 8000);
        want = want.replace('"timeout": 6000', '"timeout": 8000');
        assert.equal(read(configPath(c)), want);
        await assertOneNotice(app, toasts, 'spaced');
        await app.element(`${card('spaced')}//*[@data-status='connected']`, { timeoutMs: 120_000 });
        await app.element(`${card('off-srv')}//*[@data-status='disabled']`, { timeoutMs: 60_000 });
        c.config = want;
      },
      400_000,
    ),
  );

  it(
    ...step(
      'a server opened and saved untouched: every file stays byte for byte, no notice and no reload',
      async (c) => {
        const { app } = c;
        const files = [configPath(c), tarnwellPath(c)].map((file) => [file, fs.readFileSync(file), fs.statSync(file).mtimeMs]);
        const before = await engine(app);
        await (await app.element(`${card('spaced')}//button[normalize-space(.)=${lit('编辑 spaced')}]`)).click();
        await app.element(TIMEOUT_FIELD);
        const told = await watchText(app, 'MCP spaced 没有更改，无需保存。');
        const toasts = await recordNewToasts(app);
        await app.click('保存 MCP');
        await told({ timeoutMs: 90_000 });
        await app.waitFor(async () => !(await app.exists(`//*[@data-testid='mcp-editor']`)), { what: 'the editor closed' });
        await screenshot(app, path.join(shots, 'mcp-untouched-save.png'));
        for (const [file, bytes, mtime] of files) {
          assert.ok(fs.readFileSync(file).equals(bytes), `${file} changed`);
          assert.equal(fs.statSync(file).mtimeMs, mtime, `${file} was written again`);
        }
        const shown = await toasts();
        assert.deepEqual(shown.filter((t) => /重新加载|已保存|已更新|引擎已重载/.test(t.text)), [], `toasts: ${JSON.stringify(shown)}`);
        assert.equal((await engine(app)).pid, before.pid, 'the engine was reloaded');
        await app.element(`${card('spaced')}//*[@data-status='connected']`);
      },
      180_000,
    ),
  );

  it(
    ...step(
      'the auto-reload switch writes reload.auto only',
      async (c) => {
        const { app } = c;
        await openSection(app, '高级');
        const row = `//*[@data-testid='auto-reload-row']//button`;
        const off = await watchText(app, '自动重载已关闭。');
        await (await app.element(`(${row})[normalize-space(.)='关闭']`)).click();
        await off();
        const expectOff = JSON.parse(c.tarnwell);
        assert.deepEqual(JSON.parse(read(tarnwellPath(c))), { ...expectOff, reload: { auto: false } });
        // Every byte before the new member is as the user wrote it.
        const written = read(tarnwellPath(c));
        const cut = c.tarnwell.lastIndexOf('}');
        assert.equal(written.slice(0, c.tarnwell.slice(0, cut).trimEnd().length), c.tarnwell.slice(0, cut).trimEnd());
        const on = await watchText(app, '自动重载已开启。');
        await (await app.element(`(${row})[normalize-space(.)='开启']`)).click();
        await on();
        assert.deepEqual(JSON.parse(read(tarnwellPath(c))), { ...expectOff, reload: { auto: true } });
        assert.equal(read(configPath(c)), c.config, 'the switch changed opencode.json');
      },
      120_000,
    ),
  );

  it(
    ...step(
      'with the Tarnwell server not answering the servers are listed from the file and a save goes to it',
      async (c) => {
        const { app } = c;
        const alive = (pid) => {
          try {
            process.kill(pid, 0);
            return true;
          } catch {
            return false;
          }
        };
        const server = await app.waitFor(
          async () => {
            const info = (await app.invoke('tarnwell_server_info', {})).ok;
            return info?.running && info.pid && alive(info.pid) ? info : null;
          },
          { what: 'the Tarnwell server running', timeoutMs: 60_000 },
        );
        // Stopped, not killed: the core would start a killed server again.
        process.kill(server.pid, 'SIGSTOP');
        try {
          await openSection(app, '扩展');
          // While a read of the stopped server is still out, the button reads
          // "正在刷新 MCP 数据"; it comes back once that read gives up.
          await app.click('刷新 MCP 数据', { timeoutMs: 240_000 });
          await app.element(`//*[@data-testid='mcp-server-away']`, { timeoutMs: 120_000 });
          await app.element(card('off-srv'));
          await app.element(card('spaced'));
          await screenshot(app, path.join(shots, 'mcp-server-away.png'));
          const toasts = await editTimeout(app, 'spaced', 9000);
          assert.equal(read(configPath(c)), c.config.replace('"timeout": 8000', '"timeout": 9000'));
          await assertOneNotice(app, toasts, 'spaced');
        } finally {
          // The reload the save asks for starts the server anew and ends this one.
          if (alive(server.pid)) process.kill(server.pid, 'SIGCONT');
        }
      },
      300_000,
    ),
  );
});
