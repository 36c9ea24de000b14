// Steps of the settings screen in the real window: opening it, the model
// settings taking effect through the engine reload, the advanced section's
// reload and doctor, and the recovery section's cache repair.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PLAIN_TEXT } from '../../fake-model/scenarios.mjs';
import { lit } from './app.mjs';
import { waitEngineReloaded } from './extension-steps.mjs';
import { engineClient, typeInComposer, waitForRouteSession, waitIdle } from './road.mjs';
import { Keys } from './webdriver.mjs';

// Presses an enabled button by its label or text from inside the page: a
// pointer click can land on a toast or the reload banner passing over it.
export function press(app, label) {
  return app.waitFor(
    () =>
      app.run(
        `const b = [...document.querySelectorAll('button')].find((x) => (x.getAttribute('aria-label') === arguments[0] || x.textContent.replace(/\\s+/g, ' ').trim() === arguments[0]) && x.offsetParent !== null);
         if (!b || b.disabled) return false;
         b.click();
         return true;`,
        [label],
      ),
    { what: `the enabled button ${label} pressed`, timeoutMs: 60_000 },
  );
}

export async function engineInfo(app) {
  const answer = await app.invoke('engine_info', {});
  assert.ok(answer.ok, answer.err);
  return answer.ok;
}

// Screenshots of the sections go to $CORVINA_SETTINGS_SHOTS (default: a
// folder under the system's temporary folder, outside the test's world).
export async function shot(app, name) {
  const dir = process.env.CORVINA_SETTINGS_SHOTS ?? path.join(os.tmpdir(), 'corvina-settings-shots');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${name}.png`), await app.session.screenshotPng());
}

export function waitSection(app, section) {
  return app.element(`//*[@data-testid='settings-screen'][@data-section=${lit(section)}]`, { timeoutMs: 30_000 });
}

export async function openSection(app, section) {
  await (await app.element(`//*[@data-testid='settings-nav']//a[@data-section=${lit(section)}]`)).click();
  await waitSection(app, section);
}

// The sidebar's account menu, then its settings entry; back home; then the
// palette's model action.
export async function openSettingsStep({ app }) {
  await app.click('账户菜单');
  await (await app.element(`//*[@role='menuitem'][normalize-space(.)='设置']`)).click();
  await waitSection(app, 'general');
  await press(app, '返回首页');
  await app.waitFor(async () => (await app.run('return location.pathname')) === '/', { what: 'the home page' });
  await app.key(Keys.Control, 'k');
  await (await app.element(`//*[@role='option'][contains(., '切换模型')]`)).click();
  await waitSection(app, 'general');
}

// Replaces a controlled input's text as a person would: select all, type.
export async function retype(app, xpath, text) {
  const field = await app.element(xpath);
  await field.click();
  await app.key(Keys.Control, 'a');
  await field.sendKeys(Keys.Backspace + text);
  await app.waitFor(async () => (await field.property('value')) === text, { what: `the field holding ${text}` });
}

function lastChatModel(world) {
  const chats = world.fakeModel.requests.filter((r) => r.kind === 'chat');
  return chats.at(-1)?.model ?? null;
}

// Sets the default model, saves, waits for the reload it causes and a reply
// on the home page; answers the figures of that road in milliseconds.
export async function changeModel(ctx, model, modelName) {
  const { app, world } = ctx;
  const field = `//input[@id='model-settings-model']`;
  await app.waitFor(async () => ((await (await app.element(field)).property('value')) || '').startsWith('fake/'), { what: 'the model field loaded' });
  const before = await engineInfo(app);
  await retype(app, field, model);
  await app.waitForText('有未保存更改。');
  const started = Date.now();
  await press(app, '保存配置');
  await app.waitForText('工作区配置已更新。');
  const saved = Date.now();
  const after = await app.waitFor(
    async () => {
      const now = await engineInfo(app);
      return now.running && now.pid && now.pid !== before.pid ? now : null;
    },
    { what: 'the engine reloaded after the save', timeoutMs: 180_000 },
  );
  const reloaded = Date.now();
  await press(app, '返回首页');
  // OpenCode's start and its first prompt after a restart take minutes on a busy machine.
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 180_000 });
  // The composer offers the new default once the reloaded engine's providers are read.
  await app.waitForText(modelName, { timeoutMs: 180_000 });
  const chatsBefore = world.fakeModel.requests.filter((r) => r.kind === 'chat').length;
  await typeInComposer(app, '[scenario:plain] which model answers?');
  // Sent with the button once it takes the prompt (it waits while the runtime reconnects).
  await app.waitFor(
    () => app.run("const b = document.querySelector('button[aria-label=Submit]'); if (!b || b.disabled) return false; b.click(); return true;"),
    { what: 'the enabled Submit button pressed', timeoutMs: 180_000 },
  );
  const sessionId = await waitForRouteSession(app);
  await app.waitForText(PLAIN_TEXT, { timeoutMs: 240_000 });
  const answered = Date.now();
  ctx.oc = await engineClient(app, ctx.workspace.folder);
  await waitIdle(app, ctx.oc, sessionId);
  assert.ok(world.fakeModel.requests.filter((r) => r.kind === 'chat').length > chatsBefore);
  return { before, after, sessionId, figures: { saveToSaved: saved - started, saveToReloaded: reloaded - started, saveToAnswered: answered - started } };
}

export async function modelStep(ctx) {
  const { app, world } = ctx;
  await shot(app, 'general');
  const { figures } = await changeModel(ctx, 'fake/fake-model-2', 'Fake Model Two');
  assert.equal(lastChatModel(world), 'fake-model-2', 'the next prompt went to the new default model');
  const config = JSON.parse(fs.readFileSync(path.join(ctx.workspace.folder, 'opencode.json'), 'utf8'));
  assert.equal(config.model, 'fake/fake-model-2');
  assert.equal(config.small_model, 'fake/fake-model', 'the other fields stay');
  assert.deepEqual(config.permission, { bash: 'ask' });
  ctx.modelFigures = figures;
}

// Opens the settings on the general section through the account menu, as a person would.
export async function openGeneral(app) {
  await app.click('账户菜单');
  await (await app.element(`//*[@role='menuitem'][normalize-space(.)='设置']`)).click();
  await waitSection(app, 'general');
}

// A second save right after the first: its reload restarts the engine the
// first one started, and the next prompt goes to the model saved last.
export async function secondSaveStep(ctx) {
  const { app, world } = ctx;
  await openGeneral(app);
  await changeModel(ctx, 'fake/fake-model', 'Fake Model');
  assert.equal(lastChatModel(world), 'fake-model', 'the next prompt went to the model saved last');
  const config = JSON.parse(fs.readFileSync(path.join(ctx.workspace.folder, 'opencode.json'), 'utf8'));
  assert.equal(config.model, 'fake/fake-model');
}

export async function advancedStep(ctx) {
  const { app } = ctx;
  await openGeneral(app);
  await openSection(app, 'advanced');
  await app.waitForText('桌面运行时');
  await shot(app, 'advanced-runtime');
  const before = await engineInfo(app);
  await press(app, '重载引擎');
  const after = await app.waitFor(
    async () => {
      const now = await engineInfo(app);
      return now.running && now.pid && now.pid !== before.pid ? now : null;
    },
    { what: 'the engine process changed by 重载引擎', timeoutMs: 120_000 },
  );
  assert.notEqual(after.pid, before.pid);
  await app.waitFor(async () => !(await app.exists(`//button[normalize-space(.)='重载中...']`)), { what: 'the reload finished', timeoutMs: 120_000 });

  await (await app.element(`//*[@role='tab'][normalize-space(.)='诊断']`)).click();
  await app.element(`//*[@data-testid='engine-pid'][contains(., ${lit(String(after.pid))})]`, { timeoutMs: 30_000 });
  await press(app, '运行引擎诊断');
  const resolved = await app.element(`//*[@data-testid='engine-doctor-path'][contains(., '/')]`, { timeoutMs: 60_000 });
  const resolvedPath = await resolved.text();
  assert.match(resolvedPath, /opencode$/);
  await app.element(`//*[@data-testid='engine-doctor-message'][starts-with(., '检测到 OpenCode CLI')]`);
  assert.equal(await app.exists(`//*[@data-testid='engine-doctor-warning']`), false);
  await shot(app, 'advanced-diagnostics');

  await (await app.element(`//*[@role='tab'][normalize-space(.)='配置']`)).click();
  await app.element(`//*[@data-testid='raw-config-text']`);
  const onDisk = fs.readFileSync(path.join(ctx.workspace.folder, 'opencode.json'), 'utf8');
  await app.waitFor(async () => (await (await app.element(`//*[@data-testid='raw-config-text']`)).property('value')) === onDisk, {
    what: 'the raw editor showing the project file as it is on disk',
  });
  await shot(app, 'advanced-config');
}

// A custom binary that does not exist: the doctor names it and still shows what it found.
export async function missingBinaryStep(ctx) {
  const { app, world } = ctx;
  const missing = path.join(world.root, 'nowhere', 'opencode');
  const before = await engineInfo(app);
  await app.run("localStorage.setItem('tarnwell.engineSource', 'custom'); localStorage.setItem('tarnwell.engineCustomBinPath', arguments[0]); location.assign('/settings/advanced'); return true", [missing]);
  await app.waitForBridge();
  await waitSection(app, 'advanced');
  // The page loaded again adopts the running engine: no restart (it would fail on the missing binary).
  await app.waitForText('桌面运行时');
  const now = await engineInfo(app);
  assert.equal(now.pid, before.pid, 'loading the page again restarted the engine');
  await app.element(`//*[@data-testid='engine-custom-row'][contains(., ${lit(missing)})]`);
  await (await app.element(`//*[@role='tab'][normalize-space(.)='诊断']`)).click();
  await press(app, '运行引擎诊断');
  await app.element(`//*[@data-testid='engine-doctor-warning'][contains(., ${lit(missing)})]`, { timeoutMs: 60_000 });
  await app.element(`//*[@data-testid='engine-doctor-notes'][contains(., ${lit(`missing: ${missing}`)})]`);
  await shot(app, 'advanced-missing-binary');
  assert.equal((await engineInfo(app)).pid, before.pid, 'the engine was restarted after the page loaded again');
}

const toastTexts = (app) => app.run('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.innerText)');

// Records, from inside the page, whether a settings section was ever replaced
// by a notice that it waits (for a workspace or for the engine).
const WATCH_BLANKS = `window.__blanks = [];
  const seen = () => {
    for (const id of ['workspace-binding-notice', 'settings-engine-down', 'settings-engine-starting'])
      if (document.querySelector('[data-testid="' + id + '"]') && !window.__blanks.includes(id)) window.__blanks.push(id);
  };
  window.__blankWatch?.disconnect();
  window.__blankWatch = new MutationObserver(seen);
  window.__blankWatch.observe(document.body, { childList: true, subtree: true });
  return true;`;

// "重载引擎" with the missing custom binary: one short notice, 高级 keeps the
// engine source within reach, the workspace sections say the engine is down;
// choosing the bundled engine there and reloading brings the workspace back,
// and the reload blanks no section and keeps the tab the user moved to.
export async function missingBinaryReloadStep(ctx) {
  const { app, world } = ctx;
  const missing = path.join(world.root, 'nowhere', 'opencode');
  await (await app.element(`//*[@role='tab'][normalize-space(.)='运行时']`)).click();
  await press(app, '重载引擎');
  await app.waitFor(async () => !(await engineInfo(app)).running, { what: 'the engine stopped by the failed reload', timeoutMs: 60_000 });
  const summary = `找不到自定义 OpenCode 引擎：${missing}。可在“高级”中改用内置或 PATH。`;
  await app.waitFor(async () => (await toastTexts(app)).some((text) => text.includes(summary)), { what: 'the failure notice', timeoutMs: 60_000 });
  await app.waitFor(() => app.exists(`//button[normalize-space(.)='重载引擎'][not(@disabled)]`), { what: 'the reload finished', timeoutMs: 60_000 });
  // 高级 still offers the engine source, the reload and the header's restart.
  for (const label of ['内置', 'PATH', '自定义']) {
    assert.ok(await app.exists(`//*[@data-testid='engine-source-row']//button[normalize-space(.)=${lit(label)}][not(@disabled)]`), `${label} cannot be reached`);
  }
  assert.equal(await app.exists(`//*[@data-testid='workspace-binding-notice']`), false);
  await app.element(`//*[@data-testid='settings-header']//button[@aria-label='重新启动本地运行时']`);
  // The notice: its sentence, and the core's English text folded under it.
  const details = await app.run(
    `const t = [...document.querySelectorAll('[data-sonner-toast]')].filter((x) => x.innerText.includes(arguments[0]));
     return t.map((x) => ({ open: x.querySelector('details')?.open ?? null, title: x.querySelector('[data-title]')?.innerText ?? '' }));`,
    [summary],
  );
  assert.equal(details.length, 1, 'the failure showed more than once');
  assert.deepEqual(details[0], { open: false, title: summary });
  await shot(app, 'advanced-engine-failed');

  // A workspace section says what is wrong and leads back to 高级.
  await openSection(app, 'extensions');
  const down = await app.element(`//*[@data-testid='settings-engine-down']`, { timeoutMs: 30_000 });
  assert.match(await down.text(), /引擎未运行/);
  assert.ok((await down.text()).includes(summary));
  await shot(app, 'extensions-engine-down');
  assert.equal((await toastTexts(app)).filter((text) => text.includes('OpenCode')).length, 1, 'a second failure notice showed');
  assert.equal((await engineInfo(app)).running, false, 'the failing engine was started again on its own');
  await (await app.element(`//*[@data-testid='settings-engine-down']//a[normalize-space(.)='更换引擎来源']`)).click();
  await waitSection(app, 'advanced');

  // The bundled engine, then "重载引擎": the workspace comes back.
  await press(app, '内置');
  await app.element(`//*[@data-testid='engine-source-row']//button[normalize-space(.)='内置'][contains(@class, 'bg-primary')]`);
  await press(app, '重载引擎');
  await app.waitFor(async () => (await engineInfo(app)).running, { what: 'the bundled engine running', timeoutMs: 120_000 });
  await app.waitFor(() => app.exists(`//button[normalize-space(.)='重载引擎'][not(@disabled)]`), { what: 'the reload finished', timeoutMs: 120_000 });
  await app.waitForText('引擎已重载。', { timeoutMs: 30_000 });
  await app.waitFor(async () => !(await toastTexts(app)).some((text) => text.includes(summary)), { what: 'the failure notice gone with the failure' });
  assert.equal(await app.run("return localStorage.getItem('tarnwell.engineSource')"), 'sidecar');

  // A reload with the engine up, caused by a skill written beside the
  // project while "诊断" is open: the section stays (marked as reloading)
  // and so does the tab.
  await (await app.element(`//*[@role='tab'][normalize-space(.)='诊断']`)).click();
  await app.element(`//*[@data-testid='engine-runtime-info']`);
  const before = await engineInfo(app);
  await app.run(WATCH_BLANKS);
  await app.run(
    `window.__sawReloading = false;
     new MutationObserver(() => { if (document.querySelector('[data-testid="settings-reloading"]')) window.__sawReloading = true; }).observe(document.body, { childList: true, subtree: true });
     return true`,
  );
  const skill = path.join(ctx.workspace.folder, '.opencode', 'skills', 'tab-keeper');
  fs.mkdirSync(skill, { recursive: true });
  fs.writeFileSync(path.join(skill, 'SKILL.md'), '---\nname: tab-keeper\ndescription: Keeps tabs.\n---\nKeep the tab.\n');
  const after = await waitEngineReloaded(app, before);
  await app.waitFor(async () => (await app.run('return window.__sawReloading')) === true, { what: 'the reloading mark' });
  await app.element(`//*[@data-testid='engine-pid'][contains(., ${lit(String(after.pid))})]`, { timeoutMs: 60_000 });
  await app.element(`//*[@role='tab'][@aria-selected='true'][normalize-space(.)='诊断']`);
  assert.deepEqual(await app.run('return window.__blanks'), [], 'a section was replaced while the engine reloaded');
  await shot(app, 'advanced-after-reload');
}

// Cache folders of OpenCode under the private HOME, then "修复 OpenCode 缓存".
export async function recoveryStep(ctx) {
  const { app, world } = ctx;
  const cache = path.join(world.root, 'cache', 'opencode');
  fs.mkdirSync(path.join(cache, 'node_modules', 'stale'), { recursive: true });
  fs.writeFileSync(path.join(cache, 'node_modules', 'stale', 'index.js'), '// old\n');
  await app.run("location.assign('/settings/recovery'); return true");
  await app.waitForBridge();
  await waitSection(app, 'recovery');
  await app.waitForText('桌面重置');
  await press(app, '修复 OpenCode 缓存');
  const status = await app.element(`//*[@data-testid='cache-repair-status']`, { timeoutMs: 60_000 });
  assert.match(await status.text(), /^已删除 [1-9]\d* 个缓存路径，并跳过 \d+ 个缺失路径。$/);
  const summary = JSON.parse(await (await app.element(`//*[@data-testid='cache-repair-summary']`)).text());
  assert.ok(summary.removed.some((p) => p.startsWith(world.root)), `nothing under the private HOME was removed: ${JSON.stringify(summary)}`);
  assert.ok(summary.removed.every((p) => p.startsWith(world.root)), 'a path outside the private HOME was removed');
  assert.equal(fs.existsSync(path.join(cache, 'node_modules', 'stale')), false);
  await shot(app, 'recovery');
  // The full wipe asks first; cancelling leaves the page's storage alone.
  await press(app, '清空桌面状态');
  await app.waitForText('这会删除本机所有 Corvina 和 OpenCode 桌面状态，然后退出 Corvina。');
  await shot(app, 'recovery-confirm');
  await press(app, '取消');
  assert.ok(await app.run("return !!localStorage.getItem('tarnwell.desktopAuth.token')"), 'cancelling cleared the storage');
}
