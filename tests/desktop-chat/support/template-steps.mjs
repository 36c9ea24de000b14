// Steps of the template sessions, the demo page and the share panel's
// lists: a workspace's folder ships a blueprint in .opencode/tarnwell.json, the empty
// page lists its template sessions and starters, preparing them makes real
// OpenCode sessions through the Tarnwell server, and one opens.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { lit, rowText } from './road.mjs';
import { openRoute } from './session-steps.mjs';
import { screenshotDir } from './workbench-steps.mjs';

const TEMPLATE_QUESTION = 'How do I run the release checklist?';
const TEMPLATE_ANSWER = 'Open docs/release.md and follow it top to bottom.';

async function screenshot(ctx, name) {
  const file = path.join(screenshotDir(), `${name}.png`);
  fs.writeFileSync(file, await ctx.app.session.screenshotPng());
  (ctx.screenshots ??= []).push(file);
  console.log(`screenshot: ${file}`);
}

// The blueprint the workspace's folder ships with, in place before the
// workspace is created, as a repository that carries one would be.
export function seedBlueprint(folder) {
  const file = path.join(folder, '.opencode', 'tarnwell.json');
  const blueprint = {
    sessions: [{ id: 'release', title: 'Release checklist', messages: [{ role: 'user', text: TEMPLATE_QUESTION }, { role: 'assistant', text: TEMPLATE_ANSWER }] }],
    emptyState: {
      title: 'Release workspace',
      body: 'Prepared conversations for cutting a release.',
      starters: [
        { id: 'draft-notes', kind: 'prompt', title: 'Draft release notes', prompt: 'Draft the release notes for the last ten commits.' },
        { id: 'fresh', kind: 'session', title: 'Start a fresh review' },
      ],
    },
  };
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ version: 1, blueprint }, null, 2) + '\n');
}

export async function blueprintStep(ctx) {
  await openRoute(ctx.app, '/session');
  await ctx.app.element(`//*[@data-testid='workspace-templates-panel']`, { timeoutMs: 60_000 });
  // The page's own text: WebDriver leaves out text cut short by an ellipsis.
  const text = await ctx.app.run("return document.querySelector('[data-testid=workspace-templates-panel]').textContent");
  for (const want of ['Release workspace', '0 / 1 已就绪', 'Draft release notes', '提示词', 'Start a fresh review', 'Release checklist', '2 条起始消息', '待准备']) {
    assert.ok(text.includes(want), `the panel lacks ${JSON.stringify(want)}:\n${text}`);
  }
  // Creating the workspace kept what the folder's settings carried.
  const settings = JSON.parse(fs.readFileSync(path.join(ctx.workspace.folder, '.opencode', 'tarnwell.json'), 'utf8'));
  assert.equal(settings.blueprint?.emptyState?.title, 'Release workspace');
  await screenshot(ctx, 'templates-empty-page');
}

export async function starterStep({ app }) {
  const row = await app.element(`//*[@data-starter-id='draft-notes']//button[normalize-space(.)='运行']`);
  await row.click();
  await app.waitFor(async () => (await app.run('return document.querySelector("textarea")?.value')) === 'Draft the release notes for the last ten commits.', {
    what: 'the starter prompt in the composer',
  });
  await app.waitForText('已将 Draft release notes 加载到输入框。');
}

export async function openTemplateStep(ctx) {
  const { app, oc } = ctx;
  const before = new Set((await oc.request('/session')).map((s) => s.id));
  const atSession = (id) => app.waitFor(async () => (await app.run('return location.pathname')) === `/session/${id}`, { what: `the session ${id} open` });
  await app.click('准备模板会话');
  await app.waitForText('已准备 1 个模板会话。', { timeoutMs: 60_000 });
  const made = (await oc.request('/session')).filter((s) => !before.has(s.id));
  assert.equal(made.length, 1, `sessions made: ${JSON.stringify(made)}`);
  assert.equal(made[0].title, 'Release checklist');
  const messages = await oc.request(`/session/${made[0].id}/message`);
  assert.deepEqual(
    messages.map((m) => m.parts.filter((p) => p.type === 'text').map((p) => p.text).join('')),
    [TEMPLATE_QUESTION, TEMPLATE_ANSWER],
  );
  // Preparing opens the template session the blueprint names first.
  await atSession(made[0].id);
  await app.waitFor(async () => ((await rowText(app, messages[1].info.id)) ?? '').includes(TEMPLATE_ANSWER), { what: 'the template messages shown', timeoutMs: 60_000 });
  // Back on the empty page it is ready and opens from its row.
  await openRoute(app, '/session');
  const open = await app.button('打开Release checklist', { timeoutMs: 30_000 });
  assert.ok((await app.run('return document.body.textContent')).includes('1 / 1 已就绪'));
  await open.click();
  await atSession(made[0].id);
  // Preparing again reuses the session.
  await openRoute(app, '/session');
  await app.click('准备模板会话', { timeoutMs: 30_000 });
  await app.waitForText('已打开 1 个现有模板会话。', { timeoutMs: 60_000 });
  await atSession(made[0].id);
  assert.equal((await oc.request('/session')).filter((s) => !before.has(s.id)).length, 1);
}

export async function demoPageStep(ctx) {
  const { app } = ctx;
  await openRoute(app, '/session/demo');
  await app.element(`//*[@data-testid='session-demo']//h1[normalize-space(.)='会话组件 Demo']`, { timeoutMs: 30_000 });
  await app.waitForText('请确认是否删除此文件夹？');
  await app.waitForText('rm -rf /Users/yelm/test/old-build');
  await screenshot(ctx, 'session-demo');
  // Pressed from inside the page once the card is armed (the list keeps to
  // its bottom while rows settle, which can move the button under a pointer).
  await app.waitForText('请选择授权范围。');
  await app.waitFor(
    () =>
      app.run(`const button = [...document.querySelectorAll('[data-testid=session-permission-card] button')].find((b) => b.textContent.trim() === '允许一次');
        if (!button || button.disabled) return false;
        button.click();
        return true;`),
    { what: 'the armed permission button pressed' },
  );
  await app.waitFor(() => app.run("return document.querySelector('[data-testid=session-demo-log]')?.textContent === '已允许一次：per-demo'"), {
    what: 'the demo log naming the answer',
  });
}

export async function shareListsStep(ctx) {
  const { app, workspace } = ctx;
  const outbox = path.join(workspace.folder, '.opencode', 'tarnwell', 'outbox');
  fs.mkdirSync(outbox, { recursive: true });
  fs.writeFileSync(path.join(outbox, 'release-notes.md'), '# Notes\n');
  const inbox = path.join(workspace.folder, '.opencode', 'tarnwell', 'inbox');
  fs.mkdirSync(inbox, { recursive: true });
  fs.writeFileSync(path.join(inbox, 'brief.txt'), 'brief');
  await openRoute(app, '/session');
  const group = `//*[@data-workspace-id=${lit(workspace.id)}]`;
  // The workspace's menu button is drawn see-through until hovered; a press still opens it.
  const trigger = `${group}//button[@aria-label='工作区操作']`;
  const [button] = await app.waitFor(async () => {
    const found = await app.session.findAll('xpath', trigger);
    return found.length ? found : null;
  }, { what: 'the workspace menu button' });
  await button.click();
  await (await app.element(`//*[@role='menuitem'][contains(., '共享工作区')]`)).click();
  await app.element(`//*[@data-testid='share-artifacts'][contains(., 'release-notes.md')]`, { timeoutMs: 60_000 });
  const listed = await app.run("return document.querySelector('[data-testid=share-artifacts]').textContent");
  assert.ok(listed.includes('.opencode/tarnwell/outbox/release-notes.md'), listed);
  await app.element(`//*[@data-testid='share-inbox'][contains(., 'brief.txt')]`);
  await app.run("document.querySelector('[data-testid=share-artifacts]').scrollIntoView(); return true");
  await screenshot(ctx, 'share-panel-lists');
  // Each download asks where with the save dialog (answered by the stand-in
  // portal), proposing its name in the Downloads folder, which stays empty;
  // one toast names where the file went.
  const { portal, world } = ctx;
  const downloads = path.join(world.home, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const notes = path.join(world.home, 'saved', 'release-notes.md');
  fs.mkdirSync(path.dirname(notes), { recursive: true });
  portal.answer([notes]);
  await app.click('下载产物 release-notes.md');
  await app.waitForText(`已保存到 ${notes}`, { timeoutMs: 30_000 });
  await app.waitForText('已下载 release-notes.md。');
  assert.equal(fs.readFileSync(notes, 'utf8'), '# Notes\n');

  const snapshot = path.join(world.home, 'saved', 'snapshot.json');
  portal.answer([snapshot]);
  await app.click('导出工作区快照');
  const toast = `//*[@data-sonner-toast][contains(., '工作区快照已下载。')]`;
  await app.element(`${toast}[contains(., ${lit(`已保存到 ${snapshot}`)})]`, { timeoutMs: 60_000 });
  const snapshotToasts = () => app.run(`return [...document.querySelectorAll('[data-sonner-toast]')].filter((t) => t.textContent.includes('工作区快照已下载。')).length`);
  assert.equal(await snapshotToasts(), 1);
  await app.waitFor(() => app.run(`return document.querySelector('[data-sonner-toaster]').getAnimations({ subtree: true }).length === 0`), {
    what: 'the toasts at rest',
  });
  await screenshot(ctx, 'snapshot-saved-toast');
  const text = fs.readFileSync(snapshot, 'utf8');
  assert.ok(JSON.parse(text) && text.startsWith('{\n  "'), text.slice(0, 200));
  const saves = (await portal.calls()).filter((call) => call.method === 'SaveFile');
  assert.equal(saves.length, 2);
  assert.match(saves[0].options, /'current_name': <'release-notes\.md'>/);
  assert.match(saves[1].options, /'current_name': <'corvina-[a-z0-9-]+-\d{4}-\d\d-\d\d\.json'>/);
  for (const save of saves) assert.ok(save.options.includes(`'current_folder': <b'${downloads}`), save.options);
  // The toast's button works over the share dialog, which stays open.
  await (await app.element(`${toast}//button[normalize-space(.)='在文件夹中显示']`)).click();
  await app.waitFor(async () => (await portal.shown()).includes(`file://${snapshot}`), { what: 'the snapshot shown in the file manager' });
  assert.ok(await app.exists(`//*[@data-testid='workspace-share-dialog']`), 'the share dialog closed');
  // the toast goes with its button (once its way out has ended)
  await app.waitFor(async () => (await snapshotToasts()) === 0, { what: 'the snapshot toast gone with its button' });

  // A cancelled dialog writes nothing, says nothing and frees the panel.
  portal.answer(null);
  await app.click('导出工作区快照');
  await app.waitFor(async () => (await portal.calls()).length === 3, { what: 'the save dialog asked again' });
  await app.waitFor(() => app.run(`return [...document.querySelectorAll('[data-testid="workspace-share-dialog"] button')].some((b) => b.textContent.trim() === '导出工作区快照' && !b.disabled)`), {
    what: 'the snapshot button enabled after the cancel',
  });
  assert.equal(await snapshotToasts(), 0, 'a toast after the cancel (the first one went with its button)');
  assert.deepEqual(fs.readdirSync(downloads), []);
  assert.deepEqual(fs.readdirSync(path.dirname(notes)).sort(), ['release-notes.md', 'snapshot.json']);
}
