// Settings saves on files a user wrote by hand, in the real window: an
// opencode.json saved with a byte-order mark and CRLF line ends, comments,
// trailing commas, an empty and a spaced environment variable; a commented
// tarnwell.json with members of the user's own. Each save changes exactly
// what was changed in the window and every other byte stays: an environment
// variable edited, a server removed, the auto-reload switch turned off, a
// word changed in the raw editor (labelled with the file's name), and a
// typed change that meets another program's write is neither saved over it
// nor dropped without a word. A file
// nested 40,000 levels deep is named as too deep in the raw editor.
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
const BOM = '\ufeff';

const configPath = (c) => path.join(c.workspace.folder, 'opencode.json');
const tarnwellPath = (c) => path.join(c.workspace.folder, '.opencode', 'tarnwell.json');
const read = (file) => fs.readFileSync(file, 'utf8');

// The seeded configuration's members, then the user's servers, as an editor
// that writes a byte-order mark and CRLF would save them.
function handWritten(seeded) {
  const members = Object.entries(seeded).map(([key, value]) => `  ${JSON.stringify(key)}: ${JSON.stringify(value)},`);
  const server = (name, mode) => [
    `    ${JSON.stringify(name)}: {`,
    '      "type": "local",',
    `      "command": [${JSON.stringify(process.execPath)}, ${JSON.stringify(ECHO)}],`,
    '      "environment": {',
    `        "MODE": ${JSON.stringify(mode)}, // how it runs`,
    '        // left empty on purpose',
    '        "DEBUG": "",',
    '        "PAD": "  spaced  ",',
    '      },',
    '      "timeout": 5000,',
    '    },',
  ];
  const lines = ['{', '  // written by hand', ...members, '  // my servers', '  "mcp": {', ...server('echo', 'fast'), ...server('echo-two', 'slow'), '  },', '}', ''];
  return BOM + lines.join('\r\n');
}

const TARNWELL = `{
  // written by hand
  "version": 1,
  "workspace": {"name": "wsB by hand", "x-color": "blue"}, /* mine */
  "authorizedRoots": [],
  "reload": {
    "auto": true, // switched in the window
    "resume": false,
    "note": "mine",
  },
}
`;

async function inView(app, xpath) {
  await app.run(
    `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.scrollIntoView({ block: 'center' });
     return true;`,
    [xpath],
  );
}

// One change between two texts: the text before it is as it was, the text
// after it too; answers what was taken out and what was put in.
function onlyChange(before, after) {
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head += 1;
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head && before.at(-1 - tail) === after.at(-1 - tail)) tail += 1;
  return { out: before.slice(head, before.length - tail), in: after.slice(head, after.length - tail) };
}

desktopSuite('settings saves on hand-written files change only what was changed', { workspace: { runtime: 'direct' }, beforeLaunch: () => fs.mkdirSync(shots, { recursive: true }) }, (step) => {
  it(
    ...step(
      'hand-written files with a byte-order mark, CRLF, comments and an empty variable are read',
      async (c) => {
        const { app } = c;
        const before = await engine(app);
        fs.writeFileSync(tarnwellPath(c), TARNWELL);
        fs.writeFileSync(configPath(c), handWritten(JSON.parse(read(configPath(c)))));
        await waitEngineReloaded(app, before);
        await openSection(app, '扩展');
        for (const name of ['echo', 'echo-two']) await app.element(card(name), { timeoutMs: 120_000 });
        c.config = read(configPath(c));
        assert.ok(c.config.startsWith(BOM), 'the engine rewrote the file');
      },
      300_000,
    ),
  );

  it(
    ...step(
      'an edit of one environment variable changes its value only; the empty and the spaced one stay',
      async (c) => {
        const { app } = c;
        await (await app.element(`${card('echo')}//button[normalize-space(.)='编辑 echo']`)).click();
        const values = await app.run(`return [...document.querySelectorAll('[data-testid="mcp-editor"] input[aria-label="环境变量 值"]')].map((i) => i.value)`);
        assert.deepEqual(values, ['fast', '', '  spaced  ']);
        const before = await engine(app);
        await retype(app, `//*[@data-testid='mcp-editor']//input[@aria-label='环境变量 值'][@value='fast']`, 'quick');
        const saved = await watchText(app, '已保存 MCP echo。');
        await app.click('保存 MCP');
        await saved({ timeoutMs: 90_000 });
        assert.deepEqual(onlyChange(c.config, read(configPath(c))), { out: 'fast', in: 'quick' });
        c.config = read(configPath(c));
        await waitEngineReloaded(app, before);
      },
      300_000,
    ),
  );

  it(
    ...step(
      'a server removed takes its own lines; the one before keeps its trailing comma',
      async (c) => {
        const { app } = c;
        const before = await engine(app);
        const removed = await watchText(app, '已移除 MCP echo-two。');
        await app.click('移除 echo-two');
        await removed({ timeoutMs: 90_000 });
        const entry = c.config.slice(c.config.indexOf('    "echo-two": {'), c.config.indexOf('  },\r\n}'));
        assert.equal(read(configPath(c)), c.config.replace(entry, ''));
        c.config = read(configPath(c));
        // The removal asks for a reload; the steps after it start from the engine it starts.
        await waitEngineReloaded(app, before);
      },
      300_000,
    ),
  );

  it(
    ...step(
      'the auto-reload switch reads the commented file and turns off reload.auto only',
      async (c) => {
        const { app } = c;
        await openSection(app, '高级');
        const row = `//*[@data-testid='auto-reload-row']`;
        await app.element(`${row}//*[normalize-space(.)='已开启']`, { timeoutMs: 60_000 });
        const off = await watchText(app, '自动重载已关闭。');
        await (await app.element(`${row}//button[normalize-space(.)='关闭']`)).click();
        await off({ timeoutMs: 90_000 });
        assert.equal(read(tarnwellPath(c)), TARNWELL.replace('"auto": true', '"auto": false'));
        assert.equal(read(configPath(c)), c.config, 'the switch changed opencode.json');
        await inView(app, row);
        await screenshot(app, path.join(shots, 'user-files-reload-switch.png'));
      },
      120_000,
    ),
  );

  it(
    ...step(
      'the raw editor is labelled with the file and writes one changed word back with CRLF kept',
      async (c) => {
        const { app } = c;
        await (await app.element(`//*[@role='tab'][normalize-space(.)='配置']`)).click();
        const editor = await app.element(`//textarea[@aria-label='opencode.json']`, { timeoutMs: 60_000 });
        assert.equal(await app.run(`return document.querySelector('[data-testid="raw-config-name"]').textContent`), 'opencode.json');
        await app.waitFor(async () => ((await editor.property('value')) ?? '').includes('"timeout": 5000'), { what: 'the editor holding the file' });
        await screenshot(app, path.join(shots, 'user-files-raw-editor.png'));
        // The word selected as with the mouse, then typed over.
        await editor.click();
        await app.run(
          `const area = document.querySelector('textarea[aria-label="opencode.json"]');
           const at = area.value.indexOf('"timeout": 5000') + '"timeout": '.length;
           area.setSelectionRange(at, at + 4);
           return true;`,
        );
        await app.session.keyActions([...'6000'].flatMap((k) => [{ down: k }, { up: k }]));
        await app.waitFor(async () => ((await editor.property('value')) ?? '').includes('"timeout": 6000'), { what: 'the typed word' });
        const saved = await watchText(app, '原始配置已更新。');
        await app.click('保存原始配置');
        await saved({ timeoutMs: 90_000 });
        assert.deepEqual(onlyChange(c.config, read(configPath(c))), { out: '5', in: '6' });
      },
      120_000,
    ),
  );

  it(
    ...step(
      'a typed change and another program writing the file: the save stops, says so, and the user chooses',
      async (c) => {
        const { app } = c;
        const before = read(configPath(c));
        const editor = await app.element(`//textarea[@aria-label='opencode.json']`);
        await app.waitFor(async () => ((await editor.property('value')) ?? '').includes('"timeout": 6000'), { what: 'the editor holding the saved file' });
        await editor.click();
        await app.run(
          `const area = document.querySelector('textarea[aria-label="opencode.json"]');
           const at = area.value.indexOf('"timeout": 6000') + '"timeout": '.length;
           area.setSelectionRange(at, at + 4);
           return true;`,
        );
        await app.session.keyActions([...'7000'].flatMap((k) => [{ down: k }, { up: k }]));
        await app.waitFor(async () => ((await editor.property('value')) ?? '').includes('"timeout": 7000'), { what: 'the typed word' });
        // Another program changes another line of the file meanwhile.
        const theirs = before.replace('"MODE": "quick"', '"MODE": "theirs"');
        assert.notEqual(theirs, before);
        fs.writeFileSync(configPath(c), theirs);
        await app.click('保存原始配置');
        const notice = await app.element(`//*[@data-testid='raw-config-conflict']`, { timeoutMs: 60_000 });
        assert.match(await notice.text(), /opencode\.json 在编辑器打开后已被其他程序更改，没有保存。/);
        assert.equal(read(configPath(c)), theirs, 'the save wrote over the other program');
        assert.ok(((await editor.property('value')) ?? '').includes('"timeout": 7000'), 'the typed change was dropped');
        await inView(app, `//*[@data-testid='raw-config-conflict']`);
        await screenshot(app, path.join(shots, 'user-files-two-writers.png'));
        // Loading the file shows what the other program wrote; nothing is written.
        await app.click('放弃我的更改，载入文件当前内容');
        await app.waitFor(async () => ((await editor.property('value')) ?? '').includes('"MODE": "theirs"'), { what: 'the file as the other program left it' });
        assert.equal(read(configPath(c)), theirs);
        c.config = theirs;
      },
      120_000,
    ),
  );

  it(
    ...step(
      'a workspace file broken by hand is shown as unreadable, with no switch to flip, and read again once mended',
      async (c) => {
        const { app } = c;
        const good = read(tarnwellPath(c));
        fs.writeFileSync(tarnwellPath(c), good.replace('"version": 1,', '"version": 1,,'));
        const broken = read(tarnwellPath(c));
        // The card reads the file whenever it opens.
        const tab = (label) => app.element(`//*[@role='tab'][normalize-space(.)=${lit(label)}]`);
        await (await tab('运行时')).click();
        const row = `//*[@data-testid='auto-reload-row']`;
        await app.element(`${row}//*[normalize-space(.)='无法读取']`, { timeoutMs: 60_000 });
        const text = await (await app.element(row)).text();
        assert.ok(!text.includes('已开启') && !text.includes('已关闭'), text);
        assert.match(text, /Failed to parse .*tarnwell\.json: 第 3 行第 16 列读取键时出现语法错误/);
        assert.equal(await (await app.element(`${row}//button`)).enabled(), false);
        await inView(app, row);
        await screenshot(app, path.join(shots, 'user-files-unreadable.png'));
        assert.equal(read(tarnwellPath(c)), broken);
        fs.writeFileSync(tarnwellPath(c), good);
        await (await tab('配置')).click();
        await (await tab('运行时')).click();
        await app.element(`${row}//*[normalize-space(.)='已关闭']`, { timeoutMs: 60_000 });
      },
      180_000,
    ),
  );

  it(
    ...step(
      'a valid file nested 40,000 levels deep is named as too deep in the raw editor',
      async (c) => {
        const { app } = c;
        const depth = 40_000;
        // With its schema named, OpenCode leaves the file as it is when it reads it.
        const opening = '{"$schema": "https://opencode.ai/config.json", "x-deep": ';
        fs.writeFileSync(configPath(c), `${opening}${'['.repeat(depth - 1)}${']'.repeat(depth - 1)}}\n`);
        // The section reads the file anew when it opens.
        await (await app.element(`//*[@role='tab'][normalize-space(.)='运行时']`)).click();
        await (await app.element(`//*[@role='tab'][normalize-space(.)='配置']`)).click();
        const problem = await app.element(`//*[@data-testid='raw-config-problem']`, { timeoutMs: 60_000 });
        // The bracket that opens level 513, counted from 1.
        const column = opening.length + 512;
        assert.equal(await problem.text(), `配置的嵌套超过 512 层（第 1 行第 ${column} 列），无法在这里读取或保存；请先在文件中减少嵌套。`);
        await inView(app, `//*[@data-testid='raw-config-problem']`);
        await screenshot(app, path.join(shots, 'user-files-deep.png'));
      },
      120_000,
    ),
  );
});
