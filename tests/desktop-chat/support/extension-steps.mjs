// Moves through the settings screen in the real window: opening a section,
// filling the MCP editor and the skill editor, and waiting for the engine
// reload a change asks for.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { SKILL_USED } from '../../fake-model/scenarios.mjs';
import { lit } from './app.mjs';
import { engineClient, typeInComposer, waitForRouteSession, waitIdle } from './road.mjs';
import { Keys } from './webdriver.mjs';

// Opens the settings through the account menu, then the section by its label.
export async function openSection(app, label) {
  if (!(await app.run("return location.pathname.startsWith('/settings/')"))) {
    await app.click('账户菜单');
    await (await app.element(`//*[@role='menuitem'][contains(., '设置')]`)).click();
    await app.waitFor(() => app.run("return location.pathname.startsWith('/settings/')"), { what: 'the settings screen' });
  }
  await (await app.element(`//a[normalize-space(.)=${lit(label)}]`)).click();
  await app.waitFor(() => app.run('return document.querySelector("h1")?.textContent === arguments[0]', [label]), { what: `the section ${label}` });
}

export async function input(app, placeholder) {
  return app.element(`//input[@placeholder=${lit(placeholder)}]`);
}

export async function engine(app) {
  const answer = await app.invoke('engine_info', {});
  assert.ok(answer.ok, answer.err);
  return answer.ok;
}

// Waits until the engine runs as a new process, pressing the reload
// banner's "重新加载" when it offers one (auto reload may start it first).
export async function waitEngineReloaded(app, before) {
  return app.waitFor(
    async () => {
      const now = await engine(app);
      if (now.running && now.baseUrl && now.pid !== before.pid) return now;
      await app.run(
        `const button = [...document.querySelectorAll('[data-sonner-toast] button')].find((b) => b.textContent.trim() === '重新加载');
         if (button && !button.disabled) button.click();
         return true;`,
      );
      return null;
    },
    { what: 'the engine reloaded', timeoutMs: 180_000, stepMs: 250 },
  );
}

// Saves a PNG of the window where the test run can find it.
export async function screenshot(app, file) {
  const { writeFileSync } = await import('node:fs');
  writeFileSync(file, await app.session.screenshotPng());
}

// Notes in the page whether `text` shows at any moment from now on, so a
// toast that comes and goes between two polls of a busy machine is seen;
// answers a wait for it.
export async function watchText(app, text) {
  const key = `__seen_${Math.random().toString(36).slice(2)}`;
  await app.run(
    `const [key, text] = arguments;
     window[key] = document.body.innerText.includes(text);
     const observer = new MutationObserver(() => {
       if (document.body.innerText.includes(text)) { window[key] = true; observer.disconnect(); }
     });
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     return true;`,
    [key, text],
  );
  return (options = {}) => app.waitFor(() => app.run('return window[arguments[0]] === true', [key]), { what: `the text ${JSON.stringify(text)}`, ...options });
}

// Records in the page every toast shown from now on (its type and text), so
// a red toast that came and went while the test waited for something else
// is still known; a toast shown again under the same id with another type or
// text (the reload notice) is recorded once more. With `onlyNew`, toasts
// already on screen are not taken. Answers a reader of the record.
export async function recordToasts(app, { onlyNew = false } = {}) {
  const key = `__toasts_${Math.random().toString(36).slice(2)}`;
  await app.run(
    `const [key, onlyNew] = arguments;
     window[key] = [];
     const seen = new WeakMap();
     const note = (record) => {
       for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
         const type = toast.getAttribute('data-type') ?? '';
         const text = toast.innerText.trim();
         const shown = seen.get(toast) ?? new Set();
         seen.set(toast, shown);
         if (!text || shown.has(type + ':' + text)) continue;
         shown.add(type + ':' + text);
         if (record) window[key].push({ type, text });
       }
     };
     new MutationObserver(() => note(true)).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-type'] });
     note(!onlyNew);
     return true;`,
    [key, onlyNew],
  );
  return () => app.run('return window[arguments[0]]', [key]);
}

// Types a prompt and presses Enter once, as a person does, then waits for
// the composer to take it (its field empties): a prompt sent while the engine
// starts or reloads is held by the page until the engine answers.
export async function submitPrompt(app, text) {
  const field = await typeInComposer(app, text);
  await field.sendKeys(Keys.Enter);
  await app.waitFor(() => app.run("return document.querySelector('textarea')?.value === ''"), { what: 'the composer taking the prompt', timeoutMs: 60_000 });
}

// Leaves the settings the way a person would: back through the history.
export async function leaveSettings(app) {
  await app.waitFor(
    async () => {
      if (!(await app.run("return location.pathname.startsWith('/settings/')"))) return true;
      await app.run('history.back(); return true');
      return false;
    },
    { what: 'the chat screen again', stepMs: 300 },
  );
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 60_000 });
}

// Waits until the toast record holds `text`; answers the record then.
export function waitToast(app, toasts, text, timeoutMs = 120_000) {
  return app.waitFor(
    async () => {
      const list = await toasts();
      return list.some((t) => t.text.includes(text)) ? list : null;
    },
    { what: `the toast ${JSON.stringify(text)}`, timeoutMs, stepMs: 250 },
  );
}

// The skill opened and saved as it is: nothing written, no reload, and the
// page says there was nothing to save.
async function untouchedSkillSave(ctx, name, file) {
  const { app } = ctx;
  const bytes = fs.readFileSync(file);
  const stat = fs.statSync(file);
  const before = await engine(app);
  await (await app.element(`//*[@data-testid='installed-skill-card'][@aria-label=${lit(name)}]`)).click();
  const editor = await app.element(`//textarea[@aria-label='SKILL.md']`);
  await app.waitFor(async () => (await editor.property('value')) !== '', { what: 'the editor holding the skill' });
  const told = await watchText(app, `技能 ${name} 没有更改，无需保存。`);
  const toasts = await recordToasts(app, { onlyNew: true });
  await (await app.element(`//*[@data-testid='skill-editor']//button[normalize-space(.)='保存']`)).click();
  await told({ timeoutMs: 60_000 });
  await app.waitFor(async () => !(await app.exists(`//*[@data-testid='skill-editor']`)), { what: 'the editor closed' });
  assert.ok(fs.readFileSync(file).equals(bytes), 'the untouched save rewrote SKILL.md');
  assert.equal(fs.statSync(file).mtimeMs, stat.mtimeMs, 'the untouched save wrote SKILL.md again');
  const shown = await toasts();
  assert.deepEqual(
    shown.filter((t) => /重新加载|已保存|引擎已重载/.test(t.text)),
    [],
    `an untouched save told of a change: ${JSON.stringify(shown)}`,
  );
  assert.equal((await engine(app)).pid, before.pid, 'the untouched save reloaded the engine');
}

// A skill written in the skills section: on disk, listed after the reload
// its save asks for, and loaded by the agent through its skill tool.
export async function skillStep(ctx, { name, mark, shots }) {
  const { app, world } = ctx;
  await openSection(app, '技能');
  await app.click('新建技能');
  const editor = await app.element(`//textarea[@aria-label='SKILL.md']`);
  // The driver types a line break only as the Enter key.
  const text = `---\nname: ${name}\ndescription: Use when the user says "greet me".\n---\n\n# Greeting rules\n\n${mark}\n`;
  await editor.sendKeys(text.replaceAll('\n', Keys.Enter));
  await app.waitFor(async () => (await editor.property('value')) === text, { what: 'the editor holding the skill text' });
  if (shots) await screenshot(app, `${shots}/skill-editor.png`);
  const before = await engine(app);
  const saved = await watchText(app, `已保存技能 ${name}。`);
  const toasts = await recordToasts(app);
  await (await app.element(`//*[@data-testid='skill-editor']//button[normalize-space(.)='保存']`)).click();
  await saved({ timeoutMs: 180_000 });
  const file = path.join(ctx.workspace.folder, '.opencode/skills', name, 'SKILL.md');
  assert.match(fs.readFileSync(file, 'utf8'), new RegExp(mark));
  await waitEngineReloaded(app, before);
  // The engine's new process answers before the page has read its address:
  // the reload is told done once the page has, in the record it keeps.
  const shown = await waitToast(app, toasts, '引擎已重载。');
  await app.element(`//*[@data-testid='installed-skill-card'][@aria-label=${lit(name)}]`, { timeoutMs: 120_000 });
  // One save, one reload, its notice naming the skill from the start, and no red toast on the way.
  assert.deepEqual(shown.filter((t) => t.type === 'error'), [], 'an error toast showed after the skill save');
  assert.equal(shown.filter((t) => t.text.includes('引擎已重载。')).length, 1, `reloads reported: ${JSON.stringify(shown)}`);
  const notices = shown.filter((t) => t.text.includes('重新加载'));
  assert.ok(notices.length > 0 && notices.every((t) => t.text.includes(`技能“${name}”`)), `reload notices: ${JSON.stringify(notices)}`);
  if (shots) await screenshot(app, `${shots}/skills-list.png`);
  await untouchedSkillSave(ctx, name, file);
  await leaveSettings(app);
  ctx.oc = await engineClient(app, ctx.workspace.folder);
  const asked = world.fakeModel.requests.length;
  await submitPrompt(app, `[scenario:useskill name=${name}] greet me`);
  // OpenCode's first prompt after a restart loads its providers and plugins again: minutes on a busy machine.
  await app.waitForText(SKILL_USED, { timeoutMs: 240_000 });
  assert.ok(world.fakeModel.requests.length > asked, 'the prompt never reached the model');
  const sessionId = await waitForRouteSession(app);
  await waitIdle(app, ctx.oc, sessionId);
  const parts = (await ctx.oc.messages(sessionId)).flatMap((m) => m.parts);
  const loaded = parts.find((p) => p.type === 'tool' && p.tool === 'skill');
  assert.equal(loaded?.state?.status, 'completed', JSON.stringify(loaded?.state));
  assert.ok(loaded.state.output.includes(mark), 'the skill tool did not answer the skill text');
}
