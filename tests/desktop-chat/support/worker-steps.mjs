// Steps of remote and sandbox workers in the real window: a workspace host
// started by hand with the orchestrator stand-in (the Tarnwell server stand-in
// in front of the real OpenCode, answering through the fake model), added by
// address and token; a connect-remote link from a second launch, which waits
// for the user's yes; and a sandbox worker the application starts itself
// through the fake docker (tests/support/fake-docker), which never reaches a
// Docker daemon.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { PLAIN_TEXT } from '../../fake-model/scenarios.mjs';
import { freePort, REPO_ROOT } from '../../fake-model/opencode-harness.mjs';
import { Keys } from './webdriver.mjs';
import { composer, lit, sleep, typeInComposer } from './road.mjs';
import { keepScreenshot } from './app.mjs';

export const FAKE_DOCKER = path.join(REPO_ROOT, 'tests/support/fake-docker');
const ORCHESTRATOR = path.join(REPO_ROOT, process.env.BUILD_DIR ?? 'build', 'sidecars/tarnwell-orchestrator');

// What the application gets: the fake docker as its only docker, its state
// in the test's folder, and a PATH without any docker of this machine.
export function workerEnv(world) {
  return {
    PATH: '/usr/bin:/bin',
    TARNWELL_DOCKER_BIN: FAKE_DOCKER,
    CORVINA_FAKE_DOCKER_STATE: path.join(world.root, 'docker-state'),
  };
}

// Starts a detached workspace host for a new project by hand, as a person
// would on another machine; answers its address and an owner token.
export async function startHostByHand(world, name) {
  const folder = world.makeProject(name);
  const port = await freePort();
  const hostToken = `host-${Math.random().toString(36).slice(2)}`;
  const child = spawn(ORCHESTRATOR, ['start', '--workspace', folder, '--tarnwell-port', String(port), '--detach', '--run-id', `by-hand-${name}`], {
    env: world.env({ TARNWELL_TOKEN: `client-${Math.random().toString(36).slice(2)}`, TARNWELL_HOST_TOKEN: hostToken }),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  const code = await new Promise((resolve) => child.once('exit', resolve));
  const answer = JSON.parse(out.trim().split('\n').at(-1) || '{}');
  assert.equal(code, 0, `the host did not start: ${out}`);
  assert.equal(answer.ok, true);
  const url = `http://127.0.0.1:${port}`;
  const res = await fetch(`${url}/tokens`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-tarnwell-host-token': hostToken },
    body: JSON.stringify({ scope: 'owner', label: 'desktop test' }),
  });
  assert.equal(res.status, 200);
  const { token } = await res.json();
  // A person adds a host that is up: its OpenCode's first start (a new
  // database) and its first load of the folder (the interface's requests name
  // it) can take longer on a busy machine than the 12 s the interface gives a
  // remote worker's health. Asked as the interface asks, naming the folder.
  const end = Date.now() + 180_000;
  const headers = { authorization: `Bearer ${token}`, 'x-opencode-directory': folder };
  for (;;) {
    const health = await fetch(`${url}/opencode/global/health`, { headers, signal: AbortSignal.timeout(10_000) }).catch(() => null);
    if (health?.ok) break;
    if (Date.now() > end) throw new Error(`the host's OpenCode did not answer: ${health?.status ?? 'no answer'}`);
    await sleep(250);
  }
  return { url, token, folder };
}

async function openWorkerMenu(app, item) {
  // Enabled once the workbench is no longer busy with the last worker.
  const trigger = await app.element(`//button[@aria-label='添加 worker'][not(@disabled)][not(@data-disabled)][not(@aria-disabled='true')]`, { timeoutMs: 120_000 });
  await trigger.click();
  const entry = await app.element(`//*[@role='menuitem'][normalize-space(.)=${lit(item)}]`);
  await entry.click();
}

// Types into a form field as a person does: what it held is selected and
// typed over, and the field then shows what was typed.
async function fill(app, id, text) {
  const field = await app.element(`//input[@id=${lit(id)}]`);
  await field.click();
  await app.key(Keys.Control, 'a');
  await app.key(Keys.Backspace);
  await field.sendKeys(text);
  await app.waitFor(async () => (await field.property('value')) === text, { what: `the field ${id} showing what was typed` });
}

// Ends with the composer of the selected worker ready.
export async function waitWorkerSelected(app, name) {
  const row = `//*[@data-workspace-id][@data-selected][.//*[normalize-space(.)=${lit(name)}]]`;
  await app.element(row, { timeoutMs: 120_000 });
  await app.element(`//textarea[@placeholder='给 Corvina 发送消息']`, { timeoutMs: 120_000 });
  return app.run(
    `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.dataset.workspaceId`,
    [row],
  );
}

// A prompt answered through the worker's pass-through.
export async function chatThrough(ctx, words) {
  const { app, world } = ctx;
  const before = world.fakeModel.requests.length;
  // The worker's row is selected before the dialog that added or edited it
  // has closed: the composer takes input once no dialog covers it.
  await app.waitFor(async () => !(await app.exists(`//*[@role='dialog']`)), { what: 'the worker dialog closed', timeoutMs: 120_000 });
  const field = await typeInComposer(app, `[scenario:plain delay=20] ${words}`);
  await field.sendKeys(Keys.Enter);
  await app.waitForText(PLAIN_TEXT.slice(0, 60), { timeoutMs: 120_000 });
  assert.ok(world.fakeModel.requests.length > before, 'the model was never asked');
}

// Neither the page's text nor its address shows the token.
export async function tokenNotShown(app, token) {
  const shown = await app.run('return document.body.innerText + "\\n" + location.href');
  assert.equal(shown.includes(token), false, 'the access token is shown to the user');
}

export async function addRemoteWorkerStep(ctx) {
  const { app, world } = ctx;
  ctx.host = await startHostByHand(world, 'remote-project');
  await openWorkerMenu(app, '添加远程 worker');
  await app.element(`//*[@data-testid='remote-worker-dialog']`);
  // A wrong token is refused before anything is saved.
  await fill(app, 'remote-worker-host', ctx.host.url);
  await fill(app, 'remote-worker-token', 'not-the-token');
  await fill(app, 'remote-worker-name', 'Remote box');
  await app.click('连接');
  await app.element(`//*[@data-testid='remote-worker-error'][contains(., '拒绝了访问令牌')]`, { timeoutMs: 60_000 });
  const list = (await app.invoke('workspace_bootstrap', {})).ok;
  assert.equal(list.workspaces.filter((w) => w.workspaceType === 'remote').length, 0);
  await fill(app, 'remote-worker-token', ctx.host.token);
  await app.click('连接');
  ctx.remoteId = await waitWorkerSelected(app, 'Remote box');
  const stored = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.find((w) => w.id === ctx.remoteId);
  assert.match(stored.baseUrl, new RegExp(`^${ctx.host.url}/w/[^/]+/opencode$`));
  await chatThrough(ctx, 'hello from afar');
  await tokenNotShown(app, ctx.host.token);
}

export async function connectRemoteLinkStep(ctx) {
  const { app, world } = ctx;
  const link = `corvina://connect-remote?tarnwellHostUrl=${encodeURIComponent(ctx.host.url)}&tarnwellToken=${encodeURIComponent(ctx.host.token)}&workerName=Linked&autoConnect=1`;
  assert.equal(await world.launchAgain([link]), 0);
  const dialog = `//*[@data-testid='connect-remote-confirm']`;
  await app.element(`${dialog}//*[@data-testid='connect-remote-host'][normalize-space(.)=${lit(ctx.host.url)}]`, { timeoutMs: 30_000 });
  // The host is the one added before: the dialog says so, and the worker keeps the name the user gave it.
  await app.element(`${dialog}//*[@data-testid='connect-remote-worker'][normalize-space(.)='Remote box']`);
  await app.element(`${dialog}//*[@data-testid='connect-remote-existing'][contains(., '“Remote box”')]`);
  // Nothing connects while the question stands, whatever autoConnect says.
  await sleep(1500);
  const waiting = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.find((w) => w.id === ctx.remoteId);
  assert.equal(waiting.displayName, 'Remote box');
  await (await app.element(`${dialog}//button[normalize-space(.)='连接']`)).click();
  await app.waitFor(async () => !(await app.exists(dialog)), { what: 'the link connected and its dialog closed', timeoutMs: 120_000 });
  assert.equal(await waitWorkerSelected(app, 'Remote box'), ctx.remoteId);
  const stored = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.filter((w) => w.tarnwellHostUrl === ctx.host.url);
  assert.deepEqual(stored.map((w) => w.displayName), ['Remote box'], 'the link added a second worker or renamed the first');
  await tokenNotShown(app, ctx.host.token);
}

// Opens an entry of a workspace's menu in the sidebar (its button shows on hover or focus).
async function workspaceMenu(app, workspaceId, item) {
  await app.run(`document.querySelector('[data-workspace-id="' + arguments[0] + '"] [aria-label="工作区操作"]').focus(); return true`, [workspaceId]);
  await app.key(Keys.Enter);
  await (await app.element(`//*[@role='menuitem'][normalize-space(.)=${lit(item)}]`)).click();
}

// The worker edited to another host is looked up there (the first host's
// worker id means nothing on it), and chats through that host.
export async function editRemoteWorkerStep(ctx) {
  const { app, world } = ctx;
  const second = await startHostByHand(world, 'moved-project');
  const before = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.find((w) => w.id === ctx.remoteId);
  await workspaceMenu(app, ctx.remoteId, '编辑连接');
  const dialog = `//*[@data-testid='remote-worker-dialog']`;
  await app.element(`${dialog}//*[normalize-space(.)='编辑远程连接']`);
  await fill(app, 'remote-worker-host', second.url);
  await fill(app, 'remote-worker-token', second.token);
  await keepScreenshot(app, 'remote-worker-edit');
  await (await app.element(`${dialog}//button[normalize-space(.)='保存连接']`)).click();
  await app.waitFor(
    async () => {
      const failed = await app.exists(`//*[@data-testid='remote-worker-error']`);
      if (failed) throw new Error(`the edit failed: ${await (await app.element(`//*[@data-testid='remote-worker-error']`)).text()}`);
      return !(await app.exists(dialog));
    },
    { what: 'the edit saved and its dialog closed', timeoutMs: 120_000 },
  );
  // The worker's id follows its address: the one record, now under the new id, is selected.
  const remote = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.filter((w) => w.workspaceType === 'remote' && !w.sandboxBackend);
  assert.equal(remote.length, 1, `remote workers: ${JSON.stringify(remote.map((w) => [w.id, w.displayName]))}`);
  const [after] = remote;
  assert.equal(after.tarnwellHostUrl, second.url);
  assert.notEqual(after.tarnwellWorkspaceId, before.tarnwellWorkspaceId);
  assert.equal(after.baseUrl, `${second.url}/w/${after.tarnwellWorkspaceId}/opencode`);
  assert.equal(after.displayName, 'Remote box');
  // The session shown before lives on the first host: the main view moves on to the worker's page, ready.
  assert.equal(await waitWorkerSelected(app, 'Remote box'), after.id);
  assert.equal(await app.run("return location.pathname"), '/session');
  ctx.remoteId = after.id;
  await chatThrough(ctx, 'hello from the second host');
  const sessions = await fetch(`${after.baseUrl}/session`, { headers: { authorization: `Bearer ${second.token}` } }).then((res) => res.json());
  assert.ok(Array.isArray(sessions) && sessions.length > 0, `the second host holds no session: ${JSON.stringify(sessions).slice(0, 300)}`);
  await keepScreenshot(app, 'remote-worker-moved');
  await tokenNotShown(app, second.token);
}

export async function sandboxWorkerStep(ctx) {
  const { app, world } = ctx;
  const folder = world.makeProject('sandbox-project');
  await openWorkerMenu(app, '创建沙盒 worker');
  await app.element(`//*[@data-testid='sandbox-worker-dialog']`);
  // The page keeps every stage of the run in the progress panel's log, also
  // those that came one right after another and were never drawn as the
  // current stage; the recorder takes the current stage and every log line
  // the panel shows, so nothing the page kept is missed on a busy machine.
  await app.run(`
    const seen = (window.__sandboxStages = []);
    const note = (text) => {
      if (text && !seen.includes(text)) seen.push(text);
    };
    const take = () => {
      note(document.querySelector('[data-testid="sandbox-progress-stage"]')?.textContent.trim());
      for (const line of document.querySelectorAll('[data-testid="sandbox-progress"] li')) note(line.textContent.trim());
    };
    window.__stageRecorder?.disconnect();
    window.__stageRecorder = new MutationObserver(take);
    window.__stageRecorder.observe(document.body, { childList: true, subtree: true, characterData: true });
    return true;`);
  await fill(app, 'sandbox-worker-folder', folder);
  // The minimal preset seeds no MCP servers or plugins for OpenCode to fetch.
  await app.run(
    `const el = document.getElementById('sandbox-worker-preset');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'minimal');
     el.dispatchEvent(new Event('change', { bubbles: true }));
     return el.value;`,
  );
  await app.click('创建沙盒');
  ctx.sandboxId = await waitWorkerSelected(app, 'sandbox-project');
  const stages = await app.run('return window.__sandboxStages');
  for (const stage of ['正在检查 Docker…', '正在启动沙盒…', '正在启动沙盒主机…', 'Corvina 服务器已就绪。']) {
    assert.ok(stages.includes(stage), `the progress never showed ${JSON.stringify(stage)}: ${JSON.stringify(stages)}`);
  }
  const stored = (await app.invoke('workspace_bootstrap', {})).ok.workspaces.find((w) => w.id === ctx.sandboxId);
  assert.equal(stored.sandboxBackend, 'docker');
  assert.match(stored.sandboxContainerName, /^tarnwell-orchestrator-sandbox-/);
  ctx.container = stored.sandboxContainerName;
  const state = path.join(workerEnv(world).CORVINA_FAKE_DOCKER_STATE, 'containers', ctx.container, 'status');
  assert.equal(fs.readFileSync(state, 'utf8').trim(), 'running');
  await chatThrough(ctx, 'hello from the box');
}

export async function stopAndRecoverSandboxStep(ctx) {
  const { app, world } = ctx;
  const group = `//*[@data-workspace-id=${lit(ctx.sandboxId)}]`;
  // The row's actions show on hover or keyboard focus: a person tabbing to
  // them opens the menu with Enter.
  const menu = async (item) => {
    const trigger = `${group}//button[@aria-label='工作区操作']`;
    await app.waitFor(() => app.exists(trigger), { what: 'the workspace actions button', timeoutMs: 30_000 });
    await app.run(
      `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.focus(); return true;`,
      [trigger],
    );
    await app.key(Keys.Enter);
    await (await app.element(`//*[@role='menuitem'][normalize-space(.)=${lit(item)}]`)).click();
  };
  const pageText = () => app.run('return document.body.innerText');
  // Every notice and every text the page shows from the stop to the end of
  // the recovery is kept: a failure that flashes by between two looks counts.
  await app.run(`
    const seen = (window.__workerSeen = { toasts: [], texts: [], selected: [] });
    const take = () => {
      for (const el of document.querySelectorAll('[data-sonner-toast]')) {
        if (!el.__counted && el.innerText.trim()) { el.__counted = true; seen.toasts.push(el.innerText.trim()); }
      }
      const text = document.body.innerText;
      if (seen.texts[seen.texts.length - 1] !== text) seen.texts.push(text);
      const selected = document.querySelector('[data-workspace-id][data-selected] button[title]')?.title ?? null;
      if (selected && seen.selected[seen.selected.length - 1] !== selected) seen.selected.push(selected);
    };
    window.__workerRecorder?.disconnect();
    window.__workerRecorder = new MutationObserver(take);
    window.__workerRecorder.observe(document.body, { childList: true, subtree: true, characterData: true });
    return true;`);
  const seen = () => app.run('return window.__workerSeen');
  const groupStatus = () =>
    app.run(
      `const g = document.querySelector('[data-workspace-id="' + CSS.escape(arguments[0]) + '"]');
       return g?.querySelector('[data-testid="workspace-connection-error"]')?.textContent ?? null;`,
      [ctx.sandboxId],
    );
  const stoppedId = ctx.sandboxId;
  await menu('停止沙盒');
  await app.waitForText('沙盒已停止。', { timeoutMs: 60_000 });
  const state = path.join(workerEnv(world).CORVINA_FAKE_DOCKER_STATE, 'containers', ctx.container, 'status');
  assert.equal(fs.readFileSync(state, 'utf8').trim(), 'exited');
  assert.doesNotMatch(await pageText(), /unknown or finished request/, 'a stop the user asked for reads as a failure');
  // The stopped worker says so where it is listed, and nothing tries it again on its own.
  await app.element(`${group}[@data-connection='error']`, { timeoutMs: 30_000 });
  await app.element(`//button[@aria-label='添加 worker'][not(@disabled)][not(@data-disabled)][not(@aria-disabled='true')]`, { timeoutMs: 60_000 });
  assert.equal(await groupStatus(), '未连接：沙盒已停止。');
  await keepScreenshot(app, 'sandbox-stopped');
  await menu('恢复连接');
  await app.waitFor(() => fs.readFileSync(state, 'utf8').trim() === 'running', { what: 'the container running again', timeoutMs: 120_000 });
  // The recovered worker is the one selected and connected (its id follows
  // the new address), and the workbench is no longer busy with the recovery.
  await app.element(`//*[@data-workspace-id][@data-selected][@data-connection='connected'][.//button[@title='sandbox-project']]`, { timeoutMs: 120_000 }).catch(async (error) => {
    const groups = await app.run(`return [...document.querySelectorAll('[data-workspace-id]')].map((g) => [g.dataset.workspaceId, g.dataset.selected, g.dataset.connection, g.querySelector('button[title]')?.title])`);
    throw new Error(`${error.message}\ngroups: ${JSON.stringify(groups)}\nseen: ${JSON.stringify({ ...(await seen()), texts: undefined })}`);
  });
  ctx.sandboxId = await waitWorkerSelected(app, 'sandbox-project');
  await app.element(`//button[@aria-label='添加 worker'][not(@disabled)][not(@data-disabled)][not(@aria-disabled='true')]`, { timeoutMs: 60_000 });
  assert.equal(await groupStatus(), null);
  await composer(app);
  await keepScreenshot(app, 'sandbox-recovered');
  const { toasts, texts, selected } = await seen();
  await app.run('window.__workerRecorder?.disconnect(); return true;');
  assert.deepEqual(toasts.filter((t) => !/^沙盒已恢复。?$/.test(t)), ['沙盒已停止。'], 'the stop gave other notices than its own');
  for (const text of texts) {
    assert.doesNotMatch(text, /Could not connect|Connection refused|Unknown workspaceId|unknown or finished request/);
  }
  assert.deepEqual(selected, ['sandbox-project'], 'another workspace was selected on the way');
  const list = (await app.invoke('workspace_bootstrap', {})).ok;
  assert.equal(list.selectedId, ctx.sandboxId);
  if (ctx.sandboxId !== stoppedId) assert.equal(list.workspaces.some((w) => w.id === stoppedId), false, 'the worker was listed twice');
  assert.doesNotMatch(await pageText(), /Unknown workspaceId|unknown or finished request/);
}

// The sandbox diagnostics as a person uses them: each report opens with its
// verdict; the clean-up names the sandbox worker it would end and asks, and
// afterwards the sidebar says the worker is no longer connected.
export async function sandboxDiagnosticsStep(ctx) {
  const { app, world } = ctx;
  const summary = `//*[@data-testid='sandbox-diagnostics-summary']`;
  const verdict = async (action) => {
    const xpath = `//*[@data-testid='sandbox-diagnostics-result'][@data-action=${lit(action)}]`;
    await app.element(xpath, { timeoutMs: 180_000 });
    return app.run(`return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.innerText`, [summary]);
  };
  await openWorkerMenu(app, '沙盒诊断');
  await app.element(`//*[@data-testid='sandbox-diagnostics']`);
  await app.click('检查 Docker');
  assert.match(await verdict('doctor'), /Docker 已就绪/);
  await app.click('运行沙盒探测');
  const probe = await verdict('probe');
  assert.match(probe, /^运行 probe-[0-9a-f-]+ · 就绪 · /, probe);
  assert.match(probe, /沙盒探测已成功完成。/);
  await app.click('清理沙盒容器');
  const confirm = await app.element(`//*[@data-testid='sandbox-cleanup-confirm']`);
  assert.match(await confirm.text(), new RegExp(ctx.container));
  await app.click('删除容器');
  assert.match(await verdict('cleanup'), /已删除 \d+ 个 Corvina 容器。/);
  const containers = path.join(workerEnv(world).CORVINA_FAKE_DOCKER_STATE, 'containers');
  assert.deepEqual(fs.existsSync(containers) ? fs.readdirSync(containers) : [], [], 'the clean-up left containers behind');
  await app.key(Keys.Escape);
  const shown = await app.waitFor(
    () =>
      app.run(`
        const group = [...document.querySelectorAll('[data-workspace-id]')].find((g) => g.querySelector('button[title="sandbox-project"]'));
        return group?.querySelector('[data-testid="workspace-connection-error"]')?.textContent ?? null;`),
    { what: "the sandbox worker's group saying it is not connected", timeoutMs: 60_000 },
  );
  assert.equal(shown, '未连接：沙盒已停止。');
}

