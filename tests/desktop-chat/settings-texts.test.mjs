// Settings texts and layout in the real window at its default size: the
// model form's labels stay on one line with their hints in full; the sections
// read in the interface's language in the light and the dark theme, where
// native controls and notices follow the theme; the recovery card restores
// the bundled OpenCode (the built-in engine chosen again and the engine
// restarted on it) instead of asking the host to install one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { lit } from './support/app.mjs';
import { waitEngineReloaded } from './support/extension-steps.mjs';
import { decodePng, meanLuminance } from './support/images.mjs';
import { openSection, press, shot, waitSection } from './support/settings-steps.mjs';
import { desktopSuite } from './support/suite.mjs';
import { Keys } from './support/webdriver.mjs';

const engineInfo = async (app) => {
  const answer = await app.invoke('engine_info', {});
  assert.ok(answer.ok, answer.err);
  return answer.ok;
};

async function generalLayoutStep({ app }) {
  await app.run("location.assign('/settings/general'); return true");
  await app.waitForBridge();
  await waitSection(app, 'general');
  await app.element(`//label[normalize-space(.)='保留最近 Token']`, { timeoutMs: 60_000 });
  assert.deepEqual(await app.run('return [window.innerWidth, window.innerHeight]'), [1180, 820]);
  // Each label is one line high, each hint shows whole, and the inputs of a
  // grid row share one top edge.
  const layout = await app.run(`
    const form = document.querySelector('[data-testid="model-settings"]');
    const labels = [...form.querySelectorAll('label')].map((l) => ({ text: l.textContent, lines: Math.round(l.getBoundingClientRect().height / parseFloat(getComputedStyle(l).lineHeight)) }));
    const hints = [...form.querySelectorAll('label + span')].filter((s) => s.scrollWidth > s.clientWidth + 1).map((s) => s.textContent);
    const tops = [...form.querySelectorAll('input[type=number]')].slice(0, 3).map((i) => Math.round(i.getBoundingClientRect().top));
    return { labels: labels.filter((l) => l.lines !== 1), hints, tops };
  `);
  assert.deepEqual(layout.labels, [], 'a label wraps');
  assert.deepEqual(layout.hints, [], 'a hint is cut off');
  assert.equal(new Set(layout.tops).size, 1, `the compaction inputs are not aligned: ${layout.tops}`);
  await shot(app, 'general-model-form');
}

// Words of the code behind the screen that a section must not show a user;
// product names (OpenCode, MCP, Docker) are fine.
// A hyphenated name such as "skill-creator" is a name, not a word.
const DEVELOPER_WORDS = /(?<![\w-])(React|Solid|host|sandbox(es)?|workspaces?|engine|runtime|stdout|stderr|skills?|agents?|provider)(?![\w-])/i;

// Each section (and tab): texts it must show, and whether its own words
// (outside program output, file paths and inputs) may hold no developer word.
const SECTIONS = [
  { section: 'general', texts: ['保留最近 Token'], plain: false },
  { section: 'advanced', tab: '运行时', texts: ['工作区重载', '直连'], plain: true },
  { section: 'advanced', tab: '配置', texts: ['工作区配置', '原始工作区配置'], plain: true },
  { section: 'advanced', tab: '诊断', texts: ['沙盒探测', '最近的标准输出'], plain: true },
  { section: 'recovery', texts: ['修复本机的 OpenCode 引擎和缓存。', '完整清除 Corvina 和 OpenCode 的桌面状态。'], plain: true },
  { section: 'skills', texts: ['新建技能', '刷新技能'], plain: true },
  { section: 'messaging', texts: ['身份 ID', '联系人 ID', '目录', '联系人绑定'], plain: false },
  { section: 'extensions', texts: ['添加工作区 MCP'], plain: false },
  { section: 'automations', texts: ['调度引擎', '模板库'], plain: false },
];

// The section's own words, one text node each: program output, code, paths
// and inputs left out.
const SECTION_WORDS = `
  const screen = document.querySelector('[data-testid="settings-screen"]');
  const skip = 'pre, code, input, textarea, [data-testid="settings-header"]';
  const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
  const out = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (n.data.trim() && !el.closest(skip) && el.getClientRects().length) out.push(n.data.trim());
  }
  return out;`;

async function chooseTheme(app, label) {
  await app.run("location.assign('/'); return true");
  await app.waitForBridge();
  await app.click('账户菜单');
  await (await app.element(`//*[@role='menuitemradio'][normalize-space(.)=${lit(label)}]`)).click();
  await app.key(Keys.Escape);
}

// Luminance of the middle of each unchecked radio button, and of the toast
// shown by a save; plus the places of the toast and the header's buttons.
async function radioLuminance(app) {
  const rects = await app.run(`
    const radios = [...document.querySelectorAll('input[type=radio]:not(:checked)')].filter((r) => r.offsetParent !== null);
    radios[0]?.scrollIntoView({ block: 'center' });
    return radios.map((r) => r.getBoundingClientRect()).filter((b) => b.top >= 0 && b.bottom <= innerHeight)
      .map((b) => ({ x: b.left + b.width * 0.3, y: b.top + b.height * 0.3, width: b.width * 0.4, height: b.height * 0.4 }));`);
  assert.ok(rects.length > 0, 'no unchecked radio button in sight');
  const image = decodePng(await app.session.screenshotPng());
  const ratio = await app.run('return window.devicePixelRatio');
  return rects.map((r) => meanLuminance(image, { x: r.x * ratio, y: r.y * ratio, width: r.width * ratio, height: r.height * ratio }));
}

async function toastLook(app) {
  await press(app, '本地');
  await app.element(`//*[@data-sonner-toast][contains(., '下次启动桌面端时将优先使用本地主机模式。')]`, { timeoutMs: 30_000 });
  return app.run(`
    const toast = document.querySelector('[data-sonner-toast]');
    const colour = getComputedStyle(toast).backgroundColor.match(/[\\d.]+/g).slice(0, 3).map(Number);
    const t = toast.getBoundingClientRect();
    const header = [...document.querySelectorAll('header button, [data-testid="settings-header"] button')].filter((b) => b.offsetParent !== null);
    const covered = header.filter((b) => { const r = b.getBoundingClientRect(); return r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top; }).map((b) => b.textContent.trim() || b.getAttribute('aria-label'));
    return { luminance: 0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2], covered, theme: document.querySelector('[data-sonner-toaster]').getAttribute('data-sonner-theme') };`);
}

const THEMES = [
  { theme: 'light', label: '浅色', dark: false },
  { theme: 'dark', label: '深色', dark: true },
];

async function sectionsInBothThemesStep({ app }) {
  for (const { theme, label, dark } of THEMES) {
    await chooseTheme(app, label);
    await app.waitFor(() => app.run("return document.documentElement.classList.contains('dark') === arguments[0]", [dark]), { what: `the ${theme} theme` });
    await shot(app, `home-${theme}`);
    // Into the settings once, then from section to section through the
    // navigation, as a user goes.
    await app.run("location.assign('/settings/general'); return true");
    await app.waitForBridge();
    await waitSection(app, 'general');
    for (const { section, tab, texts, plain } of SECTIONS) {
      await openSection(app, section);
      if (tab) await (await app.element(`//*[@role='tab'][normalize-space(.)=${lit(tab)}]`)).click();
      assert.equal(await app.run("return document.documentElement.classList.contains('dark')"), dark, `${section}: the page is not ${theme}`);
      for (const text of texts) await app.element(`//*[@data-testid='settings-screen']//*[contains(normalize-space(.), ${lit(text)})]`, { timeoutMs: 60_000 });
      const nav = await app.run(`return [...document.querySelectorAll('[data-testid="settings-nav"] > div > div:first-child')].map((d) => d.textContent)`);
      assert.deepEqual(nav, ['工作区', '全局']);
      if (plain) {
        const found = (await app.run(SECTION_WORDS)).filter((text) => DEVELOPER_WORDS.test(text));
        assert.deepEqual(found, [], `${section} ${tab ?? ''} (${theme}) shows developer words`);
      }
      if (section === 'messaging') {
        for (const luminance of await radioLuminance(app)) {
          assert.ok(dark ? luminance < 110 : luminance > 150, `${theme}: an unchecked radio button's middle has luminance ${luminance.toFixed(0)}`);
        }
      }
      if (tab === '运行时') {
        const toast = await toastLook(app);
        assert.equal(toast.theme, theme);
        assert.ok(dark ? toast.luminance < 110 : toast.luminance > 150, `${theme}: the toast's background has luminance ${toast.luminance.toFixed(0)}`);
        assert.deepEqual(toast.covered, [], 'the toast covers buttons of the header');
      }
      await shot(app, `${section}${tab ? `-${tab}` : ''}-${theme}`);
    }
  }
  await chooseTheme(app, '浅色');
}

async function restoreBuiltinStep({ app }) {
  // The user had moved to the system's OpenCode before.
  await app.run("localStorage.setItem('tarnwell.engineSource', 'path'); location.assign('/settings/recovery'); return true");
  await app.waitForBridge();
  await waitSection(app, 'recovery');
  const before = await engineInfo(app);
  assert.equal(await app.exists(`//button[normalize-space(.)='安装 OpenCode']`), false);
  await press(app, '恢复内置 OpenCode');
  const status = await app.element(`//*[@data-testid='install-status']`, { timeoutMs: 180_000 });
  assert.equal(await status.text(), '已切换到内置 OpenCode，引擎已重启。');
  const after = await engineInfo(app);
  assert.ok(after.running && after.pid !== before.pid, 'the engine was not restarted');
  assert.equal(await app.run("return localStorage.getItem('tarnwell.engineSource')"), 'sidecar');
  await app.element(`//button[normalize-space(.)='恢复内置 OpenCode'][not(@disabled)]`, { timeoutMs: 60_000 });
  await shot(app, 'recovery-restore-builtin');
}

// A workspace whose configuration lost the scheduler plugin: the automations
// card offers to add it back instead of sending the user to a page that
// cannot add it.
async function schedulerMissingStep(ctx) {
  const { app } = ctx;
  const file = path.join(ctx.workspace.folder, 'opencode.json');
  const config = JSON.parse(fs.readFileSync(file, 'utf8'));
  const listed = [config.plugin ?? []].flat();
  if (listed.some((p) => String(p).includes('tidewatch'))) {
    const before = await engineInfo(app);
    config.plugin = listed.filter((p) => !String(p).includes('tidewatch'));
    fs.writeFileSync(file, `${JSON.stringify(config, null, 2)}\n`);
    await waitEngineReloaded(app, before);
  }
  await app.run("location.assign('/settings/automations'); return true");
  await app.waitForBridge();
  await waitSection(app, 'automations');
  const card = await app.element(`//*[@data-testid='scheduling-engine'][contains(., '当前工作区未加载调度插件')]`, { timeoutMs: 60_000 });
  const text = await card.text();
  for (const part of ['opencode.json', '重载引擎']) assert.ok(text.includes(part), `the card does not say ${part}: ${text}`);
  await app.element(`//*[@data-testid='scheduling-engine']//button[normalize-space(.)='启用调度插件'][not(@disabled)]`);
  assert.equal(await app.exists(`//button[normalize-space(.)='打开扩展设置']`), false);
  await shot(app, 'automations-scheduler-missing');
}

async function mcpRowsStep({ app }) {
  await app.run("location.assign('/settings/extensions'); return true");
  await app.waitForBridge();
  await waitSection(app, 'extensions');
  await press(app, '添加工作区 MCP');
  await press(app, '本地');
  await press(app, '添加一行');
  await app.element(`//input[@aria-label='环境变量 值'][@type='password']`);
  await shot(app, 'mcp-editor-rows');
}

desktopSuite('settings texts and layout in the desktop window', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('general: the model form keeps its labels on one line and its hints whole', generalLayoutStep));
  it(...step('automations: a missing scheduler plugin is offered where it is met', schedulerMissingStep, 300_000));
  it(...step('extensions: the MCP editor adds a row in the interface language', mcpRowsStep));
  it(...step('the sections read in the interface language, light and dark, with radio buttons and notices in the theme', sectionsInBothThemesStep, 300_000));
  it(...step('recovery: restoring the bundled OpenCode chooses the built-in engine and restarts it', restoreBuiltinStep, 300_000));
});
