// Settings texts and layout in the real window at its default size: the
// model form's labels stay on one line with their hints in full; the recovery
// card restores the bundled OpenCode (the built-in engine chosen again and
// the engine restarted on it) instead of asking the host to install one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { waitEngineReloaded } from './support/extension-steps.mjs';
import { press, shot, waitSection } from './support/settings-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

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
  await app.element(`//input[@aria-label='Environment 值'][@type='password']`);
  await shot(app, 'mcp-editor-rows');
}

desktopSuite('settings texts and layout in the desktop window', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('general: the model form keeps its labels on one line and its hints whole', generalLayoutStep));
  it(...step('automations: a missing scheduler plugin is offered where it is met', schedulerMissingStep, 300_000));
  it(...step('extensions: the MCP editor adds a row in the interface language', mcpRowsStep));
  it(...step('recovery: restoring the bundled OpenCode chooses the built-in engine and restarts it', restoreBuiltinStep, 300_000));
});
