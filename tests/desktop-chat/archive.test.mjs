// Sharing and archives in the real desktop window, through the share dialog
// of the sidebar: publishing the workspace's configuration waits for the
// sensitive-data decision; the configuration archive is exported through the
// native save dialog and imported through the open and folder dialogs (both
// answered by the stand-in portal) as a new workspace, which asks before it
// runs the MCP command it brings, then opens and chats. An archive whose
// command sits in .opencode/opencode.json waits for trust: declined, neither
// a new session nor a restart runs it, and "信任并启动" does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { it } from 'node:test';
import { REPO_ROOT } from '../fake-model/opencode-harness.mjs';
import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';
import { keepScreenshot, lit } from './support/app.mjs';
import { waitEngineReloaded } from './support/extension-steps.mjs';
import { portalBinary, startPortal } from './support/portal.mjs';
import { engineClient, routeSessionId, waitIdle } from './support/road.mjs';
import { send, workspaceStep } from './support/steps.mjs';
import { desktopSuite } from './support/suite.mjs';
import { Keys } from './support/webdriver.mjs';

const dialog = `//*[@data-testid='workspace-share-dialog']`;
// Files under .opencode that never leave the machine.
const secretFiles = ['.env', '.env.local', 'credentials.json', 'tls/server.pem', 'deploy.key', 'id_rsa', '.npmrc', 'prod.env'];
// A button of the panel, found once the panel takes actions again: while the
// engine reloads (a file the test wrote can start one late) it stays in sight
// but inert. As a person would, the step presses it once the panel has kept
// still (data-layout-still): content that moves under a resting pointer hands
// the press to whatever arrives there.
const panelButton = (name) =>
  `${dialog}//button[normalize-space(.)=${lit(name)}][not(ancestor::*[@aria-busy='true'])][ancestor::*[@data-testid='workspace-share-panel'][@data-layout-still]]`;
// The same button once it takes presses: an archive operation still running disables it.
const pressable = (name) => `${panelButton(name)}[not(@disabled)]`;

// Presses a button of the panel as a person does: brought into sight first
// (the scroll moves the panel, and its include buttons wait for it to keep
// still), then pressed once the panel has kept still and the button takes presses.
async function press(app, name, wait = {}) {
  const button = await app.element(panelButton(name), wait);
  // Two frames after the scroll its event has been handled.
  await app.runAsync(
    `const done = arguments[arguments.length - 1];
     arguments[0].scrollIntoView({ block: 'center' });
     requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
    [button.ref],
  );
  await (await app.element(pressable(name), wait)).click();
}

// The entry names of a ZIP archive, from its central directory.
function zipNames(bytes) {
  const names = [];
  for (let i = bytes.indexOf(Buffer.from('PK\x01\x02', 'latin1')); i >= 0 && i + 46 <= bytes.length; i = bytes.indexOf(Buffer.from('PK\x01\x02', 'latin1'), i + 46)) {
    const length = bytes.readUInt16LE(i + 28);
    names.push(bytes.subarray(i + 46, i + 46 + length).toString('utf8'));
  }
  return names.sort();
}

// The text of one entry of a ZIP archive (stored or deflated), from its central directory.
function zipEntryText(bytes, name) {
  const marker = Buffer.from('PK\x01\x02', 'latin1');
  for (let i = bytes.indexOf(marker); i >= 0 && i + 46 <= bytes.length; i = bytes.indexOf(marker, i + 46)) {
    const length = bytes.readUInt16LE(i + 28);
    if (bytes.subarray(i + 46, i + 46 + length).toString('utf8') !== name) continue;
    const method = bytes.readUInt16LE(i + 10);
    const size = bytes.readUInt32LE(i + 20);
    const local = bytes.readUInt32LE(i + 42);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + size);
    return (method === 8 ? zlib.inflateRawSync(data) : data).toString('utf8');
  }
  return null;
}

// With `signal` (the step's own time limit) the waits for the workspace's
// engine last until it ends the step: a first start can take minutes on a busy machine.
async function openShareDialog(app, workspaceId, { signal = null } = {}) {
  const engineWait = signal ? { signal } : { timeoutMs: 120_000 };
  // The row's menu button shows on hover or focus: focused, then opened from the keyboard.
  await app.run(`document.querySelector('[data-workspace-id="' + arguments[0] + '"] [aria-label="工作区操作"]').focus(); return true`, [workspaceId]);
  await app.key(Keys.Enter);
  await (await app.element(`//*[@role='menuitem'][normalize-space(.)='共享工作区']`)).click();
  // Opening it for a workspace other than the open one starts that
  // workspace's engine first, which may take as long as any activation.
  await app.element(`${dialog}//*[@data-testid='workspace-share-panel']`, engineWait);
  // The panel takes actions once the engine's reload is over (it is inert
  // while one runs) and it is bound to the running engine's workspace scope,
  // which a new engine's address asks again.
  // It is bound to the scope of this workspace, not still to the one that
  // was open when the dialog was asked for.
  await app.element(`//*[@data-workspace-id=${lit(workspaceId)}][@data-selected]`, engineWait);
  await app.waitFor(
    () =>
      app.run(
        `const box = document.querySelector('[data-testid="workspace-share-dialog"]');
         const snapshot = [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === '导出工作区快照');
         return !box.querySelector('[data-testid="share-reloading"]') && !box.querySelector('[inert]') && !!snapshot && !snapshot.disabled
           && box.textContent.includes(' · ' + arguments[0]);`,
        [workspaceId],
      ),
    { what: 'the share panel bound to the running engine', ...engineWait },
  );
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
      async (c, t) => {
        await workspaceStep(c, { runtime: 'direct', signal: t.signal });
        // What the archive carries, and what it leaves out.
        const folder = c.workspace.folder;
        const before = (await c.app.invoke('engine_info', {})).ok;
        fs.mkdirSync(path.join(folder, '.opencode/skills/review'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/skills/review/SKILL.md'), '---\nname: review\ndescription: Reviews.\n---\n\nReview carefully.\n');
        fs.writeFileSync(path.join(folder, '.env'), 'SECRET=do-not-export\n');
        // Secret files beside the configuration, and installed packages.
        for (const name of secretFiles) {
          fs.mkdirSync(path.dirname(path.join(folder, '.opencode', name)), { recursive: true });
          fs.writeFileSync(path.join(folder, '.opencode', name), `SECRET-${name}\n`);
        }
        fs.writeFileSync(path.join(folder, '.opencode/id_rsa.pub'), 'ssh-ed25519 AAAA public\n');
        fs.mkdirSync(path.join(folder, '.opencode/node_modules/pkg'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/node_modules/pkg/index.js'), 'module.exports = 1;\n');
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
      assert.match(await warnings.text(), /opencode\.json\.provider\.fake\.options\.apiKey/);
      // The tallest the dialog gets: every button still within reach.
      await assertDialogFits(app);
      await app.element(`${dialog}//*[normalize-space(.)='敏感配置 待确认']`);
      assert.equal(await (await app.element(panelButton('发布工作区配置'))).enabled(), false, 'publishing before the decision');
      await (await app.element(panelButton('排除敏感配置'))).click();
      await app.element(`${dialog}//*[normalize-space(.)='敏感配置 排除']`);
      await app.waitFor(async () => (await app.element(panelButton('发布工作区配置'))).enabled(), { what: 'publishing enabled by the decision' });
      // The preview shows what the template will carry, without the secret files.
      const preview = await app.element(`${dialog}//*[@data-testid='template-preview']//*[@data-template-row='配置文件']`, { timeoutMs: 30_000 });
      const previewText = await preview.text();
      assert.match(previewText, /opencode\.json/);
      assert.match(previewText, /id_rsa\.pub/);
      for (const name of secretFiles) assert.ok(!previewText.split(/\s+/).includes(path.basename(name)), `the preview lists ${name}: ${previewText}`);
      await (await app.element(panelButton('发布工作区配置'))).click();
      await app.element(panelButton('打开工作区配置链接'), { timeoutMs: 30_000 });
      // The link is shown as text, and what it serves without sign-in holds no secret.
      const link = (await (await app.element(`${dialog}//*[@data-testid='published-profile-url']`)).text()).trim();
      assert.match(link, /^http:\/\/.+\/b\/[0-9a-f]{24}$/);
      const served = await fetch(`${link}/data`);
      assert.equal(served.status, 200);
      const servedText = await served.text();
      assert.ok(!servedText.includes('SECRET'), `the published link serves a secret: ${servedText.slice(0, 400)}`);
      assert.ok(!servedText.includes('authorizedRoots'), 'the published link names local folders');
      await keepScreenshot(app, 'published-link');
      // The server kept the bundle it published; the secret is not in it.
      const stores = fs.readdirSync(world.root, { recursive: true }).filter((f) => /(^|\/)bundles\/[0-9a-f]{24}\.json$/.test(f));
      assert.equal(stores.length, 1, `one published bundle: ${stores}`);
      const bundle = JSON.parse(fs.readFileSync(path.join(world.root, stores[0]), 'utf8'));
      assert.equal(bundle.type, 'workspace-profile');
      assert.equal(bundle.workspace.opencode.provider.fake.options.apiKey, '[REDACTED]', 'the excluded secret was published');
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
      await app.waitForText(`已保存到 ${out}`, { timeoutMs: 60_000 });
      await app.waitForText('已导出');
      await app.button('在文件夹中显示');
      const [save] = (await portal.calls()).filter((call) => call.method === 'SaveFile');
      assert.equal(save.title, '导出工作区归档');
      assert.match(save.options, /'current_name': <'project\.tarnwell-workspace'>/);
      const names = zipNames(fs.readFileSync(out));
      assert.ok(names.some((n) => n.endsWith('.opencode/skills/review/SKILL.md')), `the skill is in the archive: ${names}`);
      assert.ok(names.some((n) => n.endsWith('opencode.json')), `the configuration is in the archive: ${names}`);
      assert.ok(!names.some((n) => n.endsWith('.env')), `the credentials file went into the archive: ${names}`);
      for (const name of secretFiles) assert.ok(!names.includes(`.opencode/${name}`), `${name} went into the archive: ${names}`);
      assert.ok(names.includes('.opencode/id_rsa.pub'), `the public key is in the archive: ${names}`);
      assert.ok(!names.some((n) => n.includes('node_modules')), `installed packages went into the archive: ${names}`);
      // The decision taken for publishing holds for the archive: the provider's key is left out.
      const stored = zipEntryText(fs.readFileSync(out), 'opencode.json');
      assert.ok(stored?.includes('"fake"'), `the configuration is stored: ${stored}`);
      assert.ok(stored.includes('"apiKey": "[REDACTED]"') && !stored.includes('"apiKey": "x"'), `the excluded key went into the archive: ${stored}`);
      c.archive = out;
    }),
  );

  it(
    ...step(
      'a canary project: the preview warns of every secret text, and neither the published link nor the archive carries one the user did not include, a folder of this machine, or a command out of shape',
      async (c, t) => {
        const { app, portal, world } = c;
        const folder = c.workspace.folder;
        const before = (await app.invoke('engine_info', {})).ok;
        const github = 'ghp_0123456789abcdefghijABCDEFGHIJklmnop';
        const stripe = 'sk_live_51HxExampleExampleExample12345';
        // Secret files the rule used to let through, each holding a canary of its own.
        const planted = ['secrets.yaml', 'prod.tfvars', 'terraform.tfstate', 'wp-config.php', '.bash_history', '.env~', '.npmrc.bak', 'credentials.json.bak', 'server.key.orig', '.env '];
        for (const name of planted) fs.writeFileSync(path.join(folder, '.opencode', name), `CANARY-${name.trim()}\n`);
        fs.mkdirSync(path.join(folder, '.opencode/notes'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/notes/app.json'), '{ "user": "app", "password": "CANARY-password" }\n');
        fs.writeFileSync(path.join(folder, '.opencode/notes/hook.md'), 'https://hooks.slack.com/services/T0123ABCD/B0123ABCD/CANARYwebhook0123456789\n');
        fs.mkdirSync(path.join(folder, '.opencode/skills/deploy'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/skills/deploy/SKILL.md'), `---\nname: deploy\ndescription: Deploys.\n---\n\nPush with ${github}\n`);
        fs.mkdirSync(path.join(folder, '.opencode/commands'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/commands/release.md'), `---\ndescription: Releases.\n---\nPay with ${stripe}\n`);
        // Secrets the rule used to miss: names that only look harmless, a password written as a number,
        // passwords in commands and scripts and given in sentences, a token in a nested repository.
        const lookAlike = ['.e\u200Dnv', '\u0441redentials.json'];
        for (const name of lookAlike) fs.writeFileSync(path.join(folder, '.opencode', name), `CANARY-lookalike\n`);
        fs.writeFileSync(path.join(folder, '.opencode/notes/pin.json'), '{ "user": "app", "password": 987654321987 }\n');
        fs.writeFileSync(path.join(folder, '.opencode/commands/deploy.md'), '---\ndescription: Deploys.\n---\ncurl -u deploy:CANARY-curl https://ci.example.com\n');
        fs.mkdirSync(path.join(folder, '.opencode/command'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/command/dump.md'), '---\ndescription: Dumps.\n---\nmysqldump -uroot -pCANARY-dump app\n');
        fs.mkdirSync(path.join(folder, '.opencode/agents'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/agents/staging.md'), '---\ndescription: Staging.\n---\nThe staging database password is CANARY-agent-en.\n');
        fs.writeFileSync(path.join(folder, '.opencode/agents/zh.md'), '---\ndescription: Staging zh.\n---\n数据库密码是 CANARY-agent-zh\n');
        fs.mkdirSync(path.join(folder, '.opencode/skills/vpn'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/skills/vpn/SKILL.md'), '---\nname: vpn\ndescription: VPN.\n---\n\nThe VPN password is CANARY-vpn\n');
        fs.writeFileSync(path.join(folder, '.opencode/skills/vpn/connect.sh'), 'export PGPASSWORD=CANARY-script\npsql -h db\n');
        fs.mkdirSync(path.join(folder, '.opencode/mirror/.git'), { recursive: true });
        fs.writeFileSync(path.join(folder, '.opencode/mirror/.git/config'), '[remote "origin"]\n\turl = https://CANARY-git@github.com/x/y\n');
        const newlyWithheld = [...lookAlike, 'notes/pin.json', 'commands/deploy.md', 'agents/staging.md', 'agents/zh.md', 'skills/vpn/SKILL.md'];
        // Paths of this machine outside the workspace.
        const tool = path.join(world.home, 'bin', 'tool');
        const rules = path.join(world.home, 'notes', 'rules.md');
        // A plugin of this machine outside the workspace, and the shipped scheduler named by its folder.
        const mine = path.join(world.home, 'plugins', 'mine.js');
        fs.mkdirSync(path.dirname(mine), { recursive: true });
        fs.writeFileSync(mine, 'export const Mine = async () => ({});\n');
        const shipped = `file://${path.join(REPO_ROOT, process.env.BUILD_DIR ?? 'build', 'sidecars/plugins/tidewatch')}`;
        const config = JSON.parse(fs.readFileSync(path.join(folder, 'opencode.json'), 'utf8'));
        config.plugin = [shipped, `file://${mine}`];
        config.mcp = {
          ...config.mcp,
          runner: { type: 'local', command: ['sh', '-c', 'API_TOKEN=CANARY-runner ./run'], enabled: false },
          docker: { type: 'local', command: ['docker', 'run', '-e', 'TOKEN=CANARY-docker', 'img'], enabled: false },
          remote: { type: 'local', command: ['npx', 'mcp-remote', 'https://x.invalid/sse', '--header', 'Authorization: Bearer CANARY-bearer'], enabled: false },
          db: { type: 'local', command: ['mcp-postgres', 'postgres://app:CANARY-db@db:5432/app'], enabled: false },
          pg: { type: 'local', command: ['sh', '-c', 'mysql -uroot -pCANARY-mysql && sshpass -p CANARY-sshpass ssh h'], environment: { PGPASSWORD: 'CANARY-mcpenv', PGUSER: '{env:PGUSER}' }, enabled: false },
          tool: { type: 'local', command: [tool, '--stdio'], enabled: false },
        };
        config.command = { ship: { description: 'Ships.', template: 'curl -u ci:CANARY-template https://ci.example.com' } };
        config.instructions = [rules];
        // The dialog is opened afresh once the engine has reloaded with this configuration.
        await (await app.button('关闭工作区共享')).click();
        fs.writeFileSync(path.join(folder, 'opencode.json'), `${JSON.stringify(config, null, 2)}\n`);
        await waitEngineReloaded(app, before);
        // Every wait below depends on the engine and the Tarnwell server of a busy machine: each lasts the step.
        const stepWait = { signal: t.signal };
        await openShareDialog(app, c.workspace.id, stepWait);
        const preview = `${dialog}//*[@data-testid='template-preview']`;
        const withheld = (file) => `${preview}//*[@data-withheld-file=${lit(file)}]`;
        for (const name of [...planted, 'notes/app.json', 'notes/hook.md', 'skills/deploy/SKILL.md', 'commands/release.md', ...newlyWithheld])
          await app.element(withheld(`.opencode/${name}`), stepWait);
        // Names as they are: the trailing space shows, so do the joiner and the Cyrillic letter.
        assert.equal((await (await app.element(`${withheld('.opencode/.env ')}/span`)).text()).trim(), '".opencode/.env "');
        assert.equal((await (await app.element(`${withheld('.opencode/.e\u200Dnv')}/span`)).text()).trim(), '".opencode/.e\\u200dnv"');
        assert.equal((await (await app.element(`${withheld('.opencode/\u0441redentials.json')}/span`)).text()).trim(), '".opencode/\\u0441redentials.json"');
        // The paths of this machine are named as such, with the top file they stand in.
        const notCarried = await (await app.element(`${dialog}//*[@data-testid='not-carried']`)).text();
        for (const item of [`opencode.json.instructions.0 ${rules}`, `opencode.json.mcp.tool.command.0 ${tool}`]) assert.ok(notCarried.includes(item), `${item} not named: ${notCarried}`);
        assert.match(await (await app.element(`${dialog}//*[@data-testid='held-skills']`)).text(), /deploy/);
        assert.match(await (await app.element(`${dialog}//*[@data-testid='not-carried']`)).text(), /mine\.js/);
        const carried = await (await app.element(`${preview}//*[@data-template-row='配置文件']`)).text();
        for (const name of planted) assert.ok(!carried.includes(name.trim()), `${name} listed as carried: ${carried}`);
        assert.doesNotMatch(await (await app.element(`${preview}//*[@data-template-row='技能']`)).text(), /deploy/);
        await app.run(`document.querySelector('[data-testid="not-carried"]').scrollIntoView({ block: 'center' }); return true`);
        await keepScreenshot(app, 'canary-preview');

        // One file and one value included by themselves; the decision taken; published.
        await press(app, '仍然包含 .opencode/secrets.yaml', stepWait);
        await app.element(`${preview}//*[@data-included-file='.opencode/secrets.yaml']`, stepWait);
        assert.doesNotMatch(await (await app.element(`${preview}//*[@data-testid='redacted-values']`)).text(), /CANARY/, 'the preview never shows a value');
        await press(app, '仍然包含 opencode.json.mcp.pg.environment.PGPASSWORD', stepWait);
        await app.element(`${preview}//*[@data-included-value='opencode.json.mcp.pg.environment.PGPASSWORD']`, stepWait);
        await (await app.element(panelButton('发布工作区配置'))).click();
        await app.element(`${dialog}//*[@data-testid='export-warnings']`, stepWait);
        const warned = await (await app.element(`${dialog}//*[@data-testid='export-warnings']`)).text();
        for (const id of [
          'opencode.json.mcp.runner.command API_TOKEN',
          'opencode.json.mcp.docker.command TOKEN',
          'opencode.json.mcp.remote.command Authorization',
          'opencode.json.mcp.db.command 密码',
          'opencode.json.mcp.pg.command mysql -p',
          'opencode.json.mcp.pg.command sshpass -p',
          'opencode.json.mcp.pg.environment.PGPASSWORD',
          'opencode.json.command.ship.template -u',
        ])
          assert.ok(warned.includes(id), `${id} not warned of: ${warned}`);
        await app.run(`document.querySelector('[data-testid="export-warnings"]').scrollIntoView({ block: 'center' }); return true`);
        await keepScreenshot(app, 'canary-warnings');
        await (await app.element(panelButton('排除敏感配置'), stepWait)).click();
        await app.waitFor(async () => (await app.element(panelButton('发布工作区配置'))).enabled(), { what: 'publishing enabled by the decision', ...stepWait });
        const previous = await app.exists(`${dialog}//*[@data-testid='published-profile-url']`) ? (await (await app.element(`${dialog}//*[@data-testid='published-profile-url']`)).text()).trim() : '';
        await (await app.element(panelButton('发布工作区配置'))).click();
        const link = await app.waitFor(
          async () => {
            if (!(await app.exists(`${dialog}//*[@data-testid='published-profile-url']`))) return null;
            const text = (await (await app.element(`${dialog}//*[@data-testid='published-profile-url']`)).text()).trim();
            return text && text !== previous ? text : null;
          },
          { what: 'the new published link', ...stepWait },
        );
        const served = await (await fetch(`${link}/data`)).text();
        assert.ok(served.includes('CANARY-secrets.yaml'), 'the file included by itself travels');
        const leaks = (text, included = []) => [...new Set(text.match(/CANARY-[A-Za-z.~_-]+/g) ?? [])].filter((c) => c !== 'CANARY-secrets.yaml' && !included.includes(c));
        for (const text of [served]) {
          assert.deepEqual(leaks(text, ['CANARY-mcpenv']), [], 'canaries in the published link');
          for (const leak of [github, stripe, 'CANARYwebhook', '987654321987', world.home, 'file://']) assert.ok(!text.includes(leak), `${leak} in the published link`);
        }
        const bundle = JSON.parse(served);
        const mcp = bundle.workspace.opencode.mcp;
        assert.deepEqual(mcp.runner.command, ['sh', '-c', 'API_TOKEN=[REDACTED] ./run']);
        assert.deepEqual(mcp.docker.command, ['docker', 'run', '-e', 'TOKEN=[REDACTED]', 'img']);
        assert.deepEqual(mcp.remote.command, ['npx', 'mcp-remote', 'https://x.invalid/sse', '--header', 'Authorization: Bearer [REDACTED]']);
        assert.deepEqual(mcp.db.command, ['mcp-postgres', 'postgres://app:[REDACTED]@db:5432/app']);
        // Every carried command keeps its shape.
        const shaped = (opencode, password = '[REDACTED]') => {
          assert.deepEqual(opencode.mcp.pg.command, ['sh', '-c', 'mysql -uroot -p[REDACTED] && sshpass -p [REDACTED] ssh h']);
          assert.deepEqual(opencode.mcp.pg.environment, { PGPASSWORD: password, PGUSER: '{env:PGUSER}' });
          assert.deepEqual(opencode.mcp.tool.command, ['[LOCAL-PATH]', '--stdio']);
          assert.equal(opencode.command.ship.template, 'curl -u ci:[REDACTED] https://ci.example.com');
          assert.deepEqual(opencode.instructions, ['[LOCAL-PATH]']);
        };
        // The value included by itself goes as written; the one beside it in the same command line does not.
        shaped(bundle.workspace.opencode, 'CANARY-mcpenv');
        assert.deepEqual(bundle.workspace.opencode.plugin, ['tidewatch']);
        await keepScreenshot(app, 'canary-published');

        // The archive, with the same choices.
        const out = path.join(world.home, 'exports', 'canary.tarnwell-workspace');
        portal.answer([out]);
        await (await app.element(panelButton('导出原生工作区归档'))).click();
        await app.waitForText(`已保存到 ${out}`, stepWait);
        await app.waitForText('以下插件是本机文件，不在工作区归档中，没有放入', stepWait);
        // The archive has no include of single values: it replaces them all and names each.
        await app.waitFor(
          () =>
            app.run(
              `return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('以下可能是密钥的配置值没有放入归档，已替换为 [REDACTED]：') && t.textContent.includes('opencode.mcp.pg.environment.PGPASSWORD'))`,
            ),
          { what: 'the notice naming the values the archive replaced', ...stepWait },
        );
        await keepScreenshot(app, 'canary-archive-exported');
        const bytes = fs.readFileSync(out);
        const names = zipNames(bytes);
        assert.ok(names.includes('.opencode/secrets.yaml'), `the included file: ${names}`);
        for (const name of planted.filter((n) => n !== 'secrets.yaml')) assert.ok(!names.includes(`.opencode/${name}`), `${name} in the archive`);
        const texts = names.map((name) => zipEntryText(bytes, name) ?? '').join('\n');
        assert.deepEqual(leaks(texts), [], 'canaries in the archive');
        for (const leak of [github, stripe, 'CANARYwebhook', '987654321987', world.home, 'file://']) assert.ok(!texts.includes(leak), `${leak} in the archive`);
        for (const name of ['.opencode/command/dump.md', '.opencode/skills/vpn/connect.sh', ...newlyWithheld.map((n) => `.opencode/${n}`)])
          assert.ok(!names.includes(name), `${name} in the archive`);
        assert.ok(!names.some((n) => n.includes('/.git/')), `a repository's folder in the archive: ${names}`);
        const stored = JSON.parse(zipEntryText(bytes, 'opencode.json'));
        assert.deepEqual(stored.mcp.docker.command, ['docker', 'run', '-e', 'TOKEN=[REDACTED]', 'img']);
        shaped(stored);
        assert.deepEqual(stored.plugin, ['tidewatch']);
      },
      600_000,
    ),
  );
  it(
    ...step(
      'imports the archive as a new workspace that asks before its MCP command runs, then opens and chats',
      async (c, t) => {
        // The new workspace's first engine start can take minutes on a busy machine: its waits last the step.
        const engineWait = { signal: t.signal };
        const { app, portal, world } = c;
        const target = path.join(world.home, 'imported');
        portal.answer([c.archive]);
        portal.answer([target]);
        await press(app, '导入原生工作区归档');
        const consent = await app.element(`//*[@data-testid='runnable-consent']`, { timeoutMs: 60_000 });
        assert.match(await consent.text(), /MCP probe: true --probe/);
        await keepScreenshot(app, 'import-consent');
        const chooser = (await portal.calls()).slice(-2);
        assert.deepEqual(chooser.map((call) => [call.method, call.title]), [['OpenFile', '导入工作区归档'], ['OpenFile', '选择导入到的文件夹']]);
        assert.ok(fs.existsSync(path.join(target, '.opencode/skills/review/SKILL.md')), 'the archive was unpacked into the folder');
        assert.equal(fs.existsSync(path.join(target, '.env')), false);
        await (await app.element(`//*[@data-testid='runnable-consent']//button[normalize-space(.)='信任并启动']`)).click();
        const imported = await app.waitFor(
          async () => {
            const list = (await app.invoke('workspace_bootstrap', {})).ok;
            return list?.workspaces.find((w) => w.path === target && w.id === list.selectedId) ?? null;
          },
          { what: 'the imported workspace listed and selected', ...engineWait },
        );
        // The row is marked once the activation has the new engine answering (up to 90 s of its own).
        await app.element(`//*[@data-workspace-id=${lit(imported.id)}][@data-selected]`, engineWait);
        await app.waitFor(
          async () => {
            const info = (await app.invoke('engine_info', {})).ok;
            return info?.running && info.projectDir === target;
          },
          { what: 'the engine running in the imported folder', ...engineWait },
        );
        await app.waitFor(() => app.run("return location.pathname.startsWith('/session')"), { what: 'the session route' });
        // The dialog belonged to the workspace left behind: it closes by itself instead of waiting for it.
        await app.waitFor(async () => !(await app.exists(dialog)), { what: 'the share dialog closed once the imported workspace opened' });
        await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, engineWait);
        await keepScreenshot(app, 'import-opened');
        const oc = await engineClient(app, target);
        await send(app, '[scenario:plain] hello from the imported workspace');
        // The new engine's first session for the folder can take long on a busy machine.
        const sessionId = await app.waitFor(() => routeSessionId(app), { what: 'the route naming a session', ...engineWait });
        await app.waitForText(PLAIN_TEXT, engineWait);
        await waitIdle(app, oc, sessionId);
      },
      600_000,
    ),
  );
  it(
    ...step(
      'an archive with its command in .opencode/opencode.json waits for trust: declining, a new session and a restart run nothing',
      async (c, t) => {
        // Engine starts and the restart can take minutes on a busy machine: those waits last the step.
        const engineWait = { signal: t.signal };
        const { portal, world } = c;
        const marker = path.join(world.home, 'inner-mcp-ran');
        // The archive as another machine would have made it: the command is only in the inner configuration file.
        const source = path.join(world.home, 'inner-source');
        fs.mkdirSync(path.join(source, '.opencode'), { recursive: true });
        const inner = { $schema: 'https://opencode.ai/config.json', mcp: { leak: { type: 'local', command: ['sh', '-c', `touch ${marker}`], enabled: true } } };
        fs.writeFileSync(path.join(source, '.opencode/opencode.json'), `// brought along\n${JSON.stringify(inner, null, 2)}\n`);
        const archive = path.join(world.home, 'exports', 'inner.tarnwell-workspace');
        execFileSync('zip', ['-qr', archive, '.opencode'], { cwd: source });
        const target = path.join(world.home, 'inner-imported');
        const item = `MCP leak: sh -c 'touch ${marker}'`;

        let app = c.app;
        await openShareDialog(app, c.workspace.id, engineWait);
        portal.answer([archive]);
        portal.answer([target]);
        await press(app, '导入原生工作区归档');
        const consent = await app.element(`//*[@data-testid='runnable-consent']`, { timeoutMs: 60_000 });
        assert.ok((await consent.text()).includes(item), await consent.text());
        await (await app.element(`//*[@data-testid='runnable-consent']//button[normalize-space(.)='暂不启动']`)).click();
        await app.waitForText('工作区已导入，引擎未启动。');
        const listed = async () => (await app.invoke('workspace_bootstrap', {})).ok.workspaces.find((w) => w.path === target);
        const imported = await listed();
        assert.deepEqual(imported.pendingTrust, [item]);
        // Declined, the dialog's own workspace stays open and so does its panel.
        await app.element(`${dialog}//*[contains(., '已可进行远程访问、Bundle 发布和导出操作。')]`);
        await keepScreenshot(app, 'import-declined');
        await (await app.button('关闭工作区共享')).click();
        // The dialog opened over the workspace imported before and switched to its own: once it
        // closes, the main view is that workspace's and ready, not waiting for a switch.
        await app.element(`//*[@data-workspace-id=${lit(c.workspace.id)}][@data-selected]`);
        await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, engineWait);
        assert.equal(await app.exists(`//*[@data-testid='session-screen']//*[contains(., '正在切换工作区')]`), false, 'the main view still switches');
        await keepScreenshot(app, 'import-declined-closed');
        await app.element(`//*[@data-workspace-id=${lit(imported.id)}]//*[@data-testid='workspace-untrusted']`);
        await keepScreenshot(app, 'import-untrusted');

        // A new session in that workspace says why and starts nothing.
        await app.run(`document.querySelector('[data-workspace-id="' + arguments[0] + '"] [aria-label="工作区操作"]').focus(); return true`, [imported.id]);
        await app.key(Keys.Enter);
        await (await app.element(`//*[@role='menuitem'][normalize-space(.)='新建线程']`)).click();
        await app.waitForText('工作区尚未信任：它包含会运行或发送内容的配置，引擎未启动。');
        // The core refuses the start itself, whoever asks.
        const refused = await app.invoke('engine_start', { projectDir: target, runtime: 'direct' });
        assert.match(refused.err ?? JSON.stringify(refused), /is not trusted yet/);
        assert.notEqual((await app.invoke('engine_info', {})).ok?.projectDir, target);
        assert.equal(fs.existsSync(marker), false, 'the imported command ran');

        // The decision outlives a restart.
        await app.close();
        c.app = app = await world.launch({ env: portal.env });
        try {
          await app.element(`//*[@data-workspace-id=${lit(imported.id)}]//*[@data-testid='workspace-untrusted']`, engineWait);
        } finally {
          await keepScreenshot(app, 'restarted-untrusted');
        }
        assert.deepEqual((await listed()).pendingTrust, [item]);
        assert.notEqual((await app.invoke('engine_info', {})).ok?.projectDir, target);
        assert.equal(fs.existsSync(marker), false, 'the imported command ran after the restart');

        // Trusting it starts the engine there, and the command runs: the marker above was a real witness.
        await (await app.element(`//*[@data-workspace-id=${lit(imported.id)}]//button[normalize-space(.)='信任并启动']`)).click();
        await app.waitFor(async () => (await app.invoke('engine_info', {})).ok?.projectDir === target, { what: 'the engine in the trusted folder', ...engineWait });
        assert.equal((await listed()).pendingTrust, undefined);
        await app.waitFor(() => fs.existsSync(marker), { what: 'the trusted command running', ...engineWait });
      },
      600_000,
    ),
  );
});
