// Sharing and archives in the real desktop window, through the share dialog
// of the sidebar: publishing the workspace's configuration waits for the
// sensitive-data decision; the configuration archive is exported through the
// native save dialog and imported through the open and folder dialogs (both
// answered by the stand-in portal) as a new workspace, which asks before it
// runs the MCP command it brings, then opens and chats.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';
import { keepScreenshot, lit } from './support/app.mjs';
import { waitEngineReloaded } from './support/extension-steps.mjs';
import { portalBinary, startPortal } from './support/portal.mjs';
import { engineClient, routeSessionId, waitIdle } from './support/road.mjs';
import { send, workspaceStep } from './support/steps.mjs';
import { desktopSuite } from './support/suite.mjs';
import { Keys } from './support/webdriver.mjs';

const dialog = `//*[@data-testid='workspace-share-dialog']`;
const panelButton = (name) => `${dialog}//button[normalize-space(.)=${lit(name)}]`;

// The entry names of a ZIP archive, from its central directory.
function zipNames(bytes) {
  const names = [];
  for (let i = bytes.indexOf(Buffer.from('PK\x01\x02', 'latin1')); i >= 0 && i + 46 <= bytes.length; i = bytes.indexOf(Buffer.from('PK\x01\x02', 'latin1'), i + 46)) {
    const length = bytes.readUInt16LE(i + 28);
    names.push(bytes.subarray(i + 46, i + 46 + length).toString('utf8'));
  }
  return names.sort();
}

async function openShareDialog(app, workspaceId) {
  // The row's menu button shows on hover or focus: focused, then opened from the keyboard.
  await app.run(`document.querySelector('[data-workspace-id="' + arguments[0] + '"] [aria-label="工作区操作"]').focus(); return true`, [workspaceId]);
  await app.key(Keys.Enter);
  await (await app.element(`//*[@role='menuitem'][normalize-space(.)='共享工作区']`)).click();
  await app.element(`${dialog}//*[@data-testid='workspace-share-panel']`, { timeoutMs: 60_000 });
}

// Every button of the dialog, scrolled into view inside it, is the element
// under its own centre and inside the window, at the default and the minimum
// size; screenshots of both sizes, light and dark.
async function assertDialogFits(app) {
  // One close button, and no raw file input in sight.
  assert.equal(await app.run(`return document.querySelectorAll('[data-testid="workspace-share-dialog"] button[aria-label*="关闭"]').length`), 1);
  assert.equal(await app.run(`return [...document.querySelectorAll('[data-testid="workspace-share-dialog"] input[type="file"]')].filter((i) => i.offsetParent !== null).length`), 0);
  for (const [width, height] of [[1180, 820], [720, 480]]) {
    await app.session.call('POST', '/window/rect', { width, height });
    await app.waitFor(() => app.run('return window.innerWidth <= arguments[0] && window.innerHeight <= arguments[1]', [width, height]), { what: `the window at ${width}×${height}` });
    const unreachable = await app.run(
      `const box = document.querySelector('[data-testid="workspace-share-dialog"]');
       const out = [];
       const d = box.getBoundingClientRect();
       if (d.top < 0 || d.bottom > innerHeight || d.left < 0 || d.right > innerWidth) out.push('dialog ' + JSON.stringify(d));
       for (const b of box.querySelectorAll('button')) {
         b.scrollIntoView({ block: 'nearest' });
         const r = b.getBoundingClientRect();
         const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         // a disabled button lets the pointer through: only its place is checked
         if (r.top < 0 || r.bottom > innerHeight || (!b.disabled && (!hit || !b.contains(hit)))) out.push(b.textContent.trim() || b.getAttribute('aria-label'));
       }
       box.querySelector('[data-testid="workspace-share-scroll"]').scrollTop = 0;
       return out;`,
    );
    assert.deepEqual(unreachable, [], `at ${width}×${height}`);
    for (const theme of ['light', 'dark']) {
      await app.run("document.documentElement.classList.toggle('dark', arguments[0] === 'dark'); return true", [theme]);
      await keepScreenshot(app, `share-dialog-${width}x${height}-${theme}`);
    }
    await app.run("document.documentElement.classList.remove('dark'); return true");
  }
  await app.session.call('POST', '/window/rect', { width: 1180, height: 820 });
  await app.waitFor(() => app.run('return window.innerWidth > 1000'), { what: 'the window back at its default size' });
}

// The open and save dialogs are answered by the stand-in portal.
const withPortal = {
  skip: fs.existsSync(portalBinary()) ? null : `no ${portalBinary()} (build the corvina_fake_portal target)`,
  beforeLaunch: async (ctx) => {
    ctx.portal = await startPortal(ctx.world);
    return { env: ctx.portal.env };
  },
  afterAll: (ctx) => ctx.portal?.stop(),
};

desktopSuite('share dialog and workspace archives in the desktop window', withPortal, (step) => {
  it(
    ...step(
      'creates a local workspace that connects in the direct runtime',
      async (c) => {
        await workspaceStep(c, { runtime: 'direct' });
        // What the archive carries, and what it leaves out.
        const folder = c.workspace.folder;
        const before = (await c.app.invoke('engine_info', {})).ok;
        fs.mkdirSync(path.join(folder, '.opencode/skills/review'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/skills/review/SKILL.md'), '---\nname: review\ndescription: Reviews.\n---\n\nReview carefully.\n');
        fs.writeFileSync(path.join(folder, '.env'), 'SECRET=do-not-export\n');
        const config = JSON.parse(fs.readFileSync(path.join(folder, 'opencode.json'), 'utf8'));
        config.mcp = { probe: { type: 'local', command: ['true', '--probe'], enabled: false } };
        fs.writeFileSync(path.join(folder, 'opencode.json'), `${JSON.stringify(config, null, 2)}\n`);
        // The skill and the configuration reload the engine: the dialog's
        // actions wait for the new one.
        await waitEngineReloaded(c.app, before);
      },
      240_000,
    ),
  );

  it(
    ...step('publishing the configuration waits for the sensitive-data decision (every button of the dialog within reach at the default and the minimum size), then leaves the secret out', async (c) => {
      const { app, world } = c;
      await openShareDialog(app, c.workspace.id);
      await app.element(`${dialog}//*[contains(., '已可进行远程访问、Bundle 发布和导出操作。')]`);
      await (await app.element(panelButton('发布工作区配置'))).click();
      const warnings = await app.element(`${dialog}//*[@data-testid='export-warnings']`, { timeoutMs: 30_000 });
      assert.match(await warnings.text(), /opencode\.provider\.fake\.options\.apiKey/);
      // The tallest the dialog gets: every button still within reach.
      await assertDialogFits(app);
      await app.element(`${dialog}//*[normalize-space(.)='敏感配置 待确认']`);
      assert.equal(await (await app.element(panelButton('发布工作区配置'))).enabled(), false, 'publishing before the decision');
      await (await app.element(panelButton('排除敏感配置'))).click();
      await app.element(`${dialog}//*[normalize-space(.)='敏感配置 exclude']`);
      await app.waitFor(async () => (await app.element(panelButton('发布工作区配置'))).enabled(), { what: 'publishing enabled by the decision' });
      await (await app.element(panelButton('发布工作区配置'))).click();
      await app.element(panelButton('打开工作区配置链接'), { timeoutMs: 30_000 });
      // The server kept the bundle it published; the secret is not in it.
      const stores = fs.readdirSync(world.root, { recursive: true }).filter((f) => /(^|\/)bundles\/[0-9a-f]{24}\.json$/.test(f));
      assert.equal(stores.length, 1, `one published bundle: ${stores}`);
      const bundle = JSON.parse(fs.readFileSync(path.join(world.root, stores[0]), 'utf8'));
      assert.equal(bundle.type, 'workspace-profile');
      assert.equal(bundle.workspace.opencode.provider.fake.options.apiKey, undefined, 'the excluded secret was published');
      assert.ok(bundle.workspace.skills.some((s) => s.name === 'review'));
    }),
  );

  it(
    ...step('exports the archive through the save dialog, without the credentials file', async (c) => {
      const { app, portal, world } = c;
      const out = path.join(world.home, 'exports', 'project.tarnwell-workspace');
      fs.mkdirSync(path.dirname(out), { recursive: true });
      portal.answer([out]);
      await (await app.element(panelButton('导出原生工作区归档'))).click();
      await app.waitForText(` to ${out}.`, { timeoutMs: 60_000 });
      const [save] = (await portal.calls()).filter((call) => call.method === 'SaveFile');
      assert.equal(save.title, 'Export workspace archive');
      assert.match(save.options, /'current_name': <'project\.tarnwell-workspace'>/);
      const names = zipNames(fs.readFileSync(out));
      assert.ok(names.some((n) => n.endsWith('.opencode/skills/review/SKILL.md')), `the skill is in the archive: ${names}`);
      assert.ok(names.some((n) => n.endsWith('opencode.json')), `the configuration is in the archive: ${names}`);
      assert.ok(!names.some((n) => n.endsWith('.env')), `the credentials file went into the archive: ${names}`);
      c.archive = out;
    }),
  );

  it(
    ...step(
      'imports the archive as a new workspace that asks before its MCP command runs, then opens and chats',
      async (c) => {
        const { app, portal, world } = c;
        const target = path.join(world.home, 'imported');
        portal.answer([c.archive]);
        portal.answer([target]);
        await (await app.element(panelButton('导入原生工作区归档'))).click();
        const consent = await app.element(`//*[@data-testid='runnable-consent']`, { timeoutMs: 60_000 });
        assert.match(await consent.text(), /MCP probe: true --probe/);
        await keepScreenshot(app, 'import-consent');
        const chooser = (await portal.calls()).slice(-2);
        assert.deepEqual(chooser.map((call) => [call.method, call.title]), [['OpenFile', 'Import worker config'], ['OpenFile', 'Choose a worker folder']]);
        assert.ok(fs.existsSync(path.join(target, '.opencode/skills/review/SKILL.md')), 'the archive was unpacked into the folder');
        assert.equal(fs.existsSync(path.join(target, '.env')), false);
        await (await app.element(`//*[@data-testid='runnable-consent']//button[normalize-space(.)='信任并启动']`)).click();
        const imported = await app.waitFor(
          async () => {
            const list = (await app.invoke('workspace_bootstrap', {})).ok;
            return list?.workspaces.find((w) => w.path === target && w.id === list.selectedId) ?? null;
          },
          { what: 'the imported workspace listed and selected', timeoutMs: 60_000 },
        );
        await app.element(`//*[@data-workspace-id=${lit(imported.id)}][@data-selected]`, { timeoutMs: 60_000 });
        await app.waitFor(
          async () => {
            const info = (await app.invoke('engine_info', {})).ok;
            return info?.running && info.projectDir === target;
          },
          { what: 'the engine running in the imported folder', timeoutMs: 120_000 },
        );
        await app.waitFor(() => app.run("return location.pathname.startsWith('/session')"), { what: 'the session route' });
        if (await app.exists(dialog)) await (await app.button('关闭工作区共享')).click();
        await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 90_000 });
        await keepScreenshot(app, 'import-opened');
        const oc = await engineClient(app, target);
        await send(app, '[scenario:plain] hello from the imported workspace');
        // The new engine's first session for the folder can take long on a busy machine.
        const sessionId = await app.waitFor(() => routeSessionId(app), { what: 'the route naming a session', timeoutMs: 180_000 });
        await app.waitForText(PLAIN_TEXT, { timeoutMs: 180_000 });
        await waitIdle(app, oc, sessionId);
      },
      600_000,
    ),
  );
});
