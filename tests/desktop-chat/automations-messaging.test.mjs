// Automations and messaging in the real desktop window: a workspace made with
// the automation preset (its OpenCode configuration names the bundled
// scheduler plugin by its file URL) whose file the user then rewrote by hand
// without it gets the plugin back from the scheduling-engine card, after
// consent, and the engine loads it; an
// automation created in settings runs now through the workspace's OpenCode
// (fake model) and its run shows with the agent's answer and its log. The
// router runs with a failing health check: the messaging overview still
// lists the identities and bindings, says so in exactly one toast, signs in
// to WeChat by QR code and sends a test message that lands in the outbox.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';

import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';
import { automationWorkspaceStep, findFile, server, shot, toastCount } from './support/automation-steps.mjs';
import { waitEngineReloaded } from './support/extension-steps.mjs';
import { engineClient, lit } from './support/road.mjs';
import { desktopSuite } from './support/suite.mjs';

const TITLE = 'Morning brief';

const engineInfo = async (app) => {
  const answer = await app.invoke('engine_info', {});
  assert.ok(answer.ok, answer.err);
  return answer.ok;
};

// How often OpenCode's logs say the scheduler plugin was loaded.
function pluginLoads(world) {
  const dir = path.join(world.root, 'data', 'opencode', 'log');
  if (!fs.existsSync(dir)) return 0;
  return fs.readdirSync(dir).reduce((count, name) => count + fs.readFileSync(path.join(dir, name), 'utf8').split('tidewatch scheduler plugin loaded').length - 1, 0);
}

async function enableFromCardStep(ctx) {
  const { app, world } = ctx;
  const file = path.join(ctx.workspace.folder, 'opencode.json');
  const seeded = JSON.parse(fs.readFileSync(file, 'utf8'));
  const entry = seeded.plugin.find((item) => /\/tidewatch$/.test(item));
  delete seeded.plugin;
  // The user's own file: comments of every kind and an empty plugin list,
  // saved with CRLF line ends.
  const body = JSON.stringify(seeded, null, 2).replace(/\n}$/, '');
  const handWritten = `// kept by hand\n${body}, /* after */\n  "plugin": [\n    // none yet\n  ] // trailing\n}\n`.replace(/\n/g, '\r\n');
  const before = await engineInfo(app);
  fs.writeFileSync(file, handWritten);
  const withoutPlugin = await waitEngineReloaded(app, before);
  const loads = pluginLoads(world);

  await app.click('自动化');
  const offer = `//*[@data-testid='scheduling-engine'][@data-tone='idle']//button[normalize-space(.)='启用调度插件']`;
  await app.element(offer, { timeoutMs: 60_000 });
  await shot(ctx, 'automations-enable-offer');
  // Declined: nothing is written, the engine keeps running as it was.
  await (await app.element(offer)).click();
  const shown = await (await app.element(`//*[@data-testid='enable-scheduler-entry']`)).text();
  assert.equal(shown, entry, 'the question names the entry that will be written');
  await app.waitForText(file);
  await shot(ctx, 'automations-enable-consent');
  await app.click('取消');
  await app.waitFor(async () => !(await app.exists(`//*[@data-testid='enable-scheduler-dialog']`)), { what: 'the question closed' });
  assert.equal(fs.readFileSync(file, 'utf8'), handWritten);
  assert.equal((await engineInfo(app)).pid, withoutPlugin.pid);

  // Accepted: the entry joins the list, every other byte stays, the engine reloads and loads the plugin.
  await (await app.element(offer)).click();
  await app.click('加入并重载');
  const reloaded = await waitEngineReloaded(app, withoutPlugin);
  // OpenCode answers for the folder once it has loaded the plugin, which takes a while on a busy machine.
  await app.element(`//*[@data-testid='scheduling-engine'][@data-tone='ready']`, { timeoutMs: 240_000 });
  assert.equal(fs.readFileSync(file, 'utf8'), handWritten.replace('// none yet\r\n', `// none yet\r\n    ${JSON.stringify(entry)}\r\n`));
  await app.waitFor(() => pluginLoads(world) > loads, { what: "the scheduler plugin's load in OpenCode's log", timeoutMs: 60_000 });
  assert.equal((await engineInfo(app)).pid, reloaded.pid, 'the engine reloaded more than once');
  await shot(ctx, 'automations-enabled');
}

async function createAndRunStep(ctx) {
  const { app } = ctx;
  await app.click('自动化');
  await app.element(`//*[@data-testid='scheduling-engine'][@data-tone='ready']`, { timeoutMs: 60_000 }).catch(async (err) => {
    // Say what the engine's configuration held when the screen disagreed.
    const oc = await engineClient(app, ctx.workspace.folder);
    const config = await oc.request('/config').catch((e) => ({ error: e.message }));
    err.message += `\nOpenCode's plugin list: ${JSON.stringify(config?.plugin ?? config)}`;
    throw err;
  });
  await app.element(`//button[normalize-space(.)='新建自动化'][not(@disabled)]`, { timeoutMs: 30_000 });
  await app.click('新建自动化');
  const name = await app.element(`//input[@placeholder='每日计划简报']`);
  // Select the drafted name and type over it, as a person would.
  await name.click();
  await app.run(`document.activeElement.select(); return true`);
  await name.sendKeys(TITLE);
  assert.equal(await app.run('return document.activeElement.value'), TITLE);
  await shot(ctx, 'automation-editor');
  await app.click('创建自动化');
  await app.element(`//*[@data-testid='automation-card']//*[normalize-space(.)=${lit(TITLE)}]`, { timeoutMs: 30_000 });
  await app.waitFor(async () => !(await app.exists(`//input[@placeholder='每日计划简报']`)), { what: 'the editor closed', timeoutMs: 30_000 });
  // Creating selects the job: its history opens; close it to reach the card.
  await app.element(`//*[@data-testid='run-history']`, { timeoutMs: 30_000 });
  await app.key('\uE00C');
  await app.waitFor(async () => !(await app.exists(`//*[@data-testid='run-history']`)), { what: 'the history closed' });
  await app.element(`//button[@aria-label=${lit(`运行 ${TITLE}`)}][not(@disabled)]`, { timeoutMs: 30_000 });
  await app.click(`运行 ${TITLE}`);
  await app.element(`//*[@data-testid='run-history']`, { timeoutMs: 30_000 });
  // The run finishes once the fake model has answered through OpenCode.
  await app.element(`//*[@data-testid='run-entry'][@data-status='success']`, { timeoutMs: 120_000 });
  await app.waitForText('已加载 1 / 1 条');
  await app.run(`document.querySelector("[data-testid='run-entry'][data-status='success'] button").click(); return true`);
  const log = await app.waitFor(() => app.run(`return document.querySelector("[data-testid='run-log']")?.value ?? null`), { what: 'the run log' });
  assert.ok(log.includes(PLAIN_TEXT), `the run shows the agent's answer: ${log}`);
  await shot(ctx, 'automation-run');
  const { call } = await server(app);
  const jobs = await call('GET', '/scheduler/jobs');
  const job = jobs.items.find((item) => item.run?.title === TITLE);
  assert.match(job.slug, /^corvina-job-\d+$/);
  assert.equal(job.lastRunStatus, 'success');
  const tail = await call('GET', `/scheduler/jobs/${job.slug}/logs?lines=500`);
  assert.match(tail.content, /=== Tarnwell automation run .* ===/);
  assert.ok(tail.content.includes(PLAIN_TEXT), 'the log holds the answer');
  await app.key('\uE00C');
}

async function messagingStep(ctx) {
  const { app, world } = ctx;
  const { call } = await server(app);
  await call('POST', '/relaywick/identities/feishu', { appId: 'cli_seeded', appSecret: 'seeded-secret', enabled: true });
  await call('POST', '/relaywick/bindings', { channel: 'feishu', peerId: 'ou_seeded_peer' });
  await (await app.element(`//nav//a[normalize-space(.)='消息']`)).click();
  await app.element(`//*[@data-testid='messaging-identity'][contains(., 'cli_seeded')]`, { timeoutMs: 30_000 });
  await app.element(`//*[@data-testid='messaging-binding'][contains(., 'ou_seeded_peer')]`);
  await app.waitForText('路由不可用');
  await app.waitFor(async () => (await toastCount(app, '消息概览')) === 1, { what: 'one toast about the failing health' });
  // A refetch fails the same way and adds no second toast. The toast, still
  // entering at the window's top right, can lie over the button: it is
  // pressed through the page rather than at its place on the screen.
  await app.button('刷新消息状态');
  await app.run(`document.querySelector('[aria-label="刷新消息状态"]').click(); return true`);
  await app.waitFor(() => app.run(`return !document.querySelector('[aria-label="刷新消息状态"] .animate-spin')`), { what: 'the refetch' });
  assert.equal(await toastCount(app, '消息概览'), 1);
  for (const log of fs.readdirSync(world.root).filter((name) => /^app-\d+\.log$/.test(name))) {
    assert.ok(!fs.readFileSync(path.join(world.root, log), 'utf8').includes('seeded-secret'), `${log} holds no secret`);
  }
  await shot(ctx, 'messaging-overview');

  // A new App ID saved without a new secret keeps the stored secret.
  const appId = await app.element(`//input[@placeholder='cli_xxx']`);
  await appId.sendKeys('cli_renamed');
  await app.click('保存飞书');
  await app.element(`//*[@data-testid='messaging-identity'][contains(., 'cli_renamed')]`, { timeoutMs: 30_000 });
  assert.equal(await app.run(`return document.querySelectorAll("[data-testid='messaging-identity']").length`), 1);

  // WeChat: a QR code, the phone's scan, then "完成连接".
  await app.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.innerText.includes('微信')).click(); return true`);
  await app.click('生成二维码');
  await app.element(`//img[@alt='微信登录二维码'][starts-with(@src, 'data:image/png')]`, { timeoutMs: 30_000 });
  const badge = await app.run(`return document.querySelector("[data-testid='wechat-session']").innerText`);
  await call('POST', '/relaywick/identities/wechat/login/scan', { sessionKey: badge.replace(/^Session\s+/, '').trim() });
  await shot(ctx, 'messaging-wechat-qr');
  await app.click('完成连接');
  await app.element(`//*[@data-testid='messaging-identity'][starts-with(@data-identity-id, 'wechat-')]`, { timeoutMs: 30_000 });

  // A test message through the router lands in the outbox and binds its peer.
  const peer = await app.element(`//*[@data-testid='messaging-test-send']//input[@aria-label='联系人 ID']`);
  await peer.sendKeys('ou_test_peer');
  const text = await app.element(`//*[@data-testid='messaging-test-send']//textarea`);
  await text.sendKeys('hello from the test');
  await app.click('发送测试');
  await app.waitForText('已发送 1/1');
  await app.element(`//*[@data-testid='messaging-binding'][contains(., 'ou_test_peer')]`, { timeoutMs: 30_000 });
  const outbox = findFile(world.root, '-outbox.jsonl');
  assert.ok(outbox, 'the outbox file exists');
  const lines = fs.readFileSync(outbox, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(
    lines.map((l) => [l.channel, l.peerId, l.text]),
    [['feishu', 'ou_test_peer', 'hello from the test']],
  );
  const state = fs.readFileSync(outbox.replace(/-outbox\.jsonl$/, '.json'));
  assert.equal(fs.statSync(outbox.replace(/-outbox\.jsonl$/, '.json')).mode & 0o077, 0, 'the identities file is private');
  assert.ok(state.includes('seeded-secret'), 'the stored secret is kept');
  assert.ok(!(await app.run('return document.body.innerHTML')).includes('seeded-secret'), 'the page never shows the secret');
  await shot(ctx, 'messaging-sent');
}

// The router starts with a failing health check.
const routerFailing = () => ({ env: { CORVINA_STANDIN_FAIL_RELAYWICK: 'health-500' } });

desktopSuite('automations and messaging in the desktop window', { beforeLaunch: routerFailing }, (step) => {
  it(...step('creates a workspace with the automation preset that connects', automationWorkspaceStep, 240_000));
  it(...step('adds the scheduler plugin back from the card after asking, and the engine loads it', enableFromCardStep, 480_000));
  it(...step('creates an automation, runs it now and shows the run with its log', createAndRunStep, 240_000));
  it(...step('shows identities and bindings despite a failing router health, signs in to WeChat and sends a test', messagingStep, 180_000));
});
